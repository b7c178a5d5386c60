#include "OuterGeometry.h"

#include <algorithm>

namespace {

int bounded(qint64 value, qint64 low, qint64 high) {
    return int(std::clamp(value, low, high));
}

// Frame edges come from the window system; anything past the drawable range is no edge.
qint64 edge(qint64 value) {
    return std::clamp<qint64>(value, 0, MaxWindowSize);
}

} // namespace

int ClampCoordinate(qint64 position) {
    return bounded(position, MinWindowCoordinate, MaxWindowCoordinate);
}

int ClampSize(qint64 size) {
    return bounded(size, 0, MaxWindowSize);
}

int InnerLength(qint64 outer, qint64 nearEdge, qint64 farEdge) {
    return ClampSize(qint64(ClampSize(outer)) - edge(nearEdge) - edge(farEdge));
}

int OuterLength(qint64 inner, qint64 nearEdge, qint64 farEdge) {
    return ClampSize(qint64(ClampSize(inner)) + edge(nearEdge) + edge(farEdge));
}

std::pair<int, int> FitSpan(qint64 position, qint64 length, qint64 roomStart, qint64 roomLength) {
    // The room as far as it lies within the drawable range.
    const qint64 start = ClampCoordinate(roomStart);
    const qint64 room =
        std::min<qint64>(ClampSize(roomLength), qint64(MaxWindowCoordinate) + 1 - start);
    const qint64 fitted = std::min<qint64>(ClampSize(length), room);
    qint64 at = ClampCoordinate(position);
    at = std::max(start, std::min(at, start + room - fitted));
    return {ClampCoordinate(at), int(fitted)};
}
