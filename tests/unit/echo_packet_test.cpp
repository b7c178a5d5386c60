// The echo packet unit without a socket: the request's bytes and checksum, and which received
// packets count as its reply; and which echo values can travel at all.
#include "platform/net/Echo.h"
#include "platform/net/EchoPacket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace platform::net;

namespace {

in_addr address(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

EchoSent request(quint16 sequence, quint64 tag, int size = 20) {
    EchoSent sent;
    sent.target = address("127.0.0.7");
    sent.sequence = sequence;
    sent.tag = tag;
    sent.size = size;
    sent.sentNs = 1000000000;
    sent.timeoutNs = 300000000;
    return sent;
}

// What the target sends back for a request: type 0, the rest unchanged, its checksum anew.
std::vector<unsigned char> replyTo(const EchoSent& sent, quint16 identifier = 0x4242) {
    std::vector<unsigned char> packet;
    buildEchoRequest(&packet, identifier, sent);
    packet[0] = 0;
    packet[2] = packet[3] = 0;
    const quint16 sum = icmpChecksum(packet.data(), packet.size());
    packet[2] = sum >> 8;
    packet[3] = sum & 0xff;
    return packet;
}

// The reply as a raw socket delivers it: behind a 20-byte IPv4 header.
std::vector<unsigned char> withIpHeader(std::vector<unsigned char> icmp) {
    std::vector<unsigned char> packet(20, 0);
    packet[0] = 0x45;
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

} // namespace

TEST(EchoPacket, ChecksumIsTheOnesComplementSum) {
    // The example of RFC 1071: the sum of these words is ddf2, so the checksum is 220d.
    const unsigned char words[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(icmpChecksum(words, sizeof words), 0x220d);
    // An odd length counts the last byte as the high half of a word.
    const unsigned char odd[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(icmpChecksum(odd, sizeof odd), quint16(~quint16(0x0102 + 0x0300)));
}

TEST(EchoPacket, RequestCarriesIdentifierSequenceTagAndChecksum) {
    std::vector<unsigned char> packet;
    buildEchoRequest(&packet, 0xbeef, request(0x1234, 0x0102030405060708ull, 11));
    const std::vector<unsigned char> expected{8,    0,    0,    0,    0xbe, 0xef, 0x12,
                                              0x34, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                              0x07, 0x08, 'a',  'b',  'c'};
    ASSERT_EQ(packet.size(), expected.size());
    EXPECT_TRUE(std::equal(packet.begin() + 4, packet.end(), expected.begin() + 4));
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    EXPECT_EQ(icmpChecksum(packet.data(), packet.size()), 0);
    // A small request carries as much of its tag as fits.
    buildEchoRequest(&packet, 1, request(1, 0xa1b2c3d4e5f60718ull, 2));
    EXPECT_EQ(packet.size(), 10u);
    EXPECT_EQ(packet[8], 0xa1);
    EXPECT_EQ(packet[9], 0xb2);
}

TEST(EchoPacket, EachRequestHasATagOfItsOwn) {
    EchoTags tags(0x5555);
    const quint64 first = tags.next();
    const quint64 second = tags.next();
    EXPECT_NE(first, second);
    // A late reply to the first request, on the sequence number the second one uses again, is
    // not the second one's.
    const std::vector<unsigned char> late = replyTo(request(9, first));
    const std::optional<EchoReply> reply = readEchoReply(late.data(), late.size(), false, 0);
    ASSERT_TRUE(reply);
    quint32 rtt = 0;
    EXPECT_FALSE(answers(*reply, address("127.0.0.7"), request(9, second), 1001000000, &rtt));
    EXPECT_TRUE(answers(*reply, address("127.0.0.7"), request(9, first), 1001000000, &rtt));
}

TEST(EchoPacket, ReplyCountsOnlyForItsOwnRequestInTime) {
    const EchoSent sent = request(77, 0x1122334455667788ull);
    const struct Case {
        const char* name;
        EchoSent answered; // what the reply answers
        const char* from;  // its source
        qint64 receivedNs; // when it came
        bool counts;
        quint32 rttMs;
    } cases[] = {
        {"its own, 7.9 ms later", sent, "127.0.0.7", 1007900000, true, 7},
        {"at its time-out", sent, "127.0.0.7", 1300000000, true, 300},
        {"after its time-out", sent, "127.0.0.7", 1300000001, false, 0},
        {"from another address", sent, "127.0.0.8", 1001000000, false, 0},
        {"on the next sequence number", request(78, sent.tag), "127.0.0.7", 1001000000, false, 0},
        {"on the one before", request(76, sent.tag), "127.0.0.7", 1001000000, false, 0},
        {"with other data", request(77, sent.tag + 1), "127.0.0.7", 1001000000, false, 0},
        {"with less data", request(77, sent.tag, 19), "127.0.0.7", 1001000000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = replyTo(c.answered);
        const std::optional<EchoReply> reply = readEchoReply(bytes.data(), bytes.size(), false, 0);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->sequence, c.answered.sequence);
        quint32 rtt = 12345;
        EXPECT_EQ(answers(*reply, address(c.from), sent, c.receivedNs, &rtt), c.counts);
        if (c.counts) {
            EXPECT_EQ(rtt, c.rttMs);
        }
    }
}

TEST(EchoPacket, RawPacketsPassHeaderChecksumAndIdentifier) {
    const EchoSent sent = request(5, 99);
    const std::vector<unsigned char> good = withIpHeader(replyTo(sent, 0x4242));
    EXPECT_TRUE(readEchoReply(good.data(), good.size(), true, 0x4242));
    // Another program's echo, a damaged one, a request, and no IPv4 packet at all.
    std::vector<unsigned char> otherId = withIpHeader(replyTo(sent, 0x4243));
    std::vector<unsigned char> damaged = good;
    damaged.back() ^= 1;
    std::vector<unsigned char> ownRequest;
    buildEchoRequest(&ownRequest, 0x4242, sent);
    ownRequest = withIpHeader(ownRequest);
    std::vector<unsigned char> ipv6 = good;
    ipv6[0] = 0x65;
    for (const std::vector<unsigned char>* bytes : {&otherId, &damaged, &ownRequest, &ipv6})
        EXPECT_FALSE(readEchoReply(bytes->data(), bytes->size(), true, 0x4242));
    EXPECT_TRUE(readEchoReply(otherId.data() + 20, otherId.size() - 20, false, 0x4242))
        << "a datagram socket has matched the identifier already";
    EXPECT_FALSE(readEchoReply(good.data() + 20, 7, false, 0)) << "shorter than a header";
}

TEST(EchoParams, FaultNamesTheFirstValueThatCannotTravel) {
    const auto with = [](int ttl, int size, int timeoutMs, int flags) {
        EchoParams p;
        p.ttl = ttl;
        p.size = size;
        p.timeoutMs = timeoutMs;
        p.flags = flags;
        return echoParamsFault(p);
    };
    EXPECT_EQ(with(255, kMaxEchoData, 0, 255), QString());
    EXPECT_EQ(with(0, 0, 2147483647, 0), QString());
    EXPECT_EQ(
        with(256, 56, 4000, 0),
        QStringLiteral("The time to live 256 cannot be sent: it must lie between 0 and 255."));
    EXPECT_EQ(with(-1, -1, 4000, 0),
              QStringLiteral("The time to live -1 cannot be sent: it must lie between 0 and 255."));
    EXPECT_EQ(
        with(64, kMaxEchoData + 1, 4000, 0),
        QStringLiteral("The data size 65508 cannot be sent: it must lie between 0 and 65507."));
    EXPECT_EQ(
        with(64, 56, -1, 0),
        QStringLiteral("The time-out -1 cannot be sent: it must lie between 0 and 2147483647."));
    EXPECT_EQ(with(64, 56, 4000, 256),
              QStringLiteral("The flags byte 256 cannot be sent: it must lie between 0 and 255."));
}
