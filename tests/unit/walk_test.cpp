// Reading range texts and walking ranges.
#include "platform/Error.h"
#include "probing/core/RangeWalk.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The walk already stands on the start address once constructed, so current() is read before the
// first next(); a while loop would lose that address. next() returns false at the end of the
// range, which gives a range of one address exactly one entry.
QStringList walked(const char* start, const char* end) {
    RangeWalk walk(QString::fromLatin1(start), QString::fromLatin1(end));
    QStringList visited;
    do
        visited << AddressText(walk.current());
    while (walk.next());
    return visited;
}

// Both ends are included: run("10.0.0.", 250, 255) gives six texts.
QStringList run(const char* prefix, int from, int to) {
    QStringList texts;
    for (int i = from; i <= to; ++i)
        texts << QString::fromLatin1(prefix) + QString::number(i);
    return texts;
}

} // namespace

TEST(RangeWalk, VisitsEveryAddressInAscendingOrderAndCountsThem) {
    struct Case {
        const char* start;
        const char* end;
        QStringList visited;
    };
    const Case cases[] = {
        {"10.0.0.250", "10.0.1.5", run("10.0.0.", 250, 255) + run("10.0.1.", 0, 5)},
        {"10.0.255.250", "10.1.0.3", run("10.0.255.", 250, 255) + run("10.1.0.", 0, 3)},
        {"9.255.255.254", "10.0.0.0", {"9.255.255.254", "9.255.255.255", "10.0.0.0"}},
        {"10.0.0.1", "10.0.0.1", {"10.0.0.1"}},
        {"0.0.0.255", "0.0.1.0", {"0.0.0.255", "0.0.1.0"}},
        // Leading zeros, a sign and blanks around a piece read as the number; the text the
        // sweep builds has none of them.
        {"010.000.000.001", "10.0.0.3", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"+10.0.0.254", "10.0.0. 255", {"10.0.0.254", "10.0.0.255"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + c.end);
        EXPECT_EQ(walked(c.start, c.end), c.visited);
        // Counted on a fresh walk, because count() shrinks as a walk moves on.
        EXPECT_EQ(RangeWalk(QString::fromLatin1(c.start), QString::fromLatin1(c.end)).count(),
                  c.visited.size());
    }
}

TEST(RangeWalk, CountOfTheWholeSpaceNeedsMoreThanThirtyTwoBits) {
    // 2 to the power of 32 is 4294967296, one more than an unsigned 32-bit number holds; there it
    // would wrap to 0.
    EXPECT_EQ(RangeWalk(QStringLiteral("0.0.0.0"), QStringLiteral("255.255.255.255")).count(),
              qint64(1) << 32);
}

TEST(RangeWalk, CountIsWhatRemainsFromTheCurrentAddress) {
    RangeWalk walk(QStringLiteral("10.0.0.254"), QStringLiteral("10.0.1.1"));
    // The current address counts too: .254, .255, 1.0 and 1.1 make 4, and one step leaves 3.
    EXPECT_EQ(walk.count(), 4);
    ASSERT_TRUE(walk.next());
    EXPECT_EQ(walk.count(), 3);
}

TEST(RangeWalk, RefusesTextsAndRangesItCannotWalkNamingThem) {
    struct Case {
        const char* start;
        const char* end;
        const char* named; // the part of the message that names the fault
    };
    const Case cases[] = {
        {"10.0.0", "10.0.0.5", "\"10.0.0\" is not an IPv4 address: it does not hold three dots"},
        {"10.0.0.1", "10.0.0.1.5", "\"10.0.0.1.5\" is not an IPv4 address: \"1.5\" is not"},
        {"10.a.0.1", "10.0.0.5", "\"10.a.0.1\" is not an IPv4 address: \"a\" is not"},
        {"10..0.1", "10.0.0.5", "\"10..0.1\" is not an IPv4 address: \"\" is not"},
        {"", "10.0.0.5", "\"\" is not an IPv4 address"},
        {"10.0.0.1", "10.0.0.99999999999", "\"99999999999\" is not a whole number"},
        {"10.0.0.5", "10.0.0.1",
         "The range 10.0.0.5 - 10.0.0.1 cannot be probed: its start lies above"},
        {"11.0.0.0", "10.255.255.255", "The range 11.0.0.0 - 10.255.255.255 cannot be probed"},
        {"10.0.0.1", "10.0.0.256",
         "The range 10.0.0.1 - 10.0.0.256 cannot be probed: the octet 256"},
        {"10.0.-1.1", "10.0.0.5", "The range 10.0.-1.1 - 10.0.0.5 cannot be probed: the octet -1"},
        {"256.0.0.0", "256.0.0.1", "the octet 256 lies outside 0..255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " - " + c.end);
        try {
            // Constructing the walk is enough, as the constructor makes these checks and throws
            // before any step is taken.
            RangeWalk(QString::fromLatin1(c.start), QString::fromLatin1(c.end));
            // Marks the test as failed but lets the loop go on to the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.named))) << e.what();
        }
    }
}

TEST(RangeWalk, RefusesTextsHoldingAControlCharacter) {
    // A C string would end at the NUL and leave a valid address behind.
    const struct {
        // QString rather than a C string, so that a NUL can be part of the text. The length 14
        // counts 9 characters of address, the NUL and 4 of "junk"; without it the conversion would
        // stop at the NUL.
        QString start;
        QString end;
        // The code point as the message writes it, in four hex digits with lower-case letters.
        // U+007f and U+0085 show that the refusal goes beyond the characters below the blank. The
        // literal holding \x7f is split because the 5 after it would otherwise be read as a
        // further hex digit.
        const char* named;
    } cases[] = {
        {QStringLiteral("127.0.0.1"), QString::fromLatin1("127.0.0.5\0junk", 14), "U+0000"},
        {QStringLiteral("127.0.0.1\t"), QStringLiteral("127.0.0.5"), "U+0009"},
        {QStringLiteral("127.0.0.1"),
         QStringLiteral("127.0.0.\x7f"
                        "5"),
         "U+007f"},
        {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.5\u0085"), "U+0085"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        try {
            RangeWalk(c.start, c.end);
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(
                QStringLiteral("cannot be probed: it holds the control character ") +
                QLatin1String(c.named)))
                << e.what();
        }
    }
}
