// A name server for reverse look-ups, for the test network namespace only: it listens on
// 127.0.0.1:53 (UDP and TCP; --listen for another loopback address) and answers PTR queries for
// in-addr.arpa names by a rule per address, each after a delay the caller chooses. Prints
// "ready" on its standard output once it listens; with --log, one line per query after that
// ("udp NAME" or "tcp NAME", with --log-ids also " ID PORT": the query's ID and the asker's
// port). Ends on SIGTERM or SIGINT, or when its standard input reaches its end.
//
//   name_server [--log [--log-ids]] [--listen ADDRESS] [--receive-buffer BYTES] [--default KIND]
//               [--delay MS] [RULE]...
//   RULE:  --ptr ADDRESS NAME[,NAME]...    PTR records, in this order
//          --cname ADDRESS TARGET NAME     a CNAME to TARGET, and a PTR record there
//          --truncated ADDRESS NAME        over UDP an empty answer with TC set, over TCP the PTR
//          --truncated-close ADDRESS MS    over UDP at once an empty answer with TC set; a TCP
//                                          connection that asks it is closed MS later, unanswered
//          --truncated-mute ADDRESS        over UDP an empty answer with TC set, over TCP nothing
//          --rcode ADDRESS RCODE NAME      the PTR record, with this response code
//          --runt ADDRESS NAME             a datagram of four bytes (the ID and the flags of the
//                                          answer), then the answer with the PTR
//          --junk ADDRESS COUNT NAME       COUNT datagrams of twelve random bytes with another
//                                          ID, then the answer with the PTR
//          --nxdomain ADDRESS | --servfail ADDRESS | --refused ADDRESS | --nodata ADDRESS
//          --drop ADDRESS                  never answered
//          --delay-of ADDRESS MS           this address's delay instead of --delay
//   --receive-buffer sets the UDP socket's SO_RCVBUF (the kernel doubles it): a server that
//   drops what comes faster than it reads.
//   KIND, for addresses without a rule (drop unless given): drop, nxdomain, servfail, nodata,
//   truncated-mute, ptr (named "a-b-c-d.ptr.test").
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

enum class Kind {
    Drop,
    Ptr,
    Cname,
    Truncated,
    TruncatedClose,
    TruncatedMute,
    Rcode,
    Runt,
    Junk,
    Nxdomain,
    Servfail,
    Refused,
    Nodata
};

struct Rule {
    Kind kind = Kind::Drop;
    std::vector<std::string> names; // PTR targets; for Cname the target, then the name
    int delayMs = -1;               // -1: the default delay
    int number = 0;                 // the response code (Rcode), the datagrams (Junk)
};

volatile sig_atomic_t stopping = 0;

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "name_server: %s\n", why.c_str());
    std::exit(2);
}

uint32_t addressOf(const char* text) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        usage(std::string("not a dotted IPv4 address: ") + text);
    return ntohl(a.s_addr);
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(by, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// A name in wire form, uncompressed; labels are what lies between the dots, byte for byte.
void putName(Bytes& out, const std::string& name) {
    for (const std::string& label : split(name, '.')) {
        if (label.empty())
            continue;
        out.push_back(static_cast<unsigned char>(std::min<size_t>(label.size(), 63)));
        out.insert(out.end(), label.begin(), label.begin() + std::min<size_t>(label.size(), 63));
    }
    out.push_back(0);
}

void put16(Bytes& out, int value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void putRecord(Bytes& out, const std::string& owner, int type, const std::string& target) {
    putName(out, owner);
    put16(out, type);
    put16(out, 1);  // IN
    put16(out, 0);  // TTL, high half
    put16(out, 60); // TTL, low half
    Bytes data;
    putName(data, target);
    put16(out, int(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

struct Question {
    std::string name;     // dotted, as asked
    size_t end = 0;       // after the question's type and class
    bool reverse = false; // a PTR query for an in-addr.arpa name of four octets
    uint32_t address = 0;
};

bool parseQuestion(const Bytes& query, Question* q) {
    if (query.size() < 12 || ((query[4] << 8) | query[5]) != 1)
        return false;
    size_t at = 12;
    std::vector<std::string> labels;
    while (at < query.size() && query[at] != 0) {
        const size_t length = query[at];
        if (length > 63 || at + 1 + length > query.size())
            return false;
        labels.emplace_back(reinterpret_cast<const char*>(&query[at + 1]), length);
        at += 1 + length;
    }
    if (at + 5 > query.size())
        return false;
    for (const std::string& label : labels)
        q->name += (q->name.empty() ? "" : ".") + label;
    const int type = (query[at + 1] << 8) | query[at + 2];
    q->end = at + 5;
    if (type != 12 || labels.size() != 6 || strcasecmp(labels[4].c_str(), "in-addr") != 0 ||
        strcasecmp(labels[5].c_str(), "arpa") != 0)
        return true;
    uint32_t address = 0;
    for (int i = 3; i >= 0; --i) {
        char* end = nullptr;
        const long octet = std::strtol(labels[size_t(i)].c_str(), &end, 10);
        if (labels[size_t(i)].empty() || *end != 0 || octet < 0 || octet > 255)
            return true;
        address = (address << 8) | uint32_t(octet);
    }
    q->reverse = true;
    q->address = address;
    return true;
}

// The response to a query, or nothing when it is to be dropped.
bool respond(const Bytes& query, const Question& q, const Rule& rule, bool tcp, Bytes* out) {
    int rcode = 0;
    std::vector<std::pair<int, std::pair<std::string, std::string>>> answers; // type, owner, data
    bool truncated = false;
    switch (rule.kind) {
    case Kind::Drop:
        return false;
    case Kind::Nxdomain:
        rcode = 3;
        break;
    case Kind::Servfail:
        rcode = 2;
        break;
    case Kind::Refused:
        rcode = 5;
        break;
    case Kind::Nodata:
        break;
    case Kind::TruncatedMute:
        if (tcp)
            return false; // the connection stays open, unanswered
        truncated = true;
        break;
    case Kind::Truncated:
    case Kind::TruncatedClose:
        if (!tcp) {
            truncated = true;
            break;
        }
        if (rule.kind == Kind::TruncatedClose)
            return false;
        [[fallthrough]];
    case Kind::Rcode:
        rcode = rule.number;
        [[fallthrough]];
    case Kind::Runt:
    case Kind::Junk:
    case Kind::Ptr:
        for (const std::string& name : rule.names)
            answers.push_back({12, {q.name, name}});
        break;
    case Kind::Cname:
        answers.push_back({5, {q.name, rule.names[0]}});
        answers.push_back({12, {rule.names[0], rule.names[1]}});
        break;
    }
    out->assign(query.begin(), query.begin() + long(q.end));
    (*out)[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x79) | 0x04 | (truncated ? 2 : 0));
    (*out)[3] = static_cast<unsigned char>(0x80 | rcode); // RA
    (*out)[6] = 0;
    (*out)[7] = static_cast<unsigned char>(answers.size());
    for (int i = 8; i < 12; ++i)
        (*out)[size_t(i)] = 0;
    for (const auto& [type, record] : answers)
        putRecord(*out, record.first, type, record.second);
    return true;
}

struct Reply {
    Clock::time_point due;
    Bytes bytes;               // empty: the TCP connection is closed
    sockaddr_in to{};          // UDP
    int tcp = -1;              // the connection, for TCP
    std::vector<Bytes> before; // UDP datagrams sent just before it
};

struct Connection {
    Bytes in;
};

// What the arguments ask for.
struct Script {
    bool log = false;
    bool logIds = false;
    in_addr_t listen = htonl(INADDR_LOOPBACK);
    int receiveBuffer = 0; // 0: a large one
    Rule fallback;
    int delayMs = 0;
    std::map<uint32_t, Rule> rules;
    std::map<uint32_t, int> delays;
};

Script readArguments(int argc, char** argv) {
    Script script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto need = [&](int n) {
            if (i + n >= argc)
                usage(arg + " needs " + std::to_string(n) + " values");
        };
        if (arg == "--log") {
            script.log = true;
        } else if (arg == "--log-ids") {
            script.logIds = true;
        } else if (arg == "--listen") {
            need(1);
            script.listen = htonl(addressOf(argv[++i]));
        } else if (arg == "--receive-buffer") {
            need(1);
            script.receiveBuffer = std::atoi(argv[++i]);
        } else if (arg == "--truncated-close") {
            need(2);
            Rule& r = script.rules[addressOf(argv[i + 1])];
            r.kind = Kind::TruncatedClose;
            r.number = std::atoi(argv[i + 2]);
            i += 2;
        } else if (arg == "--rcode" || arg == "--junk") {
            need(3);
            Rule& r = script.rules[addressOf(argv[i + 1])];
            r.kind = arg == "--rcode" ? Kind::Rcode : Kind::Junk;
            r.number = std::atoi(argv[i + 2]);
            r.names = {argv[i + 3]};
            i += 3;
        } else if (arg == "--runt") {
            need(2);
            Rule& r = script.rules[addressOf(argv[i + 1])];
            r.kind = Kind::Runt;
            r.names = {argv[i + 2]};
            i += 2;
        } else if (arg == "--delay") {
            need(1);
            script.delayMs = std::atoi(argv[++i]);
        } else if (arg == "--default") {
            need(1);
            const std::string kind = argv[++i];
            const std::map<std::string, Kind> kinds = {{"drop", Kind::Drop},
                                                       {"nxdomain", Kind::Nxdomain},
                                                       {"servfail", Kind::Servfail},
                                                       {"nodata", Kind::Nodata},
                                                       {"truncated-mute", Kind::TruncatedMute},
                                                       {"ptr", Kind::Ptr}};
            if (!kinds.count(kind))
                usage("unknown kind: " + kind);
            script.fallback.kind = kinds.at(kind);
        } else if (arg == "--ptr" || arg == "--truncated") {
            need(2);
            Rule& r = script.rules[addressOf(argv[i + 1])];
            r.kind = arg == "--ptr" ? Kind::Ptr : Kind::Truncated;
            r.names = split(argv[i + 2], ',');
            i += 2;
        } else if (arg == "--cname") {
            need(3);
            Rule& r = script.rules[addressOf(argv[i + 1])];
            r.kind = Kind::Cname;
            r.names = {argv[i + 2], argv[i + 3]};
            i += 3;
        } else if (arg == "--nxdomain" || arg == "--servfail" || arg == "--refused" ||
                   arg == "--nodata" || arg == "--drop" || arg == "--truncated-mute") {
            need(1);
            const std::map<std::string, Kind> kinds = {{"--nxdomain", Kind::Nxdomain},
                                                       {"--servfail", Kind::Servfail},
                                                       {"--refused", Kind::Refused},
                                                       {"--nodata", Kind::Nodata},
                                                       {"--truncated-mute", Kind::TruncatedMute},
                                                       {"--drop", Kind::Drop}};
            script.rules[addressOf(argv[++i])].kind = kinds.at(arg);
        } else if (arg == "--delay-of") {
            need(2);
            script.delays[addressOf(argv[i + 1])] = std::atoi(argv[i + 2]);
            i += 2;
        } else {
            usage("unknown argument: " + arg);
        }
    }
    return script;
}

// Serves the script on 127.0.0.1:53 until it is told to stop.
class Server {
  public:
    explicit Server(Script script) : script_(std::move(script)) {}

    // False, with the reason on standard error, when the port cannot be had.
    bool listen() {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(53);
        where.sin_addr.s_addr = script_.listen;
        udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        const int buffer = 4 << 20;
        if (udp_ < 0 || tcp_ < 0 ||
            setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            bind(udp_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            bind(tcp_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(tcp_, 64) != 0) {
            std::fprintf(stderr, "name_server: cannot listen on port 53: %s\n",
                         std::strerror(errno));
            return false;
        }
        if (script_.receiveBuffer > 0)
            setsockopt(udp_, SOL_SOCKET, SO_RCVBUF, &script_.receiveBuffer,
                       sizeof script_.receiveBuffer);
        else
            setsockopt(udp_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
        return true;
    }

    void run() {
        while (!stopping) {
            const auto now = Clock::now();
            sendDue(now);
            int wait = 1000;
            if (!replies_.empty())
                wait =
                    int(std::chrono::ceil<std::chrono::milliseconds>(replies_.begin()->first - now)
                            .count());
            std::vector<pollfd> fds = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}, {0, POLLIN, 0}};
            for (const auto& [fd, c] : connections_)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), std::max(0, wait)) <= 0)
                continue;
            if (fds[2].revents & (POLLIN | POLLHUP)) {
                char ignored[64];
                if (read(0, ignored, sizeof ignored) <= 0)
                    break;
            }
            if (fds[0].revents & POLLIN)
                readUdp();
            if (fds[1].revents & POLLIN) {
                for (int c;
                     (c = accept4(tcp_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
                    connections_[c];
            }
            for (size_t i = 3; i < fds.size(); ++i)
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                    readConnection(fds[i].fd);
        }
    }

  private:
    const Rule& ruleOf(uint32_t address) const {
        const auto it = script_.rules.find(address);
        return it == script_.rules.end() ? script_.fallback : it->second;
    }

    // Takes one query; queues its response when it has one.
    void take(const Bytes& query, bool viaTcp, const sockaddr_in& from, int fd) {
        Question q;
        if (!parseQuestion(query, &q))
            return;
        if (script_.log) {
            if (script_.logIds)
                std::printf("%s %s %d %d\n", viaTcp ? "tcp" : "udp", q.name.c_str(),
                            (query[0] << 8) | query[1], ntohs(from.sin_port));
            else
                std::printf("%s %s\n", viaTcp ? "tcp" : "udp", q.name.c_str());
            std::fflush(stdout);
        }
        Rule rule = q.reverse ? ruleOf(q.address) : Rule{Kind::Nxdomain, {}, -1};
        if (q.reverse && script_.fallback.kind == Kind::Ptr && !script_.rules.count(q.address)) {
            const uint32_t a = q.address;
            rule.names = {std::to_string(a >> 24) + "-" + std::to_string((a >> 16) & 255) + "-" +
                          std::to_string((a >> 8) & 255) + "-" + std::to_string(a & 255) +
                          ".ptr.test"};
        }
        Reply reply;
        if (!respond(query, q, rule, viaTcp, &reply.bytes) &&
            !(viaTcp && rule.kind == Kind::TruncatedClose))
            return;
        if (!viaTcp && rule.kind == Kind::Runt)
            reply.before.emplace_back(reply.bytes.begin(), reply.bytes.begin() + 4);
        for (int i = 0; !viaTcp && rule.kind == Kind::Junk && i < rule.number; ++i) {
            Bytes junk(12);
            for (unsigned char& b : junk)
                b = static_cast<unsigned char>(std::rand());
            if (junk[0] == query[0] && junk[1] == query[1])
                junk[0] ^= 0xff;
            reply.before.push_back(junk);
        }
        const auto delay = script_.delays.find(q.address);
        int ms = q.reverse && delay != script_.delays.end() ? delay->second : script_.delayMs;
        if (rule.kind == Kind::TruncatedClose)
            ms = viaTcp ? rule.number : 0;
        reply.due = Clock::now() + std::chrono::milliseconds(ms);
        reply.to = from;
        reply.tcp = fd;
        replies_.emplace(reply.due, std::move(reply));
    }

    void sendDue(Clock::time_point now) {
        while (!replies_.empty() && replies_.begin()->first <= now) {
            const Reply& r = replies_.begin()->second;
            if (r.tcp < 0) {
                for (const Bytes& b : r.before)
                    sendto(udp_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&r.to),
                           sizeof r.to);
                sendto(udp_, r.bytes.data(), r.bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&r.to), sizeof r.to);
            } else if (connections_.count(r.tcp) && r.bytes.empty()) {
                close(r.tcp);
                connections_.erase(r.tcp);
            } else if (connections_.count(r.tcp)) {
                Bytes framed;
                put16(framed, int(r.bytes.size()));
                framed.insert(framed.end(), r.bytes.begin(), r.bytes.end());
                // Small enough for the socket's buffer: written at once.
                if (write(r.tcp, framed.data(), framed.size()) < 0) {
                    // The client went away.
                }
            }
            replies_.erase(replies_.begin());
        }
    }

    void readUdp() {
        for (;;) {
            unsigned char packet[4096];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(udp_, packet, sizeof packet, 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                break;
            take(Bytes(packet, packet + n), false, from, -1);
        }
    }

    // What came on a connection: every whole query in it taken, the connection closed at its end.
    void readConnection(int fd) {
        Connection& c = connections_[fd];
        unsigned char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            close(fd);
            connections_.erase(fd);
            return;
        }
        c.in.insert(c.in.end(), chunk, chunk + n);
        while (c.in.size() >= 2 && c.in.size() >= 2 + ((size_t(c.in[0]) << 8) | size_t(c.in[1]))) {
            const size_t length = (size_t(c.in[0]) << 8) | size_t(c.in[1]);
            take(Bytes(c.in.begin() + 2, c.in.begin() + 2 + long(length)), true, {}, fd);
            c.in.erase(c.in.begin(), c.in.begin() + 2 + long(length));
        }
    }

    Script script_;
    int udp_ = -1;
    int tcp_ = -1;
    std::multimap<Clock::time_point, Reply> replies_;
    std::map<int, Connection> connections_;
};

} // namespace

int main(int argc, char** argv) {
    Server server(readArguments(argc, argv));
    struct sigaction stop {};
    stop.sa_handler = [](int) { stopping = 1; };
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (!server.listen())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    server.run();
    return 0;
}
