#pragma once

#include "vindra/template/core/OuterGeometry.h"

#include <QRect>
#include <QString>
#include <limits>
#include <optional>

// Where the host opens the module window. The options may hold any number, and Qt's rectangles
// compute in int: every sum here runs in 64 bits and every result is kept to the module's own
// rules (OuterGeometry.h), so the host hands the module nothing it would clamp otherwise.

// An option's whole number in 64 bits; one past either end gives that end, and text that is no
// number gives 0 (as before: QString::toInt).
inline qint64 OptionNumber(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok)
        return value;
    QString digits = text.trimmed();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative || digits.startsWith(QLatin1Char('+')))
        digits.remove(0, 1);
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(),
                                         [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

// Beside the host's frame in the room (the screen's free area): right of it, else left of it,
// else below it; where nothing fits, right of it all the same (the module keeps itself on the
// screen).
inline QRect PlaceBeside(const QRect& hostFrame, const QRect& room, qint64 width, qint64 height) {
    const qint64 w = ClampSize(width);
    const qint64 h = ClampSize(height);
    constexpr qint64 gap = 12;
    // As QRect::contains(QRect) answers it: an empty place fits nowhere.
    const auto fits = [&](qint64 x, qint64 y) {
        return w > 0 && h > 0 && x >= room.left() && y >= room.top() &&
               x + w - 1 <= qint64(room.right()) && y + h - 1 <= qint64(room.bottom());
    };
    qint64 x = qint64(hostFrame.right()) + 1 + gap;
    qint64 y = hostFrame.top();
    if (!fits(x, y)) {
        x = qint64(hostFrame.left()) - 1 - gap - (w - 1);
        if (!fits(x, y)) {
            x = hostFrame.left();
            y = qint64(hostFrame.bottom()) + 1 + gap;
        }
    }
    return QRect(ClampCoordinate(x), ClampCoordinate(y), int(w), int(h));
}

// The place from the options: `left` and `top` where given, the size as the module keeps it.
inline QRect ModulePlace(QRect beside, std::optional<qint64> left, std::optional<qint64> top) {
    if (left)
        beside.moveLeft(ClampCoordinate(*left));
    if (top)
        beside.moveTop(ClampCoordinate(*top));
    return beside;
}
