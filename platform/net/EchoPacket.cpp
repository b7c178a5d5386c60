/*
 * Builds ICMP echo requests and decides whether received bytes are the reply to one, without a
 * socket or state of its own. buildEchoRequest writes a packet from an EchoSent. readEchoReply
 * finds the ICMP message in a received packet and returns a view into it, which answers compares
 * with the same EchoSent. Sending and checking both take the data from dataByte, so the two must
 * change together.
 */
#include "EchoPacket.h"

#include <algorithm>

namespace platform::net {

namespace {

constexpr unsigned char kEchoRequest = 8;
constexpr unsigned char kEchoReply = 0;
constexpr size_t kIcmpHeader = 8;

quint16 read16(const unsigned char* p) {
    return quint16(p[0] << 8 | p[1]);
}

void write16(unsigned char* p, quint16 value) {
    p[0] = value >> 8;
    p[1] = value & 0xff;
}

// The tag goes out highest byte first: i = 0 shifts by 56, i = 7 by 0. From i = 8 the letters run
// a to z and start over at i = 34.
unsigned char dataByte(size_t i, quint64 tag) {
    return i < 8 ? static_cast<unsigned char>(tag >> (56 - 8 * i))
                 : static_cast<unsigned char>('a' + (i - 8) % 26);
}

} // namespace

quint16 icmpChecksum(const unsigned char* data, size_t length) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    // An odd last byte counts as the high half of a word whose low half is 0.
    if (length % 2)
        sum += quint32(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

void buildEchoRequest(std::vector<unsigned char>* packet, quint16 identifier,
                      const EchoSent& sent) {
    // The checksum field must be 0 while the sum is taken, so the checksum is written last.
    packet->assign(kIcmpHeader + size_t(sent.size), 0);
    unsigned char* p = packet->data();
    p[0] = kEchoRequest;
    write16(p + 4, identifier);
    write16(p + 6, sent.sequence);
    for (size_t i = 0; i < size_t(sent.size); ++i)
        p[kIcmpHeader + i] = dataByte(i, sent.tag);
    write16(p + 2, icmpChecksum(p, packet->size()));
}

std::optional<EchoReply> readEchoReply(const unsigned char* packet, size_t length, bool raw,
                                       quint16 identifier) {
    if (raw) {
        if (length < 20 || (packet[0] >> 4) != 4)
            return std::nullopt;
        // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and IP options make
        // it more.
        const size_t header = size_t(packet[0] & 0x0f) * 4;
        if (header < 20 || length < header + kIcmpHeader)
            return std::nullopt;
        packet += header;
        length -= header;
        if (icmpChecksum(packet, length) != 0 || read16(packet + 4) != identifier)
            return std::nullopt;
    }
    if (length < kIcmpHeader || packet[0] != kEchoReply || packet[1] != 0)
        return std::nullopt;
    return EchoReply{read16(packet + 6), packet + kIcmpHeader, length - kIcmpHeader};
}

bool answers(const EchoReply& reply, in_addr from, const EchoSent& sent, qint64 receivedNs,
             quint32* rttMs) {
    if (reply.sequence != sent.sequence || from.s_addr != sent.target.s_addr ||
        reply.size != size_t(sent.size))
        return false;
    // The tag tells this request's reply from a late one to an earlier request that had the
    // same sequence number.
    for (size_t i = 0; i < reply.size; ++i)
        if (reply.data[i] != dataByte(i, sent.tag))
            return false;
    // The wall clock may be set back between sending and receiving; a negative difference then
    // counts as 0.
    const qint64 rtt = std::max<qint64>(0, receivedNs - sent.sentNs);
    if (rtt > sent.timeoutNs)
        return false; // came after its time-out
    *rttMs = quint32(rtt / 1000000);
    return true;
}

} // namespace platform::net
