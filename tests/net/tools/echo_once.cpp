// echo-once ADDRESS: one echo request through the ping component, as the module sends it, for
// the net tests that run it as a user without privilege. Prints "reply raw", "reply datagram" or
// "no reply ..." and ends with 0 or 1; an error goes to the standard error, with 2.
#include "platform/net/Ping.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: echo-once ADDRESS\n");
        return 2;
    }
    platform::TPing ping;
    ping.Address = QString::fromLocal8Bit(argv[1]);
    ping.Timeout = 2000;
    try {
        const int replies = ping.Ping();
        std::printf("%s %s\n", replies ? "reply" : "no reply",
                    ping.RawSocket() ? "raw" : "datagram");
        return replies ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
