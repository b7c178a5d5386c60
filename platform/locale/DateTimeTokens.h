#pragma once

// A strftime format as tokens: literal text and directives, with %c, %x, %X, %r, %D, %T, %R
// and %F expanded as the locale or the C library defines them. Internal to the platform library.
#include "TimeLocale.h"

namespace platform::datetime {

std::vector<Token> tokens(const QString& format, const TimeLocale& loc);
// The tokens for reading: each directive read through a table is given it once, not looked up
// for every text.
std::vector<Token> readingTokens(const QString& format, TimeLocale& loc);
// The text of the tokens for the time t, each directive as the locale writes it.
QString render(const std::vector<Token>& tokens, const tm& t, TimeLocale& loc);

} // namespace platform::datetime
