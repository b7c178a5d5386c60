#pragma once

#include "../Export.h"
#include "Echo.h"
#include "NameLookup.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform::net {

// The second look at an echo's target: 0 none; 1 the kernel's neighbour table, which tells of a
// target without an echo reply whether its owner answered on the link (or that none did), and of
// every target on the link its link-layer address; 2 that, and TCP connects to tcpPorts of a
// target that is neither (TcpLook). The outcome of an echo then comes when its look has ended.
struct SecondLookMode {
    int level = 0;
    std::vector<quint16> tcpPorts;
};

// Where the ping and socket components get their echoes and look-ups from. Every call comes
// from the user-interface thread; every `done` runs later on that thread, from its event loop,
// never inside the call that started it and never after the ticket was cancelled. Tickets are
// unique in the process (nextProbeTicket), so cancelling one that another backend handed out
// does nothing.
class PLATFORM_API ProbeBackend {
  public:
    using EchoDone = std::function<void(const EchoOutcome&)>;
    using LookupDone = std::function<void(const LookupResult&)>;

    virtual ~ProbeBackend();

    // Sends one echo request. Throws platform::Error when it cannot be sent: no socket may be
    // opened (the message says how to grant it), or the socket refuses one of the values.
    virtual quint64 echo(const EchoParams& params, EchoDone done) = 0;
    // Whether echoAt() keeps the time it is given, so that a caller pacing its echoes hands
    // them out ahead rather than waking for each. Otherwise echoAt() is echo(), at once.
    virtual bool sendsAtTimes() const { return false; }
    // As echo(), sent no earlier than notBeforeNs (CLOCK_MONOTONIC nanoseconds; 0: at once).
    virtual quint64 echoAt(const EchoParams& params, EchoDone done, qint64 /*notBeforeNs*/) {
        return echo(params, std::move(done));
    }
    virtual void cancelEcho(quint64 ticket) = 0;
    // Whether the echoes go through a raw socket.
    virtual bool rawSocket() const = 0;
    // How many echo replies with `size` data bytes may be under way at once without one being
    // lost unread; at least 1.
    virtual int echoCapacity(int size) const = 0;
    // Whether echo replies wait in the socket, not read yet (their outcomes have not come).
    virtual bool repliesUnread() const { return false; }
    // How many received packets the echoes' socket has lost for want of room, in all; a reply
    // may have been among those lost while the count grew.
    virtual quint64 repliesDropped() const { return 0; }

    // Reverse and forward look-ups. Throw platform::Error naming the address or name when the
    // look-up cannot be started. A reverse look-up begins no earlier than notBeforeNs
    // (CLOCK_MONOTONIC nanoseconds; 0: at once).
    virtual quint64 reverseLookup(in_addr address, LookupDone done, qint64 notBeforeNs) = 0;
    virtual quint64 nameLookup(const QByteArray& name, LookupDone done) = 0;
    virtual void cancelLookup(quint64 ticket) = 0;
    // Empty when reverse look-ups are answered on the event loop; otherwise a note that says
    // they go to the C library, and why ("host names through the C library: nsswitch.conf
    // names ldap").
    virtual QString lookupNote() { return {}; }

    // Held by every ping component: the real backend keeps its socket open meanwhile.
    virtual void hold() {}
    virtual void release() {}

    // The look every echo sent from now on gets (a sweep sets it for its run, and 0 after it).
    virtual void setSecondLook(const SecondLookMode&) {}
};

PLATFORM_API quint64 nextProbeTicket();

// The backend in use; the real one (the echo engine and the look-up pool) unless another was
// installed.
PLATFORM_API ProbeBackend& probeBackend();
// Installs the backend that every component uses from then on; nullptr: the real one. Install
// it before any ping or socket component is made, and replace it only when none is left.
PLATFORM_API void setProbeBackend(std::unique_ptr<ProbeBackend> backend);
// true: the real backend hands every reverse look-up to the look-up pool (getnameinfo), as it
// does anyway where its resolver cannot ask the name service's sources; to compare the two.
PLATFORM_API void setReverseThroughPool(bool pool);

} // namespace platform::net
