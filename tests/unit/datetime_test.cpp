#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"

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

const DateTimeFormat german{"%d.%m.%Y", "%H:%M:%S"};
const DateTimeFormat us{"%m/%d/%Y", "%I:%M:%S %p"};
const DateTimeFormat cLocale{"%m/%d/%y", "%H:%M:%S"};

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

class DateTimeTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setClock([] { return at(2025, 6, 1, 12); });
    }
    void TearDown() override {
        setClock({});
        setDateTimeFormat(std::nullopt);
    }
};

struct RoundTrip {
    DateTimeFormat format;
    QDateTime value;
    QString text;
};

TEST_F(DateTimeTextTest, WritesAndReadsBack) {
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
        EXPECT_EQ(back.timeSpec(), Qt::LocalTime);
    }
}

TEST_F(DateTimeTextTest, MidnightLeavesTheTimeOut) {
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7), german), "07.03.2025");
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7), us), "03/07/2025");
    // a millisecond past midnight is not midnight; the fraction itself is not written
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 0, 0, 0, 1), german), "07.03.2025 00:00:00");
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 14, 5, 9, 789), german), "07.03.2025 14:05:09");
    for (const char* text : {"07.03.2025", "07.03.2025 00:00:00", " 07.03.2025 "})
        EXPECT_EQ(textToDateTime(text, german), at(2025, 3, 7)) << text;
}

TEST_F(DateTimeTextTest, RefusesTextThatDoesNotFit) {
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
        try {
            textToDateTime(text, format);
            ADD_FAILURE() << "accepted \"" << text << '"';
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("\"%1\" is not a valid date and time").arg(text));
        }
    }
}

TEST_F(DateTimeTextTest, AmPmReadWithoutRegardToCase) {
    EXPECT_EQ(textToDateTime("03/07/2025 02:05:09 pm", us), at(2025, 3, 7, 14, 5, 9));
}

TEST_F(DateTimeTextTest, TwoDigitYearsFallWithinFiftyYearsOfNow) {
    const std::tuple<int, const char*, int> cases[] = {
        {2025, "01/01/74", 2074}, {2025, "01/01/75", 1975}, {2025, "01/01/00", 2000},
        {2080, "01/01/29", 2129}, {2080, "01/01/30", 2030}, {2080, "01/01/99", 2099},
    };
    for (const auto& [now, text, year] : cases) {
        const int nowYear = now;
        setClock([nowYear] { return at(nowYear, 6, 1, 12); });
        EXPECT_EQ(textToDateTime(text, cLocale).date().year(), year) << now << ' ' << text;
    }
}

TEST_F(DateTimeTextTest, PinnedFormatServesTheShortForms) {
    setDateTimeFormat(german);
    EXPECT_EQ(userDateTimeFormat().shortDate, german.shortDate);
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 14, 5, 9)), "07.03.2025 14:05:09");
    EXPECT_EQ(textToDateTime("07.03.2025 14:05:09"), at(2025, 3, 7, 14, 5, 9));
    setDateTimeFormat(us);
    EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 14, 5, 9)), "03/07/2025 02:05:09 PM");
    EXPECT_THROW(textToDateTime("07.03.2025 14:05:09"), Error);
}

// Restores one environment variable when it goes out of scope.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(DateTimeTextTest, UserFormatComesFromLcTimeAndLeavesTheProcessLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"C", "C.UTF-8", "POSIX"}) {
        EnvVar all("LC_ALL", nullptr);
        EnvVar time("LC_TIME", name);
        const DateTimeFormat f = userDateTimeFormat();
        EXPECT_EQ(f.shortDate, cLocale.shortDate) << name;
        EXPECT_EQ(f.longTime, cLocale.longTime) << name;
        // the C locale's AM/PM are the ones %p uses
        EXPECT_EQ(dateTimeToText(at(2025, 3, 7, 14, 5, 9), us), "03/07/2025 02:05:09 PM");
    }
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(DateTimeTextTest, ClockIsInstalledAndRemoved) {
    setClock([] { return at(2030, 1, 2, 3, 4, 5, 678); });
    EXPECT_EQ(currentDateTime(), at(2030, 1, 2, 3, 4, 5, 678));
    setClock({});
    EXPECT_LT(std::abs(currentDateTime().secsTo(QDateTime::currentDateTime())), 60);
}

} // namespace

namespace {

// Every locale installed here (Debian's locales-all installs them all).
std::vector<std::string> installedLocales() {
    std::vector<std::string> names;
    FILE* list = popen("locale -a", "r");
    if (!list)
        return names;
    char line[256];
    while (std::fgets(line, sizeof line, list)) {
        std::string name(line);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
    }
    pclose(list);
    return names;
}

// What a locale's formats keep, read from the locale itself rather than from the code under
// test: the seconds, and a time zone that tells the two runs of a repeated hour apart.
struct Kept {
    bool seconds;
    bool zone;
};

Kept keptBy(const std::string& name) {
    locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), locale_t(nullptr));
    if (!loc)
        return {true, false};
    const QString time = QString::fromLatin1(nl_langinfo_l(T_FMT, loc));
    const QString ampm = QString::fromLatin1(nl_langinfo_l(T_FMT_AMPM, loc));
    freelocale(loc);
    const QRegularExpression seconds(QStringLiteral("%[-_0^#]*O?S|%T"));
    const QRegularExpression zone(QStringLiteral("%[-_0^#]*[Zz]"));
    // %r stands for the 12-hour format; glibc's own is "%I:%M:%S %p".
    const bool viaAmPm = time.contains(QLatin1String("%r"));
    const QString twelve = ampm.isEmpty() ? QStringLiteral("%I:%M:%S %p") : ampm;
    return {time.contains(seconds) || (viaAmPm && twelve.contains(seconds)),
            time.contains(zone) || (viaAmPm && twelve.contains(zone))};
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toLocalTime();
}

class LocaleTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            oldTz_ = tz;
        // A zone with daylight-saving changes, so the instants below meet one.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        setClock([] { return at(2027, 1, 15, 12); });
    }
    void TearDown() override {
        setClock({});
        if (oldTz_)
            setenv("TZ", oldTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> oldTz_;
};

// The text of every probing instant, in every installed locale, reads back to that instant, to
// the second, or to the minute where the locale writes no seconds. Only where the format has no
// time zone does the second run of the hour a change to winter time repeats read as the first.
TEST_F(LocaleTableTest, EveryInstalledLocaleReadsBackWhatItWrites) {
    const std::vector<std::string> locales = installedLocales();
    ASSERT_FALSE(locales.empty()) << "locale -a lists nothing";
    ASSERT_NE(at(2026, 1, 15, 12).offsetFromUtc(), at(2026, 7, 15, 12).offsetFromUtc())
        << "no daylight-saving time in Europe/Berlin: tzdata is missing";

    struct Instant {
        const char* name;
        QDateTime value;
        QDateTime sameClockFirst; // for the repeated hour: the first run of that clock time
    };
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

    QStringList failures;
    int checked = 0;
    for (const std::string& name : locales) {
        EnvVar all("LC_ALL", nullptr);
        EnvVar time("LC_TIME", name.c_str());
        const Kept kept = keptBy(name);
        for (const Instant& instant : instants) {
            QDateTime expected = instant.value;
            if (instant.sameClockFirst.isValid() && !kept.zone)
                expected = instant.sameClockFirst;
            if (!kept.seconds)
                expected = expected.addSecs(-expected.time().second());
            const QString row = QStringLiteral("%1, %2").arg(QString::fromStdString(name),
                                                             QString::fromUtf8(instant.name));
            ++checked;
            QString text;
            try {
                text = dateTimeToText(instant.value);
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
    EXPECT_EQ(checked, int(locales.size() * std::size(instants)));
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
    EnvVar all("LC_ALL", nullptr);
    EnvVar time("LC_TIME", "C");
    const DateTimeFormat zone{"%d.%m.%Y", "%H:%M:%S %Z"};
    const DateTimeFormat offset{"%d.%m.%Y", "%H:%M:%S %z"};
    const DateTimeFormat plain{"%d.%m.%Y", "%H:%M:%S"};
    EXPECT_EQ(textToDateTime("25.10.2026 02:30:00 CEST", zone), utc(2026, 10, 25, 0, 30, 0));
    EXPECT_EQ(textToDateTime("25.10.2026 02:30:00 cet", zone), utc(2026, 10, 25, 1, 30, 0));
    EXPECT_EQ(textToDateTime("25.10.2026 02:30:00", plain), utc(2026, 10, 25, 0, 30, 0));
    // an offset fixes the instant, whichever zone wrote it
    EXPECT_EQ(textToDateTime("25.10.2026 02:30:00 +0100", offset), utc(2026, 10, 25, 1, 30, 0));
    EXPECT_EQ(textToDateTime("12.07.2026 09:00:00 -0430", offset), utc(2026, 7, 12, 13, 30, 0));
    EXPECT_EQ(dateTimeToText(utc(2026, 10, 25, 1, 30, 0), offset), "25.10.2026 02:30:00 +0100");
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
    const DateTimeFormat named{"%a %e %B %Y", "%l:%M:%S %p"};
    EXPECT_EQ(dateTimeToText(at(2026, 3, 5, 21, 7, 8), named), "Thu  5 March 2026  9:07:08 PM");
    EXPECT_EQ(textToDateTime("thu 5 MARCH 2026 9:07:08 pm", named), at(2026, 3, 5, 21, 7, 8));
    EXPECT_EQ(textToDateTime("Thu  5 March 2026  9:07:08 PM", named), at(2026, 3, 5, 21, 7, 8));
    EXPECT_THROW(textToDateTime("Fri 5 March 2026 9:07:08 PM", named), Error);
    EXPECT_THROW(textToDateTime("Thu 5 Marc 2026 9:07:08 PM", named), Error);
}

} // namespace
