/*
 * Compares four fields with a table of inclusive ranges and words the first breach as a translated
 * sentence.
 */
#include "Echo.h"

#include <QCoreApplication>
#include <limits>

namespace platform::net {

QString echoParamsFault(const EchoParams& params) {
    const struct {
        int value;
        int low;
        int high;
        // Source text: QT_TRANSLATE_NOOP marks it for extraction, and the lookup happens when a
        // fault is worded.
        const char* what;
    } limits[] = {{params.ttl, 0, 255, QT_TRANSLATE_NOOP("Net", "time to live")},
                  {params.size, 0, kMaxEchoData, QT_TRANSLATE_NOOP("Net", "data size")},
                  {params.timeoutMs, 0, std::numeric_limits<int>::max(),
                   QT_TRANSLATE_NOOP("Net", "time-out")},
                  {params.flags, 0, 255, QT_TRANSLATE_NOOP("Net", "flags byte")}};
    // With ttl 256 and size -1, the time to live alone is named, as its row comes first.
    for (const auto& l : limits)
        if (l.value < l.low || l.value > l.high)
            return QCoreApplication::translate(
                       "Net", "The %1 %2 cannot be sent: it must lie between %3 and %4.")
                .arg(QCoreApplication::translate("Net", l.what))
                .arg(l.value)
                .arg(l.low)
                .arg(l.high);
    return QString();
}

} // namespace platform::net
