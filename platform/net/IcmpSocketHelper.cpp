#include "IcmpSocketHelper.h"

#include "../Error.h"
#include "../file/File.h"
#include "../process/Layout.h"
#include "../process/Process.h"
#include "Clock.h"
#include "NetText.h"
#include "icmp-socket/Protocol.h"

#include <QCoreApplication>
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

namespace platform::net {

namespace {

using Clock = MonotonicClock;

// The helper does one thing in a few milliseconds; one that takes this long is stuck.
constexpr std::chrono::seconds kHelperTimeLimit{10};
constexpr int kMessageLimit = 2000; // of the helper's standard error, kept for the error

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
ssize_t receiveSocket(int channel, FileDescriptor& received) {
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
            if (!received.isOpen())
                received = FileDescriptor(fd);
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

Error helperError(const QString& helperPath, const QString& what) {
    return Error(
        QCoreApplication::translate("Net", "The socket helper %1 gave no raw ICMP socket: %2.")
            .arg(helperPath, what));
}

// The helper's two channels: a socket pair for the socket it sends, a pipe for what it says.
struct HelperChannels {
    FileDescriptor parentEnd, childEnd, errorRead, errorWrite;
};

// Throws platform::Error naming the helper and what is missing.
HelperChannels openChannels(const QString& helperPath) {
    HelperChannels c;
    int pair[2], pipeEnds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        throw helperError(
            helperPath,
            QCoreApplication::translate("Net", "no socket pair: %1").arg(systemError(errno)));
    c.parentEnd = FileDescriptor(pair[0]);
    c.childEnd = FileDescriptor(pair[1]);
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw helperError(
            helperPath, QCoreApplication::translate("Net", "no pipe: %1").arg(systemError(errno)));
    c.errorRead = FileDescriptor(pipeEnds[0]);
    c.errorWrite = FileDescriptor(pipeEnds[1]);
    // A descriptor that already is the channel's number would keep its close-on-exec flag
    // through the copy onto itself.
    for (FileDescriptor* d : {&c.childEnd, &c.errorWrite})
        if (d->get() <= icmpsocket::kChannel)
            *d = FileDescriptor(fcntl(d->get(), F_DUPFD_CLOEXEC, icmpsocket::kChannel + 1));
    if (!c.childEnd.isOpen() || !c.errorWrite.isOpen())
        throw helperError(
            helperPath,
            QCoreApplication::translate("Net", "no descriptor for it: %1").arg(systemError(errno)));
    return c;
}

// The helper started on its ends of the channels, with nothing else open and no environment;
// 0 when there is no helper at the path. Throws platform::Error naming why it did not start.
pid_t spawnHelper(const QString& helperPath, const HelperChannels& c) {
    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, c.errorWrite.get(), 2);
    posix_spawn_file_actions_adddup2(&spawn.actions, c.childEnd.get(), icmpsocket::kChannel);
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
        return 0;
    if (spawned != 0)
        throw helperError(helperPath, QCoreApplication::translate("Net", "it cannot be started: %1")
                                          .arg(systemError(spawned)));
    return child;
}

// What the helper gave and said until it ended, or until the time limit, when it is killed.
struct HelperAnswer {
    FileDescriptor socket;
    QByteArray message; // of its standard error
    bool killed = false;
    int status = -1; // its wait status; -1 when someone else reaped it
};

HelperAnswer collect(pid_t child, const HelperChannels& c) {
    HelperAnswer answer;
    const Clock::time_point deadline = Clock::now() + kHelperTimeLimit;
    bool channelOpen = true, errorOpen = true;
    while (channelOpen || errorOpen) {
        pollfd ready[2] = {{channelOpen ? c.parentEnd.get() : -1, POLLIN, 0},
                           {errorOpen ? c.errorRead.get() : -1, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int events = poll(ready, 2, int(std::max<long long>(0, left.count())));
        if (events < 0 && errno == EINTR)
            continue;
        if (events <= 0) {
            kill(child, SIGKILL);
            answer.killed = true;
            break;
        }
        if (ready[0].revents) {
            if (receiveSocket(c.parentEnd.get(), answer.socket) >= 0 || errno != EAGAIN)
                channelOpen = false; // one message is all the helper sends
        }
        if (ready[1].revents) {
            char buffer[512];
            const ssize_t n = read(c.errorRead.get(), buffer, sizeof buffer);
            QByteArray& message = answer.message;
            if (n > 0 && message.size() < kMessageLimit)
                message.append(buffer, int(std::min<ssize_t>(n, kMessageLimit - message.size())));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                errorOpen = false;
        }
    }
    answer.status = reap(child, deadline, answer.killed);
    return answer;
}

// Whether the helper ended as it should with a raw ICMP socket sent; throws platform::Error
// naming what went wrong otherwise.
HelperSocket::State judge(const QString& helperPath, const HelperAnswer& answer) {
    const QString said = QString::fromLocal8Bit(answer.message).trimmed();
    const QString saying = said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said);
    if (answer.killed)
        throw helperError(helperPath,
                          QCoreApplication::translate("Net", "it did not end within %1 seconds")
                              .arg(kHelperTimeLimit.count()));
    if (answer.status == -1)
        throw helperError(
            helperPath,
            QCoreApplication::translate("Net", "its end could not be seen%1").arg(saying));
    if (WIFSIGNALED(answer.status))
        throw helperError(helperPath,
                          QCoreApplication::translate("Net", "it was ended by signal %1%2")
                              .arg(WTERMSIG(answer.status))
                              .arg(saying));
    const int code = WEXITSTATUS(answer.status);
    const int fd = answer.socket.get();
    if (code == icmpsocket::kNotPermitted && fd < 0)
        return HelperSocket::State::NotPermitted;
    if (code != icmpsocket::kSent)
        throw helperError(helperPath,
                          QCoreApplication::translate("Net", "it ended with exit code %1%2")
                              .arg(code)
                              .arg(saying));
    if (fd < 0)
        throw helperError(helperPath,
                          QCoreApplication::translate("Net", "it sent no socket%1").arg(saying));
    if (socketOption(fd, SO_DOMAIN) != AF_INET || socketOption(fd, SO_TYPE) != SOCK_RAW ||
        socketOption(fd, SO_PROTOCOL) != IPPROTO_ICMP)
        throw helperError(helperPath,
                          QCoreApplication::translate("Net", "what it sent is no raw ICMP socket"));
    return HelperSocket::State::Received;
}

} // namespace

QString icmpSocketHelperPath() {
    return helperDir() + QLatin1String(icmpsocket::kProgram);
}

HelperSocket rawSocketFromHelper(const QString& helperPath) {
    HelperSocket result;
    result.helper = helperPath;
    // Never through a search path: only the helper the program ships is started.
    if (!QFileInfo(helperPath).isAbsolute())
        throw helperError(helperPath,
                          QCoreApplication::translate("Net", "its path is not absolute"));
    HelperChannels channels = openChannels(helperPath);
    const pid_t child = spawnHelper(helperPath, channels);
    if (child == 0)
        return result;
    // Only the child holds these now, so the channel ends when it does.
    channels.childEnd = FileDescriptor();
    channels.errorWrite = FileDescriptor();
    HelperAnswer answer = collect(child, channels);
    result.state = judge(helperPath, answer);
    if (result.state == HelperSocket::State::Received)
        result.fd = answer.socket.release();
    return result;
}

QString icmpPermissionAdvice(const HelperSocket& helper) {
    const QString grant = QStringLiteral("sudo setcap cap_net_raw+ep %1").arg(helper.helper);
    const QString second =
        helper.state == HelperSocket::State::Missing
            ? QCoreApplication::translate(
                  "Net", "or install the socket helper %1 (it is missing) and give it raw "
                         "sockets with: %2")
                  .arg(helper.helper, grant)
            : QCoreApplication::translate("Net", "or give the socket helper raw sockets with: %1")
                  .arg(grant);
    return QCoreApplication::translate(
               "Net",
               "Allow ICMP datagram sockets for the program's group (id %1) with: sudo sysctl "
               "-w net.ipv4.ping_group_range=\"0 2147483647\" (for good: the line "
               "net.ipv4.ping_group_range = 0 2147483647 in a file in /etc/sysctl.d/), %2")
        .arg(getegid())
        .arg(second);
}

} // namespace platform::net
