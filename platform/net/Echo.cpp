#include "Echo.h"

#include <limits>

namespace platform::net {

QString echoParamsFault(const EchoParams& params) {
    const struct {
        int value;
        int low;
        int high;
        const char* what;
    } limits[] = {{params.ttl, 0, 255, "time to live"},
                  {params.size, 0, kMaxEchoData, "data size"},
                  {params.timeoutMs, 0, std::numeric_limits<int>::max(), "time-out"},
                  {params.flags, 0, 255, "flags byte"}};
    for (const auto& l : limits)
        if (l.value < l.low || l.value > l.high)
            return QStringLiteral("The %1 %2 cannot be sent: it must lie between %3 and %4.")
                .arg(QLatin1String(l.what))
                .arg(l.value)
                .arg(l.low)
                .arg(l.high);
    return QString();
}

} // namespace platform::net
