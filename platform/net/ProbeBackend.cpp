#include "ProbeBackend.h"

#include "../Error.h"
#include "Clock.h"
#include "NetText.h"
#include "PoolLookups.h"
#include "ProbeThread.h"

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
// resolver's deadline, for forward look-ups (and for reverse ones where asked). The second look
// is the probe thread's too: an echo's outcome comes with it.
class RealProbeBackend : public ProbeBackend {
  public:
    RealProbeBackend()
        : probe_([this](quint64 ticket, const EchoOutcome& outcome) { echoEnded(ticket, outcome); },
                 [this](quint64 ticket, const LookupResult& result) {
                     lookupEnded(ticket, result);
                 }) {}

    quint64 echo(const EchoParams& params, EchoDone done) override {
        return echoAt(params, std::move(done), 0);
    }

    // The probe thread sends each at its time.
    bool sendsAtTimes() const override { return true; }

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
        echoDone_.emplace(ticket, std::move(done));
        probe_.send(ticket, params, notBeforeNs);
        return ticket;
    }

    void cancelEcho(quint64 ticket) override {
        if (echoDone_.erase(ticket))
            probe_.cancelEcho(ticket);
    }

    void setSecondLook(const SecondLookMode& mode) override { probe_.setSecondLook(mode); }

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

    PoolLookups pool_; // its ids are tickets
    // Those handed to the probe thread whose outcome has not come, by ticket.
    std::unordered_map<quint64, EchoDone> echoDone_;
    std::unordered_map<quint64, LookupDone> lookupDone_;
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
    // Counts from 1, which leaves 0 free to mean "no ticket", as the destructors of EchoCall and
    // LookupCall test it.
    static std::atomic<quint64> last{0};
    return ++last;
}

ProbeBackend& probeBackend() {
    std::unique_ptr<ProbeBackend>& backend = current();
    // Made on first use, and again after setProbeBackend(nullptr).
    if (!backend)
        backend = std::make_unique<RealProbeBackend>();
    return *backend;
}

void setProbeBackend(std::unique_ptr<ProbeBackend> backend) {
    // The assignment destroys the previous backend; a real one then cancels whatever it still has
    // under way.
    current() = std::move(backend);
}

void setReverseThroughPool(bool pool) {
    // Look-ups already started stay where they are and can still be cancelled.
    reverseThroughPool() = pool;
}

} // namespace platform::net
