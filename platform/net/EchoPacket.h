#pragma once

#include "../Export.h"

#include <QtGlobal>
#include <netinet/in.h>
#include <optional>
#include <vector>

namespace platform::net {

// ICMP echo packets without a socket: the request as it is sent, and the checks a received
// packet must pass to count as the reply to one, in the order fping makes them.

// The Internet checksum (RFC 1071); over a packet that holds its own right checksum it is 0.
PLATFORM_API quint16 icmpChecksum(const unsigned char* data, size_t length);

// What one request carried, to know its reply by.
struct EchoSent {
    in_addr target{};
    quint16 sequence = 0;
    quint64 tag = 0;      // its data begins with it
    int size = 0;         // data bytes after the ICMP header
    qint64 sentNs = 0;    // wall clock, the clock of the kernel's receive timestamps
    qint64 timeoutNs = 0; // a reply received later does not count
};

// The tag of each request, its own: the 16-bit sequence numbers come round again, and a reply
// to an earlier request on the same number then carries that request's tag, not this one's.
class EchoTags {
  public:
    explicit EchoTags(quint64 base = 0) : base_(base) {}
    quint64 next() { return base_ + ++count_; }

  private:
    quint64 base_;
    quint64 count_ = 0;
};

// The request: type 8, the identifier, the sequence, and the data: the tag's bytes (as many as
// fit), then letters; the checksum over all of it. *packet is replaced.
PLATFORM_API void buildEchoRequest(std::vector<unsigned char>* packet, quint16 identifier,
                                   const EchoSent& sent);

// A received ICMP message read as an echo reply; its data stays in the packet.
struct EchoReply {
    quint16 sequence = 0;
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// From a raw socket the packet starts with its IPv4 header, its checksum is unchecked and any
// ICMP message of the host arrives, so the checksum is checked and the identifier must be
// ours; a datagram socket has done both. std::nullopt for anything but an echo reply.
PLATFORM_API std::optional<EchoReply> readEchoReply(const unsigned char* packet, size_t length,
                                                    bool raw, quint16 identifier);

// Whether the reply answers the request: on its sequence number, from its target, with its
// data unchanged, and received within its time-out. *rttMs is then the whole milliseconds
// between sending and receiving.
PLATFORM_API bool answers(const EchoReply& reply, in_addr from, const EchoSent& sent,
                          qint64 receivedNs, quint32* rttMs);

} // namespace platform::net
