#include "WindowStyle.h"

#include <QPalette>
#include <QWidget>

QFont DesignFont(const QString& family, int pixelHeight) {
    QFont font(family);
    // Where the named family is missing, fontconfig's substitute of the same kind serves.
    font.setStyleHint(family.startsWith(QLatin1String("Courier")) ? QFont::TypeWriter
                                                                   : QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

void SetColour(QWidget* control, const QColor& colour) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    control->setPalette(palette);
    control->setAutoFillBackground(true);
}

void SetTextColour(QWidget* control, const QColor& colour) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    control->setPalette(palette);
}
