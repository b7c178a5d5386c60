#pragma once

#include "../Export.h"
#include "Echo.h"

#include <QByteArray>
#include <QString>
#include <unordered_map>
#include <vector>

namespace platform::net {

// The makers of link-layer addresses, from the registry's assignments as Debian's ieee-data
// package keeps them: MA-L blocks (24 bits) in oui.csv, MA-M (28 bits) in mam.csv, MA-S and IAB
// (36 bits) in oui36.csv and iab.csv. The files are read at the first look-up, once.
class PLATFORM_API MacMakers {
  public:
    static constexpr const char* DefaultFolder = "/usr/share/ieee-data";
    // What an address that its owner gave itself (the locally administered bit, 0x02 of the
    // first octet) shows instead of a maker.
    static constexpr const char* LocallyAdministered = "(locally administered)";

    explicit MacMakers(QString folder = QString::fromLatin1(DefaultFolder));

    // The maker of the longest block that holds mac; empty when none does, or when the files are
    // missing or cannot be read.
    QString makerOf(const MacAddress& mac);

    // Blocks read, after the first look-up.
    size_t blocks() const { return blocks_.size(); }

  private:
    void load();
    void read(const QString& name);

    struct Name {
        quint32 file; // in files_
        quint32 offset;
        quint32 length;
        bool quoted; // "" inside stands for one "
    };

    QString folder_;
    bool loaded_ = false;
    std::vector<QByteArray> files_; // kept whole: names point into them
    // Key: the block's prefix, its bit count in the top byte.
    std::unordered_map<quint64, Name> blocks_;
};

// "aa:bb:cc:dd:ee:ff", in lower case.
PLATFORM_API QString macText(const MacAddress& mac);

} // namespace platform::net
