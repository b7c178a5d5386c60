#include "ProbeThread.h"

#include "../Error.h"
#include "Clock.h"
#include "EchoEngine.h"
#include "MonotonicTimer.h"
#include "NeighbourTable.h"
#include "ReverseResolver.h"
#include "TcpLook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <future>
#include <map>
#include <unordered_map>
#include <utility>

namespace platform::net {

Handoff::Handoff(QThread* thread, int perTurn) : perTurn_(perTurn) {
    receiver_.moveToThread(thread);
}

void Handoff::push(Work work) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(work));
        wake = !awake_;
        awake_ = true;
    }
    if (wake)
        this->wake();
}

void Handoff::pushAll(std::vector<Work>* works) {
    if (works->empty())
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty())
            queue_.swap(*works);
        else
            for (Work& work : *works)
                queue_.push_back(std::move(work));
        wake = !awake_;
        awake_ = true;
    }
    works->clear();
    if (wake)
        this->wake();
}

void Handoff::wake() {
    // Discarded by Qt when the receiver goes first.
    QMetaObject::invokeMethod(
        &receiver_, [this] { drain(); }, Qt::QueuedConnection);
}

void Handoff::drain() {
    resumeDue_ = false;
    for (int done = 0;; ++done) {
        if (taken_.empty()) {
            std::vector<Work> batch;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                batch.swap(queue_);
                // Nothing left: the next push wakes this thread again.
                if (batch.empty()) {
                    awake_ = false;
                    return;
                }
            }
            for (Work& work : batch)
                taken_.push_back(std::move(work));
        }
        if (perTurn_ > 0 && done == perTurn_) {
            // A timer, not a posted event: the loop reads its sockets before it comes.
            QTimer::singleShot(0, &receiver_, [this] { drain(); });
            return;
        }
        const Work work = std::move(taken_.front());
        taken_.pop_front();
        // A nested event loop inside this piece (a handler that lets the loop run) carries on
        // with the rest.
        if (!taken_.empty() && !resumeDue_) {
            resumeDue_ = true;
            wake();
        }
        work();
    }
}

// Everything of the probe thread; made, used and destroyed there.
struct ProbeWorker {
    explicit ProbeWorker(ProbeThread* owner, Handoff* toUi, std::atomic<int>* echoesHandedOver,
                         std::function<void(const QString&)> refused)
        : owner(owner), toUi(toUi), echoesHandedOver(echoesHandedOver),
          refused(std::move(refused)) {
        flushTimer.setSingleShot(true);
        flushTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&flushTimer, &QTimer::timeout, [this] { flush(); });
    }

    struct Timed {
        quint64 ticket;
        EchoParams params;
    };

    void setSecondLook(const SecondLookMode& mode) {
        const bool held = mode.level >= 1;
        if (held && !secondLook)
            table.hold();
        else if (!held && secondLook)
            table.release();
        secondLook = held ? std::make_shared<const SecondLookMode>(mode) : nullptr;
    }

    void send(quint64 ticket, const EchoParams& params, qint64 notBeforeNs) {
        if (notBeforeNs > monotonicNs() && timer.usable()) {
            const auto at = timed.emplace(notBeforeNs, Timed{ticket, params});
            timedByTicket.emplace(ticket, at);
            timer.arm(timed.begin()->first);
            return;
        }
        sendNow(ticket, params);
    }

    void sendNow(quint64 ticket, const EchoParams& params) {
        std::shared_ptr<const SecondLookMode> look = secondLook;
        if (look)
            table.beforeEcho(params.target);
        quint64 id = 0;
        try {
            id = engine.send(
                params, [this, ticket, params, look = std::move(look)](const EchoOutcome& outcome) {
                    echoes.erase(ticket);
                    if (look)
                        lookAgain(ticket, params, *look, outcome);
                    else
                        echoEnded(ticket, outcome);
                });
        } catch (const Error&) {
            // Made ready before it was given: only a socket closed and refused since fails.
            echoEnded(ticket, {});
            return;
        }
        echoes.emplace(ticket, id);
    }

    // The second look at an echo's target, from the table at once, or from TCP connects later.
    void lookAgain(quint64 ticket, const EchoParams& params, const SecondLookMode& mode,
                   EchoOutcome outcome) {
        if (outcome.replies) {
            outcome.sight.mac = table.macOf(params.target);
            echoEnded(ticket, outcome);
            return;
        }
        const NeighbourTable::Look look = table.afterSilence(params.target);
        if (look.verdict == NeighbourTable::Verdict::Present) {
            outcome.sight.seen = SecondSight::Seen::Neighbour;
            outcome.sight.mac = look.mac;
        }
        outcome.sight.absent = look.verdict == NeighbourTable::Verdict::Absent;
        if (look.verdict != NeighbourTable::Verdict::Unknown || mode.level < 2 ||
            mode.tcpPorts.empty()) {
            echoEnded(ticket, outcome);
            return;
        }
        const in_addr target = params.target;
        const quint64 id = tcp.start(target, mode.tcpPorts, params.timeoutMs,
                                     [this, ticket, target, outcome](std::optional<quint16> port) {
                                         connecting.erase(ticket);
                                         EchoOutcome seen = outcome;
                                         if (port) {
                                             seen.sight.seen = SecondSight::Seen::Tcp;
                                             seen.sight.tcpPort = *port;
                                             // On the link the connect had the owner's address
                                             // looked up.
                                             seen.sight.mac = table.macOf(target);
                                         }
                                         echoEnded(ticket, seen);
                                     });
        connecting.emplace(ticket, id);
    }

    void cancelEcho(quint64 ticket) {
        const auto look = connecting.find(ticket);
        if (look != connecting.end()) {
            tcp.cancel(look->second);
            connecting.erase(look);
            return;
        }
        const auto waiting = timedByTicket.find(ticket);
        if (waiting != timedByTicket.end()) {
            timed.erase(waiting->second);
            timedByTicket.erase(waiting);
            return;
        }
        const auto it = echoes.find(ticket);
        if (it == echoes.end())
            return;
        const quint64 id = it->second;
        echoes.erase(it);
        engine.cancel(id);
    }

    // Those whose time has come, in the order of their times.
    void sendDue() {
        const qint64 now = monotonicNs();
        while (!timed.empty() && timed.begin()->first <= now) {
            const Timed next = timed.begin()->second;
            timedByTicket.erase(next.ticket);
            timed.erase(timed.begin());
            sendNow(next.ticket, next.params);
        }
        if (!timed.empty())
            timer.arm(timed.begin()->first);
    }

    void reverse(quint64 ticket, in_addr address, qint64 notBeforeNs) {
        quint64 id = 0;
        try {
            id = resolver.start(
                address,
                [this, ticket](const LookupResult& result) {
                    resolving.erase(ticket);
                    lookupEnded(ticket, result);
                },
                notBeforeNs);
        } catch (const Error&) {
            refused(resolver.refusal());
            lookupEnded(ticket, {kNoRecovery, {}});
            return;
        }
        resolving.emplace(ticket, id);
    }

    void cancelLookup(quint64 ticket) {
        const auto it = resolving.find(ticket);
        if (it == resolving.end())
            return;
        const quint64 id = it->second;
        resolving.erase(it);
        resolver.cancel(id);
    }

    void echoEnded(quint64 ticket, const EchoOutcome& outcome) {
        // The count an outcome without a reply is compared with is the one from before it.
        if (!outcome.replies)
            publishDropped();
        echoesHandedOver->fetch_add(1, std::memory_order_relaxed);
        deliver([owner = owner, ticket, outcome, counter = echoesHandedOver] {
            counter->fetch_sub(1, std::memory_order_relaxed);
            owner->echoEnded_(ticket, outcome);
        });
    }

    void lookupEnded(quint64 ticket, const LookupResult& result) {
        deliver([owner = owner, ticket, result] { owner->lookupEnded_(ticket, result); });
    }

    // Kept for the batch: handed over at the end of this turn of the loop, or kDeliverNs after
    // the batch before.
    void deliver(Handoff::Work work) {
        outbox.push_back(std::move(work));
        // A full batch goes at the end of this turn: the other thread has steps to run.
        if (outbox.size() == ProbeThread::kDeliverBatch) {
            flushTimer.start(0);
            return;
        }
        if (flushTimer.isActive())
            return;
        const qint64 left = lastFlushNs + ProbeThread::kDeliverNs - monotonicNs();
        flushTimer.start(left > 0 ? int((left + 999999) / 1000000) : 0);
    }

    void flush() {
        lastFlushNs = monotonicNs();
        publishDropped();
        toUi->pushAll(&outbox);
    }

    void publishDropped() { owner->dropped_.store(engine.dropped(), std::memory_order_relaxed); }

    ProbeThread* owner;
    Handoff* toUi;
    std::atomic<int>* echoesHandedOver;
    std::function<void(const QString&)> refused;
    EchoEngine engine;
    ReverseResolver resolver;
    NeighbourTable table;
    TcpLook tcp;
    std::shared_ptr<const SecondLookMode> secondLook; // none: level 0
    std::unordered_map<quint64, quint64> echoes;      // ticket: the engine's
    std::unordered_map<quint64, quint64> connecting;  // ticket: the TCP look's
    std::unordered_map<quint64, quint64> resolving;   // ticket: the resolver's
    std::multimap<qint64, Timed> timed;               // echoes waiting for their time
    std::unordered_map<quint64, std::multimap<qint64, Timed>::iterator> timedByTicket;
    MonotonicTimer timer{[this] { sendDue(); }};
    std::vector<Handoff::Work> outbox;
    QTimer flushTimer;
    qint64 lastFlushNs = 0;
};

class ProbeThread::Loop : public QThread {
  public:
    explicit Loop(std::function<std::unique_ptr<ProbeWorker>()> make) : make_(std::move(make)) {}

    // Valid from the constructor's return until the thread ends.
    ProbeWorker* worker = nullptr;
    QSemaphore serving;

  protected:
    void run() override {
        std::unique_ptr<ProbeWorker> made = make_();
        worker = made.get();
        // Released from inside the loop: the user-interface thread goes on only once this one
        // serves, so a run that ends at once cannot take the application away before the loop
        // began (which then runs without one).
        // The call goes through an object of this thread that goes with this run: a timer
        // without one would leave its own object to a deleteLater() that an early quit never
        // serves.
        QObject context;
        QMetaObject::invokeMethod(
            &context, [this] { serving.release(); }, Qt::QueuedConnection);
        exec();
        // Its notifiers and timers go on their own thread; it reports nothing more.
        worker = nullptr;
        made.reset();
        // What its parts gave to deleteLater() in their last turns, and as they went.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    std::function<std::unique_ptr<ProbeWorker>()> make_;
};

ProbeThread::ProbeThread(EchoEnded echoEnded, LookupEnded lookupEnded)
    : echoEnded_(std::move(echoEnded)), lookupEnded_(std::move(lookupEnded)) {
    toUi_ = std::make_unique<Handoff>(QThread::currentThread());
    loop_ = std::make_unique<Loop>([this] {
        return std::make_unique<ProbeWorker>(this, toUi_.get(), &echoesHandedOver_,
                                             [this](const QString& refusal) {
                                                 std::lock_guard<std::mutex> lock(refusalMutex_);
                                                 refusal_ = refusal;
                                             });
    });
    loop_->setObjectName(QStringLiteral("vindra-probe"));
    toProbe_ = std::make_unique<Handoff>(loop_.get(), kPerTurn);
    loop_->start();
    loop_->serving.acquire();
}

ProbeThread::~ProbeThread() {
    loop_->quit();
    loop_->wait();
    // What waits for either thread is dropped with them.
    toProbe_.reset();
    toUi_.reset();
}

void ProbeThread::post(std::function<void(ProbeWorker&)> work) {
    toProbe_->push([worker = loop_->worker, work = std::move(work)] { work(*worker); });
}

template <class F> auto ProbeThread::call(F work) -> decltype(work(std::declval<ProbeWorker&>())) {
    using Result = decltype(work(std::declval<ProbeWorker&>()));
    std::promise<Result> promise;
    std::future<Result> future = promise.get_future();
    // In the order of the work handed over before it.
    post([&promise, &work](ProbeWorker& worker) {
        try {
            if constexpr (std::is_void_v<Result>) {
                work(worker);
                promise.set_value();
            } else {
                promise.set_value(work(worker));
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    });
    return future.get();
}

void ProbeThread::ready(const EchoParams& params) {
    call([params](ProbeWorker& w) { w.engine.prepare(params); });
}

void ProbeThread::send(quint64 ticket, const EchoParams& params, qint64 notBeforeNs) {
    post([ticket, params, notBeforeNs](ProbeWorker& w) { w.send(ticket, params, notBeforeNs); });
}

void ProbeThread::cancelEcho(quint64 ticket) {
    post([ticket](ProbeWorker& w) { w.cancelEcho(ticket); });
}

void ProbeThread::hold() {
    post([](ProbeWorker& w) { w.engine.hold(); });
}

void ProbeThread::release() {
    post([](ProbeWorker& w) { w.engine.release(); });
}

void ProbeThread::setSecondLook(const SecondLookMode& mode) {
    post([mode](ProbeWorker& w) { w.setSecondLook(mode); });
}

void ProbeThread::reverse(quint64 ticket, in_addr address, qint64 notBeforeNs) {
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(refusalMutex_);
        refused = !refusal_.isEmpty();
    }
    if (refused) {
        // Asked again until the files are mended: then the look-ups go on as before.
        const QString why = call([](ProbeWorker& w) { return w.resolver.refusal(); });
        {
            std::lock_guard<std::mutex> lock(refusalMutex_);
            refusal_ = why;
        }
        if (!why.isEmpty())
            throw Error(lookupRefusal(address, why));
    }
    post([ticket, address, notBeforeNs](ProbeWorker& w) {
        w.reverse(ticket, address, notBeforeNs);
    });
}

void ProbeThread::cancelLookup(quint64 ticket) {
    post([ticket](ProbeWorker& w) { w.cancelLookup(ticket); });
}

QString ProbeThread::poolNote() {
    return call([](ProbeWorker& w) { return w.resolver.poolNote(); });
}

qint64 ProbeThread::poolDeadlineMs() {
    return call([](ProbeWorker& w) { return w.resolver.poolDeadlineMs(); });
}

bool ProbeThread::socketOpen() const {
    return loop_->worker->engine.open();
}

bool ProbeThread::raw() const {
    return loop_->worker->engine.raw();
}

int ProbeThread::capacity(int size) const {
    return loop_->worker->engine.capacity(size);
}

quint64 ProbeThread::dropped() const {
    return dropped_.load(std::memory_order_relaxed);
}

bool ProbeThread::unread() const {
    return echoesHandedOver_.load(std::memory_order_relaxed) > 0 || loop_->worker->engine.unread();
}

} // namespace platform::net
