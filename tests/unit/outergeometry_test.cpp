// Outer sizes and positions at the extremes a host can send: kept within what the window system
// draws, never an overflow (this test also runs under the sanitizers).
#include "template/core/OuterGeometry.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr qint64 IntMin = std::numeric_limits<qint32>::min();
constexpr qint64 IntMax = std::numeric_limits<qint32>::max();

// Coordinates are kept to -32768..32767 and sizes to 0..32767. The two part below zero: -1 stays a
// valid coordinate but becomes size 0.
TEST(OuterGeometry, CoordinatesAndSizes) {
    const struct {
        const char* name;
        qint64 value;
        int coordinate;
        int size;
    } cases[] = {
        {"int min", IntMin, -32768, 0},
        {"-32769", -32769, -32768, 0},
        {"-1", -1, -1, 0},
        {"0", 0, 0, 0},
        {"600", 600, 600, 600},
        {"32767", 32767, 32767, 32767},
        {"32768", 32768, 32767, 32767},
        {"int max", IntMax, 32767, 32767},
        {"int64 max", std::numeric_limits<qint64>::max(), 32767, 32767},
        {"int64 min", std::numeric_limits<qint64>::min(), -32768, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClampCoordinate(c.value), c.coordinate);
        EXPECT_EQ(ClampSize(c.value), c.size);
    }
}

// The inner length takes both edges off and the outer one adds them: 600 with 4 and 4 gives 592
// and 608. The length is limited before the edges are taken off, so IntMax gives 32767 - 8 =
// 32759. Negative edges count as 0, and an inner length stops at 0: 5 - 8 gives 0, while the outer
// one is 13.
TEST(OuterGeometry, InnerAndOuterLengths) {
    const struct {
        const char* name;
        qint64 length, nearEdge, farEdge;
        int inner, outer;
    } cases[] = {
        {"classic frame", 600, 4, 4, 592, 608},
        {"no frame", 600, 0, 0, 600, 600},
        {"smaller than its frame", 5, 4, 4, 0, 13},
        {"zero", 0, 4, 4, 0, 8},
        {"int max", IntMax, 4, 4, 32759, 32767},
        {"int min", IntMin, 4, 4, 0, 8},
        {"edges at int max", 600, IntMax, IntMax, 0, 32767},
        {"negative edges", 600, -5, IntMin, 600, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InnerLength(c.length, c.nearEdge, c.farEdge), c.inner);
        EXPECT_EQ(OuterLength(c.length, c.nearEdge, c.farEdge), c.outer);
    }
}

// The length is cut to the room first, then the position is moved so that the span ends inside:
// 900 + 600 passes 1280, so the position becomes 1280 - 600 = 680. A span longer than its room
// fills it from the start. A room that starts past the drawable range is itself pulled back to
// 32767, where a length of 1 is left.
TEST(OuterGeometry, SpansKeptInTheirRoom) {
    const struct {
        const char* name;
        qint64 position, length, roomStart, roomLength;
        int fittedPosition, fittedLength;
    } cases[] = {
        {"inside", 100, 600, 0, 1280, 100, 600},
        {"past the far end", 900, 600, 0, 1280, 680, 600},
        {"before the start", -50, 600, 0, 1280, 0, 600},
        {"longer than the room", 100, 2000, 0, 1280, 0, 1280},
        {"room with an offset", 0, 300, 24, 1000, 24, 300},
        {"int max everywhere", IntMax, IntMax, 0, 1024, 0, 1024},
        {"int min position", IntMin, 600, 0, 1024, 0, 600},
        {"negative length", 100, IntMin, 0, 1024, 100, 0},
        {"empty room", 100, 600, 10, 0, 10, 0},
        {"room past the range", 0, 600, IntMax, IntMax, 32767, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [position, length] = FitSpan(c.position, c.length, c.roomStart, c.roomLength);
        EXPECT_EQ(position, c.fittedPosition);
        EXPECT_EQ(length, c.fittedLength);
    }
}

} // namespace
