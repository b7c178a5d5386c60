// One history, many runs: a date that any of our runs wrote reads back in every other run, a
// desktop session's under its own locale and a timer's under the login's (or none at all).
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "support/EnvVar.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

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

// A run whose own locale (LC_ALL for it, say) reads another's text as a time to come takes the
// reading of the others that lies in the past: a last answer never lies ahead, and one read so
// would outrank every later answer in the history. The clock reads 15 January 2027, noon.
TEST_F(HistoryDatesTest, AReadingAheadOfNowGivesWayToOneInThePast) {
    setLoginLocale("en_GB.UTF-8");
    const struct {
        const char* name;
        const char* reader;
        const char* text;
        QDateTime expected;
    } cases[] = {
        // C reads en_GB's 4 January as 1 April, ahead; en_GB's reading is in the past.
        {"en_GB's day first, read in C", "C", "04/01/27 00:06:14", at(2027, 1, 4, 0, 6, 14)},
        // Both readings in the past: the run's own still wins, as before.
        {"both in the past", "C", "01/10/26 06:39:50", at(2026, 1, 10, 6, 39, 50)},
        // Ahead in every reading that reads it: kept as read, not refused.
        {"ahead in every reading", "C", "2027-03-01 00:00:00", at(2027, 3, 1)},
        {"ahead, no other reads it", "C", "12/31/27 23:00:00", at(2027, 12, 31, 23, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar time("LC_TIME", c.reader);
        EXPECT_EQ(textToDateTime(QString::fromLatin1(c.text)), c.expected) << c.text;
        DateTimeReader reader;
        EXPECT_EQ(reader.read(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

} // namespace
