#include "platform/loop/MessagePump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>

using namespace platform;

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Stops a wait that would otherwise never end, so a fault fails instead of hanging. The timer
// is its own, so it goes with it and never fires into a finished test.
struct Safety {
    Safety() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] { fired = true; });
        timer.start(5000);
    }
    QTimer timer;
    bool fired = false;
};

TEST(MessagePump, WaitForEventSleepsUntilATimerFires) {
    for (int ms : {50, 200}) {
        Safety safety;
        bool fired = false;
        QTimer::singleShot(ms, [&] { fired = true; });
        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = threadCpuSeconds();
        while (!fired && !safety.fired)
            waitForEvent();
        const double cpu = threadCpuSeconds() - cpuBefore;
        const double elapsed = wall.nsecsElapsed() / 1e9;
        EXPECT_TRUE(fired) << ms;
        EXPECT_FALSE(safety.fired) << ms;
        EXPECT_GE(elapsed, ms / 1000.0 * 0.9) << ms;
        // Not a speed goal: a busy loop would burn the whole wait.
        EXPECT_LT(cpu, elapsed * 0.5) << ms << " ms wait used " << cpu << " s of CPU";
    }
}

TEST(MessagePump, WaitForEventReturnsOnceAPostedCallIsHandled) {
    Safety safety;
    bool handled = false;
    QMetaObject::invokeMethod(
        qApp, [&] { handled = true; }, Qt::QueuedConnection);
    waitForEvent();
    EXPECT_TRUE(handled);
    EXPECT_FALSE(safety.fired) << "waitForEvent went on waiting after the posted call";
}

TEST(MessagePump, ProcessMessagesHandlesWhatIsPendingAndReturns) {
    int handled = 0;
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(
            qApp, [&] { ++handled; }, Qt::QueuedConnection);
    processMessages();
    EXPECT_EQ(handled, 3);
    processMessages(); // nothing pending: returns at once
}

// A handler that runs a nested loop must not see the object it gave to deleteLater go.
TEST(MessagePump, NestedLoopsLeaveDeferredDeletesToTheirLoop) {
    QPointer<QObject> doomed = new QObject;
    bool aliveAfterProcess = false;
    bool aliveAfterWait = false;
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            doomed->deleteLater();
            processMessages();
            aliveAfterProcess = !doomed.isNull();
            QTimer::singleShot(1, [] {});
            waitForEvent();
            aliveAfterWait = !doomed.isNull();
            loop.quit();
        },
        Qt::QueuedConnection);
    loop.exec();
    EXPECT_TRUE(aliveAfterProcess);
    EXPECT_TRUE(aliveAfterWait);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(doomed.isNull());
}

} // namespace
