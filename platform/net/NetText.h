#pragma once

#include <QString>
#include <netinet/in.h>

namespace platform::net {

// Parts of the network layer's messages.
QString addressText(in_addr address); // dotted, as the messages name an address
QString systemError(int code);        // the system's text for an error number, and the number

} // namespace platform::net
