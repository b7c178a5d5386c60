/*
 * Obtains an ICMP socket from the first source that grants one: a datagram socket, then a raw
 * socket of the process, then the helper's. Only errors that leave hope for the next source lead
 * on to it; others throw at once with the system's reason. The caller owns the returned descriptor
 * and must close it.
 */
#include "IcmpSocket.h"

#include "../Error.h"
#include "IcmpSocketHelper.h"
#include "NetText.h"

#include <QCoreApplication>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

bool refused(int code) {
    return code == EACCES || code == EPERM;
}

[[noreturn]] void throwNotPermitted(in_addr target, const HelperSocket& helper) {
    throw Error(QCoreApplication::translate(
                    "Net", "The echo request to %1 cannot be sent: this program may open "
                           "neither an ICMP datagram socket nor a raw socket, and the socket "
                           "helper gives it none. %2")
                    .arg(addressText(target), icmpPermissionAdvice(helper)));
}

[[noreturn]] void throwNoSocket(in_addr target, int code) {
    throw Error(QCoreApplication::translate(
                    "Net", "No ICMP socket can be opened for the echo request to %1: %2.")
                    .arg(addressText(target), systemError(code)));
}

} // namespace

IcmpSocket openIcmpSocket(in_addr target) {
    const int datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (datagram >= 0)
        return {datagram, false};
    // Kept at once, since later calls may overwrite errno.
    const int datagramError = errno;
    // A kernel without ICMP datagram sockets answers EPROTONOSUPPORT, which says nothing about raw
    // ones.
    if (!refused(datagramError) && datagramError != EPROTONOSUPPORT)
        throwNoSocket(target, datagramError);
    const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (raw >= 0)
        return {raw, true};
    const int rawError = errno;
    if (!refused(rawError))
        throwNoSocket(target, rawError);
    // The program holds no capability; its socket helper may.
    const HelperSocket helper = rawSocketFromHelper(icmpSocketHelperPath());
    if (helper.state != HelperSocket::State::Received)
        throwNotPermitted(target, helper);
    // Marked raw like the process's own, so the reader expects an IP header before the ICMP
    // message.
    return {helper.fd, true};
}

} // namespace platform::net
