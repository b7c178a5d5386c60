#pragma once

#include "../Export.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <array>
#include <netinet/in.h>
#include <optional>

namespace platform::net {

struct EchoParams {
    in_addr target{};
    int ttl = 64;
    int size = 56; // data bytes after the ICMP header
    int timeoutMs = 4000;
    int flags = 0; // IP flags byte; only the don't-fragment bit (0x02) has an effect

    bool operator==(const EchoParams& o) const {
        return target.s_addr == o.target.s_addr && ttl == o.ttl && size == o.size &&
               timeoutMs == o.timeoutMs && flags == o.flags;
    }
    bool operator!=(const EchoParams& o) const { return !(*this == o); }
};

using MacAddress = std::array<quint8, 6>;

// What the second look (ProbeBackend::setSecondLook) found of an echo's target.
struct SecondSight {
    enum class Seen : quint8 { None, Neighbour, Tcp };
    Seen seen = Seen::None;        // how a target that sent no echo reply was seen
    quint16 tcpPort = 0;           // with Seen::Tcp: the port that answered
    bool absent = false;           // no echo reply, and the link said no host is there
    std::optional<MacAddress> mac; // of an on-link target that was seen
};

struct EchoOutcome {
    EchoOutcome() = default;
    EchoOutcome(int replies, quint32 rttMs) : replies(replies), rttMs(rttMs) {}
    int replies = 0;   // 0 or 1
    quint32 rttMs = 0; // whole milliseconds, valid when replies is 1
    SecondSight sight; // empty without the second look
};

// Data bytes an IPv4 datagram can carry after its 20-byte header and the 8-byte ICMP header.
constexpr int kMaxEchoData = 65535 - 20 - 8;

// Why these values cannot travel in an echo request ("The time to live 256 cannot be sent: it
// must lie between 0 and 255."), for the first that cannot; empty when all can. The target is
// not looked at.
PLATFORM_API QString echoParamsFault(const EchoParams& params);

} // namespace platform::net
