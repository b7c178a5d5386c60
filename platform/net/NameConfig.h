#pragma once

#include "../Export.h"

#include <QByteArray>
#include <QString>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

// What the C library's name service reads for a reverse look-up, read the way it reads it, so
// that the event-driven resolver gives the same names as getnameinfo(..., NI_NAMEREQD).

// The sources of the "hosts:" line of nsswitch.conf, in order, when they are only "files" and
// "dns" without actions; nullopt otherwise (another source, an action such as
// "[NOTFOUND=return]", no such line or no file: the C library's own default has an action).
PLATFORM_API std::optional<std::vector<std::string>> hostSources(const QByteArray& nsswitchConf);

// The resolver's options as the C library takes them from resolv.conf and then RES_OPTIONS:
// "timeout:N" (seconds, at most 30), "attempts:N" (at most 5), "use-vc", "edns0". Defaults: 5 s
// and 2 attempts, also without a file.
struct ResolverOptions {
    int timeoutS = 5;
    int attempts = 2;
    bool useVc = false;
    bool edns0 = false;
    bool operator==(const ResolverOptions& o) const {
        return timeoutS == o.timeoutS && attempts == o.attempts && useVc == o.useVc &&
               edns0 == o.edns0;
    }
};
PLATFORM_API ResolverOptions resolverOptions(const QByteArray& resolvConf,
                                             const QByteArray& resOptionsEnv);

// The hosts file as the C library reads it for a reverse look-up of an IPv4 address: the first
// line whose address is this one (an IPv4-mapped IPv6 address counts as its IPv4 address, and
// "::1" as 127.0.0.1), its first name; "#" begins a comment. nullopt: no line.
class PLATFORM_API HostsFile {
  public:
    explicit HostsFile(const QByteArray& text);
    std::optional<QByteArray> nameOf(in_addr address) const;

  private:
    struct Line {
        quint32 address; // network order
        QByteArray name;
    };
    std::vector<Line> lines_; // in file order
};

} // namespace platform::net
