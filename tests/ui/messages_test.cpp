/*
 * Checks the message layer: ids given to names, the table of registered windows, and SendMessage
 * within a thread and across threads. A window is a handle tied to a QObject and a procedure, and
 * the procedure runs on the thread that owns the object. A send from that thread is a plain call,
 * exceptions included; a send from another thread waits until the owner's event loop has run the
 * procedure. Cross-thread tests therefore go through fromOtherThread, which keeps this thread's
 * loop turning while the sender blocks. The fixture records each handle from add() and unregisters
 * it at the end.
 */
#include "platform/Error.h"
#include "platform/messages/Messages.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Windows of one test, unregistered at its end so the table is empty for the next.
class Messages : public ::testing::Test {
  protected:
    void TearDown() override {
        // Some tests have already unregistered a handle or destroyed its owner, so
        // unregisterWindow gets handles here that are no longer in the table.
        for (HWND w : windows)
            unregisterWindow(w);
        setDialogs(nullptr);
    }

    HWND add(QObject* owner, WndProcFn proc) {
        const HWND w = registerWindow(owner, std::move(proc));
        windows.push_back(w);
        return w;
    }

    // Runs `send` on a thread of its own while this thread runs its event loop.
    void fromOtherThread(std::function<void()> send) {
        // The sender must not run on this thread: SendMessage would then call the procedure
        // directly and the cross-thread path would go untested.
        std::unique_ptr<QThread> thread(QThread::create(std::move(send)));
        QEventLoop loop;
        // The loop object lives on this thread, so quit arrives as a queued call. A sender that
        // finishes before exec() starts is therefore still noticed.
        QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        bool timedOut = false;
        QTimer::singleShot(10000, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        thread->start();
        loop.exec();
        ASSERT_FALSE(timedOut) << "the sending thread did not finish";
        // finished is emitted shortly before the thread has really ended, and destroying a QThread
        // that still runs is fatal, so the end is awaited here.
        thread->wait();
    }

    // Created on the test's thread, which makes that thread the owner thread of the windows
    // registered with it.
    QObject owner;
    std::vector<HWND> windows;
};

TEST(RegisterWindowMessage, GivesOneIdPerNameWhateverTheCase) {
    const unsigned id = RegisterWindowMessage("Orvane");
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("ORVANE"), id);
    EXPECT_EQ(RegisterWindowMessage("orvane"), id);
    const unsigned other = RegisterWindowMessage("Orvane2");
    EXPECT_NE(other, id);
    EXPECT_GE(other, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(RegisterWindowMessage, ThreadsRegisteringTheSameNamesAgree) {
    constexpr int Threads = 8;
    constexpr int Names = 50;
    // Sized before the threads start, so each thread writes only to its own row and the rows need
    // no lock.
    std::vector<std::vector<unsigned>> ids(Threads, std::vector<unsigned>(Names));
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&ids, t] {
            for (int n = 0; n < Names; ++n)
                ids[t][n] = RegisterWindowMessage(("Concurrent" + std::to_string(n)).c_str());
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 1; t < Threads; ++t)
        EXPECT_EQ(ids[t], ids[0]);
    // Agreement alone would also hold if every name got the same id; 50 different values rule that
    // out.
    EXPECT_EQ(std::set<unsigned>(ids[0].begin(), ids[0].end()).size(), size_t(Names));
}

TEST_F(Messages, HandlesAreDistinctAndNeverSpecial) {
    // The set finds duplicates but sorts its handles; the vector keeps the order of registration,
    // which windowList() must match.
    std::set<HWND> seen;
    std::vector<HWND> entered;
    for (int i = 0; i < 5; ++i) {
        const HWND w = add(&owner, [](unsigned, WPARAM, LPARAM) { return LRESULT(0); });
        EXPECT_NE(w, HWND(0));
        EXPECT_NE(w, HWND_BROADCAST);
        EXPECT_TRUE(isWindow(w));
        EXPECT_TRUE(seen.insert(w).second);
        entered.push_back(w);
    }
    EXPECT_EQ(windowList(), entered);
    unregisterWindow(entered[1]);
    entered.erase(entered.begin() + 1);
    EXPECT_EQ(windowList(), entered);
    unregisterWindow(*seen.begin());
    EXPECT_FALSE(isWindow(*seen.begin()));
    EXPECT_FALSE(isWindow(0));
    EXPECT_THROW(registerWindow(nullptr, [](unsigned, WPARAM, LPARAM) { return LRESULT(0); }),
                 Error);
}

TEST_F(Messages, OnTheOwnerThreadTheProcedureRunsAtOnce) {
    std::vector<std::tuple<unsigned, WPARAM, LPARAM>> received;
    const HWND w = add(&owner, [&](unsigned msg, WPARAM wp, LPARAM lp) {
        received.emplace_back(msg, wp, lp);
        return LRESULT(42);
    });
    EXPECT_EQ(SendMessage(w, 0xC123, 10, -1), 42);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::make_tuple(0xC123u, WPARAM(10), LPARAM(-1)));

    EXPECT_EQ(SendMessage(w + 1000, 0xC123, 0, 0), 0); // unknown window
    unregisterWindow(w);
    EXPECT_EQ(SendMessage(w, 0xC123, 0, 0), 0);
    // Still the one call from the first send: neither the unknown handle nor the unregistered one
    // reached the procedure.
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(Messages, OnTheOwnerThreadAnExceptionReachesTheSender) {
    const HWND w = add(&owner, [](unsigned, WPARAM, LPARAM) -> LRESULT {
        throw Error(QStringLiteral("range error"));
    });
    EXPECT_THROW(SendMessage(w, 1, 0, 0), Error);
}

TEST_F(Messages, ADestroyedOwnerTakesItsWindowAlong) {
    auto temporary = std::make_unique<QObject>();
    const HWND w = add(temporary.get(), [](unsigned, WPARAM, LPARAM) { return LRESULT(1); });
    temporary.reset();
    EXPECT_FALSE(isWindow(w));
    EXPECT_EQ(SendMessage(w, 1, 0, 0), 0);
}

TEST_F(Messages, BroadcastVisitsTheWindowsPresentAtItsStartInOrder) {
    std::vector<int> order;
    // Captured by reference because the first procedure is created before the second window has
    // its handle; by the time of the broadcast the variable is filled.
    HWND second = 0;
    HWND late = 0;
    add(&owner, [&](unsigned, WPARAM, LPARAM) {
        order.push_back(1);
        // Changes during the broadcast: a window goes, another comes.
        unregisterWindow(second);
        late = add(&owner, [&](unsigned, WPARAM, LPARAM) {
            order.push_back(99);
            return LRESULT(0);
        });
        return LRESULT(0);
    });
    second = add(&owner, [&](unsigned, WPARAM, LPARAM) {
        order.push_back(2);
        return LRESULT(0);
    });
    add(&owner, [&](unsigned, WPARAM, LPARAM) -> LRESULT {
        order.push_back(3);
        throw Error(QStringLiteral("third fails"));
    });
    add(&owner, [&](unsigned, WPARAM, LPARAM) {
        order.push_back(4);
        return LRESULT(0);
    });
    // A failing window keeps the notice from no one; its exception comes afterwards.
    EXPECT_THROW(SendMessage(HWND_BROADCAST, 0xC001, 200, 0), Error);
    // 2 is missing because its window was unregistered before its turn, 99 because its window came
    // after the start. 4 follows 3 although the third procedure threw.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(isWindow(late));
}

TEST_F(Messages, FromAnotherThreadTheOwnerThreadAnswers) {
    QThread* const mainThread = QThread::currentThread();
    // Atomic because the owner thread counts while the sending thread reads.
    std::atomic<int> calls{0};
    const HWND w = add(&owner, [&](unsigned msg, WPARAM wp, LPARAM lp) {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        ++calls;
        return LRESULT(msg + wp + lp);
    });
    add(&owner, [&](unsigned, WPARAM, LPARAM) {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        ++calls;
        return LRESULT(0);
    });
    LRESULT answer = 0;
    int callsSeenAfterBroadcast = 0;
    fromOtherThread([&] {
        answer = SendMessage(w, 100, 20, 3);
        SendMessage(HWND_BROADCAST, 1, 0, 0);
        // Copied on the sending thread straight after the broadcast; reading the counter once the
        // thread had ended would not show that the send waited. One direct send and two broadcast
        // calls make 3.
        callsSeenAfterBroadcast = calls; // synchronous: both windows have answered
    });
    EXPECT_EQ(answer, 123);
    EXPECT_EQ(callsSeenAfterBroadcast, 3);
}

TEST_F(Messages, FromAnotherThreadAnExceptionGetsTheErrorBoxOnTheOwnerThread) {
    auto scripted = std::make_unique<ScriptedDialogs>();
    // setDialogs takes over ownership, so this plain pointer is what remains for reading the
    // recorded texts; it is used before TearDown replaces the dialogs.
    ScriptedDialogs* shown = scripted.get();
    setDialogs(std::move(scripted));
    const HWND w = add(&owner, [](unsigned, WPARAM, LPARAM) -> LRESULT {
        throw Error(QStringLiteral("Range error"));
    });
    // Starts at -1 so that the 0 expected below can only have come from SendMessage.
    LRESULT answer = -1;
    fromOtherThread([&] { answer = SendMessage(w, 1, 0, 0); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(shown->texts(ScriptedDialogs::Kind::Error), QStringList{"Range error"});
}

// Sees the delivery of a cross-thread call and unregisters the window just before it.
class UnregisterOnDelivery : public QObject {
  public:
    HWND window = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt delivers a queued call as a MetaCall event, and a filter sees it before the receiver
        // does. The window thus exists when the message is sent and is gone when it would be
        // handled.
        if (event->type() == QEvent::MetaCall)
            unregisterWindow(window);
        // The base filter returns false, so the event still reaches the owner and the waiting
        // sender gets its answer.
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(Messages, AWindowGoneBeforeDeliveryAnswersZeroUncalled) {
    bool called = false;
    UnregisterOnDelivery filter;
    filter.window = add(&owner, [&](unsigned, WPARAM, LPARAM) {
        called = true;
        return LRESULT(7);
    });
    owner.installEventFilter(&filter);
    LRESULT answer = -1;
    fromOtherThread([&] { answer = SendMessage(filter.window, 1, 0, 0); });
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(called);
}

} // namespace
