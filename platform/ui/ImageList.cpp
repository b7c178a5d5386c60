#include "ImageList.h"

namespace platform {

void TImageList::add(const QPixmap& picture) {
    // Every entry has the list's size, so buttons and lists can rely on it.
    if (picture.size() == QSize(width_, height_))
        images_.append(picture);
    else
        images_.append(
            picture.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QPixmap TImageList::image(int index) const {
    return index >= 0 && index < images_.size() ? images_.at(index) : QPixmap();
}

} // namespace platform
