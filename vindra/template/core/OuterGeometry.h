#pragma once

#include <QtGlobal>
#include <utility>

// The window system here draws what a 16-bit coordinate reaches, as the system the module was
// made for: sizes from 0 to 32767 pixels and positions from -32768 to 32767. Every outer size and
// position, from the host, its commands or the window system, is brought into that range, and
// the arithmetic on them runs in 64 bits, so no value the host sends can overflow it.
inline constexpr int MaxWindowSize = 32767;
inline constexpr int MinWindowCoordinate = -32768;
inline constexpr int MaxWindowCoordinate = 32767;

int ClampCoordinate(qint64 position);
int ClampSize(qint64 size);
// The inner length of an outer one less its two frame edges, and the reverse.
int InnerLength(qint64 outer, qint64 nearEdge, qint64 farEdge);
int OuterLength(qint64 inner, qint64 nearEdge, qint64 farEdge);

// A span [position, position + length) kept within the room [roomStart, roomStart + roomLength),
// as far as the room lies in the drawable range:
// no longer than the room, moved in where it reaches past either end (the start wins when the
// room is empty). Answers the new position and length.
std::pair<int, int> FitSpan(qint64 position, qint64 length, qint64 roomStart, qint64 roomLength);
