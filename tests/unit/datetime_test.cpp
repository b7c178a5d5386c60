#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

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
