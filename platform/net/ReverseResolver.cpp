#include "ReverseResolver.h"

#include "../Error.h"
#include "../file/File.h"
#include "Clock.h"
#include "LocalAddresses.h"
#include "NameConfig.h"
#include "NetText.h"
#include "PoolLookups.h"
#include "QueryWindow.h"
#include "ResolvedClient.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <ares.h>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <linux/errqueue.h>
#include <map>
#include <netinet/ip_icmp.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform::net {

namespace {

constexpr int kClassIn = 1;
constexpr int kTypeCname = 5;
constexpr int kTypePtr = 12;
constexpr int kMaxNameServers = 3;      // the C library asks no more (MAXNS)
constexpr int kResends = 2;             // of a query taken for lost, within one attempt
constexpr int kReceiveBuffer = 1 << 20; // replies wait there while the event loop is busy

// Two stamps differ when a file was edited, or replaced by another one: device and inode show a
// rename even if size and time agree. A missing file has the default stamp, so its appearance
// counts as a change.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    bool operator==(const Stamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
};

// stat() follows symbolic links, so a linked resolv.conf is judged by its target. A failure of any
// kind counts as a missing file.
Stamp stampOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The most each file may hold: far more than any real one, and a bound on what a device in its
// place could feed.
constexpr qint64 kMaxConfigFile = qint64(1) << 20;
constexpr qint64 kMaxHostsFile = qint64(64) << 20;

// A file's content through the file layer: regular files only, never blocking; a missing one
// is empty, as for the C library. *error names the file when it is no file it can read.
QByteArray contentOf(const std::string& path, qint64 limit, QString* error) {
    try {
        return platform::readRegularFile(QString::fromStdString(path), limit)
            .value_or(QByteArray());
    } catch (const platform::Error& e) {
        if (error->isEmpty())
            *error = e.message();
        return {};
    }
}

// What the C library finds when it loads a source's module (libnss_NAME.so.2): none (the
// source is then UNAVAIL, and leaves the error as it was), one without a reverse look-up (the
// same), or one with it.
enum class Module { Absent, NoReverse, Reverse };
Module moduleOf(const std::string& source) {
    void* module = dlopen(("libnss_" + source + ".so.2").c_str(), RTLD_LAZY);
    if (!module)
        return Module::Absent;
    // Kept loaded, as the C library keeps it.
    const std::string prefix = "_nss_" + source + "_gethostbyaddr";
    return dlsym(module, (prefix + "2_r").c_str()) || dlsym(module, (prefix + "_r").c_str())
               ? Module::Reverse
               : Module::NoReverse;
}

using Labels = std::vector<QByteArray>;

// A name of a message in wire form, following compression pointers; end: just after it where
// it stands.
bool unpackName(const unsigned char* message, int length, int at, Labels* labels, int* end) {
    labels->clear();
    bool jumped = false;
    // Counts the name's length in wire form, starting with the closing zero byte: "www" adds 4,
    // its length byte and three letters.
    int total = 1;
    // Pointers that lead in a circle end here after 128 jumps; plain labels are bounded by the
    // 255-byte limit below.
    for (int jumps = 0; jumps < 128;) {
        if (at >= length)
            return false;
        const int c = message[at];
        // The two top bits mark a pointer, the other 14 an offset from the start of the message:
        // the bytes c0 0c lead to offset 12, just after the header.
        if ((c & 0xc0) == 0xc0) {
            if (at + 1 >= length)
                return false;
            // Only the first pointer sets the end, because the record goes on after it, wherever
            // the rest of the name lies.
            if (!jumped)
                *end = at + 2;
            jumped = true;
            at = ((c & 0x3f) << 8) | message[at + 1];
            ++jumps;
            continue;
        }
        // The bit patterns 01 and 10 are neither a length nor a pointer, so a label that gets past
        // here has at most 63 bytes.
        if (c & 0xc0)
            return false;
        if (c == 0) {
            if (!jumped)
                *end = at + 1;
            return true;
        }
        total += c + 1;
        if (at + 1 + c > length || total > 255)
            return false;
        labels->emplace_back(reinterpret_cast<const char*>(message) + at + 1, c);
        at += 1 + c;
    }
    return false;
}

// Compares label by label, so a dot inside a label is not taken for a separator.
bool sameName(const Labels& a, const Labels& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

// The name as the C library prints one (ns_name_ntop): special characters escaped with a
// backslash, others outside printable ASCII as \DDD.
QByteArray nameText(const Labels& labels) {
    if (labels.empty())
        return ".";
    QByteArray text;
    for (const QByteArray& label : labels) {
        if (!text.isEmpty())
            text += '.';
        for (const char ch : label) {
            const auto c = static_cast<unsigned char>(ch);
            // strchr() also finds the closing zero of its list, hence the test for 0: a zero byte
            // must take the decimal form below and become \000. In the same way 7 becomes \007.
            if (std::strchr("\".;\\()@$", c) && c != 0) {
                text += '\\';
                text += char(c);
            } else if (c <= 0x20 || c >= 0x7f) {
                text += '\\';
                text += char('0' + c / 100);
                text += char('0' + c / 10 % 10);
                text += char('0' + c % 10);
            } else {
                text += char(c);
            }
        }
    }
    return text;
}

// Whether the C library takes the name as a host's (res_hnok): letters, digits, '-' and '_'
// only, and no '-' first.
bool hostNameOk(const Labels& labels) {
    // Only the first label is tested for a leading '-'. The root name has no labels and passes.
    if (!labels.empty() && labels.front().startsWith('-'))
        return false;
    for (const QByteArray& label : labels)
        for (const char c : label)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-' || c == '_'))
                return false;
    return true;
}

// The host name of an answer to a PTR query, taken as the C library takes it: the first PTR
// record of class IN for the name asked, or for the target of a CNAME record before it.
LookupResult ptrAnswer(const unsigned char* message, int length) {
    if (length < 12)
        return {kNoData, {}};
    // The header holds its counts as big-endian 16-bit numbers, questions at byte 4 and answers at
    // byte 6.
    const int questions = (message[4] << 8) | message[5];
    int answers = (message[6] << 8) | message[7];
    int at = 12;
    // The owner a PTR record must have: the name of the first question, then the target of the
    // latest CNAME record read.
    Labels expected;
    Labels labels;
    for (int i = 0; i < questions; ++i) {
        int end = 0;
        // Type and class, two bytes each, follow the name of a question.
        if (!unpackName(message, length, at, &labels, &end) || end + 4 > length)
            return {kNoData, {}};
        if (i == 0)
            expected = labels;
        at = end + 4;
    }
    for (; answers > 0; --answers) {
        Labels owner;
        int end = 0;
        // Ten fixed bytes follow the owner: type, class, a four-byte time to live that is not
        // used, and the length of the data.
        if (!unpackName(message, length, at, &owner, &end) || end + 10 > length)
            return {kNoData, {}};
        const int type = (message[end] << 8) | message[end + 1];
        const int rclass = (message[end + 2] << 8) | message[end + 3];
        const int dataLength = (message[end + 8] << 8) | message[end + 9];
        const int data = end + 10;
        if (data + dataLength > length)
            return {kNoData, {}};
        // Moved on before the record is looked at, so that skipping one of another class or type
        // still leads to the next.
        at = data + dataLength;
        if (rclass != kClassIn)
            continue;
        // Reverse zones for small networks are often delegated this way: the name asked is an
        // alias, and the PTR record belongs to its target. The records are read once in order, so
        // the CNAME must come first.
        if (type == kTypeCname) {
            int ignored = 0;
            if (!unpackName(message, length, data, &expected, &ignored))
                return {kNoData, {}};
        } else if (type == kTypePtr && sameName(owner, expected)) {
            int ignored = 0;
            if (!unpackName(message, length, data, &labels, &ignored))
                return {kNoData, {}};
            // The first matching PTR record decides: if its name is refused, later ones are not
            // tried.
            if (!hostNameOk(labels))
                return {kNoData, {}};
            return {0, QString::fromLocal8Bit(nameText(labels))};
        }
    }
    return {kNoData, {}};
}

// c-ares sends every query of a channel on one connected UDP socket per server, where the C
// library gives each look-up a socket of its own and keeps it, with one query ID, over the
// look-up's attempts. So the socket functions below (ares_set_socket_functions) tell the queries
// on a socket apart by their ID, and give each look-up one ID on the wire for all its attempts
// (c-ares makes a new query, with a new ID, for each):
// - An answer late for an attempt, with the look-up's ID, is handed to c-ares as the answer of
//   the attempt under way, as the C library takes it.
// - An ICMP error is the one datagram's that it quotes: the UDP sockets have IP_RECVERR, each
//   error waits on the error queue with what it quotes of the datagram, and a destination
//   unreachable (not "fragmentation needed", which the socket would not report without the
//   queue) that quotes the ID and the start of a query under way becomes, for c-ares, the answer
//   REFUSED to that query from that server: that attempt ends there, as the C library's does
//   when its socket is refused. An error that quotes less (only the UDP header) names no query
//   of a shared socket: it ends none. Without the queue the kernel keeps one pending error a
//   socket, the next send took it (its own query unsent) and c-ares ended every query to the
//   server on it.
// - A datagram shorter than a DNS header ends the attempt of the query whose ID it holds, as it
//   ends the C library's (its socket closed); one without the ID, or an empty one (which c-ares
//   would take as the server's failure for every query), is dropped.
struct Wire {
    static constexpr int kNone = -1;
    struct Under {
        QByteArray query;     // as sent, with the wire ID
        QByteArray asAres;    // as c-ares sends the attempt under way
        int ares = kNone;     // the c-ares ID of the attempt under way
        int fd = -1;          // the socket it went out on last
        bool refused = false; // its ID is retired
    };
    std::unordered_map<quint16, Under> byWire; // the look-ups under way, by their wire ID
    // The attempts under way, as c-ares sends them (its IDs need not differ between queries of
    // other names), and their wire IDs.
    std::map<QByteArray, quint16> wireOf;
    std::unordered_map<int, std::deque<QByteArray>> udp; // refusals of a UDP socket, not yet read
    // Set while ares_query sends an attempt's first datagram: where to note its IDs.
    int* pendingWire = nullptr;
    int* pendingAres = nullptr;

    // The refusal, for c-ares, of the attempt under way whose datagram begins with these bytes,
    // or nothing. Its wire ID is retired, as the C library closes a socket that was refused: an
    // answer to it that comes later is none, and the next attempt has a new one.
    QByteArray refuse(const unsigned char* quoted, int length);
    // The wire ID of a datagram c-ares sends with its ID, noting a new attempt's.
    quint16 wireIdOf(quint16 ares, const QByteArray& query);
    // An attempt ended: its c-ares ID is free; done: the look-up also.
    void ended(int ares, int wire, bool done);
    // The attempt under way sent once more, as it went out last; false when it cannot be.
    bool resend(int wire);
};

quint16 idOf(const unsigned char* message) {
    return quint16((message[0] << 8) | message[1]);
}
void setId(char* message, quint16 id) {
    message[0] = char(id >> 8);
    message[1] = char(id);
}

// The answer REFUSED to a query as it was sent (header and question; any OPT record dropped),
// or nothing when the bytes are no whole query.
QByteArray refusalOf(const QByteArray& sent) {
    const auto* query = reinterpret_cast<const unsigned char*>(sent.constData());
    const int length = int(sent.size());
    if (length < 12 || (query[2] & 0x80) || ((query[4] << 8) | query[5]) != 1)
        return {};
    int at = 12;
    while (at < length && query[at] != 0) {
        if (query[at] & 0xc0)
            return {};
        at += 1 + query[at];
    }
    at += 1 + 4; // the root label, type and class
    if (at > length)
        return {};
    QByteArray answer = sent.left(at);
    answer[2] = char((query[2] & 0x79) | 0x80); // QR; opcode and RD kept, AA and TC clear
    answer[3] = char(0x80 | 5);                 // RA, RCODE REFUSED
    for (int i = 6; i < 12; ++i)
        answer[i] = 0; // no answer, authority or additional records
    return answer;
}

QByteArray Wire::refuse(const unsigned char* quoted, int length) {
    if (length < 2)
        return {};
    const auto it = byWire.find(idOf(quoted));
    if (it == byWire.end() || it->second.refused || it->second.ares == kNone ||
        length > it->second.query.size() ||
        std::memcmp(it->second.query.constData(), quoted, size_t(length)) != 0)
        return {};
    QByteArray refusal = refusalOf(it->second.query);
    if (!refusal.isEmpty())
        setId(refusal.data(), quint16(it->second.ares));
    it->second.refused = true;
    return refusal;
}

quint16 Wire::wireIdOf(quint16 ares, const QByteArray& query) {
    if (!pendingWire) {
        const auto known = wireOf.find(query);
        return known != wireOf.end() ? known->second // the same attempt, to the next server
                                     : ares;
    }
    int& wire = *pendingWire;
    const auto before = wire == kNone ? byWire.end() : byWire.find(quint16(wire));
    if (before == byWire.end() || before->second.refused) {
        // A look-up's first attempt, or the next after a refusal: its own ID, unless a look-up
        // under way has that on the wire.
        if (before != byWire.end())
            byWire.erase(before);
        wire = ares;
        while (byWire.count(quint16(wire)))
            wire = int(quint16(wire * 40503u + 1));
    }
    *pendingAres = ares;
    pendingWire = pendingAres = nullptr;
    wireOf[query] = quint16(wire);
    Under& under = byWire[quint16(wire)];
    under.ares = ares;
    under.asAres = query;
    under.query = query;
    setId(under.query.data(), quint16(wire));
    return quint16(wire);
}

void Wire::ended(int ares, int wire, bool done) {
    const auto it = wire == kNone ? byWire.end() : byWire.find(quint16(wire));
    if (it == byWire.end())
        return;
    if (done || it->second.ares == ares) {
        wireOf.erase(it->second.asAres);
        it->second.asAres.clear();
        it->second.ares = kNone;
    }
    if (done)
        byWire.erase(it);
}

bool Wire::resend(int wire) {
    const auto it = byWire.find(quint16(wire));
    if (wire == kNone || it == byWire.end() || it->second.ares == kNone || it->second.refused ||
        !udp.count(it->second.fd))
        return false;
    const QByteArray& query = it->second.query;
    return send(it->second.fd, query.constData(), size_t(query.size()), 0) == query.size();
}

// Whether an error of the error queue is one a connected socket reports without IP_RECVERR.
bool hardError(const sock_extended_err& error) {
    if (error.ee_origin == SO_EE_ORIGIN_ICMP)
        return error.ee_type == ICMP_DEST_UNREACH && error.ee_code != ICMP_FRAG_NEEDED;
    return error.ee_origin == SO_EE_ORIGIN_ICMP6 && error.ee_type == 1; // destination unreachable
}

// Takes the socket's error queue: the queries refused so far, as answers to hand over.
void takeRefusals(int fd, Wire& wire, std::deque<QByteArray>* refused) {
    for (;;) {
        unsigned char data[600];
        alignas(cmsghdr) char control[512];
        iovec iov{data, sizeof data};
        msghdr message{};
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (n < 0)
            return;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (!((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
                  (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)))
                continue;
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            if (!hardError(error))
                continue;
            // An ICMP message quotes the datagram, up to 576 bytes on the way; some quote less.
            const QByteArray answer = wire.refuse(data, int(n));
            if (!answer.isEmpty())
                refused->push_back(answer);
        }
    }
}

// c-ares sets no option on a socket of the caller's: these are the ones it would set.
ares_socket_t openSocket(int domain, int type, int protocol, void* data) {
    const int fd = socket(domain, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (fd < 0)
        return ARES_SOCKET_BAD;
    const int on = 1;
    if (type == SOCK_DGRAM) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
        const int reporting =
            domain == AF_INET    ? setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on)
            : domain == AF_INET6 ? setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on)
                                 : -1;
        if (reporting == 0)
            static_cast<Wire*>(data)->udp[fd];
    } else if (type == SOCK_STREAM) {
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

int closeSocket(ares_socket_t fd, void* data) {
    static_cast<Wire*>(data)->udp.erase(fd);
    return close(fd);
}

int connectSocket(ares_socket_t fd, const sockaddr* address, ares_socklen_t length, void*) {
    return connect(fd, address, length);
}

ares_ssize_t receive(ares_socket_t fd, void* buffer, size_t length, int flags, sockaddr* from,
                     ares_socklen_t* fromLength, void* data) {
    Wire& wire = *static_cast<Wire*>(data);
    const auto it = wire.udp.find(fd);
    if (it == wire.udp.end()) // a TCP connection's, or a socket without the error queue
        return recvfrom(fd, buffer, length, flags, from, fromLength);
    std::deque<QByteArray>& refused = it->second;
    auto* bytes = static_cast<unsigned char*>(buffer);
    ssize_t n = -1;
    for (;;) {
        if (refused.empty())
            takeRefusals(fd, wire, &refused);
        if (!refused.empty()) {
            // From the server the socket is connected to: c-ares takes answers from it only.
            if (!from || getpeername(fd, from, fromLength) != 0)
                return -1;
            n = ssize_t(std::min(length, size_t(refused.front().size())));
            std::memcpy(buffer, refused.front().constData(), size_t(n));
            refused.pop_front();
            return ares_ssize_t(n); // with the attempt's c-ares ID already
        }
        n = recvfrom(fd, buffer, length, flags, from, fromLength);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The error of a datagram whose entry waits on the error queue: taken from there.
            // One the socket would not report without the queue is none.
            takeRefusals(fd, wire, &refused);
            if (!refused.empty())
                continue;
            errno = EAGAIN;
        }
        if (n < 0 || n >= 12)
            break;
        const QByteArray refusal = wire.refuse(bytes, std::min(int(n), 2));
        if (!refusal.isEmpty())
            refused.push_back(refusal);
    }
    if (n >= 2) {
        const auto under = wire.byWire.find(idOf(bytes));
        if (under != wire.byWire.end() && under->second.ares != Wire::kNone &&
            !under->second.refused)
            setId(static_cast<char*>(buffer), quint16(under->second.ares));
    }
    return ares_ssize_t(n);
}

ares_ssize_t sendVector(ares_socket_t fd, const iovec* vector, int count, void* data) {
    Wire& wire = *static_cast<Wire*>(data);
    const bool udp = wire.udp.count(fd) > 0;
    QByteArray datagram;
    if (udp) {
        for (int i = 0; i < count; ++i)
            datagram.append(static_cast<const char*>(vector[i].iov_base), int(vector[i].iov_len));
        if (datagram.size() >= 12) {
            const auto* b = reinterpret_cast<const unsigned char*>(datagram.constData());
            const quint16 id = wire.wireIdOf(idOf(b), datagram);
            setId(datagram.data(), id);
            const auto under = wire.byWire.find(id);
            if (under != wire.byWire.end())
                under->second.fd = fd;
        }
    }
    const auto sendOnce = [&] {
        return udp ? send(fd, datagram.constData(), size_t(datagram.size()), 0)
                   : writev(fd, vector, count);
    };
    ssize_t n = sendOnce();
    // The error of an earlier datagram, which waits on the error queue: this one was not sent.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && udp)
        n = sendOnce();
    return n;
}

const ares_socket_functions kWireSockets = {&openSocket, &closeSocket, &connectSocket, &receive,
                                            &sendVector};

QByteArray ptrQueryName(in_addr address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    return QByteArray::number(b[3]) + '.' + QByteArray::number(b[2]) + '.' +
           QByteArray::number(b[1]) + '.' + QByteArray::number(b[0]) + ".in-addr.arpa";
}

// A query that ended without an answer to use: worth another attempt when no server answered
// (as the C library counts a failing or refusing server), and the error number getnameinfo
// gives for it.
bool askAgain(int status) {
    return status == ARES_ETIMEOUT || status == ARES_ESERVFAIL || status == ARES_ECONNREFUSED ||
           status == ARES_EREFUSED;
}
// Statuses that mean there is no usable name become kNoData. The rest, time-outs and failing
// servers among them, become kTryAgain.
quint16 failure(int status) {
    switch (status) {
    case ARES_ENOMEM:
        return kNoRecovery;
    case ARES_ENODATA:
    case ARES_ENOTFOUND:
    case ARES_EFORMERR:
    case ARES_EBADRESP:
    case ARES_ENOTIMP:
    case ARES_EBADNAME:
        return kNoData;
    default:
        return kTryAgain;
    }
}

struct Config {
    std::optional<std::vector<HostSource>> line; // nullopt: the C library alone reads it
    std::vector<Module> modules;                 // of the line's sources
    ResolverOptions options;
    std::shared_ptr<HostsFile> hosts;
    QString nsswitchError, resolvError, hostsError; // a file that is none to read
};

bool linkLocal(in_addr address) {
    return (ntohl(address.s_addr) & 0xffff0000u) == 0xa9fe0000u; // 169.254.0.0/16
}

// The margin over the C library's own longest wait before a look-up of it is given up.
constexpr qint64 kPoolMarginMs = 1000;
// How often the files are looked at when the kernel says nothing of them.
constexpr qint64 kRecheckNs = 1000000000;

} // namespace

struct ReverseResolver::State {
    struct Channel;
    struct Ask {
        State* state;
        Channel* channel;
        quint64 id;
        bool overTcp = false;
        quint64 flight = 0; // in the channel's window
    };
    struct Socket {
        std::unique_ptr<QSocketNotifier> read, write;
    };
    struct Channel {
        State* state = nullptr;
        ares_channel channel = nullptr;
        std::unordered_map<int, Socket> sockets;
        Wire wire;
        QueryWindow window{kMaxQueries};
        std::unordered_map<quint64, quint64> lookupOf; // its look-up, by the number in the window
        // The same servers over TCP, for the answers that come truncated: a connection that
        // the server closes ends the queries on it, not the UDP queries of the channel.
        std::unique_ptr<Channel> tcp;
        int asking = 0; // over UDP and TCP
        bool closing = false;
        ~Channel() {
            tcp.reset();
            closing = true;
            for (auto& [fd, socket] : sockets)
                for (auto* n : {&socket.read, &socket.write})
                    if (*n)
                        n->get()->setEnabled(false);
            sockets.clear();
            if (channel)
                ares_destroy(channel); // calls back with ARES_EDESTRUCTION: ignored
        }
    };
    struct Lookup {
        in_addr address{};
        Done done;
        qint64 dueNs = 0;
        std::shared_ptr<const Config> config;
        size_t source = 0;           // the next source of the line
        quint16 lastError = kNoData; // what the last source that answered left
        int attemptsLeft = 0;
        Channel* wireChannel = nullptr; // where wire and ares belong
        int wire = Wire::kNone;         // its ID on the wire, over its attempts
        int ares = Wire::kNone;         // c-ares' ID of the attempt under way
        Ask* asking = nullptr;          // the attempt under way over UDP
        int resent = 0;                 // its datagrams sent again
        bool called = false;            // a source's module was asked at all
        quint64 poolId = 0;             // asked of the C library
        quint64 resolvedId = 0;         // asked of systemd-resolved
    };

    Files files;
    Stamp nsswitchStamp, resolvStamp, hostsStamp;
    bool read = false;
    qint64 checkedNs = 0; // when the files were last looked at
    int watchFd = -1;     // inotify, of the files and their folders
    PoolLookups pool;
    LocalAddresses local;
    ResolvedClient resolved;
    std::shared_ptr<const Config> config;
    std::unique_ptr<Channel> current;
    std::vector<std::unique_ptr<Channel>> retired; // asking still
    QString channelError;                          // why current could not be made
    std::unordered_map<quint64, Lookup> lookups;
    std::deque<quint64> queue;   // not begun, by due time
    std::deque<quint64> retries; // next attempts that wait for room in the window
    quint64 lastId = 0;
    // Queries on the current and the retired channels together, which kMaxQueries limits. The
    // count in each channel tells when that channel may go.
    int asking = 0;
    bool destroying = false;
    int timerFd = -1;
    // The absolute time the timer is set for, or 0 when it is not set.
    qint64 armedNs = 0;
    std::unique_ptr<QSocketNotifier> dueTimer;
    QTimer timeoutTimer;

    explicit State(Files f) : files(std::move(f)), resolved(files.resolvedSocket) {
        static const int initialised = ares_library_init(ARES_LIB_INIT_ALL);
        Q_UNUSED(initialised);
        watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timerFd >= 0) {
            dueTimer = std::make_unique<QSocketNotifier>(timerFd, QSocketNotifier::Read);
            QObject::connect(dueTimer.get(), &QSocketNotifier::activated, [this] {
                quint64 expirations = 0;
                if (::read(timerFd, &expirations, sizeof expirations) < 0) {
                    // A late wake for a timer set anew meanwhile.
                }
                armedNs = 0;
                dispatch();
            });
        }
        timeoutTimer.setSingleShot(true);
        timeoutTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timeoutTimer, &QTimer::timeout, [this] {
            for (Channel* c : channels())
                ares_process_fd(c->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            afterProcessing();
        });
    }

    ~State() {
        destroying = true;
        current.reset();
        retired.clear();
        dueTimer.reset();
        if (timerFd >= 0)
            close(timerFd);
        if (watchFd >= 0)
            close(watchFd);
    }

    std::vector<Channel*> channels() {
        std::vector<Channel*> all;
        const auto add = [&all](Channel* c) {
            all.push_back(c);
            if (c->tcp)
                all.push_back(c->tcp.get());
        };
        if (current)
            add(current.get());
        for (auto& c : retired)
            add(c.get());
        return all;
    }

    // The files are looked at when the kernel says one of them (or its folder) changed, and
    // otherwise at most once a second: not at every look-up.
    bool watchedChange() {
        bool changed = false;
        alignas(inotify_event) char events[4096];
        while (watchFd >= 0 && ::read(watchFd, events, sizeof events) > 0)
            changed = true;
        return changed;
    }
    void watch() {
        if (watchFd < 0)
            return;
        constexpr quint32 kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO |
                                     IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                     IN_MOVE_SELF;
        for (const std::string* path : {&files.nsswitchConf, &files.resolvConf, &files.hosts}) {
            inotify_add_watch(watchFd, path->c_str(), kChanges);
            const size_t slash = path->rfind('/');
            const std::string folder =
                slash == std::string::npos ? "." : path->substr(0, slash + 1);
            inotify_add_watch(watchFd, folder.c_str(), kChanges);
        }
    }

    void refresh() {
        const qint64 now = monotonicNs();
        if (!watchedChange() && read && now - checkedNs < kRecheckNs)
            return;
        checkedNs = now;
        const Stamp nsswitch = stampOf(files.nsswitchConf);
        const Stamp resolv = stampOf(files.resolvConf);
        const Stamp hosts = stampOf(files.hosts);
        if (read && nsswitch == nsswitchStamp && resolv == resolvStamp && hosts == hostsStamp)
            return;
        watch(); // a file replaced is a new one to watch
        auto next = std::make_shared<Config>(config ? *config : Config());
        if (!read || nsswitch != nsswitchStamp) {
            next->nsswitchError.clear();
            next->line =
                hostLine(contentOf(files.nsswitchConf, kMaxConfigFile, &next->nsswitchError));
            next->modules.clear();
            if (next->line)
                for (const HostSource& source : *next->line)
                    next->modules.push_back(source.name == "files" || source.name == "dns"
                                                ? Module::Reverse
                                                : moduleOf(source.name));
        }
        if (!read || hosts != hostsStamp) {
            next->hostsError.clear();
            next->hosts = std::make_shared<HostsFile>(
                contentOf(files.hosts, kMaxHostsFile, &next->hostsError));
        }
        if (!read || resolv != resolvStamp) {
            next->resolvError.clear();
            const QByteArray text = contentOf(files.resolvConf, kMaxConfigFile, &next->resolvError);
            next->options = resolverOptions(text, qgetenv("RES_OPTIONS"));
            // c-ares reads the file itself: only one that is a file to read.
            if (next->resolvError.isEmpty())
                renewChannel(next->options);
        }
        nsswitchStamp = nsswitch;
        resolvStamp = resolv;
        hostsStamp = hosts;
        read = true;
        config = std::move(next);
    }

    // Why a look-up cannot begin: a file it needs is none to read.
    QString fileError() const {
        const Config& c = *config;
        if (!c.nsswitchError.isEmpty())
            return c.nsswitchError;
        if (!c.line)
            return {};
        const auto uses = [&](const char* name) {
            return std::any_of(c.line->begin(), c.line->end(),
                               [name](const HostSource& s) { return s.name == name; });
        };
        if (uses("files") && !c.hostsError.isEmpty())
            return c.hostsError;
        if (uses("dns") && !c.resolvError.isEmpty())
            return c.resolvError;
        return {};
    }

    void renewChannel(const ResolverOptions& options) {
        if (current) {
            if (current->asking > 0)
                retired.push_back(std::move(current));
            else
                retireLater(std::move(current));
        }
        QString error;
        auto channel = makeChannel(options, false, &error);
        if (channel && !options.useVc)
            channel->tcp = makeChannel(options, true, &error);
        if (!channel || (!options.useVc && !channel->tcp)) {
            channelError = error;
            return;
        }
        channelError.clear();
        current = std::move(channel);
    }

    // Over UDP, where a truncated answer comes to the resolver (which asks again over TCP), or
    // only over TCP.
    std::unique_ptr<Channel> makeChannel(const ResolverOptions& options, bool overTcp,
                                         QString* error) {
        auto channel = std::make_unique<Channel>();
        channel->state = this;
        ares_options o{};
        int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB |
                   ARES_OPT_RESOLVCONF | ARES_OPT_SOCK_RCVBUF | ARES_OPT_LOOKUPS;
        o.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES |
                  (options.useVc || overTcp ? ARES_FLAG_USEVC : ARES_FLAG_IGNTC) |
                  (options.edns0 ? ARES_FLAG_EDNS : 0);
        // The C library waits at least a second per server.
        o.timeout = std::max(1, options.timeoutS) * 1000;
        // Attempts are made here, each with the time-out: the library's would double it.
        o.tries = 1;
        o.sock_state_cb = &State::socketState;
        o.sock_state_cb_data = channel.get();
        QByteArray path = QByteArray::fromStdString(files.resolvConf);
        o.resolvconf_path = path.data();
        o.socket_receive_buffer_size = kReceiveBuffer;
        char lookups[] = "b";
        o.lookups = lookups;
        if (options.edns0) {
            mask |= ARES_OPT_EDNSPSZ;
            o.ednspsz = 1200;
        }
        const int status = ares_init_options(&channel->channel, &o, mask);
        if (status != ARES_SUCCESS) {
            channel->channel = nullptr;
            *error = QString::fromUtf8(ares_strerror(status));
            return nullptr;
        }
        ares_set_socket_functions(channel->channel, &kWireSockets, &channel->wire);
        keepFirstServers(channel->channel);
        return channel;
    }

    static void keepFirstServers(ares_channel channel) {
        ares_addr_port_node* servers = nullptr;
        if (ares_get_servers_ports(channel, &servers) != ARES_SUCCESS)
            return;
        ares_addr_port_node* last = servers;
        // With five servers, last moves from the first to the third, and the fourth and fifth are
        // cut off. With three or fewer there is nothing to cut, and the channel keeps its list.
        for (int i = 1; last && i < kMaxNameServers; ++i)
            last = last->next;
        if (last && last->next) {
            // Once cut, the list is two lists, and each must be freed by itself.
            ares_addr_port_node* rest = last->next;
            last->next = nullptr;
            ares_set_servers_ports(channel, servers);
            ares_free_data(rest);
        }
        ares_free_data(servers);
    }

    // A channel that asks no more goes after the event loop's turn, never from inside one of
    // its own calls (a notifier of its own may be the caller).
    void retireLater(std::unique_ptr<Channel> channel) {
        retired.push_back(std::move(channel));
        reapLater();
    }
    void reapLater() {
        for (const auto& c : retired)
            if (c->asking == 0) {
                QTimer::singleShot(0, &timeoutTimer, [this] { reap(); });
                return;
            }
    }
    void reap() {
        for (auto it = retired.begin(); it != retired.end();) {
            if ((*it)->asking > 0) {
                ++it;
                continue;
            }
            for (auto& [id, lookup] : lookups)
                if (lookup.wireChannel == it->get())
                    lookup.wireChannel = nullptr; // its next attempt waits for room
            it = retired.erase(it);
        }
    }

    // c-ares calls this when it wants to watch a socket differently; both flags 0 mean that it is
    // done with the descriptor.
    static void socketState(void* data, ares_socket_t fd, int readable, int writable) {
        auto* channel = static_cast<Channel*>(data);
        if (channel->closing || channel->state->destroying)
            return;
        Socket& socket = channel->sockets[fd];
        const auto want = [&](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type,
                              bool on) {
            if (on && !n) {
                n = std::make_unique<QSocketNotifier>(fd, type);
                QObject::connect(n.get(), &QSocketNotifier::activated, [channel, fd, type] {
                    ares_process_fd(channel->channel,
                                    type == QSocketNotifier::Read ? fd : ARES_SOCKET_BAD,
                                    type == QSocketNotifier::Write ? fd : ARES_SOCKET_BAD);
                    // c-ares may have closed this very socket in the call above. The notifier, and
                    // with it the captured channel pointer, lives on until its deferred deletion.
                    channel->state->afterProcessing();
                });
            } else if (on) {
                n->setEnabled(true);
            } else if (n) {
                n->setEnabled(false);
            }
        };
        want(socket.read, QSocketNotifier::Read, readable);
        want(socket.write, QSocketNotifier::Write, writable);
        if (!readable && !writable) {
            // Closed, maybe from inside the notifier's own call: it goes after that.
            for (auto* n : {&socket.read, &socket.write})
                if (*n)
                    n->release()->deleteLater();
            // The system reuses descriptor numbers, so a later socket with the same number must
            // find no old entry.
            channel->sockets.erase(fd);
        }
    }

    void afterProcessing() {
        reapLater();
        timeouts();
        if (!queue.empty() || !retries.empty())
            arm(monotonicNs());
    }

    // Whether the current channel takes one more query now; if not, the dispatch is due again
    // when its window opens by itself.
    bool room() {
        const qint64 now = monotonicNs();
        if (!current || current->window.room(now))
            return true;
        arm(current->window.opensAtNs());
        return false;
    }

    // Asking c-ares for its next time-out looks at every query under way: only when the timer
    // is not already set for a time no later than any query begun since can end. A timer that
    // fires for a query answered meanwhile just looks again.
    void timeouts() {
        const int newestMs = config ? std::max(1, config->options.timeoutS) * 1000 : 0;
        if (timeoutTimer.isActive() && timeoutTimer.remainingTime() <= newestMs)
            return;
        qint64 soonestMs = -1;
        for (Channel* c : channels()) {
            timeval wait{};
            if (!ares_timeout(c->channel, nullptr, &wait))
                continue;
            const qint64 ms = qint64(wait.tv_sec) * 1000 + (wait.tv_usec + 999) / 1000;
            soonestMs = soonestMs < 0 ? ms : std::min(soonestMs, ms);
        }
        if (soonestMs < 0)
            timeoutTimer.stop();
        else
            timeoutTimer.start(int(std::min<qint64>(soonestMs, 1 << 30)));
    }

    void arm(qint64 atNs) {
        // An earlier wake stands: set for second 5, a request for second 8 changes nothing,
        // because dispatch() sets the timer again for whatever is first in the queue then.
        if (timerFd < 0 || (armedNs != 0 && armedNs <= atNs))
            return;
        // At least 1, because a zero time would switch the timerfd off and armedNs would read as
        // not set. An absolute time already past fires at once.
        armedNs = std::max<qint64>(atNs, 1);
        itimerspec when{};
        when.it_value.tv_sec = armedNs / 1000000000;
        when.it_value.tv_nsec = armedNs % 1000000000;
        timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void dispatch() {
        refresh();
        const qint64 now = monotonicNs();
        while (!retries.empty() && room()) {
            const quint64 id = retries.front();
            retries.pop_front();
            if (lookups.count(id))
                ask(id);
        }
        while (!queue.empty() && retries.empty() && room()) {
            const quint64 id = queue.front();
            const auto it = lookups.find(id);
            if (it == lookups.end()) {
                queue.pop_front(); // cancelled
                continue;
            }
            if (it->second.dueNs > now) {
                arm(it->second.dueNs);
                break;
            }
            queue.pop_front();
            it->second.config = config;
            advance(id);
        }
        timeouts();
    }

    // The look-up walks the "hosts:" line as the C library walks it, each source answered
    // here where it can be: the next source, until one's answer ends the look-up by its action
    // or the line ends. A source the C library alone can answer hands the whole look-up to it.
    void advance(quint64 id) {
        Lookup& lookup = lookups.at(id);
        const Config& c = *lookup.config;
        if (!c.line) {
            toPool(id);
            return;
        }
        if (lookup.source >= c.line->size()) {
            failed(id);
            return;
        }
        const size_t at = lookup.source++;
        const std::string& source = (*c.line)[at].name;
        lookup.called = lookup.called || c.modules[at] == Module::Reverse;
        if (c.modules[at] != Module::Reverse) {
            sourceDone(id, NssStatus::Unavail); // nothing asked, the error as it was
        } else if (source == "files") {
            if (const std::optional<QByteArray> name = c.hosts->nameOf(lookup.address))
                sourceDone(id, NssStatus::Success, QString::fromLocal8Bit(*name));
            else
                sourceDone(id, NssStatus::NotFound, {}, kNoData);
        } else if (source == "dns") {
            if (!current) {
                toPool(id); // c-ares could not be set up: the C library asks
            } else if (c.options.attempts <= 0) {
                sourceDone(id, NssStatus::NotFound, {}, kTryAgain); // nothing is asked
            } else {
                lookup.attemptsLeft = c.options.attempts;
                ask(id);
            }
        } else if ((source == "mdns4_minimal" || source == "mdns_minimal") &&
                   !linkLocal(lookup.address)) {
            // It answers only for link-local addresses, and asks nobody for the others.
            sourceDone(id, NssStatus::Unavail, {}, kNoData);
        } else if (source == "myhostname") {
            if (const std::optional<QByteArray> name = local.myhostnameName(lookup.address))
                sourceDone(id, NssStatus::Success, QString::fromLocal8Bit(*name));
            else
                sourceDone(id, NssStatus::NotFound, {}, kNoData);
        } else if (source == "resolve") {
            lookup.resolvedId = resolved.resolve(
                lookup.address, [this, id](NssStatus status, const LookupResult& r) {
                    lookups.at(id).resolvedId = 0;
                    sourceDone(id, status, r.text, r.error);
                });
        } else {
            toPool(id);
        }
    }

    // What the source before lookup.source answered: the look-up's end when it found the name
    // or its action says so, the next source otherwise. error: what it leaves for the end of
    // the line (0: the one before stays).
    void sourceDone(quint64 id, NssStatus status, const QString& name = {}, quint16 error = 0) {
        Lookup& lookup = lookups.at(id);
        if (status == NssStatus::Success) {
            finish(id, {0, name});
            return;
        }
        if (error != 0)
            lookup.lastError = error;
        if ((*lookup.config->line)[lookup.source - 1].returnsOn(status))
            failed(id);
        else
            advance(id);
    }

    // The end without a name: the last source's error, or, where no source's module could be
    // asked at all, the C library's "system error".
    void failed(quint64 id) {
        const Lookup& lookup = lookups.at(id);
        finish(id, {lookup.called ? lookup.lastError : kNoRecovery, {}});
    }

    // The whole look-up through getnameinfo on the pool, given up after the C library's own
    // longest wait.
    void toPool(quint64 id) {
        const in_addr address = lookups.at(id).address;
        const auto what = [address] {
            return QCoreApplication::translate("Net", "The reverse name look-up of %1")
                .arg(addressText(address));
        };
        const auto done = [this, id](const LookupResult& result) {
            lookups.at(id).poolId = 0;
            finish(id, result);
        };
        try {
            lookups.at(id).poolId = pool.start([address] { return reverseName(address); }, done,
                                               what, 0, poolDeadlineMs());
        } catch (const Error&) {
            // Not a single thread could be had, here on the event loop: the C library's system
            // error, as when its own call fails so.
            finish(id, {kNoRecovery, {}});
        }
    }

    qint64 poolDeadlineMs() const {
        return (config ? config->options : ResolverOptions()).longestQueryMs() + kPoolMarginMs;
    }

    void ask(quint64 id, bool overTcp = false) {
        Lookup& lookup = lookups.at(id);
        Channel* channel = current.get();
        if (lookup.wireChannel != channel) {
            forgetWire(lookup);
            lookup.wireChannel = channel;
        }
        ++channel->asking;
        ++asking;
        auto* ask = new Ask{this, channel, id, overTcp};
        if (!overTcp) {
            ask->flight = channel->window.sent(monotonicNs());
            channel->lookupOf[ask->flight] = id;
            lookup.asking = ask;
            lookup.resent = 0;
            channel->wire.pendingWire = &lookup.wire;
            channel->wire.pendingAres = &lookup.ares;
        }
        const QByteArray name = ptrQueryName(lookup.address);
        ares_query(overTcp ? channel->tcp->channel : channel->channel, name.constData(), kClassIn,
                   kTypePtr, &State::answered, ask);
        channel->wire.pendingWire = channel->wire.pendingAres = nullptr;
    }

    // A query the window takes for lost goes out again at once, within its attempt: its time-out
    // stays the attempt's, and so does what the look-up gives, unless the first datagram was
    // lost indeed.
    void resend(Channel* channel, quint64 flight) {
        const auto it = channel->lookupOf.find(flight);
        if (it == channel->lookupOf.end())
            return;
        const auto found = lookups.find(it->second);
        channel->lookupOf.erase(it);
        if (found == lookups.end())
            return;
        Lookup& lookup = found->second;
        if (!lookup.asking || lookup.wireChannel != channel || lookup.resent >= kResends ||
            !channel->wire.resend(lookup.wire))
            return;
        ++lookup.resent;
        lookup.asking->flight = channel->window.sent(monotonicNs());
        channel->lookupOf[lookup.asking->flight] = found->first;
    }

    // The next attempt, when the window has room for it.
    void again(quint64 id) {
        if (retries.empty() && room())
            ask(id);
        else
            retries.push_back(id);
    }

    static void answered(void* data, int status, int, unsigned char* answer, int length) {
        const Ask ask = *static_cast<Ask*>(data);
        delete static_cast<Ask*>(data);
        State* state = ask.state;
        Channel* channel = ask.channel;
        --channel->asking;
        --state->asking;
        if (status == ARES_EDESTRUCTION || state->destroying)
            return;
        if (!ask.overTcp) {
            channel->lookupOf.erase(ask.flight);
            // Any answer of the server's, whatever it says, shows the query reached it; so does
            // a refusal on the way (c-ares ends a query that every server refused, or that
            // could not be sent, with ECONNREFUSED): neither is a loss in flight.
            if ((answer && length >= 12) || status == ARES_EREFUSED || status == ARES_ESERVFAIL ||
                status == ARES_ENOTIMP || status == ARES_ECONNREFUSED) {
                for (const quint64 lost : channel->window.answered(ask.flight, monotonicNs()))
                    state->resend(channel, lost);
            } else {
                channel->window.unanswered(ask.flight, monotonicNs());
            }
        }
        const auto it = state->lookups.find(ask.id);
        if (it == state->lookups.end())
            return; // cancelled meanwhile
        Lookup& lookup = it->second;
        if (!ask.overTcp)
            lookup.asking = nullptr;
        if (!ask.overTcp && lookup.wireChannel == channel) {
            channel->wire.ended(lookup.ares, lookup.wire, false);
            lookup.ares = Wire::kNone;
        }
        const bool truncated = !ask.overTcp && answer && length >= 12 && (answer[2] & 0x02);
        if (truncated && channel->tcp && state->current.get() == channel) {
            state->ask(ask.id, true); // as the C library, over TCP to the same servers
            return;
        }
        if (status == ARES_SUCCESS && (answer[3] & 0x0f) != 0) {
            // An answer with any other response code than these c-ares knows gives no name,
            // whatever records it holds.
            lookup.lastError = kNoData;
        } else if (status == ARES_SUCCESS) {
            const LookupResult result = ptrAnswer(answer, length);
            if (result.error == 0) {
                state->finish(ask.id, result);
                return;
            }
            lookup.lastError = result.error;
        } else if (askAgain(status) && --lookup.attemptsLeft > 0 && state->current) {
            state->again(ask.id);
            return;
        } else {
            lookup.lastError = failure(status);
        }
        // The C library's "dns" says NOTFOUND for every failure of a reverse look-up, a server
        // that refuses every attempt (UDP or TCP) included.
        state->sourceDone(ask.id, NssStatus::NotFound);
    }

    // The look-up asks its channel no more: an answer with its wire ID is none of its now.
    static void forgetWire(Lookup& lookup) {
        if (lookup.wireChannel && lookup.wire != Wire::kNone)
            lookup.wireChannel->wire.ended(lookup.ares, lookup.wire, true);
        lookup.wireChannel = nullptr;
        lookup.wire = lookup.ares = Wire::kNone;
    }

    void finish(quint64 id, const LookupResult& result) {
        const auto it = lookups.find(id);
        forgetWire(it->second);
        Done done = std::move(it->second.done);
        lookups.erase(it);
        done(result);
    }
};

ReverseResolver::ReverseResolver(Files files) : state_(std::make_unique<State>(std::move(files))) {}

// Defined here because the unique_ptr can delete State only where its type is complete.
ReverseResolver::~ReverseResolver() = default;

QString ReverseResolver::poolNote() {
    State& s = *state_;
    s.refresh();
    const Config& c = *s.config;
    const auto note = [](const QString& why) {
        return QCoreApplication::translate("Net", "host names through the C library: %1").arg(why);
    };
    if (!c.line)
        return note(QCoreApplication::translate(
            "Net", "the hosts line of nsswitch.conf is one only the C library reads"));
    for (size_t i = 0; i < c.line->size(); ++i) {
        const std::string& name = (*c.line)[i].name;
        if (c.modules[i] != Module::Reverse || name == "files" || name == "myhostname" ||
            name == "resolve" || name == "mdns4_minimal" || name == "mdns_minimal")
            continue;
        if (name == "dns" && s.current)
            continue;
        if (name == "dns")
            return note(s.channelError);
        return note(QCoreApplication::translate("Net", "nsswitch.conf names %1")
                        .arg(QString::fromStdString(name)));
    }
    return {};
}

qint64 ReverseResolver::poolDeadlineMs() {
    state_->refresh();
    return state_->poolDeadlineMs();
}

QString lookupRefusal(in_addr address, const QString& why) {
    return QCoreApplication::translate("Net",
                                       "The reverse name look-up of %1 cannot be started: %2")
        .arg(addressText(address), why);
}

QString ReverseResolver::refusal() {
    state_->refresh();
    return state_->fileError();
}

quint64 ReverseResolver::start(in_addr address, Done done, qint64 notBeforeNs) {
    State& s = *state_;
    s.refresh();
    if (const QString error = s.fileError(); !error.isEmpty())
        throw Error(lookupRefusal(address, error));
    if (s.timerFd < 0)
        throw Error(QCoreApplication::translate(
                        "Net", "The reverse name look-up of %1 cannot be started: no timer "
                               "(%2).")
                        .arg(addressText(address), systemError(errno)));
    const quint64 id = ++s.lastId;
    State::Lookup lookup;
    lookup.address = address;
    lookup.done = std::move(done);
    lookup.dueNs = notBeforeNs;
    s.lookups.emplace(id, std::move(lookup));
    auto at = s.queue.end();
    while (at != s.queue.begin()) {
        const auto before = s.lookups.find(*std::prev(at));
        if (before != s.lookups.end() && before->second.dueNs <= notBeforeNs)
            break;
        --at;
    }
    s.queue.insert(at, id);
    // Never inside this call: from the timer, at its time or in the event loop's next turn.
    s.arm(std::max(notBeforeNs, monotonicNs()));
    return id;
}

void ReverseResolver::cancel(quint64 id) {
    State& s = *state_;
    const auto it = s.lookups.find(id);
    if (it == s.lookups.end())
        return;
    if (it->second.poolId)
        s.pool.cancel(it->second.poolId);
    if (it->second.resolvedId)
        s.resolved.cancel(it->second.resolvedId);
    State::forgetWire(it->second);
    s.lookups.erase(it); // its place in the queue is skipped, its answer ignored
}

// Ids of cancelled look-ups can still stand in the queue, so its size would be too high.
int ReverseResolver::waiting() const {
    int count = 0;
    for (const quint64 id : state_->queue)
        count += state_->lookups.count(id) ? 1 : 0;
    return count;
}

// Includes queries whose look-up was cancelled but which c-ares has not ended yet.
int ReverseResolver::asking() const {
    return state_->asking;
}

} // namespace platform::net
