// One history, many runs: a date that any of our runs wrote reads back in every other run, a
// desktop session's under its own locale and a timer's under the login's (or none at all).
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "platform/locale/LoginLocale.h"
#include "support/EnvVar.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

using namespace platform;

namespace {

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The user's configuration folder holds the login's locale, which outranks the system's.
class HistoryDatesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        setClock([] { return at(2027, 1, 15, 12); });
    }
    void TearDown() override { setClock({}); }

    void setLoginLocale(const QByteArray& name) {
        writeFile(config_.path() + QStringLiteral("/locale.conf"), "LANG=" + name + "\n");
    }

    QTemporaryDir config_;
    EnvVar xdg_{"XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData()};
    EnvVar all_{"LC_ALL", nullptr};
    EnvVar lang_{"LANG", nullptr};
};

const char* const kLocales[] = {"C",           "de_DE.UTF-8", "en_US.UTF-8",
                                "en_GB.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8",
                                "ar_EG.UTF-8", "fa_IR.UTF-8", "hi_IN.UTF-8"};

// A text written by a timer's run (under the login's locale) is read by a session under each of
// the others. The day of the month and the month differ and are both at most 12, so a reading
// with the two swapped would show; a morning and an evening time tell a 12-hour clock's half;
// midnight has no time at all.
TEST_F(HistoryDatesTest, EveryLocaleReadsWhatATimerWroteUnderAnother) {
    const QDateTime instants[] = {at(2026, 10, 1, 6, 39, 50), at(2026, 2, 11, 18, 5, 9),
                                  at(2026, 12, 25, 0, 0, 0)};
    QStringList failures;
    int read = 0;
    for (const char* writer : kLocales) {
        setLoginLocale(writer);
        for (const QDateTime& instant : instants) {
            QString text;
            {
                EnvVar time("LC_TIME", writer);
                text = dateTimeToText(instant);
            }
            for (const char* reader : kLocales) {
                EnvVar time("LC_TIME", reader);
                const QString row = QStringLiteral("written under %1, read under %2: \"%3\"")
                                        .arg(QLatin1String(writer), QLatin1String(reader), text);
                // en_GB and C write the same numbers in the other order; where each reads the
                // other's text, its own reading wins.
                const bool swapped =
                    (QByteArray(writer) == "C" && QByteArray(reader) == "en_GB.UTF-8") ||
                    (QByteArray(writer) == "en_GB.UTF-8" && QByteArray(reader) == "C");
                const QDateTime expected =
                    swapped && instant.date().day() <= 12
                        ? QDateTime(QDate(instant.date().year(), instant.date().day(),
                                          instant.date().month()),
                                    instant.time(), Qt::LocalTime)
                        : instant;
                try {
                    const QDateTime back = textToDateTime(text);
                    ++read;
                    if (back != expected)
                        failures << row + QStringLiteral(" read as ") + back.toString(Qt::ISODate);
                } catch (const Error& e) {
                    failures << row + QStringLiteral(": ") + e.message();
                }
            }
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << read << ":\n"
                                    << failures.join('\n').toStdString();
}

// Hand edits in ISO 8601 read everywhere; a text that no format reads stays unreadable.
TEST_F(HistoryDatesTest, IsoTextsReadEverywhereAndNonsenseNowhere) {
    setLoginLocale("de_DE.UTF-8");
    for (const char* reader : kLocales) {
        SCOPED_TRACE(reader);
        EnvVar time("LC_TIME", reader);
        EXPECT_EQ(textToDateTime("2026-10-01 06:39:50"), at(2026, 10, 1, 6, 39, 50));
        EXPECT_EQ(textToDateTime("2026-10-01T06:39:50"), at(2026, 10, 1, 6, 39, 50));
        EXPECT_EQ(textToDateTime("2026-10-01"), at(2026, 10, 1));
        for (const char* text : {"13/13/26 06:39:50", "2026-10-01 25:00:00", "gestern", ""})
            EXPECT_THROW(textToDateTime(text), Error) << text;
    }
}

// Without a login locale file, a text the C locale wrote (a timer's run that had no locale)
// still reads in a German session, and the login's file decides which locale follows ISO.
TEST_F(HistoryDatesTest, LoginLocaleDecidesTheTimersFormat) {
    EnvVar time("LC_TIME", "de_DE.UTF-8");
    setLoginLocale("en_US.UTF-8");
    EXPECT_EQ(textToDateTime("10/01/2026 06:39:50 AM"), at(2026, 10, 1, 6, 39, 50));
    EXPECT_EQ(textToDateTime("10/01/26 06:39:50"), at(2026, 10, 1, 6, 39, 50)); // C's
    setLoginLocale("fr_FR.UTF-8");
    EXPECT_THROW(textToDateTime("10/01/2026 06:39:50 AM"), Error);
    // A strict reader of one format tries no other.
    EXPECT_THROW(textToDateTime("2026-10-01 06:39:50", DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"}),
                 Error);
}

struct LocaleFileCase {
    const char* name;
    QByteArray content;
    LocaleVariables expected;
};

// The files are data: only LANG and LC_* keys with a locale name for a value, quotes taken
// off, and nothing of a shell line run or kept.
TEST(LoginLocaleTest, ReadsOnlyLocaleKeysOfTheFirstFileThatHasAny) {
    const LocaleFileCase cases[] = {
        {"plain", "LANG=de_DE.UTF-8\n", {{"LANG", "de_DE.UTF-8"}}},
        {"quotes, export, comments, CR LF",
         "# set by localectl\r\nexport LANG=\"de_DE.UTF-8\"\r\n  LC_TIME='en_GB.UTF-8' \r\n"
         "LC_PAPER=de_DE.UTF-8 # A4\n",
         {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}, {"LC_PAPER", "de_DE.UTF-8"}}},
        {"other keys and shell left out",
         "PATH=/tmp\nLANGUAGE=de\nLANG=$(touch /tmp/x)\nLC_TIME=`id`\nLC_ALL=de_DE;id\n"
         "LC_NUMERIC=/etc/passwd\nLC_MONETARY=\"de_DE\" x\nlc_time=de_DE\nLC_TIME=\n",
         {}},
        {"the last of a key wins", "LANG=C\nLANG=fr_FR.UTF-8\n", {{"LANG", "fr_FR.UTF-8"}}},
        {"modifier", "LANG=sr_RS.UTF-8@latin\n", {{"LANG", "sr_RS.UTF-8@latin"}}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath("first"), second = dir.filePath("second");
    for (const LocaleFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(first, c.content);
        writeFile(second, "LANG=ja_JP.UTF-8\n");
        const LocaleVariables expected =
            c.expected.empty() ? LocaleVariables{{"LANG", "ja_JP.UTF-8"}} : c.expected;
        EXPECT_EQ(loginLocaleVariables({dir.filePath("missing"), first, second}), expected);
    }
    EXPECT_EQ(timeLocaleOf({{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}), "en_GB.UTF-8");
    EXPECT_EQ(timeLocaleOf({{"LC_TIME", "en_GB.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}), "fr_FR.UTF-8");
    EXPECT_EQ(timeLocaleOf({{"LC_PAPER", "de_DE.UTF-8"}}), "C");
}

// The user's own file comes first, under XDG_CONFIG_HOME or else ~/.config.
TEST(LoginLocaleTest, UserFileComesFirst) {
    {
        EnvVar xdg("XDG_CONFIG_HOME", "/x/config");
        EXPECT_EQ(loginLocaleFiles(), (QStringList{"/x/config/locale.conf", "/etc/locale.conf",
                                                   "/etc/default/locale"}));
    }
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(loginLocaleFiles().front(), QDir::homePath() + "/.config/locale.conf");
    // A cron line run with env -i has no HOME: the account's home, as for the settings.
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account && account->pw_dir);
    EnvVar home("HOME", nullptr);
    EXPECT_EQ(loginLocaleFiles().front(),
              QDir::cleanPath(QString::fromLocal8Bit(account->pw_dir)) + "/.config/locale.conf");
}

} // namespace
