#include "ProbeBackend.h"

#include "../Error.h"
#include "Clock.h"
#include "NeighbourTable.h"
#include "NetText.h"
#include "PoolLookups.h"
#include "ProbeThread.h"
#include "TcpLook.h"

#include <QCoreApplication>
#include <atomic>
#include <optional>
#include <unordered_map>

namespace platform::net {

namespace {

bool& reverseThroughPool() {
    static bool pool = false;
    return pool;
}

// The echo engine and the resolver on the probe thread (ProbeThread), which sends, reads and
// resolves there and hands the outcomes to this thread in batches; the look-up pool, with the
// resolver's deadline, for forward look-ups (and for reverse ones where asked). The second
// look stays on this thread: it is asked after an echo's outcome has come.
class RealProbeBackend : public ProbeBackend {
  public:
    RealProbeBackend()
        : probe_([this](quint64 ticket, const EchoOutcome& outcome) { echoEnded(ticket, outcome); },
                 [this](quint64 ticket, const LookupResult& result) {
                     lookupEnded(ticket, result);
                 }) {}

    ~RealProbeBackend() override {
        for (const auto& [ticket, look] : connecting_)
            TcpLook::instance().cancel(look);
        setSecondLook({});
    }

    quint64 echo(const EchoParams& params, EchoDone done) override {
        return echoAt(params, std::move(done), 0);
    }

    // Paced by the probe thread, except with the second look, whose table is read just before
    // each echo leaves.
    bool sendsAtTimes() const override { return !secondLook_; }

    quint64 echoAt(const EchoParams& params, EchoDone done, qint64 notBeforeNs) override {
        if (echoDone_.size() >= 0x10000)
            throw Error(QCoreApplication::translate(
                            "Net", "The echo request to %1 cannot be sent: 65536 requests "
                                   "are under way.")
                            .arg(addressText(params.target)));
        // Refusals come here, at once: opened and set for these values before it is handed on.
        if (!probe_.socketOpen() || !readyFor_ || readyFor_->ttl != params.ttl ||
            readyFor_->flags != params.flags) {
            readyFor_.reset();
            probe_.ready(params);
            readyFor_ = params;
        }
        const quint64 ticket = nextProbeTicket();
        std::shared_ptr<const SecondLookMode> look = secondLook_;
        if (look)
            NeighbourTable::instance().beforeEcho(params.target);
        echoDone_.emplace(ticket, [this, ticket, params, look = std::move(look),
                                   done = std::move(done)](const EchoOutcome& outcome) mutable {
            if (look)
                lookAgain(ticket, params, *look, outcome, std::move(done));
            else
                done(outcome);
        });
        probe_.send(ticket, params, notBeforeNs);
        return ticket;
    }

    void cancelEcho(quint64 ticket) override {
        const auto look = connecting_.find(ticket);
        if (look != connecting_.end()) {
            TcpLook::instance().cancel(look->second);
            connecting_.erase(look);
            return;
        }
        if (echoDone_.erase(ticket))
            probe_.cancelEcho(ticket);
    }

    void setSecondLook(const SecondLookMode& mode) override {
        const bool table = mode.level >= 1;
        if (table && !secondLook_)
            NeighbourTable::instance().hold();
        else if (!table && secondLook_)
            NeighbourTable::instance().release();
        secondLook_ = table ? std::make_shared<const SecondLookMode>(mode) : nullptr;
    }

    bool rawSocket() const override { return probe_.raw(); }
    int echoCapacity(int size) const override { return probe_.capacity(size); }
    bool repliesUnread() const override { return probe_.unread(); }
    quint64 repliesDropped() const override { return probe_.dropped(); }

    quint64 reverseLookup(in_addr address, LookupDone done, qint64 notBeforeNs) override {
        if (reverseThroughPool())
            return pool_.start([address] { return reverseName(address); }, std::move(done),
                               [address] {
                                   return QCoreApplication::translate(
                                              "Net", "The reverse name look-up of %1")
                                       .arg(addressText(address));
                               },
                               notBeforeNs, poolDeadlineMs());
        const quint64 ticket = nextProbeTicket();
        probe_.reverse(ticket, address, notBeforeNs); // throws, naming the address
        lookupDone_.emplace(ticket, std::move(done));
        return ticket;
    }

    quint64 nameLookup(const QByteArray& name, LookupDone done) override {
        return pool_.start([name] { return resolveName(name); }, std::move(done),
                           [name] {
                               return QCoreApplication::translate("Net",
                                                                  "The name look-up of \"%1\"")
                                   .arg(QString::fromUtf8(name));
                           },
                           0, poolDeadlineMs());
    }

    void cancelLookup(quint64 ticket) override {
        if (lookupDone_.erase(ticket)) {
            probe_.cancelLookup(ticket);
            return;
        }
        pool_.cancel(ticket);
    }

    QString lookupNote() override { return reverseThroughPool() ? QString() : probe_.poolNote(); }

    void hold() override { probe_.hold(); }
    void release() override { probe_.release(); }

  private:
    void echoEnded(quint64 ticket, const EchoOutcome& outcome) {
        const auto it = echoDone_.find(ticket);
        if (it == echoDone_.end())
            return; // cancelled on its way
        EchoDone done = std::move(it->second);
        echoDone_.erase(it);
        done(outcome);
    }

    void lookupEnded(quint64 ticket, const LookupResult& result) {
        const auto it = lookupDone_.find(ticket);
        if (it == lookupDone_.end())
            return;
        LookupDone done = std::move(it->second);
        lookupDone_.erase(it);
        done(result);
    }

    // The resolver's files are read again at most once a second: so is its deadline.
    qint64 poolDeadlineMs() {
        const qint64 now = monotonicNs();
        if (deadlineAskedNs_ == 0 || now - deadlineAskedNs_ >= 1000000000) {
            deadlineMs_ = probe_.poolDeadlineMs();
            deadlineAskedNs_ = now;
        }
        return deadlineMs_;
    }

    // The second look at an echo's target, from the table at once, or from TCP connects later.
    void lookAgain(quint64 ticket, const EchoParams& params, const SecondLookMode& mode,
                   EchoOutcome outcome, EchoDone done) {
        NeighbourTable& table = NeighbourTable::instance();
        if (outcome.replies) {
            outcome.sight.mac = table.macOf(params.target);
            done(outcome);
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
            done(outcome);
            return;
        }
        const in_addr target = params.target;
        const quint64 id = TcpLook::instance().start(
            target, mode.tcpPorts, params.timeoutMs,
            [this, ticket, target, outcome,
             done = std::move(done)](std::optional<quint16> port) mutable {
                connecting_.erase(ticket);
                if (port) {
                    outcome.sight.seen = SecondSight::Seen::Tcp;
                    outcome.sight.tcpPort = *port;
                    // On the link the connect had the owner's address looked up.
                    outcome.sight.mac = NeighbourTable::instance().macOf(target);
                }
                done(outcome);
            });
        connecting_.emplace(ticket, id);
    }

    PoolLookups pool_; // its ids are tickets
    // Those handed to the probe thread whose outcome has not come, by ticket.
    std::unordered_map<quint64, EchoDone> echoDone_;
    std::unordered_map<quint64, LookupDone> lookupDone_;
    std::unordered_map<quint64, quint64> connecting_;  // echo ticket -> TCP look
    std::shared_ptr<const SecondLookMode> secondLook_; // none: level 0
    std::optional<EchoParams> readyFor_; // the values the socket was last made ready for
    qint64 deadlineMs_ = 0;
    qint64 deadlineAskedNs_ = 0;
    // Last, so that it ends first: nothing it was given reports into a half-destroyed backend.
    ProbeThread probe_;
};

std::unique_ptr<ProbeBackend>& current() {
    static std::unique_ptr<ProbeBackend> backend;
    return backend;
}

} // namespace

ProbeBackend::~ProbeBackend() = default;

quint64 nextProbeTicket() {
    static std::atomic<quint64> last{0};
    return ++last;
}

ProbeBackend& probeBackend() {
    std::unique_ptr<ProbeBackend>& backend = current();
    if (!backend)
        backend = std::make_unique<RealProbeBackend>();
    return *backend;
}

void setProbeBackend(std::unique_ptr<ProbeBackend> backend) {
    current() = std::move(backend);
}

void setReverseThroughPool(bool pool) {
    reverseThroughPool() = pool;
}

} // namespace platform::net
