#include "ProbeBackend.h"

#include "../Error.h"
#include "Clock.h"
#include "EchoEngine.h"
#include "NeighbourTable.h"
#include "NetText.h"
#include "PoolLookups.h"
#include "ReverseResolver.h"
#include "TcpLook.h"

#include <QCoreApplication>
#include <atomic>
#include <unordered_map>

namespace platform::net {

namespace {

bool& reverseThroughPool() {
    static bool pool = false;
    return pool;
}

// The echo engine for echoes; the resolver on this thread's event loop for reverse look-ups
// (which walks the name service's sources itself, and hands what only the C library can answer
// to the look-up pool); the pool, with the same deadline, for forward ones.
class RealProbeBackend : public ProbeBackend {
  public:
    ~RealProbeBackend() override {
        for (const auto& [ticket, id] : resolving_)
            ReverseResolver::instance().cancel(id);
        for (const auto& [ticket, echo] : echoes_)
            EchoEngine::instance().cancel(echo);
        for (const auto& [ticket, look] : connecting_)
            TcpLook::instance().cancel(look);
        setSecondLook({});
    }

    quint64 echo(const EchoParams& params, EchoDone done) override {
        const quint64 ticket = nextProbeTicket();
        std::shared_ptr<const SecondLookMode> look = secondLook_;
        if (look)
            NeighbourTable::instance().beforeEcho(params.target);
        const quint64 echo = EchoEngine::instance().send(
            params, [this, ticket, params, look = std::move(look),
                     done = std::move(done)](const EchoOutcome& outcome) mutable {
                echoes_.erase(ticket);
                if (look)
                    lookAgain(ticket, params, *look, outcome, std::move(done));
                else
                    done(outcome);
            });
        echoes_.emplace(ticket, echo);
        return ticket;
    }

    void cancelEcho(quint64 ticket) override {
        const auto look = connecting_.find(ticket);
        if (look != connecting_.end()) {
            TcpLook::instance().cancel(look->second);
            connecting_.erase(look);
            return;
        }
        const auto it = echoes_.find(ticket);
        if (it == echoes_.end())
            return;
        const quint64 echo = it->second;
        echoes_.erase(it);
        EchoEngine::instance().cancel(echo);
    }

    void setSecondLook(const SecondLookMode& mode) override {
        const bool table = mode.level >= 1;
        if (table && !secondLook_)
            NeighbourTable::instance().hold();
        else if (!table && secondLook_)
            NeighbourTable::instance().release();
        secondLook_ = table ? std::make_shared<const SecondLookMode>(mode) : nullptr;
    }

    bool rawSocket() const override { return EchoEngine::instance().raw(); }
    int echoCapacity(int size) const override { return EchoEngine::instance().capacity(size); }
    bool repliesUnread() const override { return EchoEngine::instance().unread(); }
    quint64 repliesDropped() const override { return EchoEngine::instance().dropped(); }

    quint64 reverseLookup(in_addr address, LookupDone done, qint64 notBeforeNs) override {
        ReverseResolver& resolver = ReverseResolver::instance();
        if (reverseThroughPool())
            return pool_.start([address] { return reverseName(address); }, std::move(done),
                               [address] {
                                   return QCoreApplication::translate(
                                              "Net", "The reverse name look-up of %1")
                                       .arg(addressText(address));
                               },
                               notBeforeNs, resolver.poolDeadlineMs());
        const quint64 ticket = nextProbeTicket();
        const quint64 id = resolver.start(
            address,
            [this, ticket, done = std::move(done)](const LookupResult& result) {
                resolving_.erase(ticket);
                done(result);
            },
            notBeforeNs);
        resolving_.emplace(ticket, id);
        return ticket;
    }

    quint64 nameLookup(const QByteArray& name, LookupDone done) override {
        return pool_.start([name] { return resolveName(name); }, std::move(done),
                           [name] {
                               return QCoreApplication::translate("Net",
                                                                  "The name look-up of \"%1\"")
                                   .arg(QString::fromUtf8(name));
                           },
                           0, ReverseResolver::instance().poolDeadlineMs());
    }

    void cancelLookup(quint64 ticket) override {
        const auto resolving = resolving_.find(ticket);
        if (resolving != resolving_.end()) {
            ReverseResolver::instance().cancel(resolving->second);
            resolving_.erase(resolving);
            return;
        }
        pool_.cancel(ticket);
    }

    QString lookupNote() override {
        return reverseThroughPool() ? QString() : ReverseResolver::instance().poolNote();
    }

    void hold() override { EchoEngine::instance().hold(); }
    void release() override { EchoEngine::instance().release(); }

  private:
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

    PoolLookups pool_;                                 // its ids are tickets
    std::unordered_map<quint64, quint64> resolving_;   // our ticket: the resolver's
    std::unordered_map<quint64, quint64> echoes_;      // our ticket: the engine's
    std::unordered_map<quint64, quint64> connecting_;  // echo ticket -> TCP look
    std::shared_ptr<const SecondLookMode> secondLook_; // none: level 0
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
