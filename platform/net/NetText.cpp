/*
 * Builds message text from an IPv4 address or a system error number; the number stays beside the
 * system's wording.
 */
#include "NetText.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cstring>

namespace platform::net {

QString addressText(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

QString systemError(int code) {
    return QCoreApplication::translate("Net", "%1 (error %2)")
        .arg(QString::fromLocal8Bit(std::strerror(code)))
        .arg(code);
}

} // namespace platform::net
