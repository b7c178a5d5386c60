#pragma once

#include "../Export.h"

#include <QString>

namespace platform::net {

// What the socket helper beside the program gave: a raw ICMP socket, or why not. The helper
// holds the raw-socket capability so that the window process needs none.
struct HelperSocket {
    enum class State {
        Received,     // fd is a raw ICMP socket, close-on-exec, owned by the caller
        Missing,      // no helper at the path
        NotPermitted, // the helper lacks the capability
    };
    State state = State::Missing;
    int fd = -1;
    QString helper; // the helper's path
};

// The helper of the running program, by its fixed name: beside it, or for an installed program
// in its libexec folder (helperDir()).
PLATFORM_API QString icmpSocketHelperPath();

// Starts the helper at this absolute path with a clean environment, receives its socket and
// waits for it to end. Throws platform::Error, naming the helper, for any other failure.
PLATFORM_API HelperSocket rawSocketFromHelper(const QString& helperPath);

// The rest of the message when no ICMP socket may be opened at all: the two ways to allow one,
// the datagram socket first.
PLATFORM_API QString icmpPermissionAdvice(const HelperSocket& helper);

} // namespace platform::net
