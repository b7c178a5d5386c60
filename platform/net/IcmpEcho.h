#pragma once

#include <QtGlobal>
#include <netinet/in.h>

namespace platform::net {

struct EchoParams {
    in_addr target{};
    int ttl = 64;
    int size = 56; // data bytes after the ICMP header
    int timeoutMs = 4000;
    int flags = 0; // IP flags byte; only the don't-fragment bit (0x02) has an effect
};

struct EchoOutcome {
    int replies = 0;   // 0 or 1
    quint32 rttMs = 0; // whole milliseconds, valid when replies is 1
};

// Data bytes an IPv4 datagram can carry after its 20-byte header and the 8-byte ICMP header.
constexpr int kMaxEchoData = 65535 - 20 - 8;

// One echo request and the wait for its reply. The socket is opened on construction, on the
// caller's thread, so that a refusal is reported there; run() blocks and may run on any thread.
class IcmpEcho {
  public:
    explicit IcmpEcho(const EchoParams& params); // throws platform::Error
    ~IcmpEcho();
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    bool raw() const { return raw_; }
    EchoOutcome run();

  private:
    bool matches(const unsigned char* packet, long length, const sockaddr_in& from,
                 quint16 id) const;

    EchoParams params_;
    int fd_ = -1;
    bool raw_ = false;
    quint16 id_ = 0;
    quint16 sequence_ = 0;
};

} // namespace platform::net
