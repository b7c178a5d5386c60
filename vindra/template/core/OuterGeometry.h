#pragma once

#include <QtGlobal>
#include <algorithm>
#include <utility>

// The window system here draws what a 16-bit coordinate reaches, as the system the module was
// made for: sizes from 0 to 32767 pixels and positions from -32768 to 32767. Every outer size and
// position, from the host, its commands or the window system, is brought into that range, and
// the arithmetic on them runs in 64 bits, so no value the host sends can overflow it. The host
// keeps its own options and placement to the same rules, so the rules live in this header alone.
inline constexpr int MaxWindowSize = 32767;
inline constexpr int MinWindowCoordinate = -32768;
inline constexpr int MaxWindowCoordinate = 32767;

namespace outer_geometry {

inline int bounded(qint64 value, qint64 low, qint64 high) {
    return int(std::clamp(value, low, high));
}

// Frame edges come from the window system; anything past the drawable range is no edge.
inline qint64 edge(qint64 value) {
    return std::clamp<qint64>(value, 0, MaxWindowSize);
}

} // namespace outer_geometry

inline int ClampCoordinate(qint64 position) {
    return outer_geometry::bounded(position, MinWindowCoordinate, MaxWindowCoordinate);
}

inline int ClampSize(qint64 size) {
    return outer_geometry::bounded(size, 0, MaxWindowSize);
}

// The inner length of an outer one less its two frame edges, and the reverse.
inline int InnerLength(qint64 outer, qint64 nearEdge, qint64 farEdge) {
    return ClampSize(qint64(ClampSize(outer)) - outer_geometry::edge(nearEdge) -
                     outer_geometry::edge(farEdge));
}

inline int OuterLength(qint64 inner, qint64 nearEdge, qint64 farEdge) {
    return ClampSize(qint64(ClampSize(inner)) + outer_geometry::edge(nearEdge) +
                     outer_geometry::edge(farEdge));
}

// A span [position, position + length) kept within the room [roomStart, roomStart + roomLength),
// as far as the room lies in the drawable range: no longer than the room, moved in where it
// reaches past either end (the start wins when the room is empty). Answers the new position and
// length.
inline std::pair<int, int> FitSpan(qint64 position, qint64 length, qint64 roomStart,
                                   qint64 roomLength) {
    // The room as far as it lies within the drawable range.
    const qint64 start = ClampCoordinate(roomStart);
    const qint64 room =
        std::min<qint64>(ClampSize(roomLength), qint64(MaxWindowCoordinate) + 1 - start);
    const qint64 fitted = std::min<qint64>(ClampSize(length), room);
    qint64 at = ClampCoordinate(position);
    at = std::max(start, std::min(at, start + room - fitted));
    return {ClampCoordinate(at), int(fitted)};
}
