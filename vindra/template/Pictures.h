#pragma once

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace platform {
class TImageList;
}

// Our own pictures, drawn at start-up so that no binary files need shipping.
// The template's twelve 32 x 32 pictures: OK, Undo, Info, Registry (normal and hot), then four
// spare ones.
void FillTemplateImages(platform::TImageList& list);
QIcon WindowIcon();
// The window icon's picture, size x size pixels from the painter's origin (also the program's
// icon in the desktop's menus).
void DrawWindowPicture(QPainter& g, int size);
// A two-state glyph (normal half, disabled half) of the given kind, 16 x 16 per half.
enum class GlyphKind { Add, Change, Delete, Save, ClearList, Report, SaveReport, Yes, Abort };
QPixmap TwoStateGlyph(GlyphKind kind);
// The status lamps: 0 red, 1 yellow, 2 green, 3 blue (present without an echo answer), 16 x 16.
QPixmap Lamp(int status);
