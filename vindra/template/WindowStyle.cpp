/*
 * Gives widgets the design's fonts and colours. Colours go through each widget's own palette: a
 * setter copies it, changes a few roles and sets it back, so the setters can be combined in any
 * order. The selection colours are shared by the palette and the style sheet variant, which keeps
 * both kinds of list alike.
 */
#include "WindowStyle.h"

#include <QDir>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace {

// Debian's fonts-wine carries fonts of the design's metrics outside fontconfig's folders;
// they are made known to this process once.
void registerDesignFonts() {
    // The initialiser of the static runs on the first DesignFont call only. That call needs an
    // existing QGuiApplication, because the font database depends on it. Files that are not
    // installed are skipped.
    static const bool done = [] {
        const QDir folder(QStringLiteral("/usr/share/wine/fonts"));
        for (const char* file : {"tahoma.ttf", "tahomabd.ttf", "courier.ttf", "ms_sans_serif.ttf"})
            if (folder.exists(QString::fromLatin1(file)))
                QFontDatabase::addApplicationFont(folder.filePath(QString::fromLatin1(file)));
        return true;
    }();
    (void)done;
}

} // namespace

QFont DesignFont(const QString& family, int pixelHeight) {
    registerDesignFonts();
    QFont font(family);
    // Where the named family is missing, fontconfig's substitute of the same kind serves.
    font.setStyleHint(family.startsWith(QLatin1String("Courier")) ? QFont::TypeWriter
                                                                  : QFont::SansSerif);
    // Pixels rather than points, so the height does not change with the screen's DPI.
    font.setPixelSize(pixelHeight);
    return font;
}

void SetColour(QWidget* control, const QColor& colour) {
    QPalette palette = control->palette();
    // Plain widgets paint their background from Window, text fields and lists from Base, so both
    // are set.
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    control->setPalette(palette);
    // Without this a plain child widget would leave its background unpainted and show its
    // parent's.
    control->setAutoFillBackground(true);
}

void SetTextColour(QWidget* control, const QColor& colour) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    control->setPalette(palette);
}

namespace {
const QColor ActiveSelection(0x1c, 0x4f, 0x9c);   // white text on it: contrast 8
const QColor InactiveSelection(0xb8, 0xc9, 0xea); // black text on it: contrast 12
} // namespace

void SetSelectionColours(QWidget* list) {
    QPalette palette = list->palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, ActiveSelection);
    palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, InactiveSelection);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    list->setPalette(palette);
}

QString SelectionStyleRules(const QString& item) {
    // One argument fills both places of %1, and name() writes the colours as #rrggbb, for example
    // #1c4f9c for the active one.
    return QStringLiteral("%1:selected:active { background: %2; color: white; } "
                          "%1:selected:!active { background: %3; color: black; }")
        .arg(item, ActiveSelection.name(), InactiveSelection.name());
}
