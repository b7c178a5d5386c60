// Design-time layout: alignment order, anchors, hidden aligned controls, nested parents and
// the density scaling.
#include "platform/Error.h"
#include "platform/ui/DesignLayout.h"

#include <QFrame>
#include <QGroupBox>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <ostream>

using namespace platform;

// Readable failures; found by argument-dependent lookup, so outside any namespace.
static void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
static void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}

namespace {

QWidget* child(QWidget* parent, const char* name) {
    auto* w = new QFrame(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The template's frame: four border strips, a title stretching to the right, buttons on the
// bottom edge at the left and at the right.
struct Frame : ::testing::Test {
    QWidget window;
    QWidget* left = child(&window, "PanelLeftBorder");
    QWidget* top = child(&window, "PanelTopBorder");
    QWidget* bottom = child(&window, "PanelBottomBorder");
    QWidget* right = child(&window, "PanelRightBorder");
    QWidget* title = child(&window, "StaticTextTitle");
    QWidget* ok = child(&window, "HotSpeedButtonOK");
    QWidget* info = child(&window, "HotSpeedButtonInfo");

    Frame() {
        window.resize(292, 426);
        setDesignClientSize(&window, {292, 426});
        place(left, {0, 0, 5, 426}, Align::Left);
        place(top, {0, 0, 292, 5}, Align::Top);
        place(bottom, {0, 421, 292, 5}, Align::Bottom);
        place(right, {287, 0, 5, 426}, Align::Right);
        place(title, {16, 8, 257, 33}, Align::None, akLeft | akTop | akRight);
        place(ok, {16, 381, 32, 32}, Align::None, akLeft | akBottom);
        place(info, {200, 381, 32, 32}, Align::None, akRight | akBottom);
    }
};

TEST_F(Frame, EdgesTakeTurnsTopAndBottomBeforeLeftAndRight) {
    EXPECT_EQ(top->geometry(), QRect(0, 0, 292, 5));
    EXPECT_EQ(bottom->geometry(), QRect(0, 421, 292, 5));
    EXPECT_EQ(left->geometry(), QRect(0, 5, 5, 416));
    EXPECT_EQ(right->geometry(), QRect(287, 5, 5, 416));
    EXPECT_EQ(title->geometry(), QRect(16, 8, 257, 33));
}

TEST_F(Frame, AnchorsFollowAResize) {
    window.resize(392, 526);
    relayout(&window); // a hidden window gets its resize event only when shown
    EXPECT_EQ(title->geometry(), QRect(16, 8, 357, 33));  // left and right: grows
    EXPECT_EQ(ok->geometry(), QRect(16, 481, 32, 32));    // left, bottom: moves down only
    EXPECT_EQ(info->geometry(), QRect(300, 481, 32, 32)); // right, bottom: moves both ways
    EXPECT_EQ(right->geometry(), QRect(387, 5, 5, 516));
    EXPECT_EQ(bottom->geometry(), QRect(0, 521, 392, 5));
}

TEST_F(Frame, ScaledToFourFifthsFor120Dpi) {
    QFont font("Tahoma");
    font.setPixelSize(11);
    window.setFont(font);
    QFont titleFont = font;
    titleFont.setPixelSize(12);
    titleFont.setBold(true);
    title->setFont(titleFont);

    QWidget* panel = child(&window, "Panel");
    QWidget* inner = child(panel, "Inner");
    place(panel, {16, 112, 100, 50});
    place(inner, {10, 20, 30, 10});

    scaleDesign(&window, 96.0 / 120.0);

    EXPECT_EQ(window.size(), QSize(234, 341));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 234, 4));
    EXPECT_EQ(left->geometry(), QRect(0, 4, 4, 333));
    EXPECT_EQ(right->geometry(), QRect(230, 4, 4, 333));
    EXPECT_EQ(title->geometry(), QRect(13, 6, 205, 27));
    EXPECT_EQ(info->geometry(), QRect(160, 305, 26, 25));
    EXPECT_EQ(panel->geometry(), QRect(13, 90, 80, 40));
    EXPECT_EQ(inner->geometry(), QRect(8, 16, 24, 8)); // nested parents scale too
    EXPECT_EQ(window.font().pixelSize(), 9);
    EXPECT_EQ(title->font().pixelSize(), 10);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(ok->font().pixelSize(), 9); // inherited, not scaled twice

    // The anchors still measure from the scaled design size.
    window.resize(334, 341);
    relayout(&window);
    EXPECT_EQ(info->geometry(), QRect(260, 305, 26, 25));
    EXPECT_EQ(title->geometry(), QRect(13, 6, 305, 27));
}

// A new design rectangle keeps the control's anchors and is scaled like the first one; a control
// never placed has none to change.
TEST_F(Frame, DesignRectReplacedKeepsAnchorsAndScale) {
    EXPECT_EQ(designRect(info), QRect(200, 381, 32, 32));
    EXPECT_EQ(designScale(&window), 1.0);
    setDesignRect(info, QRect(180, 381, 40, 32));
    EXPECT_EQ(info->geometry(), QRect(180, 381, 40, 32));
    window.resize(392, 426);
    relayout(&window);
    EXPECT_EQ(info->geometry(), QRect(280, 381, 40, 32)); // still anchored right
    scaleDesign(&window, 0.5);
    EXPECT_EQ(designScale(&window), 0.5);
    EXPECT_EQ(designRect(info), QRect(180, 381, 40, 32)); // the design itself is unscaled
    QWidget loose(&window);
    EXPECT_TRUE(designRect(&loose).isNull());
    EXPECT_THROW(setDesignRect(&loose, QRect(0, 0, 1, 1)), platform::Error);
}

// The settings page: a filled group above two bottom groups, a list filling a group beside a
// right-aligned panel.
TEST(DesignLayout, BottomStackUpwardsAndClientFillsInsideGroupFrame) {
    QWidget page;
    page.resize(553, 237);
    setDesignClientSize(&page, {553, 237});
    auto* ranges = new QGroupBox("Ranges:", &page);
    auto* reportFile = new QGroupBox("Report-Filename:", &page);
    auto* ip = new QGroupBox("IP Eigenschaften:", &page);
    auto* list = child(ranges, "ListViewRanges");
    auto* panel = child(ranges, "Panel1");
    place(ranges, {0, 0, 553, 114}, Align::Client);
    place(reportFile, {0, 166, 553, 71}, Align::Bottom); // placed first: lowest
    place(ip, {0, 114, 553, 52}, Align::Bottom);
    place(list, {1, 14, 515, 99}, Align::Client);
    place(panel, {516, 14, 36, 99}, Align::Right);

    EXPECT_EQ(ranges->geometry(), QRect(0, 0, 553, 114));
    EXPECT_EQ(ip->geometry(), QRect(0, 114, 553, 52));
    EXPECT_EQ(reportFile->geometry(), QRect(0, 166, 553, 71));
    EXPECT_EQ(list->geometry(), QRect(1, 14, 515, 99));
    EXPECT_EQ(panel->geometry(), QRect(516, 14, 36, 99));

    // A larger page grows the filled group and, through it, its filling list.
    page.resize(653, 300);
    relayout(&page);
    EXPECT_EQ(ranges->geometry(), QRect(0, 0, 653, 177));
    EXPECT_EQ(reportFile->geometry(), QRect(0, 229, 653, 71));
    EXPECT_EQ(list->geometry(), QRect(1, 14, 615, 162));
    EXPECT_EQ(panel->geometry(), QRect(616, 14, 36, 162));
}

TEST(DesignLayout, RightAnchoredInsideABottomAlignedGroup) {
    QWidget page;
    page.resize(553, 237);
    setDesignClientSize(&page, {553, 237});
    auto* group = new QGroupBox(&page);
    auto* edit = child(group, "EditReportFileName");
    auto* button = child(group, "SpeedButtonReportFileName");
    // Children first, as window code often does: the group's design size comes from its place.
    place(edit, {12, 28, 501, 19}, Align::None, akLeft | akTop | akRight);
    place(button, {521, 28, 23, 22}, Align::None, akTop | akRight);
    place(group, {0, 166, 553, 71}, Align::Bottom);
    EXPECT_EQ(edit->geometry(), QRect(12, 28, 501, 19));
    EXPECT_EQ(button->geometry(), QRect(521, 28, 23, 22));

    page.resize(653, 237);
    relayout(&page);
    EXPECT_EQ(group->geometry(), QRect(0, 166, 653, 71));
    EXPECT_EQ(edit->geometry(), QRect(12, 28, 601, 19));
    EXPECT_EQ(button->geometry(), QRect(621, 28, 23, 22));
}

TEST(DesignLayout, WithoutAnchorsTheCentreKeepsItsRelativePlace) {
    QWidget parent;
    parent.resize(100, 100);
    setDesignClientSize(&parent, {100, 100});
    auto* w = child(&parent, "Free");
    place(w, {40, 10, 20, 10}, Align::None, 0);
    parent.resize(200, 50);
    relayout(&parent);
    EXPECT_EQ(w->geometry(), QRect(90, 3, 20, 10)); // centre 50 -> 100, 15 -> 7.5
}

// The report page: an optional group on top, a splitter, the filter group, the report filling
// the rest.
TEST(DesignLayout, HiddenAlignedControlTakesNoRoomUntilShown) {
    QWidget page;
    page.resize(553, 237);
    setDesignClientSize(&page, {553, 237});
    auto* reportFileGroup = child(&page, "GroupBox1");
    auto* splitter = child(&page, "Splitter1");
    auto* filter = child(&page, "GroupBox2");
    auto* report = child(&page, "GroupBoxReport");
    reportFileGroup->hide();
    place(reportFileGroup, {0, 0, 553, 85}, Align::Top);
    place(splitter, {0, 85, 553, 3}, Align::Top);
    place(filter, {0, 88, 553, 77}, Align::Top);
    place(report, {0, 165, 553, 72}, Align::Client);

    EXPECT_EQ(splitter->geometry(), QRect(0, 0, 553, 3));
    EXPECT_EQ(filter->geometry(), QRect(0, 3, 553, 77));
    EXPECT_EQ(report->geometry(), QRect(0, 80, 553, 157));

    reportFileGroup->show(); // no explicit relayout: showing it is enough
    EXPECT_EQ(reportFileGroup->geometry(), QRect(0, 0, 553, 85));
    EXPECT_EQ(splitter->geometry(), QRect(0, 85, 553, 3));
    EXPECT_EQ(filter->geometry(), QRect(0, 88, 553, 77));
    EXPECT_EQ(report->geometry(), QRect(0, 165, 553, 72));

    reportFileGroup->hide();
    EXPECT_EQ(report->geometry(), QRect(0, 80, 553, 157));
}

TEST(DesignLayout, PlacingAgainKeepsTheTurn) {
    QWidget page;
    page.resize(100, 100);
    auto* first = child(&page, "First");
    auto* second = child(&page, "Second");
    place(first, {0, 0, 100, 10}, Align::Top);
    place(second, {0, 10, 100, 20}, Align::Top);
    place(first, {0, 0, 100, 30}, Align::Top); // e.g. a splitter drag
    EXPECT_EQ(first->geometry(), QRect(0, 0, 100, 30));
    EXPECT_EQ(second->geometry(), QRect(0, 30, 100, 20));
}

// A host resizing the shown window lays out every nested parent through the resize events,
// down into the pages of a tab widget.
TEST(DesignLayout, HostResizeReachesNestedParents) {
    QWidget window;
    window.resize(592, 426);
    setDesignClientSize(&window, {592, 426});
    auto* pages = new QTabWidget(&window);
    auto* page = new QWidget;
    pages->addTab(page, "Einstellungen");
    setDesignClientSize(page, {553, 237});
    auto* list = child(page, "ListView");
    auto* status = child(page, "StatusBarProbe");
    place(pages, {16, 112, 561, 265}, Align::None, akLeft | akTop | akRight | akBottom);
    place(status, {0, 218, 553, 19}, Align::Bottom);
    place(list, {0, 0, 553, 218}, Align::Client);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize before = page->size();

    window.resize(692, 526);
    QCoreApplication::processEvents();
    EXPECT_EQ(pages->geometry(), QRect(16, 112, 661, 365));
    EXPECT_EQ(page->size(), before + QSize(100, 100));
    EXPECT_EQ(status->geometry(), QRect(0, page->height() - 19, page->width(), 19));
    EXPECT_EQ(list->geometry(), QRect(0, 0, page->width(), page->height() - 19));
}

} // namespace
