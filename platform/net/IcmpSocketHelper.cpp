#include "IcmpSocketHelper.h"

#include <QCoreApplication>

#include "../Error.h"
#include "../process/Process.h"
#include "NetText.h"
#include "icmp-socket/Protocol.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// The helper does one thing in a few milliseconds; one that takes this long is stuck.
constexpr std::chrono::seconds kHelperTimeLimit{10};
constexpr int kMessageLimit = 2000; // of the helper's standard error, kept for the error

struct Descriptor {
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset(int next = -1) {
        if (fd >= 0)
            close(fd);
        fd = next;
    }
    int release() { return std::exchange(fd, -1); }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

int socketOption(int fd, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value : -1;
}

// One message with at most one descriptor; any other descriptor that came along is closed.
// Returns the bytes read (0 at the end of the stream).
ssize_t receiveSocket(int channel, Descriptor& received) {
    char byte;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t length;
    do
        length = recvmsg(channel, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    while (length < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); length >= 0 && c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof fd, sizeof fd);
            if (received.fd < 0)
                received.fd = fd;
            else
                close(fd);
        }
    }
    return length;
}

// Waits for the child until the deadline, then kills it; returns its wait status, or -1 when
// someone else reaped it.
int reap(pid_t child, Clock::time_point deadline, bool& killed) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline && !killed) {
            kill(child, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

QString icmpSocketHelperPath() {
    return executableDir() + QLatin1String(icmpsocket::kProgram);
}

HelperSocket rawSocketFromHelper(const QString& helperPath) {
    HelperSocket result;
    result.helper = helperPath;
    const auto fail = [&helperPath](const QString& what) {
        return Error(QCoreApplication::translate("Net", "The socket helper %1 gave no raw ICMP socket: %2.")
                         .arg(helperPath, what));
    };
    // Never through a search path: only the helper the program ships is started.
    if (!QFileInfo(helperPath).isAbsolute())
        throw fail(QCoreApplication::translate("Net", "its path is not absolute"));

    Descriptor parentEnd, childEnd, errorRead, errorWrite;
    int pair[2], pipeEnds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw fail(QCoreApplication::translate("Net", "no socket pair: %1").arg(systemError(errno)));
    parentEnd.reset(pair[0]);
    childEnd.reset(pair[1]);
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw fail(QCoreApplication::translate("Net", "no pipe: %1").arg(systemError(errno)));
    errorRead.reset(pipeEnds[0]);
    errorWrite.reset(pipeEnds[1]);
    // A descriptor that already is the channel's number would keep its close-on-exec flag
    // through the copy onto itself.
    for (Descriptor* d : {&childEnd, &errorWrite})
        if (d->fd <= icmpsocket::kChannel)
            d->reset(fcntl(d->fd, F_DUPFD_CLOEXEC, icmpsocket::kChannel + 1));
    if (childEnd.fd < 0 || errorWrite.fd < 0)
        throw fail(QCoreApplication::translate("Net", "no descriptor for it: %1").arg(systemError(errno)));

    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, errorWrite.fd, 2);
    posix_spawn_file_actions_adddup2(&spawn.actions, childEnd.fd, icmpsocket::kChannel);
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, icmpsocket::kChannel + 1);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK);
    const QByteArray program = QFile::encodeName(helperPath);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    char* environment[] = {nullptr}; // it reads none; nothing of ours can steer it
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, argv[0], &spawn.actions, &spawn.attributes, argv, environment);
    if (spawned == ENOENT)
        return result;
    if (spawned != 0)
        throw fail(QCoreApplication::translate("Net", "it cannot be started: %1").arg(systemError(spawned)));
    // Only the child holds these now, so the channel ends when it does.
    childEnd.reset();
    errorWrite.reset();

    const Clock::time_point deadline = Clock::now() + kHelperTimeLimit;
    QByteArray message;
    Descriptor received;
    bool channelOpen = true, errorOpen = true, killed = false;
    while (channelOpen || errorOpen) {
        pollfd ready[2] = {{channelOpen ? parentEnd.fd : -1, POLLIN, 0},
                           {errorOpen ? errorRead.fd : -1, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int events = poll(ready, 2, int(std::max<long long>(0, left.count())));
        if (events < 0 && errno == EINTR)
            continue;
        if (events <= 0) {
            kill(child, SIGKILL);
            killed = true;
            break;
        }
        if (ready[0].revents) {
            if (receiveSocket(parentEnd.fd, received) >= 0 || errno != EAGAIN)
                channelOpen = false; // one message is all the helper sends
        }
        if (ready[1].revents) {
            char buffer[512];
            const ssize_t n = read(errorRead.fd, buffer, sizeof buffer);
            if (n > 0 && message.size() < kMessageLimit)
                message.append(buffer, int(std::min<ssize_t>(n, kMessageLimit - message.size())));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                errorOpen = false;
        }
    }
    const int status = reap(child, deadline, killed);

    const QString said = QString::fromLocal8Bit(message).trimmed();
    const QString saying = said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said);
    if (killed)
        throw fail(
            QCoreApplication::translate("Net", "it did not end within %1 seconds").arg(kHelperTimeLimit.count()));
    if (status == -1)
        throw fail(QCoreApplication::translate("Net", "its end could not be seen%1").arg(saying));
    if (WIFSIGNALED(status))
        throw fail(QCoreApplication::translate("Net", "it was ended by signal %1%2").arg(WTERMSIG(status)).arg(saying));
    const int code = WEXITSTATUS(status);
    if (code == icmpsocket::kNotPermitted && received.fd < 0) {
        result.state = HelperSocket::State::NotPermitted;
        return result;
    }
    if (code != icmpsocket::kSent)
        throw fail(QCoreApplication::translate("Net", "it ended with exit code %1%2").arg(code).arg(saying));
    if (received.fd < 0)
        throw fail(QCoreApplication::translate("Net", "it sent no socket%1").arg(saying));
    if (socketOption(received.fd, SO_DOMAIN) != AF_INET ||
        socketOption(received.fd, SO_TYPE) != SOCK_RAW ||
        socketOption(received.fd, SO_PROTOCOL) != IPPROTO_ICMP)
        throw fail(QCoreApplication::translate("Net", "what it sent is no raw ICMP socket"));
    result.state = HelperSocket::State::Received;
    result.fd = received.release();
    return result;
}

QString icmpPermissionAdvice(const HelperSocket& helper) {
    const QString grant = QStringLiteral("sudo setcap cap_net_raw+ep %1").arg(helper.helper);
    const QString second =
        helper.state == HelperSocket::State::Missing
            ? QCoreApplication::translate("Net", "or install the socket helper %1 (it is missing) and give it raw "
                             "sockets with: %2")
                  .arg(helper.helper, grant)
            : QCoreApplication::translate("Net", "or give the socket helper raw sockets with: %1").arg(grant);
    return QCoreApplication::translate(
               "Net", "Allow ICMP datagram sockets for the program's group (id %1) with: sudo sysctl "
               "-w net.ipv4.ping_group_range=\"0 2147483647\" (for good: the line "
               "net.ipv4.ping_group_range = 0 2147483647 in a file in /etc/sysctl.d/), %2")
        .arg(getegid())
        .arg(second);
}

} // namespace platform::net
