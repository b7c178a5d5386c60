#pragma once

#include "../Export.h"
#include "Echo.h"
#include "NameLookup.h"
#include "ProbeBackend.h"

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace platform::net {

// Work handed from one thread to another and run on the receiving thread, in the order given.
// Only a push that finds nothing waiting wakes the receiver, so a burst costs one wake. The
// receiver runs at most perTurn pieces (0: all that waits) before its event loop takes another
// turn, so that a long burst does not keep it from the rest of its work. Work still waiting
// when this goes away is dropped.
class PLATFORM_API Handoff {
  public:
    using Work = std::function<void()>;

    // The work runs on `thread`'s event loop.
    explicit Handoff(QThread* thread, int perTurn = 0);
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // From any thread.
    void push(Work work);
    void pushAll(std::vector<Work>* works); // leaves *works empty

  private:
    void wake();
    void drain(); // on the receiving thread

    QObject receiver_; // lives on the receiving thread
    const int perTurn_;
    std::mutex mutex_;
    std::vector<Work> queue_; // guarded by mutex_
    bool awake_ = false;      // a drain is due or running, which looks at queue_ again; mutex_
    // What a drain took and has not run yet: a nested event loop inside one piece of work
    // drains on from here, so that the order holds.
    std::deque<Work> taken_;
    bool resumeDue_ = false; // a wake is posted for the rest of taken_
};

struct ProbeWorker;

// The thread that services the echo socket, the reverse resolver and the second look: the echo
// engine, the resolver, the neighbour table and the TCP look live on its event loop, which sends
// the echoes at their times, reads the replies, the name servers' answers and the table's
// announcements as they come, and ends what timed out. The user-interface thread hands
// it work and hears of the outcomes in batches, at most one wake every kDeliverNs, so a fast
// sweep runs many steps per wake of the user-interface thread.
//
// Every call comes from the thread that made this (the user-interface thread); the two receivers
// run there too, from its event loop, never inside a call of this, and never after this is
// destroyed. An outcome may still come for a ticket cancelled while it was on its way: the
// receiver drops it.
class ProbeThread {
  public:
    using EchoEnded = std::function<void(quint64 ticket, const EchoOutcome&)>;
    using LookupEnded = std::function<void(quint64 ticket, const LookupResult&)>;

    // The outcomes of a batch are handed over together, no sooner than this after the batch
    // before: the user-interface thread wakes once for them.
    static constexpr qint64 kDeliverNs = 1000000;
    // ... or as soon as this many have come.
    static constexpr size_t kDeliverBatch = 64;
    // The most echoes and look-ups the probe thread starts before it reads what came back.
    static constexpr int kPerTurn = 64;

    ProbeThread(EchoEnded echoEnded, LookupEnded lookupEnded); // returns once the thread serves
    ~ProbeThread();                                            // ends the thread and its work
    ProbeThread(const ProbeThread&) = delete;
    ProbeThread& operator=(const ProbeThread&) = delete;

    // Opens the echo socket and sets these values on it, as a send would: throws
    // platform::Error as EchoEngine::send does. Waits for the probe thread.
    void ready(const EchoParams& params);
    // Sends no earlier than notBeforeNs (CLOCK_MONOTONIC; 0: at once). An echo that cannot be
    // sent after all (its socket was closed meanwhile and may not be opened again) ends without
    // a reply.
    void send(quint64 ticket, const EchoParams& params, qint64 notBeforeNs);
    void cancelEcho(quint64 ticket);
    void hold();
    void release();
    // The look every echo handed over from now on gets; its outcome comes when the look ended.
    void setSecondLook(const SecondLookMode& mode);

    // Begins no earlier than notBeforeNs. A look-up the resolver refuses (a file it needs is
    // none to read) ends with kNoRecovery; from then on this throws platform::Error, naming the
    // address and why, for as long as the resolver would refuse it (asked on the probe thread).
    void reverse(quint64 ticket, in_addr address, qint64 notBeforeNs);
    void cancelLookup(quint64 ticket);
    // The resolver's, asked on the probe thread (waits for it).
    QString poolNote();
    qint64 poolDeadlineMs();

    // What the echo engine published; no wait.
    bool socketOpen() const;
    bool raw() const;
    int capacity(int size) const;
    // As the probe thread found it at its last batch, and before each outcome without a reply.
    quint64 dropped() const;
    // Replies not read yet from the socket, or read and not handed over yet.
    bool unread() const;

  private:
    friend struct ProbeWorker;
    template <class F> auto call(F work) -> decltype(work(std::declval<ProbeWorker&>()));
    void post(std::function<void(ProbeWorker&)> work);

    class Loop;
    EchoEnded echoEnded_;
    LookupEnded lookupEnded_;
    std::unique_ptr<Loop> loop_;
    std::unique_ptr<Handoff> toProbe_;
    std::unique_ptr<Handoff> toUi_;
    std::atomic<int> echoesHandedOver_{0}; // echo outcomes on their way to this thread
    std::atomic<quint64> dropped_{0};
    mutable std::mutex refusalMutex_;
    QString refusal_; // why the resolver refused the last look-up; guarded by refusalMutex_
};

} // namespace platform::net
