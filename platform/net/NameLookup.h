#pragma once

#include "../Export.h"

#include <QString>
#include <QtGlobal>
#include <netinet/in.h>

namespace platform::net {

// Error numbers as the look-up events carry them.
constexpr quint16 kLookupCancelled = 10004; // a pending look-up was cancelled
constexpr quint16 kInvalidArgument = 10022; // the text is no address
constexpr quint16 kHostNotFound = 11001;    // no such name
constexpr quint16 kTryAgain = 11002;        // the name service did not answer in time
constexpr quint16 kNoRecovery = 11003;      // the name service failed
constexpr quint16 kNoData = 11004;          // the address has no name

struct LookupResult {
    quint16 error = 0; // 0 for success
    QString text;      // the address (forward) or the host's name (reverse)
};

// True when text is a dotted IPv4 address; *address receives it.
PLATFORM_API bool parseDotted(const QString& text, in_addr* address);

// Both block until the name service answers; run them off the user-interface thread.
LookupResult resolveName(const QByteArray& hostName);
PLATFORM_API LookupResult reverseName(in_addr address);

} // namespace platform::net
