#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

// An address as the sweep walks it: four octets, the first (leftmost) first.
using Octets = std::array<qint32, 4>;

// A range text read into octets: split at the first three dots, each piece a whole decimal
// number (sign and leading zeros allowed). A fourth dot lands in the fourth piece, which then is
// no number. Throws platform::Error naming the text.
Octets ReadAddressText(const QString& text);

// The four octets in decimal without leading zeros, joined by ".".
QString AddressText(const Octets& address);
// The same for an address as a number, the first octet in the highest byte.
QString AddressText(quint32 address);

// The address as a number, the first octet in the highest byte.
quint32 AddressNumber(const Octets& address);

// The walk from a start address to an end address, both included, in ascending order with the
// fourth octet varying fastest.
class RangeWalk {
  public:
    // Reads both texts. The walk ends only by meeting its end, so a range whose start lies above
    // its end or with an octet outside 0..255 is refused here, naming the range: it never reaches
    // the prober. Throws platform::Error.
    RangeWalk(const QString& startText, const QString& endText);

    // The number of addresses still to visit, the current one included.
    qint64 count() const;

    const Octets& current() const { return current_; }
    // Moves to the next address; false when the current one was the end.
    bool next();

  private:
    Octets current_;
    Octets end_;
};
