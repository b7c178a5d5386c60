#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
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

  private:
    int fd_ = -1;
};

} // namespace nettest
