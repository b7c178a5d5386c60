// Writes the program's icon for the desktop's menus: the module's own window picture, drawn at
// each size asked for, as PNG files. Run by the build; needs no display.
//
//   make-icon FILE SIZE [FILE SIZE]...
#include "vindra/template/Pictures.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s FILE SIZE [FILE SIZE]...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString file = QString::fromLocal8Bit(argv[i]);
        bool ok = false;
        const int size = QString::fromLatin1(argv[i + 1]).toInt(&ok);
        if (!ok || size < 16 || size > 1024) {
            std::fprintf(stderr, "make-icon: not a size from 16 to 1024: %s\n", argv[i + 1]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            DrawWindowPicture(painter, size);
        }
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "make-icon: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
