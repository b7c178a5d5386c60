// The last answer a step records: stored text against this step's answer time.
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "platform/locale/LoginLocale.h"
#include "probing/core/HistoryMerge.h"
#include "probing/core/SweepOutcome.h"
#include "support/EnvVar.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

class HistoryMergeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
    }
    void TearDown() override { platform::setDateTimeFormat(std::nullopt); }
};

// An answer time given as text in the pinned format, as an instant; none for an empty text.
std::optional<qint64> at(const char* text) {
    if (!*text)
        return std::nullopt;
    return platform::textToDateTime(QString::fromLatin1(text)).toMSecsSinceEpoch();
}

// The last answer a step records, as text.
QString merged(const char* stored, const char* answer, bool* unreadable = nullptr) {
    platform::DateTimeReader reader;
    const MergedAnswer m = MergeLastAnswer({QString::fromLatin1(stored), {}}, at(answer), reader);
    if (unreadable)
        *unreadable = m.storedUnreadable;
    return m.answerWins ? platform::dateTimeToText(*at(answer)) : QString::fromLatin1(stored);
}

} // namespace

TEST_F(HistoryMergeTest, LaterOrEqualAnswerWinsOtherwiseTheStoredTextStays) {
    struct Case {
        const char* what;
        const char* stored;
        const char* answer;
        const char* recorded;
    };
    const Case cases[] = {
        {"no stored value, answer", "", "07.03.2025 14:05:09", "07.03.2025 14:05:09"},
        {"no stored value, no answer", "", "", ""},
        {"stored earlier", "06.03.2025 23:59:59", "07.03.2025 00:00:01", "07.03.2025 00:00:01"},
        {"stored at midnight, no time part", "07.03.2025", "07.03.2025 00:00:01",
         "07.03.2025 00:00:01"},
        {"same second", "07.03.2025 14:05:09", "07.03.2025 14:05:09", "07.03.2025 14:05:09"},
        {"clock set back", "08.03.2025 10:00:00", "07.03.2025 14:05:09", "08.03.2025 10:00:00"},
        {"no answer, stored value", "06.03.2025 10:00:00", "", "06.03.2025 10:00:00"},
        // Without an answer the stored text is kept as it stands, read back or not.
        {"no answer, unreadable stored value", "gestern", "", "gestern"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool unreadable = false;
        EXPECT_EQ(merged(c.stored, c.answer, &unreadable), QString::fromLatin1(c.recorded));
        EXPECT_EQ(unreadable, std::string(c.what).find("unreadable") != std::string::npos);
    }
}

// Written under other regional settings, or edited by hand: the step goes on, an answer replaces
// the text, silence keeps it exactly, and either way the text is flagged for naming.
TEST_F(HistoryMergeTest, StoredTextThatCannotBeReadBackNeverStopsTheStep) {
    for (const char* stored :
         {"03/07/2025 02:05:09 PM", "gestern", "31.02.2025 10:00:00", "%-d/%-m/26 02:09:12"}) {
        SCOPED_TRACE(stored);
        bool unreadable = false;
        EXPECT_EQ(merged(stored, "07.03.2025 14:05:09", &unreadable), "07.03.2025 14:05:09");
        EXPECT_TRUE(unreadable);
        unreadable = false;
        EXPECT_EQ(merged(stored, "", &unreadable), QString::fromLatin1(stored));
        EXPECT_TRUE(unreadable);
    }
}

// A sweep counts its steps and answers, and names each unreadable address once per file: how
// many, the first five with their texts, the file.
TEST_F(HistoryMergeTest, SweepOutcomeNamesUnreadableTextsOnce) {
    SweepOutcome outcome;
    outcome.beginRun();
    outcome.begin();
    const QString file = QStringLiteral("/h/ZelProbeReport.txt");
    const std::optional<qint64> answer = at("07.03.2025 14:05:09");
    const auto stored = [](const char* text) {
        return StoredAnswer{QString::fromLatin1(text), {}};
    };
    EXPECT_TRUE(outcome.record(file, 0x0a000001, stored("06.03.2025 10:00:00"), answer).answerWins);
    EXPECT_FALSE(outcome.record(file, 0x0a000002, stored("gestern"), {}).answerWins);
    EXPECT_FALSE(outcome.record(file, 0x0a000002, stored("gestern"), {}).answerWins); // twice
    EXPECT_TRUE(outcome.record(file, 0x0a000003, stored("13/13/26"), answer).answerWins);
    EXPECT_EQ(outcome.swept(), 4);
    EXPECT_EQ(outcome.answered(), 2);
    EXPECT_EQ(outcome.unreadable().count(), 2);
    const QString message = outcome.takeUnreadableMessage();
    EXPECT_TRUE(message.startsWith("2 stored last answers in the history file "
                                   "\"/h/ZelProbeReport.txt\" cannot be read as a date and time: "
                                   "10.0.0.2 (\"gestern\"), 10.0.0.3 (\"13/13/26\")."))
        << message.toStdString();
    const SweepSummary summary = outcome.summary(true, file);
    EXPECT_EQ(summary.swept, 4);
    EXPECT_EQ(summary.answered, 2);
    EXPECT_EQ(summary.silent, 2);
    EXPECT_EQ(summary.unreadable, 2);
    EXPECT_STREQ(summary.historyFile, "/h/ZelProbeReport.txt");
    // Loop mode's next sweep meets the silent text again: counted, not named again; a text
    // new to this Start is.
    outcome.begin();
    outcome.record(file, 0x0a000002, stored("gestern"), {});
    EXPECT_EQ(outcome.unreadable().count(), 1);
    EXPECT_TRUE(outcome.takeUnreadableMessage().isEmpty());
    outcome.record(file, 0x0a000004, stored("morgen"), {});
    EXPECT_TRUE(outcome.takeUnreadableMessage().startsWith("1 stored last answer in the history "
                                                           "file \"/h/ZelProbeReport.txt\" cannot "
                                                           "be read as a date and time: 10.0.0.4 "
                                                           "(\"morgen\")."));
    outcome.beginRun();
    outcome.begin();
    outcome.record(file, 0x0a000002, stored("gestern"), {});
    EXPECT_FALSE(outcome.takeUnreadableMessage().isEmpty());

    UnreadableAnswers many;
    for (int i = 1; i <= 7; ++i)
        many.add("/a", QStringLiteral("10.0.0.%1").arg(i), "x");
    many.add("/b", "10.0.0.1", "y");
    EXPECT_EQ(many.message("End."),
              "7 stored last answers in the history file \"/a\" cannot be read as a date and "
              "time: 10.0.0.1 (\"x\"), 10.0.0.2 (\"x\"), 10.0.0.3 (\"x\"), 10.0.0.4 (\"x\"), "
              "10.0.0.5 (\"x\") and 2 more. 1 stored last answer in the history file \"/b\" "
              "cannot be read as a date and time: 10.0.0.1 (\"y\"). End.");
}

// Where no login source names a date format, runs started in other locales write dates the
// others cannot read: the message names the one file where the user makes them agree.
TEST(SweepOutcomeTest, UnreadableTextsPointToTheUsersLocaleFileWhereNoLoginLocaleIsNamed) {
    const EnvVar all("LC_ALL", nullptr);
    const EnvVar time("LC_TIME", nullptr);
    const EnvVar config("XDG_CONFIG_HOME", "/home/u/.config");
    const QString hint = QStringLiteral(
        "No login locale names a date format, so each run writes and reads dates in the locale it "
        "was started with: LC_TIME in \"/home/u/.config/locale.conf\" makes every run of this "
        "user agree.");
    const struct {
        const char* what;
        std::vector<platform::LocaleSource> sources;
        bool hinted;
    } cases[] = {
        {"no source names one", {}, true},
        {"the user's locale.conf names one",
         {{QStringLiteral("/home/u/.config/locale.conf"), {{"LC_TIME", "de_DE.UTF-8"}}, {}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::adoptLoginLocale(c.sources);
        SweepOutcome outcome;
        outcome.beginRun();
        outcome.begin();
        outcome.record("/h/ZelProbeReport.txt", 0x0a000002, StoredAnswer{"gestern", {}}, {});
        const QString message = outcome.takeUnreadableMessage();
        EXPECT_EQ(message.endsWith(hint), c.hinted) << message.toStdString();
    }
}

TEST(SweepOutcomeTest, SummaryTellsTheTimeSinceTheSweepBegan) {
    SweepOutcome outcome;
    outcome.beginRun();
    outcome.begin();
    QThread::msleep(40);
    EXPECT_GE(outcome.summary(true, QStringLiteral("/h/x")).elapsedMs, 40);
    // A new sweep counts from its own start.
    outcome.begin();
    EXPECT_LT(outcome.summary(true, QStringLiteral("/h/x")).elapsedMs, 40);
}
