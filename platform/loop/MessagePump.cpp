#include "MessagePump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace platform {

// Both run inside handlers, in nested loops. Neither sends deferred deletes on purpose: Qt keeps
// an object given to deleteLater() in a handler until control is back in the loop that ran the
// handler, so a window whose handler is still on the stack is never deleted under it.
void processMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitForEvent() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace platform
