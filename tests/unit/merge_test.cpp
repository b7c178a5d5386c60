// The last answer a step records: stored text against this step's answer time.
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "probing/core/HistoryMerge.h"

#include <gtest/gtest.h>

namespace {

class HistoryMergeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
    }
    void TearDown() override { platform::setDateTimeFormat(std::nullopt); }
};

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
        EXPECT_EQ(MergedLastAnswer(QString::fromLatin1(c.stored), QString::fromLatin1(c.answer)),
                  QString::fromLatin1(c.recorded));
    }
}

TEST_F(HistoryMergeTest, StoredTextThatCannotBeReadBackIsNamed) {
    // Written under other regional settings, or edited by hand.
    for (const char* stored : {"03/07/2025 02:05:09 PM", "gestern", "31.02.2025 10:00:00"}) {
        SCOPED_TRACE(stored);
        try {
            MergedLastAnswer(QString::fromLatin1(stored), QStringLiteral("07.03.2025 14:05:09"));
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\"").arg(QLatin1String(stored))))
                << e.what();
        }
    }
}
