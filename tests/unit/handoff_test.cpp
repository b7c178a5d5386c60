// The hand-over between the probe thread and the user-interface thread: work pushed from
// another thread runs on the receiving one in the order given, also across a nested event loop
// inside one piece, and a long burst lets the loop take its turns.
#include "platform/net/ProbeThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::net::Handoff;

namespace {

// Lets the loop run until done() or a few seconds have passed.
template <class F> void runUntil(F done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(Handoff, WorkFromAnotherThreadRunsHereInOrder) {
    Handoff handoff(QThread::currentThread());
    constexpr int kPieces = 5000;
    std::vector<int> ran;
    bool elsewhere = false;
    std::thread pusher([&] {
        for (int i = 0; i < kPieces; ++i)
            handoff.push([&, i] {
                elsewhere = elsewhere || QThread::currentThread() != qApp->thread();
                ran.push_back(i);
            });
    });
    runUntil([&] { return int(ran.size()) == kPieces; });
    pusher.join();
    ASSERT_EQ(int(ran.size()), kPieces);
    EXPECT_FALSE(elsewhere);
    for (int i = 0; i < kPieces; ++i)
        ASSERT_EQ(ran[i], i);
}

TEST(Handoff, ANestedLoopInsideOnePieceKeepsTheOrder) {
    Handoff handoff(QThread::currentThread());
    QStringList ran;
    handoff.push([&] {
        ran << "first begins";
        handoff.push([&] { ran << "pushed inside the first"; });
        // The step's handler lets the loop run: what waits runs in there, in its order.
        runUntil([&] { return ran.size() == 4; });
        ran << "first ends";
    });
    handoff.push([&] { ran << "second"; });
    std::vector<Handoff::Work> batch;
    batch.push_back([&] { ran << "third"; });
    handoff.pushAll(&batch);
    EXPECT_TRUE(batch.empty());
    runUntil([&] { return ran.size() == 5; });
    EXPECT_EQ(ran, (QStringList{"first begins", "second", "third", "pushed inside the first",
                                "first ends"}));
}

TEST(Handoff, ALongBurstLetsTheLoopTakeItsTurns) {
    // A timer due at once, started by the first piece: with a few pieces a turn it fires
    // before the burst has ended; with all at once, after it.
    for (const int perTurn : {0, 4}) {
        SCOPED_TRACE(perTurn);
        Handoff handoff(QThread::currentThread(), perTurn);
        constexpr int kPieces = 40;
        int ran = 0;
        int ranWhenTimerFired = -1;
        std::vector<Handoff::Work> burst;
        for (int i = 0; i < kPieces; ++i)
            burst.push_back([&, i] {
                if (i == 0)
                    QTimer::singleShot(0, qApp, [&] { ranWhenTimerFired = ran; });
                ++ran;
            });
        handoff.pushAll(&burst);
        runUntil([&] { return ran == kPieces && ranWhenTimerFired >= 0; });
        EXPECT_EQ(ran, kPieces);
        if (perTurn == 0)
            EXPECT_EQ(ranWhenTimerFired, kPieces);
        else
            EXPECT_LT(ranWhenTimerFired, kPieces);
    }
}
