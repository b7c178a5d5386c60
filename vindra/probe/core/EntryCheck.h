#pragma once

#include <QString>
#include <QStringList>
#include <array>

// What one octet field of the range entry holds.
enum class OctetVerdict {
    Empty,      // nothing typed yet
    Octet,      // decimal digits with a value 0 to 255 (leading zeros allowed)
    NotANumber, // anything but decimal digits: letters, blanks, signs
    OutOfRange  // digits with a value above 255
};
OctetVerdict CheckOctet(const QString& text, int* value = nullptr);

// The entry check of a new range: start octets s1..s4 and end octets e1..e4.
struct EntryVerdict {
    std::array<OctetVerdict, 8> octets{}; // s1..s4, e1..e4
    // All eight are octets and, at the first position where start and end differ, the end's is
    // the larger. Equal addresses are refused.
    bool acceptable = false;
    // All eight are octets and the start lies above the end.
    bool startAboveEnd = false;
};
// Takes the first four texts of each list; missing ones count as empty.
EntryVerdict CheckEntry(const QStringList& start, const QStringList& end);

// The address text as typed: the four octet texts joined by ".", without normalisation.
QString JoinOctets(const QStringList& octets);
