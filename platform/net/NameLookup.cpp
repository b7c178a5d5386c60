/*
 * Wraps the system's blocking name calls, forward and reverse, and turns their failures into the
 * look-up error numbers. Both directions return a result whose text is empty on failure, and share
 * one translation of error codes. Parsing a dotted address asks no name service.
 */
#include "NameLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace platform::net {

namespace {

// The caller supplies the number for a plain miss, since that differs by direction: 11001 for a
// name, 11004 for an address.
quint16 lookupError(int code, quint16 notFound) {
    switch (code) {
    case EAI_AGAIN:
        return kTryAgain;
    case EAI_FAIL:
    case EAI_MEMORY:
    case EAI_SYSTEM:
        return kNoRecovery;
    default:
        return notFound;
    }
}

} // namespace

bool parseDotted(const QString& text, in_addr* address) {
    const QByteArray bytes = text.toLatin1();
    if (bytes.contains('\0') || QString::fromLatin1(bytes) != text)
        return false;
    return inet_pton(AF_INET, bytes.constData(), address) == 1;
}

LookupResult resolveName(const QByteArray& hostName) {
    if (hostName.isEmpty() || hostName.contains('\0'))
        return {kHostNotFound, {}};
    addrinfo hints{};
    // IPv4 only, which is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(hostName.constData(), nullptr, &hints, &found);
    if (code != 0)
        return {lookupError(code, kHostNotFound), {}};
    char text[INET_ADDRSTRLEN] = {};
    // Only the first address of the list is used; it is copied into text before the list is freed.
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return {0, QString::fromLatin1(text)};
}

LookupResult reverseName(in_addr address) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr = address;
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name an error; otherwise its dotted form would come
    // back as if it were a name.
    const int code = getnameinfo(reinterpret_cast<const sockaddr*>(&where), sizeof where, name,
                                 sizeof name, nullptr, 0, NI_NAMEREQD);
    if (code != 0)
        return {lookupError(code, kNoData), {}};
    return {0, QString::fromLocal8Bit(name)};
}

} // namespace platform::net
