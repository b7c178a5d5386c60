// The up-down bound to an edit: stepping, limits, arrow keys and typed text.
#include "platform/Error.h"
#include "platform/ui/UpDown.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using platform::TUpDown;

namespace {

// The window comes first because both raw pointers are made with it as parent, and members are
// initialised in order of declaration. Its destructor deletes the edit and the up-down, so nothing
// here is deleted by hand.
struct Bound {
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    TUpDown* upDown = new TUpDown(&window);

    // The range goes in before the position because setPosition clamps to the range in force. With
    // the edit already bound, that last call also writes the starting number into it.
    Bound(int min, int max, int step, int position) {
        upDown->setAssociate(edit);
        upDown->setRange(min, max);
        upDown->setIncrement(step);
        upDown->setPosition(position);
    }
};

struct StepCase {
    int min, max, step, start;
    // The test looks at the sign alone; the size of a step comes from the step field.
    int direction; // +1 up, -1 down
    const char* shown;
};

class UpDownStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(UpDownStep, StepsWithinRangeAndShowsPlainNumber) {
    const StepCase c = GetParam();
    Bound b(c.min, c.max, c.step, c.start);
    c.direction > 0 ? b.upDown->stepUp() : b.upDown->stepDown();
    EXPECT_EQ(b.edit->text(), QString::fromLatin1(c.shown));
    // toInt gives 0 for text that is no number, so this also fails when the text carries anything
    // besides digits.
    EXPECT_EQ(b.upDown->position(), b.edit->text().toInt());
}

// Rows near a limit have less than a whole step left: 50 - 100 is -50 and ends at 1. In the last
// row 2147483600 + 1000 does not fit a 32-bit int, so an overflowing sum would show up as a wrong
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, UpDownStep,
    ::testing::Values(StepCase{1, 32767, 100, 4000, +1, "4100"}, // no digit grouping
                      StepCase{2, 32767, 2, 998, +1, "1000"},
                      StepCase{2, 32767, 2, 32767, +1, "32767"},   // stays at the maximum
                      StepCase{1, 32767, 100, 32700, +1, "32767"}, // clamps, no wrap
                      StepCase{2, 10000, 2, 10000, +1, "10000"},
                      StepCase{2, 32767, 2, 2, -1, "2"}, // stays at the minimum
                      StepCase{1, 32767, 100, 1, -1, "1"}, StepCase{1, 32767, 100, 50, -1, "1"},
                      StepCase{1, 100, 1, 60, -1, "59"},
                      StepCase{0, 2147483647, 1000, 2147483600, +1, "2147483647"}),
    [](const ::testing::TestParamInfo<StepCase>& info) {
        // GoogleTest wants unique names of letters, digits and underscores, such as
        // UpFrom4000To4100. A negative start would bring in a minus sign, and two rows with equal
        // direction, start and result would clash.
        return std::string(info.param.direction > 0 ? "Up" : "Down") + "From" +
               std::to_string(info.param.start) + "To" + info.param.shown;
    });

TEST(UpDown, SetPositionClampsAndWrites) {
    Bound b(1, 100, 1, 60);
    b.upDown->setPosition(500);
    EXPECT_EQ(b.upDown->position(), 100);
    EXPECT_EQ(b.edit->text(), "100");
    b.upDown->setPosition(-3);
    EXPECT_EQ(b.edit->text(), "1");
}

TEST(UpDown, StepIsAChangeOfTheEditAndALimitIsNot) {
    Bound b(2, 32767, 2, 32765);
    // The spy starts after Bound has written its first text, so that write is not counted.
    QSignalSpy changes(b.edit, &QLineEdit::textChanged);
    b.upDown->stepUp();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), "32767");
    // 32765 + 2 has already reached the maximum, so this step has nothing to change and must not
    // signal.
    b.upDown->stepUp();
    EXPECT_EQ(changes.count(), 1);
}

TEST(UpDown, ArrowKeysInTheEditStep) {
    Bound b(1, 32767, 100, 4000);
    // The key goes to the edit, so the up-down has to get it through the binding.
    QTest::keyClick(b.edit, Qt::Key_Up);
    EXPECT_EQ(b.edit->text(), "4100");
    QTest::keyClick(b.edit, Qt::Key_Down);
    QTest::keyClick(b.edit, Qt::Key_Down);
    EXPECT_EQ(b.edit->text(), "3900");
    EXPECT_EQ(b.upDown->position(), 3900);
}

TEST(UpDown, ClickOnUpperAndLowerHalf) {
    Bound b(1, 100, 1, 60);
    b.window.resize(200, 50);
    // The control is 19 high: y = 3 falls in the upper half and y = 16 in the lower.
    b.upDown->setGeometry(130, 11, 15, 19);
    QTest::mouseClick(b.upDown, Qt::LeftButton, {}, QPoint(7, 3));
    EXPECT_EQ(b.edit->text(), "61");
    QTest::mouseClick(b.upDown, Qt::LeftButton, {}, QPoint(7, 16));
    QTest::mouseClick(b.upDown, Qt::LeftButton, {}, QPoint(7, 16));
    EXPECT_EQ(b.edit->text(), "59");
}

TEST(UpDown, DisabledIgnoresClicksAndKeys) {
    Bound b(1, 100, 1, 60);
    b.upDown->setGeometry(130, 11, 15, 19);
    // The edit itself stays enabled and still receives the key; it is the binding that must ignore
    // it.
    b.upDown->setEnabled(false);
    QTest::mouseClick(b.upDown, Qt::LeftButton, {}, QPoint(7, 3));
    QTest::keyClick(b.edit, Qt::Key_Up);
    EXPECT_EQ(b.edit->text(), "60");
    EXPECT_EQ(b.upDown->position(), 60);
}

TEST(UpDown, TypedTextMovesThePositionOnlyWhenAWholeNumberInRange) {
    Bound b(1, 100, 1, 60);
    for (const char* text : {"", "abc", "500", "0", "4.5", "12abc"}) {
        b.edit->setText(QString::fromLatin1(text));
        EXPECT_EQ(b.upDown->position(), 60) << "typed '" << text << "'";
    }
    // keyClicks adds to what is there, so the leftover "12abc" has to go first. The position then
    // passes through 4 on its way to 42.
    b.edit->clear();
    QTest::keyClicks(b.edit, "42");
    EXPECT_EQ(b.upDown->position(), 42);
}

TEST(UpDown, StepAfterInvalidTextStartsFromThePosition) {
    Bound b(1, 100, 1, 60);
    b.edit->setText("abc");
    b.upDown->stepUp();
    EXPECT_EQ(b.edit->text(), "61");
    // 500 is not clamped into the position, which is still 61, so the step down gives 60.
    b.edit->setText("500");
    b.upDown->stepDown();
    EXPECT_EQ(b.edit->text(), "60");
}

TEST(UpDown, BindingTakesAValidTextAsPosition) {
    QWidget window;
    auto* edit = new QLineEdit("42", &window);
    auto* upDown = new TUpDown(&window);
    // Here the range is set before binding, so that 42 is judged against 1 to 100 when the edit is
    // attached.
    upDown->setRange(1, 100);
    upDown->setAssociate(edit);
    EXPECT_EQ(upDown->position(), 42);
    EXPECT_EQ(edit->text(), "42");
}

TEST(UpDown, EmptyRangeIsRefused) {
    TUpDown upDown;
    EXPECT_THROW(upDown.setRange(10, 1), platform::Error);
}

} // namespace
