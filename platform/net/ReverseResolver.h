#pragma once

#include "../Export.h"
#include "NameLookup.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>

namespace platform::net {

// The files the name service reads.
struct ResolverFiles {
    std::string nsswitchConf = "/etc/nsswitch.conf";
    std::string resolvConf = "/etc/resolv.conf";
    std::string hosts = "/etc/hosts";
    std::string resolvedSocket = "/run/systemd/resolve/io.systemd.Resolve";
};

// Reverse look-ups on the event loop of the thread that made it (the probe thread's, beside the
// echo engine, for the components), giving
// what getnameinfo(..., NI_NAMEREQD) gives (names and error numbers as reverseName() makes
// them). Each look-up walks the "hosts:" line of nsswitch.conf as the C library walks it, with
// its actions, and each source is answered here where it can be: "files" from the hosts file,
// "dns" through c-ares (many queries on a few sockets), "mdns4_minimal" and "mdns_minimal"
// (nothing outside 169.254.0.0/16), "myhostname" from the kernel's addresses and routes over
// netlink, "resolve" over systemd-resolved's Varlink socket; a source whose module is not
// installed, or has no reverse look-up ("mymachines"), is UNAVAIL as for the C library. Any
// other source, a link-local address for the mdns sources, or a line only the C library reads
// hands the look-up to the C library on the look-up pool, given up (11002) after the longest
// wait the C library's own options allow and a margin.
//
// nsswitch.conf, resolv.conf and the hosts file are read through the file layer (regular files
// only, bounded), and again when one of them changes: looked at when inotify says so, else at
// most once a second. A changed resolv.conf takes effect for the queries begun after it. From
// resolv.conf the name servers (the first three), and the options as the C library reads them:
// each attempt asks every server once, giving each the time-out; a server that fails or
// refuses counts as one that did not answer, and a truncated answer is asked again over TCP.
//
// Look-ups begin in the order of their start times, never before them. How many queries are
// asked of the name servers at once adapts to their answers (QueryWindow), up to kMaxQueries;
// the others wait for a free place, the next attempts first, then in that order.
// "The reverse name look-up of <address> cannot be started: <why>".
PLATFORM_API QString lookupRefusal(in_addr address, const QString& why);

class PLATFORM_API ReverseResolver {
  public:
    static constexpr int kMaxQueries = 4096;
    using Done = std::function<void(const LookupResult&)>;

    using Files = ResolverFiles;

    explicit ReverseResolver(Files files = Files());
    ~ReverseResolver(); // ends every look-up unanswered, calling nobody
    ReverseResolver(const ReverseResolver&) = delete;
    ReverseResolver& operator=(const ReverseResolver&) = delete;

    // Empty when every source of the line is one it asks itself; otherwise the note that says
    // the look-ups go to the C library, and why ("host names through the C library:
    // nsswitch.conf names ldap"). Reads changed files first.
    QString poolNote();

    // Why start() would refuse a look-up now (a file it needs is none to read); empty when it
    // would not. Reads changed files first.
    QString refusal();

    // How long a look-up of the C library may take before it is given up.
    qint64 poolDeadlineMs();

    // done runs from the event loop, never inside this call, and never after cancel(). Begins
    // no earlier than notBeforeNs (CLOCK_MONOTONIC nanoseconds; 0: at once). Throws
    // platform::Error when the resolver cannot be set up, or a file the line needs is none to
    // read (a FIFO, a device, a folder, too large), naming it.
    quint64 start(in_addr address, Done done, qint64 notBeforeNs = 0);
    void cancel(quint64 id);

    int waiting() const; // not begun yet
    int asking() const;  // queries under way

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::net
