// second-look LEVEL PORTS TIMEOUT ADDRESS...: one echo request to each address at once, through
// the real backend with the second look at LEVEL (0, 1, 2) and the TCP ports PORTS ("80,443"),
// for the net tests that run it as a user without privilege. Prints a line per address, in the
// order given: the address, how it was seen ("echo", "arp", "tcp:PORT", "absent" or "silent")
// and its MAC ("-" for none). An error goes to the standard error, with 2.
#include "platform/loop/MessagePump.h"
#include "platform/net/MacMakers.h"
#include "platform/net/NameLookup.h"
#include "platform/net/ProbeAhead.h"
#include "platform/net/ProbeBackend.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

using namespace platform::net;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: second-look LEVEL PORTS TIMEOUT ADDRESS...\n");
        return 2;
    }
    try {
        SecondLookMode mode;
        mode.level = QString::fromLocal8Bit(argv[1]).toInt();
        for (const QString& port :
             QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','), Qt::SkipEmptyParts))
            mode.tcpPorts.push_back(quint16(port.toUInt()));
        probeBackend().setSecondLook(mode);
        std::vector<std::shared_ptr<EchoCall>> calls;
        for (int i = 4; i < argc; ++i) {
            EchoParams params;
            params.timeoutMs = QString::fromLocal8Bit(argv[3]).toInt();
            if (!parseDotted(QString::fromLocal8Bit(argv[i]), &params.target))
                throw std::runtime_error("not an address");
            calls.push_back(startEcho(params));
        }
        for (const auto& call : calls)
            while (!call->done)
                platform::waitForEvent();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i]->error)
                std::rethrow_exception(calls[i]->error);
            const EchoOutcome& o = calls[i]->outcome;
            QString seen = o.replies                                      ? QStringLiteral("echo")
                           : o.sight.seen == SecondSight::Seen::Neighbour ? QStringLiteral("arp")
                           : o.sight.seen == SecondSight::Seen::Tcp
                               ? QStringLiteral("tcp:%1").arg(o.sight.tcpPort)
                           : o.sight.absent ? QStringLiteral("absent")
                                            : QStringLiteral("silent");
            std::printf("%s %s %s\n", argv[4 + i], qPrintable(seen),
                        o.sight.mac ? qPrintable(macText(*o.sight.mac)) : "-");
        }
        probeBackend().setSecondLook({});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
