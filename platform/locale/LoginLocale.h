#pragma once

#include "../Export.h"

#include <QByteArray>
#include <QStringList>
#include <utility>
#include <vector>

namespace platform {

using LocaleVariables = std::vector<std::pair<QByteArray, QByteArray>>;

// The files a login reads its locale from, first the user's own: $XDG_CONFIG_HOME/locale.conf
// (~/.config when that is not set), /etc/locale.conf, /etc/default/locale.
PLATFORM_API QStringList loginLocaleFiles();

// The LANG and LC_* settings of the first of `files` that holds any, in file order. The files are
// read as KEY=value lines, never run: a value may be quoted ("de_DE.UTF-8" or 'de_DE.UTF-8'),
// "export " before a key and # comments are allowed, and a value that is no locale name (empty,
// or holding anything but letters, digits and "_.@-") is left out, as is every other key.
PLATFORM_API LocaleVariables loginLocaleVariables(const QStringList& files);
PLATFORM_API LocaleVariables loginLocaleVariables(); // from loginLocaleFiles()

// The locale that dates take with these settings: LC_ALL, then LC_TIME, then LANG; C when none.
PLATFORM_API QByteArray timeLocaleOf(const LocaleVariables& variables);

// The locale a run started without LC_ALL, LC_TIME and LANG (by cron or a timer) takes once it
// has adopted the login's settings: the one unattended runs write their dates in.
PLATFORM_API QByteArray loginTimeLocale();

// Whether none of LC_ALL, LC_TIME and LANG is set (or each is empty), as under cron.
PLATFORM_API bool noTimeLocaleSet();

// When noTimeLocaleSet(), sets each of the login's variables (loginLocaleVariables()) into the
// environment; does nothing otherwise. Answers the variables set. Call before the application
// object exists, which reads the locale once.
PLATFORM_API LocaleVariables adoptLoginLocale();

} // namespace platform
