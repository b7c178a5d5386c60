#pragma once

#include "../Export.h"
#include "Echo.h"

#include <memory>
#include <optional>

namespace platform::net {

// The kernel's IPv4 neighbour table as the second look reads it, without privilege and without
// a question per address: one netlink socket that hears the table's announcements (an entry
// found reachable, one that failed, one removed) and is dumped whole when first held and again
// when announcements were lost, so the link-layer address of every entry is at hand. It lives on
// the thread that made it (the probe thread's, for the components), whose event loop reads its
// socket.
//
// An echo to an address on the link makes the kernel ask for the address's owner, unless it
// knows it already. The owner's answer is announced (REACHABLE), and so is the end of asking
// in vain (FAILED). Only an announcement made after this echo was sent is evidence: before each
// echo the socket is read empty, so whatever is read later was announced after it. An entry
// that merely lingers from earlier traffic (it stays reachable for half a minute and more after
// its host has gone) is never announced again and counts for nothing.
class PLATFORM_API NeighbourTable {
  public:
    NeighbourTable();
    ~NeighbourTable();
    NeighbourTable(const NeighbourTable&) = delete;
    NeighbourTable& operator=(const NeighbourTable&) = delete;

    enum class Verdict : quint8 { Unknown, Present, Absent };
    struct Look {
        Verdict verdict = Verdict::Unknown;
        std::optional<MacAddress> mac; // with Present
    };

    // While held the socket is open; released by the last holder, it is closed and everything
    // heard is forgotten. When no netlink socket may be opened every look is Unknown.
    void hold();
    void release();
    bool held() const;

    // Just before an echo to target leaves.
    void beforeEcho(in_addr target);
    // For a target whose echo got no reply: Present when the kernel announced its owner's
    // link-layer address after the echo was sent, Absent when it announced that asking failed,
    // Unknown otherwise (no echo noted, an address off the link, an entry known from before).
    Look afterSilence(in_addr target);
    // For a target that answered: its link-layer address as the table holds it now; none off
    // the link.
    std::optional<MacAddress> macOf(in_addr target);

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::net
