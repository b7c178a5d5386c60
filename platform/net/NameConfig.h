#pragma once

#include "../Export.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

// What the C library's name service reads for a reverse look-up, read the way it reads it, so
// that the event-driven resolver gives the same names as getnameinfo(..., NI_NAMEREQD).

// What a source of the name service answers, as the C library names it.
enum class NssStatus { Success, NotFound, Unavail, TryAgain };

// One source of the "hosts:" line and what the C library does after each of its answers: end
// the look-up there ("return") or ask the next source ("continue"). Without an action, only
// SUCCESS returns.
struct HostSource {
    std::string name;
    bool returns[4] = {true, false, false, false}; // by NssStatus
    bool returnsOn(NssStatus status) const { return returns[int(status)]; }
    bool operator==(const HostSource& o) const {
        return name == o.name && std::equal(returns, returns + 4, o.returns);
    }
};

// The "hosts:" line of nsswitch.conf as the C library reads it: its sources in order with their
// actions ("[NOTFOUND=return]", "[!UNAVAIL=return]", several in one bracket, case ignored).
// Without the line (or the file) the C library's own default, "dns [!UNAVAIL=return] files".
// nullopt where only the C library can say what it means: a "merge" action, a malformed
// bracket, a second "hosts:" line.
PLATFORM_API std::optional<std::vector<HostSource>> hostLine(const QByteArray& nsswitchConf);

// The resolver's options as the C library takes them from resolv.conf and then RES_OPTIONS:
// "timeout:N" (seconds, at most 30), "attempts:N" (at most 5), "use-vc", "edns0". Defaults: 5 s
// and 2 attempts, also without a file.
// servers: the "nameserver" lines the C library takes (at most 3; without one it asks
// 127.0.0.1).
struct ResolverOptions {
    int timeoutS = 5;
    int attempts = 2;
    bool useVc = false;
    bool edns0 = false;
    int servers = 1;
    bool operator==(const ResolverOptions& o) const {
        return timeoutS == o.timeoutS && attempts == o.attempts && useVc == o.useVc &&
               edns0 == o.edns0 && servers == o.servers;
    }
    // The longest the C library's resolver waits for one query: every attempt asks every
    // server, each for the time-out (at least a second).
    qint64 longestQueryMs() const {
        return qint64(std::max(1, timeoutS)) * 1000 * std::max(1, attempts) * servers;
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
