#pragma once

#include "../Export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// One user, one set of regional settings: every run of the user (the desktop's, a terminal's,
// cron's, a timer's) takes the locale the system gives the user's logins, whatever locale
// variables its own process was started with, so that all of them write and read the same dates.
namespace platform {

using LocaleVariables = std::vector<std::pair<QByteArray, QByteArray>>;

// One place a login's locale is read from.
struct LocaleSource {
    QString name;              // the file, or the account service
    LocaleVariables variables; // its LANG and LC_* settings, in its order
    QString note;              // why it was left out (no regular file, too large), else empty
};

// The files a login reads its locale from, first the user's own: $XDG_CONFIG_HOME/locale.conf
// (~/.config when that is not set), /etc/locale.conf, /etc/default/locale.
PLATFORM_API QStringList loginLocaleFiles();

// A locale file read as KEY=value lines, never run: a value may be quoted as the shell quotes it
// ("de_DE.UTF-8", 'de_DE.UTF-8', a comment after it), "export " before a key and # comments are
// allowed, and a value that is no locale name (empty, or holding anything but letters, digits and
// "_.@-") is left out, as is every other key; the last line of a key wins. Read through the file
// layer: a missing file names nothing, and one that is no regular file or too large for a locale
// file is left out with a note.
PLATFORM_API LocaleSource readLocaleFile(const QString& file);

// The account service's own file of a user ([User] with FormatsLocale= and Language=), through
// the file layer as a locale file is; on most systems only the service (root) may read it, and a
// file that may not be read names nothing, without a note.
PLATFORM_API LocaleSource readAccountFile(const QString& file);

// What the desktop's account service keeps for this user: its formats (FormatsLocale, taken as
// LC_TIME) and its language (Language, taken as LANG), asked over the system bus where the service
// runs, else read from its file where that can be read. Nothing where neither is.
PLATFORM_API LocaleSource accountLocale();

// The login's sources in the order they count: the user's locale.conf, the account service,
// /etc/locale.conf, /etc/default/locale.
PLATFORM_API std::vector<LocaleSource> loginLocaleSources();

// The locale `category` (LC_TIME, LC_MESSAGES) takes with these settings: LC_ALL, then the
// category, then LANG; empty when none is set.
PLATFORM_API QByteArray localeOf(const LocaleVariables& variables, const char* category);

// A locale and where it came from.
struct ChosenLocale {
    QByteArray name;
    QString source; // a file, the account service, or the variable of the process
};

// The login's locale of `category`: that of the first source naming one; empty when none does.
PLATFORM_API ChosenLocale loginLocale(const std::vector<LocaleSource>& sources,
                                      const char* category);
// loginLocale(loginLocaleSources(), "LC_TIME").name: the login's time locale, empty where none.
PLATFORM_API QByteArray loginTimeLocale();

// The locale every run of this user writes and reads dates in: LC_ALL of the process when set
// (the override every locale-aware program honours, and which neither desktops nor cron set);
// else the login's; only where no source names one, the process's own LC_TIME or LANG; else C.
PLATFORM_API ChosenLocale userTimeLocale(const std::vector<LocaleSource>& sources);

// The language the session asks for: the first of LANGUAGE (its first entry), LC_ALL,
// LC_MESSAGES and LANG of the process that is set; for a run without them, the login's
// LC_MESSAGES or LANG; else C.
PLATFORM_API ChosenLocale sessionLanguage(const std::vector<LocaleSource>& sources);
// Its language code: "de" for de_DE.UTF-8, "en" for C and POSIX.
PLATFORM_API QString languageCode(const QByteArray& locale);

// Sets LC_TIME to the login's time locale for the rest of the process (the date-time text reads
// the environment), unless LC_ALL is set, so that the process's dates are userTimeLocale()'s; and
// answers the notes of the sources that were left out. Call at the start of a run, before the
// application object exists.
PLATFORM_API QStringList adoptLoginLocale(const std::vector<LocaleSource>& sources);

// Whether this run's dates follow a locale that every run of the user shares (LC_ALL, or one
// that a login source names), as adoptLoginLocale() found it; true before it was called.
PLATFORM_API bool datesShared();

// Lines that say which locale dates and texts take and why, for a run's --show-locale.
PLATFORM_API QString describeLocales(const std::vector<LocaleSource>& sources);

} // namespace platform
