// The entry check of a new range and the address texts it forms.
#include "probe/core/EntryCheck.h"

#include <gtest/gtest.h>

namespace {

using V = OctetVerdict;

QStringList split(const char* address) {
    return QString::fromUtf8(address).split(QLatin1Char('.'));
}

struct Case {
    const char* start;
    const char* end;
    bool acceptable;
    int refusedField; // index 0..7 of the one field whose text can never be an octet, or -1
};

TEST(EntryCheck, Table) {
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.20", true, -1},
        {"10..0.1", "10.0.0.20", false, -1}, // an empty field: refused, nothing marked
        {"10.0.0.1", "...", false, -1},
        {"10.0.0.1", "10.0.0.1", false, -1},   // one address: refused
        {"10.0.1.1", "10.0.0.200", false, -1}, // the third octet decides against
        {"10.0.0.200", "10.0.1.1", true, -1},  // and for
        {"10.0.0.20", "10.0.0.1", false, -1},
        {"9.255.255.255", "10.0.0.0", true, -1}, // the first octet decides
        {"010.0.0.1", "10.0.0.2", true, -1},     // leading zeros read as decimal
        {"0.0.0.0", "255.255.255.255", true, -1},
        {"10.0.0.256", "10.0.1.1", false, 3}, // out of range, also as the smaller one
        {"10.0.0.1", "10.0.0.256", false, 7},
        {"10.0.0.1", "10.0.0.99999999999999999999", false, 7},
        {"10.0.0.-1", "10.0.0.5", false, 3}, // a sign is no digit
        {"10.0.0.1", "10.0.0.+5", false, 7},
        {"10.0.0.1", "10.0.0. 5", false, 7}, // nor is a blank
        {"10.0.0.1", "10.0.0.x", false, 7},  // letters
        {"10.0.0.1", "10.0.0.0x1F", false, 7},
        {"10.0.0.1", "10.0.0.٣", false, 7}, // digits of other scripts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + c.end);
        const EntryVerdict v = CheckEntry(split(c.start), split(c.end));
        EXPECT_EQ(v.acceptable, c.acceptable);
        for (int i = 0; i < 8; ++i) {
            const bool refused = v.octets[i] == V::NotANumber || v.octets[i] == V::OutOfRange;
            EXPECT_EQ(refused, i == c.refusedField) << "field " << i;
        }
    }
}

// Only an order that decides against the entry counts as a start above the end: not one
// address, not an entry with a field that is no octet yet.
TEST(EntryCheck, StartAboveTheEnd) {
    const struct {
        const char* start;
        const char* end;
        bool above;
    } cases[] = {{"10.0.1.1", "10.0.0.200", true}, {"10.0.0.20", "10.0.0.1", true},
                 {"10.0.0.1", "10.0.0.1", false},  {"10.0.0.1", "10.0.0.20", false},
                 {"10.0.1.1", "10.0.0.", false},   {"10.0.1.1", "10.0.0.x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + c.end);
        EXPECT_EQ(CheckEntry(split(c.start), split(c.end)).startAboveEnd, c.above);
    }
}

TEST(EntryCheck, OctetVerdicts) {
    const struct {
        const char* text;
        V verdict;
        int value;
    } cases[] = {{"", V::Empty, -1},        {"0", V::Octet, 0},         {"255", V::Octet, 255},
                 {"00255", V::Octet, 255},  {"256", V::OutOfRange, -1}, {"-1", V::NotANumber, -1},
                 {"1a", V::NotANumber, -1}, {"1.5", V::NotANumber, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int value = -1;
        EXPECT_EQ(CheckOctet(QString::fromUtf8(c.text), &value), c.verdict);
        EXPECT_EQ(value, c.value);
    }
}

TEST(EntryCheck, TextsStandAsTyped) {
    EXPECT_EQ(JoinOctets(split("010.0.00.1")), QStringLiteral("010.0.00.1"));
    EXPECT_EQ(JoinOctets({QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"),
                          QStringLiteral("1")}),
              QStringLiteral("10.0.0.1"));
}

} // namespace
