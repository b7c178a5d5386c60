/*
 * Paints a button from a picture and an optional caption, and tracks the pointer so that picture
 * and flat frame can react to it. Setters and events store state and request a repaint; paintEvent
 * then asks picture() for the pixmap that suits the state. sizeHint measures the same parts with
 * the same spacing, so a change to one layout needs the other changed too.
 */
#include "HotSpeedButton.h"

#include "ImageList.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

namespace platform {

namespace {
constexpr int Spacing = 4; // between picture and caption
constexpr int Padding = 3; // inside the frame
} // namespace

THotSpeedButton::THotSpeedButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
}

// The list is borrowed, not copied or owned: it must outlive its use by the button.
void THotSpeedButton::setImages(const TImageList* images, int imageIndex, int hotImageIndex) {
    images_ = images;
    imageIndex_ = imageIndex;
    hotImageIndex_ = hotImageIndex;
    updateGeometry();
    update();
}

void THotSpeedButton::setGlyph(const QPixmap& glyph, int numGlyphs) {
    glyph_ = glyph;
    // At least 1, because the glyph's width is divided by this number.
    numGlyphs_ = qMax(1, numGlyphs);
    updateGeometry();
    update();
}

QPixmap THotSpeedButton::picture() const {
    const bool enabled = isEnabled();
    QPixmap pix;
    if (images_) {
        if (enabled && hot_)
            pix = images_->image(hotImageIndex_);
        // A hot index outside the list, such as the initial -1, yields a null pixmap, so the
        // normal picture stands in.
        if (pix.isNull())
            pix = images_->image(imageIndex_);
    } else if (!glyph_.isNull()) {
        // A 32 pixel wide glyph with two pictures gives w = 16: normal from x = 0, disabled from x
        // = 16.
        const int w = glyph_.width() / numGlyphs_;
        // The glyph's second picture is its own disabled look.
        if (!enabled && numGlyphs_ >= 2)
            return glyph_.copy(w, 0, w, glyph_.height());
        pix = glyph_.copy(0, 0, w, glyph_.height());
    }
    // Reached by disabled list pictures and by glyphs without a disabled half; the style greys
    // them.
    if (!enabled && !pix.isNull()) {
        QStyleOption option;
        option.initFrom(this);
        pix = style()->generatedIconPixmap(QIcon::Disabled, pix, &option);
    }
    return pix;
}

QSize THotSpeedButton::sizeHint() const {
    QSize pictureSize;
    if (images_)
        pictureSize = QSize(images_->width(), images_->height());
    else if (!glyph_.isNull())
        pictureSize = QSize(glyph_.width() / numGlyphs_, glyph_.height());
    int w = pictureSize.width(), h = pictureSize.height();
    if (!text().isEmpty()) {
        const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
        // A 16 x 16 picture with a 40 x 14 caption gives 16 + 4 + 40 = 60 by 16, and 66 x 22 with
        // the padding.
        w += (w > 0 ? Spacing : 0) + textSize.width();
        h = qMax(h, textSize.height());
    }
    return {w + 2 * Padding, h + 2 * Padding};
}

void THotSpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool enabled = isEnabled();
    // A checked button is drawn sunken even when the mouse button is up.
    const bool down = isDown() || isChecked();
    if (!flat_) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    } else if (enabled && (hot_ || down)) {
        qDrawShadePanel(&painter, rect(), palette(), down, 1);
    }

    // Picture and caption as one block, centred; pressed, it moves by a pixel.
    const QPixmap pix = picture();
    const QSize pictureSize = pix.deviceIndependentSize().toSize();
    const QString caption = text();
    const int textWidth =
        caption.isEmpty() ? 0 : fontMetrics().size(Qt::TextShowMnemonic, caption).width();
    const int gap = pix.isNull() || caption.isEmpty() ? 0 : Spacing;
    const int blockWidth = pictureSize.width() + gap + textWidth;
    // In a width of 100, a 16 wide picture and a 40 wide caption form a block of 60: it starts at
    // 20 and the caption at 40.
    QPoint origin((width() - blockWidth) / 2, 0);
    if (down)
        origin += QPoint(1, 1);
    if (!pix.isNull())
        painter.drawPixmap(origin.x(), origin.y() + (height() - pictureSize.height()) / 2, pix);
    if (!caption.isEmpty()) {
        const QRect textRect(origin.x() + pictureSize.width() + gap, origin.y(), textWidth,
                             height());
        style()->drawItemText(&painter, textRect,
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                              enabled, caption, QPalette::ButtonText);
    }
    if (markWhileEnabled_ && enabled) {
        // A third of the shorter side, kept within 4..8: 22 gives 7, 30 gives 8. The half pixel
        // offsets below keep the one pixel outline inside the widget.
        const int size = qBound(4, qMin(width(), height()) / 3, 8);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(markColour());
        painter.drawEllipse(QRectF(width() - size - 0.5, 0.5, size, size));
    }
}

void THotSpeedButton::enterEvent(QEnterEvent* e) {
    hot_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void THotSpeedButton::leaveEvent(QEvent* e) {
    hot_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

bool THotSpeedButton::event(QEvent* e) {
    // A button hidden under the pointer gets no leave event; it must not come back hot.
    if (e->type() == QEvent::Hide && hot_) {
        hot_ = false;
    } else if (e->type() == QEvent::EnabledChange) {
        // Both the picture and the mark depend on the enabled state.
        update();
    }
    return QAbstractButton::event(e);
}

} // namespace platform
