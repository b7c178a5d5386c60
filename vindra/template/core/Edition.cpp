/*
 * Maps a host edition index to one bit of a mask, tests that bit, and lists the editions a mask
 * names.
 */
#include "Edition.h"

quint32 EditionBit(qint32 hostOsIndex) {
    if (hostOsIndex < 1 || hostOsIndex > 18)
        return 0;
    // Index 13 gives 1 << 12, the bit listed as "Windows XP" below.
    return quint32(1) << (hostOsIndex - 1);
}

bool EditionSupported(qint32 hostOsIndex, quint32 validOsMask, bool checkInForce) {
    const quint32 bit = EditionBit(hostOsIndex);
    if (bit != 0 && (validOsMask & bit) != 0)
        return true;
    // An index outside 1 to 18 has no bit, so it passes only with the check off.
    return !checkInForce;
}

QString ValidityText(quint32 validOsMask, bool english) {
    static const char* const names[] = {
        "Windows 98 Standard Edition",
        "Windows 98 Standard Edition A",
        "Windows 98 Second Edition",
        "Windows 95",
        "Windows 95 A",
        "Windows 95 B",
        "Windows 95 B OEM Service Release 2",
        "Windows 95 B OEM Service Release 2.1",
        "Windows 95 C OEM Service Release 2.5 C",
        "Windows NT",
        "Windows 2000",
        "Windows 98 ME",
        "Windows XP",
    };
    QString text = english ? QStringLiteral("Valid for:") : QString::fromUtf8("Gültig für:");
    text += QStringLiteral("\r\n\r\n");
    // Bits from 13 up have no name and are left out; 0x1400 lists Windows 2000 and Windows XP.
    for (int n = 0; n < 13; ++n) {
        if (validOsMask & (quint32(1) << n))
            text += QString::fromLatin1(names[n]) + QStringLiteral("\r\n");
    }
    return text;
}
