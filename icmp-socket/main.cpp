// vindra-icmp-socket: opens one raw ICMP socket and passes it, over the socket pair its parent
// gave it on descriptor 3, to that parent; then exits. It is the only program that needs the
// raw-socket capability, so it reads no argument, no environment and no file: what it does
// cannot be changed by whoever starts it.
#include "Protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace icmpsocket;

namespace {

int fail(int code, const char* text, int error = 0) {
    if (error)
        std::fprintf(stderr, "vindra-icmp-socket: %s: %s\n", text, std::strerror(error));
    else
        std::fprintf(stderr, "vindra-icmp-socket: %s\n", text);
    return code;
}

// Named in the message on how to grant the capability; only read, never acted on.
const char* ownPath() {
    static char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? (path[length] = 0, path) : kProgram;
}

int socketOption(int fd, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value : -1;
}

// Gives up every capability, so that nothing after the socket's opening runs with one.
bool dropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0;
}

} // namespace

int main(int argc, char**) {
    if (argc != 1)
        return fail(kRefused, "takes no arguments; the Vindra host starts it");
    // Only a parent that made the pair itself may receive the socket: the pair's credentials
    // are those of the process that created it.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (socketOption(kChannel, SO_DOMAIN) != AF_UNIX ||
        getsockopt(kChannel, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid != getppid())
        return fail(kRefused, "descriptor 3 is not a socket pair made by the parent process; the "
                              "Vindra host starts this program");

    const int icmp = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int openError = errno;
    if (!dropCapabilities())
        return fail(kFailed, "cannot give up its capabilities", errno);
    if (icmp < 0) {
        if (openError == EPERM || openError == EACCES) {
            std::fprintf(stderr,
                         "vindra-icmp-socket: may not open a raw ICMP socket; grant it with: "
                         "sudo setcap cap_net_raw+ep %s\n",
                         ownPath());
            return kNotPermitted;
        }
        return fail(kFailed, "cannot open a raw ICMP socket", openError);
    }

    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof icmp)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof icmp);
    std::memcpy(CMSG_DATA(rights), &icmp, sizeof icmp);
    ssize_t sent;
    do
        sent = sendmsg(kChannel, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != 1)
        return fail(kFailed, "cannot hand the socket to the parent process", errno);
    return kSent;
}
