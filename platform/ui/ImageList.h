#pragma once

#include "../Export.h"

#include <QList>
#include <QPixmap>

namespace platform {

// A list of equally sized pictures, referred to by index.
class PLATFORM_API TImageList {
  public:
    TImageList(int width, int height) : width_(width), height_(height) {}
    int width() const { return width_; }
    int height() const { return height_; }
    int count() const { return images_.size(); }
    // A picture of another size is scaled to the list's size.
    // A picture of another size is scaled to the list's size.
    void add(const QPixmap& picture);
    // An empty pixmap for an index outside the list.
    QPixmap image(int index) const;

  private:
    int width_, height_;
    QList<QPixmap> images_;
};

} // namespace platform
