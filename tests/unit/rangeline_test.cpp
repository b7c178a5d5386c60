// The range lines of the settings file: reading the tick, and writing a row back.
#include "probe/core/Settings.h"

#include <gtest/gtest.h>

// Only a "1" right after the first "#" ticks a range (without a "#", the first character);
// every other character, or none, leaves it unticked.
TEST(RangeLine, OnlyAOneAfterTheFirstHashTicks) {
    struct Case {
        const char* value;
        bool ticked;
    };
    const Case cases[] = {
        {"10.0.0.9#1~Lab", true},
        {"10.0.0.9#0~Lab", false},
        {"10.0.0.9#2~Lab", false},
        {"10.0.0.9#x~Lab", false},
        {"10.0.0.9# 1~Lab", false},
        {"10.0.0.9#~1", false},
        {"10.0.0.9#", false},
        {"10.0.0.9#11~", true},
        {"10.0.0.9#01~", false},
        {"10.0.0.9#Y~Lab", false},
        {"10.0.0.9#0#1~", false},
        {"10.0.0.9#1#0~", true},
        {"1~Lab", true},
        {"0~Lab", false},
        {"2~Lab", false},
        {"", false},
        {"#1", true},
        {"#-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseRangeLine(QStringLiteral("10.0.0.1"), QString::fromLatin1(c.value)).ticked,
                  c.ticked);
    }
}

TEST(RangeLine, WrittenRowsReadBackAsTheyWere) {
    for (bool ticked : {true, false}) {
        const RangeEntry entry{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.20"),
                               QString::fromUtf8("Büro #2 ~ Flur"), ticked};
        const QString value = RangeLineValue(entry);
        EXPECT_EQ(value, QString::fromUtf8(ticked ? "10.0.0.20#1~Büro #2 ~ Flur"
                                                  : "10.0.0.20#0~Büro #2 ~ Flur"));
        EXPECT_EQ(ParseRangeLine(entry.start, value), entry);
    }
}
