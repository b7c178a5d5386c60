// Replies that are not ours are never counted: forged echo replies, sent with a raw socket to the
// echo engine's socket while it waits for a request to a silent address, inside the harness.
#include "platform/net/Ping.h"
#include "support/NetHarness.h"

#include <QTimer>
#include <arpa/inet.h>
#include <functional>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

quint16 checksum(const unsigned char* data, size_t length) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (length % 2)
        sum += quint32(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

void put16(unsigned char* p, quint16 value) {
    p[0] = value >> 8;
    p[1] = value & 0xff;
}

in_addr address(const QString& text) {
    in_addr a{};
    inet_pton(AF_INET, text.toLatin1().constData(), &a);
    return a;
}

// An echo request as it left on loopback: its source, and its ICMP part.
struct Request {
    in_addr source{};
    Bytes icmp;
};

// Sees every IP packet on loopback, before the harness's rule drops requests to silent ones.
class Capture {
  public:
    Capture() {
        fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = int(if_nametoindex("lo"));
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Capture() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ready() const { return fd_ >= 0; }

    // The first echo request to target, waiting up to a second for it.
    bool request(in_addr target, Request* found) {
        unsigned char packet[70000];
        for (int waited = 0; waited < 1000; waited += 10) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
            if (n < 28)
                continue;
            const size_t header = size_t(packet[0] & 0x0f) * 4;
            in_addr destination{}, source{};
            std::memcpy(&source, packet + 12, 4);
            std::memcpy(&destination, packet + 16, 4);
            if (packet[9] != IPPROTO_ICMP || destination.s_addr != target.s_addr ||
                packet[header] != 8)
                continue;
            found->source = source;
            found->icmp.assign(packet + header, packet + n);
            return true;
        }
        return false;
    }

  private:
    int fd_ = -1;
};

// Sends a whole IP datagram of our making: any source, any checksum.
bool sendForged(in_addr from, in_addr to, const Bytes& icmp) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0)
        return false;
    Bytes packet(20 + icmp.size());
    packet[0] = 0x45;
    put16(&packet[2], quint16(packet.size()));
    packet[8] = 64;
    packet[9] = IPPROTO_ICMP;
    std::memcpy(&packet[12], &from, 4);
    std::memcpy(&packet[16], &to, 4);
    put16(&packet[10], checksum(packet.data(), 20));
    std::copy(icmp.begin(), icmp.end(), packet.begin() + 20);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr = to;
    const bool sent =
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&where),
               sizeof where) == ssize_t(packet.size());
    close(fd);
    return sent;
}

// The reply a genuine responder would send, changed by the case before its checksum is made.
struct Forgery {
    const char* name;
    std::function<void(Bytes& icmp, in_addr& from)> change;
    bool badChecksum;
    bool counted;
    bool rawOnly; // a datagram socket never sees it: the kernel routes by the identifier
};

const Forgery kForgeries[] = {
    {"genuine", [](Bytes&, in_addr&) {}, false, true, false},
    {"bad checksum", [](Bytes&, in_addr&) {}, true, false, false},
    {"other data", [](Bytes& icmp, in_addr&) { icmp[12] ^= 0xff; }, false, false, false},
    {"other tag", [](Bytes& icmp, in_addr&) { icmp[9] ^= 0x01; }, false, false, false},
    {"data cut short", [](Bytes& icmp, in_addr&) { icmp.resize(icmp.size() - 4); }, false, false,
     false},
    {"extra data", [](Bytes& icmp, in_addr&) { icmp.push_back('x'); }, false, false, false},
    {"other source", [](Bytes&, in_addr& from) { from = address(QStringLiteral("127.0.0.11")); },
     false, false, false},
    {"other sequence", [](Bytes& icmp, in_addr&) { icmp[7] ^= 0x01; }, false, false, false},
    {"other identifier", [](Bytes& icmp, in_addr&) { icmp[5] ^= 0x01; }, false, false, true},
};

struct SocketKind {
    const char* name;
    long long low, high;
    bool raw;
};

class ForgedReplyTest : public ::testing::TestWithParam<SocketKind> {
  protected:
    void SetUp() override {
        VINDRA_REQUIRE_NET_HARNESS();
        nettest::setPingGroupRange(GetParam().low, GetParam().high);
    }
};

} // namespace

TEST_P(ForgedReplyTest, OnlyAReplyWithOurIdentitySourceDataAndChecksumCounts) {
    const in_addr silent = address(nettest::kSilent);
    for (const Forgery& forgery : kForgeries) {
        if (forgery.rawOnly && !GetParam().raw)
            continue;
        SCOPED_TRACE(forgery.name);
        Capture capture;
        ASSERT_TRUE(capture.ready());
        platform::TPing ping;
        ping.Address = nettest::kSilent;
        ping.Size = 56;
        ping.Timeout = 300;
        bool forged = false;
        QTimer::singleShot(0, [&] {
            Request request;
            if (!capture.request(silent, &request))
                return;
            Bytes icmp = request.icmp;
            icmp[0] = 0; // echo reply
            in_addr from = silent;
            forgery.change(icmp, from);
            put16(&icmp[2], 0);
            put16(&icmp[2], checksum(icmp.data(), icmp.size()) ^ (forgery.badChecksum ? 0x5a : 0));
            forged = sendForged(from, request.source, icmp);
        });
        EXPECT_EQ(ping.Ping(), forgery.counted ? 1 : 0);
        EXPECT_TRUE(forged);
        EXPECT_EQ(ping.RawSocket(), GetParam().raw);
    }
}

INSTANTIATE_TEST_SUITE_P(Sockets, ForgedReplyTest,
                         ::testing::Values(SocketKind{"Raw", 1, 0, true},
                                           SocketKind{"Datagram", 0, 2147483647, false}),
                         [](const auto& info) { return std::string(info.param.name); });
