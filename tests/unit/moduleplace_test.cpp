// The host's options at the integer limits: computed in 64 bits and kept to the module's rules,
// never an overflow (this test also runs under the sanitizers).
#include "host/ModulePlace.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// The limits are held as qint64 so that IntMax + 1 and IntMin - 1 in the tables below are computed
// in 64 bits; as 32-bit constants they would overflow.
constexpr qint64 IntMin = std::numeric_limits<qint32>::min();
constexpr qint64 IntMax = std::numeric_limits<qint32>::max();
constexpr qint64 Int64Min = std::numeric_limits<qint64>::min();
constexpr qint64 Int64Max = std::numeric_limits<qint64>::max();

// Text past the 64-bit range stops at the nearer limit, so 9223372036854775808 reads as Int64Max.
// Text that is not wholly a number gives 0: "12x" does not yield 12. Blanks around the number and
// a leading plus are accepted.
TEST(ModulePlace, OptionNumbersIn64Bits) {
    const struct {
        const char* text;
        qint64 value;
    } cases[] = {
        {"600", 600},
        {" -12 ", -12},
        {"2147483647", IntMax},
        {"2147483648", IntMax + 1},
        {"-2147483648", IntMin},
        {"-2147483649", IntMin - 1},
        {"9223372036854775807", Int64Max},
        {"9223372036854775808", Int64Max},
        {"99999999999999999999999", Int64Max},
        {"-99999999999999999999999", Int64Min},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"12x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OptionNumber(QString::fromLatin1(c.text)), c.value);
    }
}

// Beside the host the place starts 12 past its edge: 16 + 600 + 12 = 628. A width of 600 ends at
// 1228, inside the screen's 1920. A width of 1400 would end at 2028, so the place moves below, to
// 16 + 240 + 12 = 268 under the host's left edge.
TEST(ModulePlace, PlacesAtTheLimitsStayDrawable) {
    const QRect screen(0, 0, 1920, 1080);
    const QRect host(16, 16, 600, 240); // right edge 615
    const struct {
        const char* name;
        qint64 width, height;
        std::optional<qint64> left, top;
        QRect expected;
    } cases[] = {
        {"defaults: right of the host", 600, 453, {}, {}, QRect(628, 16, 600, 453)},
        {"too wide for the right: below", 1400, 453, {}, {}, QRect(16, 268, 1400, 453)},
        {"int max size", IntMax, IntMax, {}, {}, QRect(16, 268, 32767, 32767)},
        {"int min width", IntMin, 453, {}, {}, QRect(16, 268, 0, 453)},
        {"int64 limits", Int64Max, Int64Min, {}, {}, QRect(16, 268, 32767, 0)},
        {"left and top at int max", 600, 453, IntMax, IntMax, QRect(32767, 32767, 600, 453)},
        {"left and top at int min", 600, 453, IntMin, IntMin, QRect(-32768, -32768, 600, 453)},
        {"all at int64 limits", Int64Max, Int64Max, Int64Min, Int64Max,
         QRect(-32768, 32767, 32767, 32767)},
        {"left given, top beside", 600, 453, 40, {}, QRect(40, 16, 600, 453)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A given left or top replaces that one coordinate, and an empty one keeps what
        // PlaceBeside chose: left 40 alone gives (40, 16).
        const QRect place =
            ModulePlace(PlaceBeside(host, screen, c.width, c.height), c.left, c.top);
        EXPECT_EQ(place, c.expected);
    }
}

TEST(ModulePlace, AHostFrameAtTheLimitsOverflowsNothing) {
    // The window system may report frames far out: every sum runs in 64 bits.
    const QRect screen(0, 0, 1920, 1080);
    // Corners are given instead of a size, and QRect counts both of them in: this frame is 10 wide
    // and the next one 11.
    const QRect farRight(QPoint(IntMax - 10, IntMax - 10), QPoint(IntMax - 1, IntMax - 1));
    const QRect farLeft(QPoint(IntMin, IntMin), QPoint(IntMin + 10, IntMin + 10));
    EXPECT_EQ(PlaceBeside(farRight, screen, IntMax, IntMax), QRect(32767, 32767, 32767, 32767));
    EXPECT_EQ(PlaceBeside(farLeft, screen, 600, 453), QRect(-32768, -32768, 600, 453));
}

} // namespace
