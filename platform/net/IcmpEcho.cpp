/*
 * Sends one ICMP echo request and blocks until its reply, a failure or the time-out. The
 * constructor obtains a socket, chooses the identifier and sequence number and sets the IP
 * options, so what goes wrong there is thrown before run is called. run sends the packet, then
 * polls and hands what it receives to matches until one packet fits. Whether the socket is raw
 * decides both which identifier a reply must carry and where its ICMP header begins.
 */
#include "IcmpEcho.h"

#include "../Error.h"
#include "IcmpSocketHelper.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform::net {

namespace {

constexpr unsigned char kEchoRequest = 8;
constexpr unsigned char kEchoReply = 0;
constexpr int kDontFragment = 0x02;

QString systemError(int code) {
    return QStringLiteral("%1 (error %2)")
        .arg(QString::fromLocal8Bit(std::strerror(code)))
        .arg(code);
}

QString addressText(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

// These two codes mean a lack of permission, which another kind of socket may get round; the
// constructor goes on after them instead of throwing.
bool refused(int code) {
    return code == EACCES || code == EPERM;
}

[[noreturn]] void throwNotPermitted(in_addr target, const HelperSocket& helper) {
    throw Error(QStringLiteral("The echo request to %1 cannot be sent: this program may open "
                               "neither an ICMP datagram socket nor a raw socket, and the socket "
                               "helper gives it none. %2")
                    .arg(addressText(target), icmpPermissionAdvice(helper)));
}

void setOption(int fd, int level, int name, int value, const char* what, in_addr target) {
    if (setsockopt(fd, level, name, &value, sizeof value) != 0)
        throw Error(
            QStringLiteral("The echo request to %1 cannot be sent: the %2 %3 is refused: %4.")
                .arg(addressText(target), QLatin1String(what))
                .arg(value)
                .arg(systemError(errno)));
}

quint16 checksum(const unsigned char* data, size_t length) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (length % 2)
        sum += quint32(data[length - 1]) << 8;
    // One pass may leave a new carry: 0x2fffe folds to 0xfffe + 2 = 0x10000, and only the second
    // pass gives 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

quint16 read16(const unsigned char* p) {
    return quint16(p[0] << 8 | p[1]);
}

void write16(unsigned char* p, quint16 value) {
    p[0] = value >> 8;
    p[1] = value & 0xff;
}

// Raw sockets see every ICMP packet of the host, so requests carry an identifier of their own.
std::atomic<quint32> requestCounter{quint32(getpid()) * 7919u};

} // namespace

IcmpEcho::IcmpEcho(const EchoParams& params) : params_(params) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) {
        const int datagramError = errno;
        // EPROTONOSUPPORT means that the kernel offers no ICMP datagram socket, so a raw one is
        // still worth trying.
        if (!refused(datagramError) && datagramError != EPROTONOSUPPORT)
            throw Error(
                QStringLiteral("No ICMP socket can be opened for the echo request to %1: %2.")
                    .arg(addressText(params.target), systemError(datagramError)));
        fd_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ < 0) {
            const int rawError = errno;
            if (!refused(rawError))
                throw Error(
                    QStringLiteral("No ICMP socket can be opened for the echo request to %1: %2.")
                        .arg(addressText(params.target), systemError(rawError)));
            // The program holds no capability; its socket helper may.
            const HelperSocket helper = rawSocketFromHelper(icmpSocketHelperPath());
            if (helper.state != HelperSocket::State::Received)
                throwNotPermitted(params.target, helper);
            // From here the helper's descriptor is owned like one opened here, and the destructor
            // closes it.
            fd_ = helper.fd;
        }
        raw_ = true;
    }
    const quint32 request = requestCounter.fetch_add(1);
    // Request 0x00012345 gets the sequence 0x2345 and the identifier 0x0001 ^ 0x2345 = 0x2344. The
    // pair determines the whole counter value, so within this process it comes round again only
    // after 2^32 requests, although each half has just 16 bits.
    id_ = quint16(request >> 16 ^ request);
    sequence_ = quint16(request);
    try {
        // The kernel refuses a time to live of 0 on the socket; such a request is never sent.
        if (params.ttl > 0)
            setOption(fd_, IPPROTO_IP, IP_TTL, params.ttl, "time to live", params.target);
        setOption(fd_, IPPROTO_IP, IP_TOS, 0, "type of service", params.target);
        // With this mode the kernel sets the don't-fragment bit and refuses a datagram larger than
        // the path MTU it knows; sendto then fails and run reports no reply.
        if (params.flags & kDontFragment)
            setOption(fd_, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DO, "path MTU mode",
                      params.target);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the descriptor would leak
        // without this.
        close(fd_);
        throw;
    }
}

IcmpEcho::~IcmpEcho() {
    close(fd_);
}

EchoOutcome IcmpEcho::run() {
    using Clock = std::chrono::steady_clock;
    // The constructor left the socket's time to live alone for 0, so sending now would use the
    // system's default and could bring a reply.
    if (params_.ttl == 0)
        return {};

    std::vector<unsigned char> packet(8 + size_t(params_.size));
    packet[0] = kEchoRequest;
    write16(&packet[4], id_);
    write16(&packet[6], sequence_);
    for (size_t i = 8; i < packet.size(); ++i)
        packet[i] = static_cast<unsigned char>('a' + (i - 8) % 26);
    // This comes after the other fields are filled in, while the checksum's own two bytes are
    // still 0 from the vector's construction.
    write16(&packet[2], checksum(packet.data(), packet.size()));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = params_.target;
    // Read before sendto, so the time spent in that call counts towards both the round trip and
    // the time-out.
    const Clock::time_point sent = Clock::now();
    if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) != ssize_t(packet.size()))
        return {}; // the request could not leave: no reply

    quint16 id = id_;
    if (!raw_) {
        // A datagram socket carries its local port as the identifier, whatever we wrote.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // Asked only after sendto, because the kernel gives an unbound socket its port on the
        // first send. If the call fails, id_ stays the expected identifier.
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            id = ntohs(local.sin_port);
    }

    const Clock::time_point deadline = sent + std::chrono::milliseconds(params_.timeoutMs);
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        // The time left is worked out anew on each turn, so interruptions and foreign packets do
        // not extend the wait. Rounding up turns 0.4 ms into 1; rounded down to 0, poll would
        // return at once and the wait would end early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{fd_, POLLIN, 0};
        const int events = poll(&ready, 1, int(std::max<long long>(0, left.count())));
        if (events < 0 && errno == EINTR)
            continue;
        if (events <= 0)
            return {};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        const Clock::time_point received = Clock::now();
        if (length >= 0 && matches(buffer.data(), length, from, id)) {
            // Whole milliseconds, rounded down: 12.9 ms is reported as 12.
            const auto rtt = std::chrono::duration_cast<std::chrono::milliseconds>(received - sent);
            return {1, quint32(rtt.count())};
        }
        if (length < 0 && errno != EINTR && errno != EAGAIN)
            return {};
        // While foreign packets keep arriving, poll finds the socket readable even with a wait of
        // 0 and never reports a time-out, so the deadline must end the loop here too.
        if (received >= deadline)
            return {};
    }
}

bool IcmpEcho::matches(const unsigned char* packet, long length, const sockaddr_in& from,
                       quint16 id) const {
    if (from.sin_addr.s_addr != params_.target.s_addr)
        return false;
    if (raw_) {
        // Raw sockets deliver the IP header too, and on loopback our own request as well.
        if (length < 20)
            return false;
        // A first byte of 0x45 gives 5 * 4 = 20 bytes. If the header claims more than was
        // received, the signed length goes negative and fails the test for 8 bytes below.
        const long header = (packet[0] & 0x0f) * 4;
        packet += header;
        length -= header;
    }
    // The type test is what turns away our own request on loopback, since its address, identifier
    // and sequence number can all fit.
    return length >= 8 && packet[0] == kEchoReply && read16(packet + 4) == id &&
           read16(packet + 6) == sequence_;
}

} // namespace platform::net
