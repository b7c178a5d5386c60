#pragma once

#include <QString>
#include <QtGlobal>

// The edition bit of a host edition index: 1 << (index - 1) for 1..18, none (0) otherwise.
quint32 EditionBit(qint32 hostOsIndex);
// Whether the window may be used: the edition is in the mask, or the check is switched off.
bool EditionSupported(qint32 hostOsIndex, quint32 validOsMask, bool checkInForce);
// The validity list: heading, empty line, then the named editions of the mask in bit order,
// each ending in a line break.
QString ValidityText(quint32 validOsMask, bool english);
