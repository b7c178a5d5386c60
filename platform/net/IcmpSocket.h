#pragma once

#include <netinet/in.h>

namespace platform::net {

// An ICMP socket as opened for the echo engine. A datagram socket gets replies to its own
// requests only, already checked by the kernel; a raw socket sees every ICMP packet of the host,
// with its IP header, and leaves the checksum to us. The engine configures the socket itself
// (non-blocking, receive timestamps, filter, buffer) and treats every raw socket the same way,
// however it was obtained.
struct IcmpSocket {
    int fd = -1;
    bool raw = false;
};

// Opens the echo engine's socket: an ICMP datagram socket, or when that is refused a raw one,
// the process's own or else one from the socket helper beside the program. Throws platform::Error
// when neither may be opened; `target` is the address of the echo that needs it, named in the
// message, which says how to grant the permission.
IcmpSocket openIcmpSocket(in_addr target);

} // namespace platform::net
