#include "Pictures.h"

#include "platform/ui/ImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

QPixmap blank(int w, int h) {
    QPixmap p(w, h);
    // A new QPixmap holds undefined pixels, so without this fill the unpainted corners could show
    // garbage.
    p.fill(Qt::transparent);
    return p;
}

// One template button picture: a rounded tile with a symbol; the hot one is brighter.
QPixmap buttonPicture(int symbol, bool hot) {
    QPixmap p = blank(32, 32);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor base = hot ? QColor(70, 130, 230) : QColor(1, 72, 178);
    // No pen, so the tile gets no outline; the white pen for the symbol is set only after the tile
    // is drawn.
    g.setPen(Qt::NoPen);
    g.setBrush(base);
    g.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    g.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    switch (symbol) {
    case 0: // OK: a tick
        g.drawPolyline(QPolygonF({QPointF(9, 16), QPointF(14, 22), QPointF(23, 10)}));
        break;
    case 1: { // Undo: a curved arrow
        QPainterPath path;
        path.moveTo(11, 12);
        path.cubicTo(20, 6, 27, 16, 20, 23);
        g.drawPath(path);
        g.drawPolyline(QPolygonF({QPointF(11, 7), QPointF(11, 12), QPointF(16, 13)}));
        break;
    }
    case 2: // Info: an "i"
        // A point drawn with a round-capped pen of width 3 comes out as a round dot.
        g.drawPoint(QPointF(16, 9));
        g.drawLine(QPointF(16, 14), QPointF(16, 24));
        break;
    case 3: // Registry: three stacked blocks
        g.drawRect(QRectF(9, 8, 14, 4));
        g.drawRect(QRectF(9, 15, 14, 4));
        g.drawRect(QRectF(9, 22, 14, 3));
        break;
    default: // spare: a dot
        g.drawEllipse(QPointF(16, 16), 5, 5);
        break;
    }
    return p;
}

// Sets its own pen and brush, so it can be called repeatedly on one painter with different
// colours. The strokes stay within 1 to 15 in both directions, pen width included, so a symbol
// does not spill out of its 16 x 16 cell. There is no default case: a new kind draws nothing until
// it gets a case here.
void drawSymbol(QPainter& g, GlyphKind kind, const QColor& c) {
    g.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    switch (kind) {
    case GlyphKind::Add:
        g.drawLine(QPointF(8, 3), QPointF(8, 13));
        g.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case GlyphKind::Change:
        g.drawLine(QPointF(4, 12), QPointF(12, 4));
        g.drawLine(QPointF(3, 13), QPointF(6, 13));
        break;
    case GlyphKind::Delete:
    case GlyphKind::Abort:
        g.drawLine(QPointF(4, 4), QPointF(12, 12));
        g.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case GlyphKind::Save:
    case GlyphKind::SaveReport:
        g.drawRect(QRectF(3, 3, 10, 10));
        g.drawLine(QPointF(6, 3), QPointF(6, 7));
        g.drawLine(QPointF(10, 3), QPointF(10, 7));
        break;
    case GlyphKind::ClearList:
        g.drawLine(QPointF(3, 5), QPointF(13, 5));
        g.drawLine(QPointF(3, 8), QPointF(13, 8));
        g.drawLine(QPointF(3, 11), QPointF(9, 11));
        g.drawLine(QPointF(10, 10), QPointF(14, 14));
        g.drawLine(QPointF(14, 10), QPointF(10, 14));
        break;
    case GlyphKind::Report:
        g.drawRect(QRectF(4, 2, 8, 12));
        g.drawLine(QPointF(6, 6), QPointF(10, 6));
        g.drawLine(QPointF(6, 9), QPointF(10, 9));
        break;
    case GlyphKind::Yes:
        g.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
        break;
    }
}

// Red for kinds that remove or abort, green for Yes and Add; a kind without a case here falls back
// to blue.
QColor glyphColour(GlyphKind kind) {
    switch (kind) {
    case GlyphKind::Delete:
    case GlyphKind::Abort:
    case GlyphKind::ClearList:
        return QColor(200, 30, 30);
    case GlyphKind::Yes:
    case GlyphKind::Add:
        return QColor(20, 140, 40);
    default:
        return QColor(1, 72, 178);
    }
}

} // namespace

void FillTemplateImages(platform::TImageList& list) {
    // The order is normal, then hot, for each symbol, so symbol 3 is the seventh and eighth
    // picture added. Symbols 4 and 5 have no case in buttonPicture and give the four spare dots.
    for (int symbol = 0; symbol < 6; ++symbol) {
        list.add(buttonPicture(symbol, false));
        list.add(buttonPicture(symbol, true));
    }
}

QIcon WindowIcon() {
    QPixmap p = blank(32, 32);
    QPainter g(&p);
    DrawWindowPicture(g, 32);
    return QIcon(p);
}

void DrawWindowPicture(QPainter& g, int size) {
    // Drawn on a grid of 32, so that every size shows the same picture.
    g.save();
    // The division must be in floating point: size 48 gives a factor of 1.5, while integer
    // division would give 1, and 0 for a size of 16. The scale, pens and brushes are undone by the
    // restore at the end, so the caller's painter comes back as it was.
    g.scale(size / 32.0, size / 32.0);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(140, 170, 230));
    g.drawEllipse(QRectF(1, 1, 30, 30));
    g.setPen(QPen(QColor(1, 72, 178), 3));
    g.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: from 30
    // over 300 degrees to 330, leaving a gap of 60 degrees on the right.
    g.drawArc(QRectF(8, 8, 16, 16), 30 * 16, 300 * 16);
    g.setBrush(QColor(1, 72, 178));
    g.drawEllipse(QPointF(16, 16), 3, 3);
    g.restore();
}

QPixmap TwoStateGlyph(GlyphKind kind) {
    QPixmap p = blank(32, 16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    drawSymbol(g, kind, glyphColour(kind));
    // Moves the origin to the right half, so the same coordinates draw the grey copy there.
    g.translate(16, 0);
    drawSymbol(g, kind, QColor(160, 160, 160));
    return p;
}

QPixmap Lamp(int status) {
    static const QColor colours[] = {QColor(220, 30, 30), QColor(240, 200, 0), QColor(30, 180, 40),
                                     QColor(40, 110, 230)};
    QPixmap p = blank(16, 16);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(colours[qBound(0, status, 3)].darker(150), 1));
    g.setBrush(colours[qBound(0, status, 3)]);
    g.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return p;
}
