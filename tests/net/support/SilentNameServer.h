#pragma once

#include <QByteArray>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace nettest {

// A name server on 127.0.0.1 that takes queries and never answers: a reverse look-up of an
// address without a hosts entry then waits for the resolver's time-out (1 s in the harness).
// Only for use inside the harness's namespace.
class SilentNameServer {
  public:
    SilentNameServer() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(53);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        if (fd_ >= 0 && (bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
                         setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~SilentNameServer() {
        if (fd_ >= 0)
            close(fd_);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    bool listening() const { return fd_ >= 0; }

    struct Query {
        QByteArray name; // dotted, as asked
        qint64 atNs;     // CLOCK_REALTIME, when the kernel received it
    };
    // The queries that came since the last call, in the order they came.
    std::vector<Query> takeQueries() {
        std::vector<Query> queries;
        for (;;) {
            unsigned char packet[512];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            iovec data{packet, sizeof packet};
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t length = recvmsg(fd_, &message, MSG_DONTWAIT);
            if (length < 0)
                return queries;
            Query query{{}, -1};
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t{};
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    query.atNs = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
                }
            for (ssize_t at = 12; at < length && packet[at] != 0; at += 1 + packet[at]) {
                if (!query.name.isEmpty())
                    query.name += '.';
                query.name += QByteArray(reinterpret_cast<const char*>(packet) + at + 1,
                                         int(std::min<ssize_t>(packet[at], length - at - 1)));
            }
            queries.push_back(query);
        }
    }

  private:
    int fd_ = -1;
};

} // namespace nettest
