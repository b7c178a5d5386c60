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
};

// Reverse look-ups on the event loop of the thread that made it, beside the echo engine: the
// hosts file read here, the name servers asked through c-ares, many queries on a few sockets.
// It gives what getnameinfo(..., NI_NAMEREQD) gives (names and error numbers as reverseName()
// makes them) as long as nsswitch.conf's "hosts:" names only "files" and "dns"; serves() tells
// whether it does, and where it does not the caller uses the C library (LookupPool).
//
// It reads nsswitch.conf, resolv.conf and the hosts file again when one of them changes (a
// changed resolv.conf takes effect for the queries begun after it). From resolv.conf the name
// servers (the first three), and the options as the C library reads them: each attempt asks
// every server once, giving each the time-out; a server that fails or refuses counts as one
// that did not answer, and a truncated answer is asked again over TCP.
//
// Look-ups begin in the order of their start times, never before them; at most kMaxQueries are
// asked at once, the others wait for a free place in that order.
class PLATFORM_API ReverseResolver {
  public:
    static constexpr int kMaxQueries = 4096;
    using Done = std::function<void(const LookupResult&)>;

    using Files = ResolverFiles;

    // The one of the user-interface thread, with the system's files; never destroyed.
    static ReverseResolver& instance();

    explicit ReverseResolver(Files files = Files());
    ~ReverseResolver(); // ends every look-up unanswered, calling nobody
    ReverseResolver(const ReverseResolver&) = delete;
    ReverseResolver& operator=(const ReverseResolver&) = delete;

    // Whether the name service's sources are ones it asks itself, and it could set itself up to
    // ask the name servers; reads changed files first.
    bool serves();

    // done runs from the event loop, never inside this call, and never after cancel(). Begins
    // no earlier than notBeforeNs (CLOCK_MONOTONIC nanoseconds; 0: at once). Throws
    // platform::Error when the resolver cannot be set up.
    quint64 start(in_addr address, Done done, qint64 notBeforeNs = 0);
    void cancel(quint64 id);

    int waiting() const; // not begun yet
    int asking() const;  // queries under way

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::net
