#pragma once

#include <QString>
#include <QStringView>
#include <stdexcept>

namespace platform {

// Stored text as our messages show it: a control character (and a NUL, which would end the line
// on a terminal or in a C string) as \xNN, a C1 control, a line or paragraph separator and a
// bidirectional override as U+NNNN, so that a name or value can neither hide part of a message
// nor drive the terminal it is printed on. `keepLineBreaks` keeps CR and LF, for a message's own.
inline QString shownText(QStringView text, bool keepLineBreaks = false) {
    const auto escaped = [&](char16_t c) {
        if (keepLineBreaks && (c == u'\n' || c == u'\r'))
            return false;
        return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
               (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    QString shown;
    shown.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!escaped(c))
            shown += ch;
        else
            shown += (c < 0x80 ? QStringLiteral("\\x") : QStringLiteral("U+")) +
                     QString::number(uint(c), 16).rightJustified(c < 0x80 ? 2 : 4, u'0').toUpper();
    }
    return shown;
}

// Every failure of the platform layer and the module is one of these; the message names the
// value or file concerned and is what the standard error box shows. Whatever text went into it,
// it holds no control character but its line breaks.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message)
        : std::runtime_error(shownText(message, true).toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace platform
