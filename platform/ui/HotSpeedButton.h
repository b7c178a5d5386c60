#pragma once

#include "../Export.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

namespace platform {

class TImageList;

// Image button: draws its normal picture, the hot picture while the pointer is over it, shows its
// own hint, reports clicks and ignores them while disabled. Also serves as the flat speed button
// with a two-state glyph (normal half and disabled half side by side) and an optional caption
// (text()) beside it. Pictures from the image list win over the glyph. Disabled, it shows the
// glyph's disabled half, or else its picture greyed.
class PLATFORM_API THotSpeedButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit THotSpeedButton(QWidget* parent = nullptr);

    void setImages(const TImageList* images, int imageIndex, int hotImageIndex);
    int imageIndex() const { return imageIndex_; }
    int hotImageIndex() const { return hotImageIndex_; }
    // Glyph made of numGlyphs pictures side by side: normal, then disabled.
    void setGlyph(const QPixmap& glyph, int numGlyphs = 1);
    void setFlat(bool flat) {
        flat_ = flat;
        update();
    }
    bool isFlat() const { return flat_; }
    // A mark in the top right corner whenever the button is enabled: on a save button that is
    // enabled only while something is not yet saved, it shows that at a glance.
    void setMarkWhileEnabled(bool mark) {
        markWhileEnabled_ = mark;
        update();
    }
    static QColor markColour() { return QColor(230, 110, 0); }
    bool isHot() const { return hot_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent* e) override;

  private:
    QPixmap picture() const; // the picture for the present state
    const TImageList* images_ = nullptr;
    int imageIndex_ = -1, hotImageIndex_ = -1;
    QPixmap glyph_;
    int numGlyphs_ = 1;
    bool flat_ = true;
    bool hot_ = false;
    bool markWhileEnabled_ = false;
};

} // namespace platform
