#pragma once

#include "Echo.h"

#include <functional>
#include <memory>

namespace platform::net {

// The process's one ICMP socket and every echo request under way on it. It lives on the probe
// thread (ProbeThread), whose event loop reads the replies (a socket notifier) and ends the
// requests whose time-out has passed (a timer); every call but the four readers below comes from
// that thread. A reply counts
// only when its identifier, sequence number, source and data are those of a request under way
// and, on a raw socket, its checksum holds; its round-trip time comes from the kernel's receive
// timestamp, so a busy event loop does not lengthen it.
class EchoEngine {
  public:
    using Done = std::function<void(const EchoOutcome&)>;

    EchoEngine();
    ~EchoEngine(); // ends every request unanswered, calling nobody
    EchoEngine(const EchoEngine&) = delete;
    EchoEngine& operator=(const EchoEngine&) = delete;

    // While held (by a component that may send), the socket stays open between requests; it is
    // closed when nothing holds it and no request is under way.
    void hold();
    void release();

    // Opens the socket and sets these values on it as send() would, throwing as it would.
    void prepare(const EchoParams& params);
    // Sends one echo request now. done runs later on this thread, never inside this call, and
    // never after cancel(ticket). Throws platform::Error when no socket may be opened (the
    // message says how to grant it) or the socket refuses one of the values.
    quint64 send(const EchoParams& params, Done done);
    void cancel(quint64 ticket);

    // Whether a socket is open now. This and the readers below may be called from any thread.
    bool open() const;
    // Whether the socket (the one open now, else the last one) is a raw socket.
    bool raw() const;
    // How many replies with `size` data bytes the socket can keep unread before the kernel drops
    // one; at least 1.
    int capacity(int size) const;
    // Whether the socket holds packets not read yet.
    bool unread() const;
    // The packets the kernel dropped on this process's echo sockets for want of room in their
    // receive queue (a flood of replies), since the first one opened. Any of them may have been
    // a reply to a request.
    quint64 dropped() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::net
