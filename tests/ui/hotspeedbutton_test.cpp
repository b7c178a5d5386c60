// The image button: hot tracking, which picture it draws, and clicks while disabled.
#include "platform/ui/HotSpeedButton.h"
#include "platform/ui/ImageList.h"

#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using platform::THotSpeedButton;
using platform::TImageList;

namespace {

QPixmap solid(QColor colour, int w = 32, int h = 32) {
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

// Renders the button off screen through grab(), so a test can read what is drawn without showing
// the button. Callers set the picture up so that its middle tells the states apart.
QColor centre(THotSpeedButton& button) {
    const QImage image = button.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Delivered straight to the widget, so the result does not depend on where the real pointer is.
void enter(THotSpeedButton& button) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &e);
}

void leave(THotSpeedButton& button) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &e);
}

struct ImageButton : ::testing::Test {
    // Declared before the button because setImages() is given its address: members are destroyed
    // in reverse order, so the list outlives the button.
    TImageList images{32, 32};
    THotSpeedButton button;
    ImageButton() {
        images.add(solid(Qt::red));
        images.add(solid(Qt::blue));
        // Index 0, red, is the normal picture and index 1, blue, the hot one; the colour at the
        // centre therefore tells which was drawn.
        button.setImages(&images, 0, 1);
        button.resize(button.sizeHint());
    }
};

TEST_F(ImageButton, HotPictureWhileThePointerIsOver) {
    EXPECT_FALSE(button.isHot());
    EXPECT_EQ(centre(button), QColor(Qt::red));
    enter(button);
    EXPECT_TRUE(button.isHot());
    EXPECT_EQ(centre(button), QColor(Qt::blue));
    leave(button);
    EXPECT_FALSE(button.isHot());
    EXPECT_EQ(centre(button), QColor(Qt::red));
}

TEST_F(ImageButton, DisabledShowsTheNormalPictureGreyedAndIgnoresClicks) {
    QSignalSpy clicks(&button, &THotSpeedButton::clicked);
    // A click while enabled must count first; otherwise the unchanged count at the end would prove
    // nothing.
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);

    button.setEnabled(false);
    enter(button);
    const QColor c = centre(button);
    EXPECT_NE(c, QColor(Qt::blue));
    EXPECT_NE(c, QColor(Qt::red));
    // Pure red or pure blue would differ by 255 here. Grey has nearly equal channels, and the
    // margin of 40 leaves the style some freedom in how it greys.
    EXPECT_LT(qAbs(c.red() - c.blue()), 40) << "not greyed: " << c.name().toStdString();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ImageButton, HiddenWhileHotComesBackCold) {
    // Shown first, so that hide() is a real change of state. No leave event is sent by the test:
    // hiding alone has to end the hot state.
    button.show();
    enter(button);
    button.hide();
    EXPECT_FALSE(button.isHot());
}

TEST(HotSpeedButton, TwoStateGlyphShowsItsDisabledHalf) {
    QPixmap glyph(32, 16);
    glyph.fill(Qt::green);
    {
        QPainter p(&glyph);
        // With two states the 32 pixel wide glyph splits into 16 pixel halves: x 0 to 15 stays
        // green for enabled, x 16 to 31 turns yellow for disabled.
        p.fillRect(16, 0, 16, 16, Qt::yellow);
    }
    THotSpeedButton button;
    button.setGlyph(glyph, 2);
    button.resize(23, 22);
    EXPECT_EQ(centre(button), QColor(Qt::green));
    button.setEnabled(false);
    EXPECT_EQ(centre(button), QColor(Qt::yellow));
}

TEST(HotSpeedButton, CaptionBesideTheGlyphWidensTheButton) {
    THotSpeedButton plain, captioned;
    plain.setGlyph(solid(Qt::green, 16, 16));
    captioned.setGlyph(solid(Qt::green, 16, 16));
    captioned.setText("Report generieren ...");
    // Measures only the first word of the caption, a lower bound that leaves margins and spacing
    // open.
    EXPECT_GT(captioned.sizeHint().width(),
              plain.sizeHint().width() + captioned.fontMetrics().horizontalAdvance("Report"));

    // The glyph moves left to make room for the caption in a wide button.
    captioned.resize(549, 22);
    const QImage image = captioned.grab().toImage();
    // Row 11 is the middle of the 22 pixel height. The scan stops at the first green pixel, the
    // glyph's left edge, and -1 means no glyph was drawn.
    int firstGreen = -1;
    for (int x = 0; x < image.width() && firstGreen < 0; ++x)
        if (image.pixelColor(x, 11) == QColor(Qt::green))
            firstGreen = x;
    ASSERT_GE(firstGreen, 0);
    // The glyph's right edge must lie left of 274. Centred alone it would start at 266 and end at
    // 282, which fails.
    EXPECT_LT(firstGreen + 16, 549 / 2);
}

} // namespace

namespace {

// The pixel in the middle of where the mark goes: the top right corner.
QColor corner(THotSpeedButton& button) {
    const QImage image = button.grab().toImage();
    // A third of the shorter side, kept between 4 and 8. For 23x22 that is 22 / 3 = 7, so the
    // pixel read is x = 23 - 1 - 3 = 19, y = 3.
    const int size = qBound(4, qMin(image.width(), image.height()) / 3, 8);
    return image.pixelColor(image.width() - 1 - size / 2, size / 2);
}

// A save button shows its mark exactly while it is enabled, so that something not yet saved
// shows; a button without the mark never draws it.
TEST(MarkedButton, MarkShowsExactlyWhileEnabled) {
    THotSpeedButton button;
    // Both halves are white, so the glyph looks alike in either state and cannot pass for a change
    // of the mark.
    button.setGlyph(solid(Qt::white, 32, 16), 2);
    button.resize(23, 22);
    const struct {
        bool mark, enabled, shown;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    // One button goes through all cases, so the mark must also disappear again after it was shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mark " << c.mark << ", enabled " << c.enabled);
        button.setMarkWhileEnabled(c.mark);
        button.setEnabled(c.enabled);
        EXPECT_EQ(corner(button) == THotSpeedButton::markColour(), c.shown)
            << corner(button).name().toStdString();
    }
}

} // namespace
