/*
 * Checks that a date and time written with a strftime-like format reads back to the same instant,
 * and that text which does not fit is refused with an Error. The first fixture works with fixed
 * formats; the second moves the process to Europe/Berlin and goes on to installed locales,
 * repeated and skipped hours, and one reader used for many texts. They share process-wide state:
 * the installed clock, the pinned format and the variables LC_ALL, LC_TIME and TZ. Whatever a test
 * changes must be put back, and tzset must follow a change of TZ before local times are built.
 */
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "support/EnvVar.h"

#include <QRegularExpression>
#include <QStringList>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The three cover the main differences: a 24-hour clock, a 12-hour clock with AM/PM, and a
// two-digit year, whose century has to be worked out from the clock.
const DateTimeFormat german{"%d.%m.%Y", "%H:%M:%S"};
const DateTimeFormat us{"%m/%d/%Y", "%I:%M:%S %p"};
const DateTimeFormat cLocale{"%m/%d/%y", "%H:%M:%S"};

// Builds local time, so the instant depends on the zone in force when it is called. Left-out
// arguments give midnight.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

class DateTimeTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fixed "now" keeps the two-digit years stable: with 2025, "00" reads as 2000 whenever
        // the test is run.
        setClock([] { return at(2025, 6, 1, 12); });
    }
    void TearDown() override {
        // Clock and pinned format outlive the test, so both are cleared here; otherwise later
        // tests in the same process would run on 2025 or on a leftover format.
        setClock({});
        setDateTimeFormat(std::nullopt);
    }
};

// The text must come out of the value and the value out of the text, both with the same format.
struct RoundTrip {
    DateTimeFormat format;
    QDateTime value;
    QString text;
};

TEST_F(DateTimeTextTest, WritesAndReadsBack) {
    // On the 12-hour clock 12 is the awkward hour: 12:30:00 AM is 00:30 and 12:00:00 PM is noon.
    // "%%" stands for one percent sign, in writing as in reading.
    const RoundTrip cases[] = {
        {german, at(2025, 3, 7, 14, 5, 9), "07.03.2025 14:05:09"},
        {german, at(1999, 12, 31, 23, 59, 59), "31.12.1999 23:59:59"},
        {german, at(2024, 2, 29, 0, 0, 1), "29.02.2024 00:00:01"},
        {us, at(2025, 3, 7, 14, 5, 9), "03/07/2025 02:05:09 PM"},
        {us, at(2025, 3, 7, 12, 0, 0), "03/07/2025 12:00:00 PM"},
        {us, at(2025, 3, 7, 0, 30, 0), "03/07/2025 12:30:00 AM"},
        {us, at(2025, 3, 7, 11, 59, 59), "03/07/2025 11:59:59 AM"},
        {cLocale, at(2025, 3, 7, 14, 5, 9), "03/07/25 14:05:09"},
        {cLocale, at(2000, 1, 1, 1, 2, 3), "01/01/00 01:02:03"},
        // composite and padded directives, literal percent, text that is not ASCII
        {{"%F", "%T"}, at(2025, 3, 7, 8, 5, 9), "2025-03-07 08:05:09"},
        {{"%D", "%r"}, at(2025, 3, 7, 20, 5, 9), "03/07/25 08:05:09 PM"},
        {{"%e.%m.%Y", "%R"}, at(2025, 3, 7, 8, 5), " 7.03.2025 08:05"},
        {{"%d%%%m%%%Y", "%H.%M.%S"}, at(2025, 3, 7, 8, 5, 9), "07%03%2025 08.05.09"},
        {{"%Y\u5E74%m\u6708%d\u65E5", "%H\u6642%M\u5206%S\u79D2"},
         at(2025, 3, 7, 8, 5, 9),
         "2025\u5E7403\u670807\u65E5 08\u664205\u520609\u79D2"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dateTimeToText(c.value, c.format), c.text);
        const QDateTime back = textToDateTime(c.text, c.format);
        EXPECT_EQ(back, c.value);
        // QDateTime compares instants, so a result in UTC would pass the line above; the time spec
        // needs a check of its own.
        EXPECT_EQ(back.timeSpec(), Qt::LocalTime);
    }
}

TEST_F(DateTimeTextTest, MidnightLeavesTheTimeOut) {
    // A value at exactly midnight is written as a date alone, and a date alone reads as midnight,
    // so the short form loses nothing.
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7), german), "07.03.2025");
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7), us), "03/07/2025");
    // a millisecond past midnight is not midnight; the fraction itself is not written
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 0, 0, 0, 1), german), "07.03.2025 00:00:00");
    // The milliseconds are cut off, not rounded: 9.789 seconds stay 09.
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 14, 5, 9, 789), german), "07.03.2025 14:05:09");
    for (const char* text : {"07.03.2025", "07.03.2025 00:00:00", " 07.03.2025 "})
        EXPECT_EQ(textToDateTime(text, german), at(2025, 3, 7)) << text;
}

TEST_F(DateTimeTextTest, RefusesTextThatDoesNotFit) {
    // The rows fail for different reasons: days that do not exist (29.02. in 2025), fields out of
    // range, a year of two digits where four are due, a missing part, text left over at the end,
    // wrong separators. On the 12-hour clock 13 and 00 are no hours, and AM or PM must be there.
    const std::pair<DateTimeFormat, const char*> cases[] = {
        {german, "xyz"},
        {german, ""},
        {german, "31.02.2025 10:00:00"},
        {german, "29.02.2025"},
        {german, "07.13.2025"},
        {german, "00.03.2025"},
        {german, "07.03.25 10:00:00"},
        {german, "07.03.2025 24:00:00"},
        {german, "07.03.2025 10:60:00"},
        {german, "07.03.2025 10:00:60"},
        {german, "07.03.2025 10:00"},
        {german, "07.03.2025 10:00:00 x"},
        {german, "07.03.202510:00:00"},
        {german, "07/03/2025 10:00:00"},
        {us, "03/07/2025 13:00:00 PM"},
        {us, "03/07/2025 00:00:00 AM"},
        {us, "03/07/2025 10:00:00"},
        {us, "03/07/2025 10:00:00 XM"},
        {us, "13/07/2025 10:00:00 AM"},
    };
    for (const auto& [format, text] : cases) {
        // Caught by hand and not with EXPECT_THROW, because the message is checked as well.
        // Reaching ADD_FAILURE means that the text was accepted.
        try {
            textToDateTime(text, format);
            ADD_FAILURE() << "accepted \"" << text << '"';
        } catch (const Error& e) {
            // The message quotes the text as it was passed in, including the empty one.
            EXPECT_EQ(e.message(), QStringLiteral("\"%1\" is not a valid date and time").arg(text));
        }
    }
}

TEST_F(DateTimeTextTest, AmPmReadWithoutRegardToCase) {
    // The pm must still count: 2 becomes 14.
    EXPECT_EQ(textToDateTime("03/07/2025 02:05:09 pm", us), at(2025, 3, 7, 14, 5, 9));
}

TEST_F(DateTimeTextTest, TwoDigitYearsFallWithinFiftyYearsOfNow) {
    // The window runs from 50 years before now to 49 after. In 2025, 74 gives 2074, 49 years
    // ahead, but 75 would be 50 ahead and becomes 1975. In 2080, 29 is 2129 and 30 is 2030.
    const std::tuple<int, const char*, int> cases[] = {
        {2025, "01/01/74", 2074}, {2025, "01/01/75", 1975}, {2025, "01/01/00", 2000},
        {2080, "01/01/29", 2129}, {2080, "01/01/30", 2030}, {2080, "01/01/99", 2099},
    };
    for (const auto& [now, text, year] : cases) {
        // A lambda cannot capture a structured binding before C++20, hence the plain copy.
        const int nowYear = now;
        setClock([nowYear] { return at(nowYear, 6, 1, 12); });
        EXPECT_EQ(textToDateTime(text, cLocale).date().year(), year) << now << ' ' << text;
    }
}

TEST_F(DateTimeTextTest, PinnedFormatServesTheShortForms) {
    // From here the forms without a format argument use the pinned one and not the environment's.
    setDateTimeFormat(german);
    EXPECT_EQ(userDateTimeFormat().shortDate, german.shortDate);
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 14, 5, 9)), "07.03.2025 14:05:09");
    EXPECT_EQ(textToDateTime("07.03.2025 14:05:09"), at(2025, 3, 7, 14, 5, 9));
    setDateTimeFormat(us);
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 14, 5, 9)), "03/07/2025 02:05:09 PM");
    // The second pin has replaced the first, so the text that was readable a moment ago no longer
    // fits.
    EXPECT_THROW(textToDateTime("07.03.2025 14:05:09"), Error);
}

TEST_F(DateTimeTextTest, UserFormatComesFromLcTimeAndLeavesTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"C", "C.UTF-8", "POSIX"}) {
        // LC_ALL takes precedence over LC_TIME, so it must be out of the way for the name set
        // below to count.
        EnvVar all("LC_ALL", nullptr);
        EnvVar time("LC_TIME", name);
        const DateTimeFormat f = userDateTimeFormat();
        EXPECT_EQ(f.shortDate, cLocale.shortDate) << name;
        EXPECT_EQ(f.longTime, cLocale.longTime) << name;
        // the C locale's AM/PM are the ones %p uses
        EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 14, 5, 9), us), "03/07/2025 02:05:09 PM");
    }
    // The format has to be found without switching the locale of the whole process, which other
    // code relies on.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(DateTimeTextTest, ClockIsInstalledAndRemoved) {
    setClock([] { return at(2030, 1, 2, 3, 4, 5, 678); });
    // The installed clock is passed through to the millisecond.
    EXPECT_EQ(currentDateTime(), at(2030, 1, 2, 3, 4, 5, 678));
    setClock({});
    // The real clock moves on between the two calls, so they are compared with a minute's
    // tolerance, in either direction.
    EXPECT_LT(std::abs(currentDateTime().secsTo(QDateTime::currentDateTime())), 60);
}

} // namespace

namespace {

// Every locale installed here (Debian's locales-all installs them all).
std::vector<std::string> installedLocales() {
    std::vector<std::string> names;
    // If the command cannot be started, the list stays empty, and the test that uses it fails on
    // that instead of passing with nothing checked.
    FILE* list = popen("locale -a", "r");
    if (!list)
        return names;
    char line[256];
    while (std::fgets(line, sizeof line, list)) {
        // fgets keeps the line end, which would make the name unknown. The cast matters for names
        // with bytes above 127: isspace is undefined for negative values.
        std::string name(line);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
    }
    // A stream from popen must be closed with pclose, which also waits for the command to end.
    pclose(list);
    return names;
}

// What a locale's formats keep, read from the locale itself rather than from the code under
// test: the seconds, and a time zone that tells the two runs of a repeated hour apart.
struct Kept {
    // False when the time format stops at the minute; the expected instant is then cut to the
    // minute.
    bool seconds;
    // True when the time format writes a zone name or an offset.
    bool zone;
};

Kept keptBy(const std::string& name) {
    // Opens the locale beside the process's own, which stays as it is. If it cannot be opened, the
    // answer is that of the plain case: seconds but no zone.
    locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), locale_t(nullptr));
    if (!loc)
        return {true, false};
    // The returned strings belong to the locale object, so they are copied into QStrings before
    // freelocale.
    const QString time = QString::fromLatin1(nl_langinfo_l(T_FMT, loc));
    const QString ampm = QString::fromLatin1(nl_langinfo_l(T_FMT_AMPM, loc));
    freelocale(loc);
    // Matches %S with optional flags or the O modifier, such as %OS, and %T, which includes the
    // seconds. %R stops at the minute and does not match.
    const QRegularExpression seconds(QStringLiteral("%[-_0^#]*O?S|%T"));
    const QRegularExpression zone(QStringLiteral("%[-_0^#]*[Zz]"));
    // %r stands for the 12-hour format; glibc's own is "%I:%M:%S %p".
    const bool viaAmPm = time.contains(QLatin1String("%r"));
    // A locale may leave its 12-hour format empty. If its time format is "%r", the default takes
    // over, and the result is seconds but no zone.
    const QString twelve = ampm.isEmpty() ? QStringLiteral("%I:%M:%S %p") : ampm;
    // The 12-hour format counts only if the time format refers to it by %r; otherwise a locale
    // would be credited with seconds it never writes.
    return {time.contains(seconds) || (viaAmPm && twelve.contains(seconds)),
            time.contains(zone) || (viaAmPm && twelve.contains(zone))};
}

// Names the instant in UTC and then shows it in local time. In a repeated hour the local clock
// time fits two instants, so it could not tell which one is meant.
QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toLocalTime();
}

// Runs its tests in a zone with summer time and puts the old zone back afterwards.
class LocaleTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* tz = std::getenv("TZ"))
            oldTz_ = tz;
        // A zone with daylight-saving changes, so the instants below meet one.
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library take up the new TZ.
        tzset();
        // Later than nearly all the dates used below, so that a date without a year has a past to
        // fall back on.
        setClock([] { return at(2027, 1, 15, 12); });
    }
    void TearDown() override {
        setClock({});
        if (oldTz_)
            setenv("TZ", oldTz_->c_str(), 1);
        else
            unsetenv("TZ");
        // Needed after the restore too, or the C library might go on with Berlin for the tests
        // that follow.
        tzset();
    }

  private:
    // Empty means that TZ was not set at all, which is different from set to an empty string, and
    // is restored by unsetenv.
    std::optional<std::string> oldTz_;
};

// The text of every probing instant, in every installed locale, reads back to that instant, to
// the second, or to the minute where the locale writes no seconds. Only where the format has no
// time zone does the second run of the hour a change to winter time repeats read as the first.
TEST_F(LocaleTableTest, EveryInstalledLocaleReadsBackWhatItWrites) {
    const std::vector<std::string> locales = installedLocales();
    ASSERT_FALSE(locales.empty()) << "locale -a lists nothing";
    // Without zone data Berlin may behave like UTC, and the rows about clock changes would then
    // pass without testing anything. January should be one hour ahead of UTC and July two.
    ASSERT_NE(at(2026, 1, 15, 12).offsetFromUtc(), at(2026, 7, 15, 12).offsetFromUtc())
        << "no daylight-saving time in Europe/Berlin: tzdata is missing";

    struct Instant {
        const char* name;
        QDateTime value;
        // Left invalid where the clock time occurs once, which the loop takes as "expect the value
        // itself".
        QDateTime sameClockFirst; // for the repeated hour: the first run of that clock time
    };
    // On 25.10.2026 the clock shows 02:30 twice: at 00:30 UTC with two hours' offset and at 01:30
    // UTC with one. The March rows stand on either side of the skipped hour from 02:00 to 03:00.
    const Instant instants[] = {
        {"single-digit day, month and time", at(2026, 3, 5, 9, 7, 8), {}},
        {"two-digit day and month", at(2026, 11, 12, 13, 45, 30), {}},
        {"noon", at(2026, 11, 12, 12, 0, 0), {}},
        {"midnight: no time", at(2026, 11, 12, 0, 0, 0), {}},
        {"hour after midnight, 12 on a 12-hour clock", at(2026, 8, 1, 0, 30, 5), {}},
        {"hour before noon", at(2026, 8, 1, 11, 59, 59), {}},
        {"last second of a day", at(2026, 8, 31, 23, 59, 59), {}},
        {"last second of a year", at(2025, 12, 31, 23, 59, 59), {}},
        {"first second of a year", at(2026, 1, 1, 0, 0, 1), {}},
        {"last second of a century", at(1999, 12, 31, 23, 59, 59), {}},
        {"first day of a century", at(2000, 1, 1, 0, 0, 0), {}},
        {"leap day", at(2024, 2, 29, 18, 0, 0), {}},
        {"just before the clock goes forward", at(2026, 3, 29, 1, 59, 59), {}},
        {"just after the clock goes forward", at(2026, 3, 29, 3, 0, 0), {}},
        {"repeated hour, first run", utc(2026, 10, 25, 0, 30, 0), {}},
        {"repeated hour, second run", utc(2026, 10, 25, 1, 30, 0), utc(2026, 10, 25, 0, 30, 0)},
    };

    // Failures are collected rather than reported one by one, so a single bad locale does not hide
    // the others.
    QStringList failures;
    int checked = 0;
    for (const std::string& name : locales) {
        // Both variables are set anew in each round, before the formats are looked up from them.
        EnvVar all("LC_ALL", nullptr);
        EnvVar time("LC_TIME", name.c_str());
        const Kept kept = keptBy(name);
        for (const Instant& instant : instants) {
            // Starts from the exact instant and gives up only what the locale cannot express:
            // first the run of the repeated hour, then the seconds, so 13:45:30 becomes 13:45:00.
            QDateTime expected = instant.value;
            if (instant.sameClockFirst.isValid() && !kept.zone)
                expected = instant.sameClockFirst;
            if (!kept.seconds)
                expected = expected.addSecs(-expected.time().second());
            const QString row = QStringLiteral("%1, %2").arg(QString::fromStdString(name),
                                                             QString::fromUtf8(instant.name));
            // Counted before anything can throw or skip the rest, so that the total below holds
            // even when rows fail.
            ++checked;
            // Declared outside the try so that the catch can show what was written. It is still
            // empty if the writing itself failed.
            QString text;
            try {
                text = dateTimeToText(instant.value);
                // A percent sign left in the text means that a directive was not filled in;
                // reading such a text back would prove nothing.
                if (text.contains(QLatin1Char('%'))) {
                    failures
                        << QStringLiteral("%1: directive written as it stands: %2").arg(row, text);
                    continue;
                }
                const QDateTime back = textToDateTime(text);
                if (back != expected)
                    failures << QStringLiteral("%1: \"%2\" read back as %3, not %4")
                                    .arg(row, text, back.toString(Qt::ISODate),
                                         expected.toString(Qt::ISODate));
            } catch (const Error& e) {
                failures << QStringLiteral("%1: \"%2\": %3").arg(row, text, e.message());
            }
        }
    }
    // Guards against a loop that ends early and then reports no failures.
    EXPECT_EQ(checked, int(locales.size() * std::size(instants)));
    // The first 40 are printed, with the full count in front, to keep the report readable when
    // many locales fail alike.
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << checked << " failed:\n"
                                    << failures.mid(0, 40).join('\n').toStdString();
}

} // namespace

namespace {

// Formats of our own, for the fields no installed locale leaves out.
TEST_F(LocaleTableTest, FieldsTheFormatLeavesOutAreCompleted) {
    // now: 15 January 2027, 12:00
    struct Case {
        const char* what;
        DateTimeFormat format;
        const char* text;
        QDateTime expected;
    };
    // Without a year the latest matching date that is not after now is taken. 10.01. is past and
    // gives 2027; 07.03. is still to come and gives 2026; one second past now is enough to go back
    // a year. 29.02. goes back over 2027, 2026 and 2025 to 2024. With %C the century is in the
    // text, so 21 and 01 give 2101 and the window for two-digit years plays no part.
    const Case cases[] = {
        {"no year, date before now: this year",
         {"%d.%m.", "%H:%M:%S"},
         "10.01. 08:00:00",
         at(2027, 1, 10, 8)},
        {"no year, date after now: the year before",
         {"%d.%m.", "%H:%M:%S"},
         "07.03. 10:00:00",
         at(2026, 3, 7, 10)},
        {"no year, later today: the year before",
         {"%d.%m.", "%H:%M:%S"},
         "15.01. 12:00:01",
         at(2026, 1, 15, 12, 0, 1)},
        {"no year, 29 February: the last leap year",
         {"%d.%m.", "%H:%M:%S"},
         "29.02. 10:00:00",
         at(2024, 2, 29, 10)},
        {"no day: the 1st", {"%m/%Y", "%H:%M:%S"}, "03/2026 10:00:00", at(2026, 3, 1, 10)},
        {"year only: 1 January", {"%Y", "%H:%M"}, "2026 10:05", at(2026, 1, 1, 10, 5)},
        {"no seconds: 0", {"%d.%m.%Y", "%H:%M"}, "07.03.2026 10:05", at(2026, 3, 7, 10, 5)},
        {"century and two-digit year",
         {"%C%y-%m-%d", "%T"},
         "2101-03-07 10:00:00",
         at(2101, 3, 7, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textToDateTime(c.text, c.format), c.expected);
    }
}

// A zone or an offset in the text decides between the two runs of a repeated hour, and one that
// fits neither is refused; a time the clock skips is refused.
TEST_F(LocaleTableTest, TimeZoneInTheTextMustFit) {
    // The C locale supplies the names here, so the outcome does not depend on the user's settings.
    EnvVar all("LC_ALL", nullptr);
    EnvVar time("LC_TIME", "C");
    const DateTimeFormat zone{"%d.%m.%Y", "%H:%M:%S %Z"};
    const DateTimeFormat offset{"%d.%m.%Y", "%H:%M:%S %z"};
    const DateTimeFormat plain{"%d.%m.%Y", "%H:%M:%S"};
    // CEST is two hours ahead of UTC and CET one, so the same 02:30 is 00:30 or 01:30 UTC. With no
    // zone in the text the first run is taken.
    EXPECT_EQ(textToDateTime("25.10.2026 02:30:00 CEST", zone), utc(2026, 10, 25, 0, 30, 0));
    EXPECT_EQ(textToDateTime("25.10.2026 02:30:00 cet", zone), utc(2026, 10, 25, 1, 30, 0));
    EXPECT_EQ(textToDateTime("25.10.2026 02:30:00", plain), utc(2026, 10, 25, 0, 30, 0));
    // an offset fixes the instant, whichever zone wrote it
    EXPECT_EQ(textToDateTime("25.10.2026 02:30:00 +0100", offset), utc(2026, 10, 25, 1, 30, 0));
    // 09:00 at four and a half hours behind UTC is 13:30 UTC, although Berlin never has that
    // offset.
    EXPECT_EQ(textToDateTime("12.07.2026 09:00:00 -0430", offset), utc(2026, 7, 12, 13, 30, 0));
    EXPECT_EQ(dateTimeToText(utc(2026, 10, 25, 1, 30, 0), offset), "25.10.2026 02:30:00 +0100");
    // CET does not hold in July, UTC is no name of this zone, 02:30 is skipped on 29.03.2026,
    // "+01" lacks its minutes, and 60 is no valid number of minutes.
    for (const auto& [text, format] :
         {std::pair{"12.07.2026 09:00:00 CET", zone}, std::pair{"12.07.2026 09:00:00 UTC", zone},
          std::pair{"29.03.2026 02:30:00", plain}, std::pair{"12.07.2026 09:00:00 +01", offset},
          std::pair{"12.07.2026 09:00:00 +0160", offset}})
        EXPECT_THROW(textToDateTime(text, format), Error) << text;
}

// Names read without regard to case; a weekday that does not fit the date is refused; %e's
// blank may be gone (trimmed by the settings file) or read by the blank before it.
TEST_F(LocaleTableTest, NamesAndBlanks) {
    EnvVar all("LC_ALL", nullptr);
    EnvVar time("LC_TIME", "C");
    // %e and %l pad single digits with a blank, which is why two blanks stand before the 5 and the
    // 9 in the written text.
    const DateTimeFormat named{"%a %e %B %Y", "%l:%M:%S %p"};
    EXPECT_EQ(dateTimeToText(at(2026, 3, 5, 21, 7, 8), named), "Thu  5 March 2026  9:07:08 PM");
    EXPECT_EQ(textToDateTime("thu 5 MARCH 2026 9:07:08 pm", named), at(2026, 3, 5, 21, 7, 8));
    EXPECT_EQ(textToDateTime("Thu  5 March 2026  9:07:08 PM", named), at(2026, 3, 5, 21, 7, 8));
    // 5 March 2026 is a Thursday. The weekday adds nothing to the date, but a wrong one shows that
    // the text is not what it claims to be.
    EXPECT_THROW(textToDateTime("Fri 5 March 2026 9:07:08 PM", named), Error);
    // "Marc" is neither the full name nor the short one, and a part of a name is not accepted.
    EXPECT_THROW(textToDateTime("Thu 5 Marc 2026 9:07:08 PM", named), Error);
}

} // namespace

namespace {

// One reader over a run of texts keeps what it learnt of each hour of the zone; texts on either
// side of a change, read after one another, must each get their own offset. Each row is read
// in the order given, after the rows before it, through the same reader.
struct ReadInOrder {
    const char* text;
    // Left as {} in the tables for a text that must be refused.
    QDateTime expected; // invalid: refused
};

void readInOrder(const DateTimeFormat& format, const std::vector<ReadInOrder>& rows) {
    // One reader for all rows; a new one per row would never meet an hour it already knows.
    DateTimeReader reader(format);
    for (const ReadInOrder& row : rows) {
        SCOPED_TRACE(row.text);
        if (!row.expected.isValid()) {
            // The reader goes on to the next row after a refusal, so a refused text must not spoil
            // what follows.
            EXPECT_THROW(reader.read(row.text), Error);
            continue;
        }
        try {
            EXPECT_EQ(reader.read(row.text), row.expected);
            // The same text again through the other way of reading, now in an hour the reader has
            // just met; both must name the same second.
            EXPECT_EQ(reader.readSecsSinceEpoch(row.text), row.expected.toSecsSinceEpoch());
            // as a reader of its own, with nothing learnt before, reads it
            EXPECT_EQ(textToDateTime(row.text, format), row.expected);
        } catch (const Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Europe/Berlin: forward from 02:00 to 03:00 on 29.03.2026, back from 03:00 to 02:00 on
// 25.10.2026.
TEST_F(LocaleTableTest, OneReaderAcrossDaylightSavingChanges) {
    EnvVar all("LC_ALL", nullptr);
    EnvVar time("LC_TIME", "C");
    const DateTimeFormat plain{"%d.%m.%Y", "%H:%M:%S"};
    // The order is the point: rows jump back and forth over the change. 01:59:59 is 00:59:59 UTC
    // at one hour's offset, and 03:00:00 is 01:00:00 UTC at two, one second later. An offset
    // carried over from the neighbouring row would be an hour off. Sorting the rows would weaken
    // the test.
    readInOrder(plain, {
                           {"29.03.2026 00:10:00", utc(2026, 3, 28, 23, 10, 0)},
                           {"29.03.2026 03:50:00", utc(2026, 3, 29, 1, 50, 0)},
                           {"29.03.2026 01:59:59", utc(2026, 3, 29, 0, 59, 59)},
                           {"29.03.2026 02:30:00", {}},
                           {"29.03.2026 03:00:00", utc(2026, 3, 29, 1, 0, 0)},
                           {"29.03.2026 00:10:01", utc(2026, 3, 28, 23, 10, 1)},
                           {"29.03.2026 05:00:00", utc(2026, 3, 29, 3, 0, 0)},
                           {"28.03.2026 23:00:00", utc(2026, 3, 28, 22, 0, 0)},
                           {"25.10.2026 02:30:00", utc(2026, 10, 25, 0, 30, 0)},
                           {"25.10.2026 02:59:59", utc(2026, 10, 25, 0, 59, 59)},
                           {"25.10.2026 03:00:00", utc(2026, 10, 25, 2, 0, 0)},
                           {"25.10.2026 01:59:59", utc(2026, 10, 24, 23, 59, 59)},
                           {"25.10.2026 02:00:00", utc(2026, 10, 25, 0, 0, 0)},
                           {"12.07.2026 14:00:00", utc(2026, 7, 12, 12, 0, 0)},
                           {"12.07.2026 14:59:59", utc(2026, 7, 12, 12, 59, 59)},
                           {"12.01.2026 14:00:00", utc(2026, 1, 12, 13, 0, 0)},
                       });
    // The zone name must fit in an hour already met, too.
    const DateTimeFormat zone{"%d.%m.%Y", "%H:%M:%S %Z"};
    // The second row falls in the hour the first has just taught the reader, and CET must still be
    // refused there. The third shows that the refusal left that hour readable.
    readInOrder(zone, {
                          {"12.07.2026 09:00:00 CEST", utc(2026, 7, 12, 7, 0, 0)},
                          {"12.07.2026 09:30:00 CET", {}},
                          {"12.07.2026 09:30:00 cest", utc(2026, 7, 12, 7, 30, 0)},
                          {"25.10.2026 02:30:00 CET", utc(2026, 10, 25, 1, 30, 0)},
                          {"25.10.2026 02:40:00 CEST", utc(2026, 10, 25, 0, 40, 0)},
                          {"25.10.2026 02:50:00 UTC", {}},
                      });
}

// Stays in UTC, unlike utc(): the tables using it are built before the zone is switched, so the
// expected values must not be tied to the zone of that moment.
QDateTime utcInstant(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Zones whose changes fall within an hour, so that what one time of an hour says does not hold
// for the rest of it. Australia/Lord_Howe: forward from 02:00 to 02:30 on 04.10.2026, back from
// 02:00 (+11) to 01:30 (+1030) on 05.04.2026. America/St_Johns: forward from 00:01 to 01:01 on
// 14.03.2010, back from 00:01 (NDT) on 07.11.2010 to 23:01 (NST) on 06.11.2010.
TEST_F(LocaleTableTest, OneReaderAcrossChangesWithinAnHour) {
    EnvVar all("LC_ALL", nullptr);
    EnvVar time("LC_TIME", "C");
    const DateTimeFormat plain{"%d.%m.%Y", "%H:%M:%S"};
    const DateTimeFormat zone{"%d.%m.%Y", "%H:%M:%S %Z"};
    // One zone and format with rows for one reader. A zone stands twice in the table when it is
    // read both with and without a zone name.
    struct Run {
        const char* tz;
        DateTimeFormat format;
        std::vector<ReadInOrder> rows;
    };
    // Lord Howe shifts by half an hour. On 05.04.2026 01:15 occurs once, at +11, but 01:45 occurs
    // twice, so the two halves of one hour have different answers: without a name 01:45 is the
    // first run, 14:45 UTC, and with "+1030" it is 15:15. "01:10 +1030" is refused because the
    // clock goes back no further than 01:30. In St John's the change comes a minute past the hour,
    // so 23:00:30 is NDT alone while 23:30 can be NDT or NST.
    const Run runs[] = {
        {"Australia/Lord_Howe",
         plain,
         {
             {"04.10.2026 02:45:00", utcInstant(2026, 10, 3, 15, 45, 0)},
             {"04.10.2026 02:15:00", {}},
             {"04.10.2026 02:29:59", {}},
             {"04.10.2026 02:30:00", utcInstant(2026, 10, 3, 15, 30, 0)},
             {"04.10.2026 01:59:59", utcInstant(2026, 10, 3, 15, 29, 59)},
             {"04.10.2026 01:00:00", utcInstant(2026, 10, 3, 14, 30, 0)},
             {"05.04.2026 01:15:00", utcInstant(2026, 4, 4, 14, 15, 0)},
             {"05.04.2026 01:45:00", utcInstant(2026, 4, 4, 14, 45, 0)},
             {"05.04.2026 02:10:00", utcInstant(2026, 4, 4, 15, 40, 0)},
             {"05.04.2026 01:59:59", utcInstant(2026, 4, 4, 14, 59, 59)},
         }},
        {"Australia/Lord_Howe",
         zone,
         {
             {"05.04.2026 01:10:00 +11", utcInstant(2026, 4, 4, 14, 10, 0)},
             {"05.04.2026 01:45:00 +1030", utcInstant(2026, 4, 4, 15, 15, 0)},
             {"05.04.2026 01:45:00 +11", utcInstant(2026, 4, 4, 14, 45, 0)},
             {"05.04.2026 01:10:00 +1030", {}},
         }},
        {"America/St_Johns",
         plain,
         {
             {"14.03.2010 00:00:30", utcInstant(2010, 3, 14, 3, 30, 30)},
             {"14.03.2010 00:30:00", {}},
             {"14.03.2010 01:00:59", {}},
             {"14.03.2010 01:01:00", utcInstant(2010, 3, 14, 3, 31, 0)},
             {"14.03.2010 00:00:59", utcInstant(2010, 3, 14, 3, 30, 59)},
         }},
        {"America/St_Johns",
         zone,
         {
             {"06.11.2010 23:00:30 NDT", utcInstant(2010, 11, 7, 1, 30, 30)},
             {"06.11.2010 23:30:00 NST", utcInstant(2010, 11, 7, 3, 0, 0)},
             {"06.11.2010 23:30:00 NDT", utcInstant(2010, 11, 7, 2, 0, 0)},
             {"06.11.2010 23:00:30 NST", {}},
         }},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.tz);
        EnvVar tz("TZ", run.tz);
        // Must come before the reader is made, which happens inside readInOrder.
        tzset();
        // Compared for being different, not for which is larger: south of the equator January is
        // the summer half.
        ASSERT_NE(QDateTime(QDate(2010, 1, 15), QTime(12, 0), Qt::LocalTime).offsetFromUtc(),
                  QDateTime(QDate(2010, 7, 15), QTime(12, 0), Qt::LocalTime).offsetFromUtc())
            << "no daylight-saving time: tzdata is missing";
        readInOrder(run.format, run.rows);
    }
}

// Nothing is kept from one reader to the next, nor from one reading of a single text to the
// next: a change of the process's time zone between them is seen.
TEST_F(LocaleTableTest, ChangeOfTheTimeZoneBetweenReadersIsSeen) {
    EnvVar all("LC_ALL", nullptr);
    EnvVar time("LC_TIME", "C");
    const DateTimeFormat plain{"%d.%m.%Y", "%H:%M:%S"};
    struct Zone {
        const char* tz;
        // What the one text means in this zone. It is held in UTC, so the switch of zones does not
        // touch it.
        QDateTime utcOfText; // of "12.07.2026 14:00:00"
    };
    // 14:00 is 12:00 UTC in Berlin, 18:00 in New York and 14:00 in UTC, so a value left over from
    // the round before cannot pass. Berlin comes again at the end to show that going back works
    // too.
    const Zone zones[] = {
        {"Europe/Berlin", QDateTime(QDate(2026, 7, 12), QTime(12, 0), Qt::UTC)},
        {"America/New_York", QDateTime(QDate(2026, 7, 12), QTime(18, 0), Qt::UTC)},
        {"UTC", QDateTime(QDate(2026, 7, 12), QTime(14, 0), Qt::UTC)},
        {"Europe/Berlin", QDateTime(QDate(2026, 7, 12), QTime(12, 0), Qt::UTC)},
    };
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.tz);
        EnvVar tz("TZ", zone.tz);
        tzset();
        EXPECT_EQ(textToDateTime("12.07.2026 14:00:00", plain), zone.utcOfText);
        // Made after the zone is switched. A reader keeps what it learnt, so one made before the
        // switch is not covered by this test.
        DateTimeReader reader(plain);
        EXPECT_EQ(reader.read("12.07.2026 14:00:00"), zone.utcOfText);
        // The second reading meets an hour the reader already knows and must give the same
        // instant.
        EXPECT_EQ(reader.read("12.07.2026 14:00:00"), zone.utcOfText);
    }
}

} // namespace
