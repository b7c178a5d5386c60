#pragma once

#include "../Export.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <vector>

namespace platform::net {

// TCP connects to a few ports of addresses that answered nothing else: a host that drops echo
// requests still answers a connect with a reset (no service there) or by accepting it. Each
// attempt is one non-blocking connect(), its SYN and the kernel's retries, waiting at most the
// time-out; a connection that is made is reset at once, so nothing else is ever sent. Silence
// until the time-out tells nothing: a firewall may drop the SYN of a host that is there. At most
// kInFlight attempts are under way at once, the others wait in order. It lives on the thread
// that made it (the probe thread, for the components), on its event loop.
class PLATFORM_API TcpLook {
  public:
    static constexpr int kInFlight = 256;

    // port: the first port that answered, none when none did.
    using Done = std::function<void(std::optional<quint16> port)>;

    TcpLook();
    ~TcpLook(); // ends every attempt, calling nobody
    TcpLook(const TcpLook&) = delete;
    TcpLook& operator=(const TcpLook&) = delete;

    // done runs later on this thread, never inside this call, and never after cancel(id).
    quint64 start(in_addr target, const std::vector<quint16>& ports, int timeoutMs, Done done);
    void cancel(quint64 id);

    int underWay() const; // attempts connecting now

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::net
