/*
 * Gives group boxes a fixed classic look, an etched frame broken by the caption, and hands other
 * controls to a base style of the application's kind. Drawing takes its frame and caption from the
 * same method that reports them to callers, so the two agree. One instance is set on the group
 * boxes a window has at the time of the call; a box added later needs another call.
 */
#include "DesignStyle.h"

#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace platform {

namespace {

// Caption's left edge and the blank on either side of it, as the classic group box has them.
constexpr int CaptionLeft = 8;
constexpr int CaptionPad = 2;
// Equals the top margin DesignLayout gives a QGroupBox at scale 1; change the two together.
constexpr int ClientTop = 14;

} // namespace

// QProxyStyle takes ownership of its base, so it gets a fresh instance made by name, not the
// application's own object.
DesignStyle::DesignStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {
    setObjectName(QStringLiteral("DesignStyle"));
}

QRect DesignStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl sub, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QFontMetrics metrics = widget ? QFontMetrics(widget->font()) : box->fontMetrics;
    const QRect all = box->rect;
    // The frame's top line runs through the middle of the caption: with a font 16 high it starts 8
    // below the box's top.
    const int line = metrics.height() / 2;
    switch (sub) {
    case SC_GroupBoxFrame:
        return QRect(all.left(), all.top() + line, all.width(), qMax(0, all.height() - line));
    case SC_GroupBoxLabel: {
        if (box->text.isEmpty())
            return QRect();
        const int width = metrics.horizontalAdvance(box->text) + 2 * CaptionPad;
        // A long caption is cut to leave 8 free at both ends: at most 84 in a box 100 wide.
        return QRect(all.left() + CaptionLeft, all.top(),
                     qMin(width, qMax(0, all.width() - 2 * CaptionLeft)), metrics.height());
    }
    case SC_GroupBoxContents:
        return all.adjusted(1, ClientTop, -1, -1);
    default:
        return QRect();
    }
}

void DesignStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const QRect frame = subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget);
    const QRect label = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
    painter->save();
    // An etched line: dark, with a light one inside it, broken where the caption stands.
    QRegion around(box->rect);
    if (!label.isEmpty())
        around -= QRegion(label);
    painter->setClipRegion(around);
    // A one-pixel pen covers one pixel more than the rectangle's size, and the light line is
    // shifted by another; taking off two keeps both inside the frame.
    const QRect outer = frame.adjusted(0, 0, -2, -2);
    painter->setPen(box->palette.color(QPalette::Mid));
    painter->drawRect(outer);
    painter->setPen(box->palette.color(QPalette::Light));
    painter->drawRect(outer.translated(1, 1));
    // The clip leaves out the caption's rectangle, so it must be off before the text is drawn.
    painter->setClipping(false);
    if (!label.isEmpty()) {
        painter->setFont(widget ? widget->font() : painter->font());
        drawItemText(painter, label.adjusted(CaptionPad, 0, -CaptionPad, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                     box->state & State_Enabled, box->text, QPalette::WindowText);
    }
    painter->restore();
}

void applyDesignStyle(QWidget* window) {
    // The boxes share this object. setStyle() does not take ownership, so the window has to.
    auto* style = new DesignStyle;
    style->setParent(window); // a widget holds its style by a guarded pointer
    for (QGroupBox* box : window->findChildren<QGroupBox*>())
        box->setStyle(style);
}

} // namespace platform
