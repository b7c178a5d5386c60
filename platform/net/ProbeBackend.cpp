#include "ProbeBackend.h"

#include <QCoreApplication>

#include "../Error.h"
#include "Clock.h"
#include "EchoEngine.h"
#include "LookupPool.h"
#include "NetText.h"
#include "OwnerLink.h"
#include "ReverseResolver.h"

#include <QTimer>
#include <atomic>
#include <unordered_map>

namespace platform::net {

namespace {

bool& reverseThroughPool() {
    static bool pool = false;
    return pool;
}

// The echo engine for echoes; the resolver on this thread's event loop for reverse look-ups
// where it can ask every source the name service names; the look-up pool (the C library, on
// workers whose results are posted back to this thread) for the others and for forward ones.
class RealProbeBackend : public ProbeBackend {
  public:
    RealProbeBackend() : link_(std::make_shared<OwnerLink>(&receiver_)) {}
    ~RealProbeBackend() override {
        link_->cut();
        for (const auto& [ticket, id] : resolving_)
            ReverseResolver::instance().cancel(id);
        for (const auto& [ticket, job] : lookups_)
            job->cancelled = true;
        for (const auto& [ticket, echo] : echoes_)
            EchoEngine::instance().cancel(echo);
    }

    quint64 echo(const EchoParams& params, EchoDone done) override {
        const quint64 ticket = nextProbeTicket();
        const quint64 echo = EchoEngine::instance().send(
            params, [this, ticket, done = std::move(done)](const EchoOutcome& outcome) {
                echoes_.erase(ticket);
                done(outcome);
            });
        echoes_.emplace(ticket, echo);
        return ticket;
    }

    void cancelEcho(quint64 ticket) override {
        const auto it = echoes_.find(ticket);
        if (it == echoes_.end())
            return;
        const quint64 echo = it->second;
        echoes_.erase(it);
        EchoEngine::instance().cancel(echo);
    }

    bool rawSocket() const override { return EchoEngine::instance().raw(); }
    int echoCapacity(int size) const override { return EchoEngine::instance().capacity(size); }

    quint64 reverseLookup(in_addr address, LookupDone done, qint64 notBeforeNs) override {
        ReverseResolver& resolver = ReverseResolver::instance();
        if (!reverseThroughPool() && resolver.serves()) {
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
        return start([address] { return reverseName(address); }, std::move(done),
                     [address] {
                         return QCoreApplication::translate("Net", "The reverse name look-up of %1")
                             .arg(addressText(address));
                     },
                     notBeforeNs);
    }

    quint64 nameLookup(const QByteArray& name, LookupDone done) override {
        return start([name] { return resolveName(name); }, std::move(done),
                     [name] {
                         return QCoreApplication::translate("Net", "The name look-up of \"%1\"")
                             .arg(QString::fromUtf8(name));
                     });
    }

    void cancelLookup(quint64 ticket) override {
        const auto resolving = resolving_.find(ticket);
        if (resolving != resolving_.end()) {
            ReverseResolver::instance().cancel(resolving->second);
            resolving_.erase(resolving);
            return;
        }
        const auto it = lookups_.find(ticket);
        if (it == lookups_.end())
            return;
        it->second->cancelled = true; // a worker that has not begun it skips it
        lookups_.erase(it);
    }

    void hold() override { EchoEngine::instance().hold(); }
    void release() override { EchoEngine::instance().release(); }

  private:
    struct Job {
        std::atomic<bool> cancelled{false};
        LookupDone done;
    };

    // what: the look-up's name for the message that it cannot be started, made only then.
    quint64 start(std::function<LookupResult()> work, LookupDone done,
                  const std::function<QString()>& what, qint64 notBeforeNs = 0) {
        const quint64 ticket = nextProbeTicket();
        auto job = std::make_shared<Job>();
        job->done = std::move(done);
        LookupPool::instance().run(
            [job, work = std::move(work), link = link_, ticket, this] {
                if (job->cancelled)
                    return;
                const LookupResult result = work();
                link->post([this, job, ticket, result] {
                    if (job->cancelled)
                        return;
                    lookups_.erase(ticket);
                    job->done(result);
                });
            },
            what, notBeforeNs);
        lookups_.emplace(ticket, job);
        return ticket;
    }

    QObject receiver_;
    std::shared_ptr<OwnerLink> link_;
    std::unordered_map<quint64, std::shared_ptr<Job>> lookups_;
    std::unordered_map<quint64, quint64> resolving_; // our ticket: the resolver's
    std::unordered_map<quint64, quint64> echoes_;    // our ticket: the engine's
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

ScriptedProbeBackend::ScriptedProbeBackend() {
    clock_.start();
}
ScriptedProbeBackend::~ScriptedProbeBackend() = default;

QStringList ScriptedProbeBackend::addresses(Kind kind) const {
    QStringList result;
    for (const Call& call : calls)
        if (call.kind == kind)
            result << call.address;
    return result;
}

QString ScriptedProbeBackend::addressOf(quint64 ticket) const {
    for (const Call& call : calls)
        if (call.ticket == ticket)
            return call.address;
    return QString();
}

quint64 ScriptedProbeBackend::echo(const EchoParams& params, EchoDone done) {
    const QString address = addressText(params.target);
    if (!refusal.isEmpty())
        throw Error(refusal);
    const quint64 ticket = nextProbeTicket();
    calls.push_back({Kind::Echo, address, params, ticket, clock_.elapsed()});
    const auto it = echoes.find(address);
    Echo answer = it == echoes.end() ? Echo{} : it->second;
    if (params.ttl == 0)
        answer = Echo{0, 0, 0}; // never sent
    const int delay = answer.delayMs < 0 ? params.timeoutMs : answer.delayMs;
    echoDone_.emplace(ticket, std::move(done));
    const EchoOutcome outcome{answer.replies ? 1 : 0, answer.replies ? answer.rttMs : 0};
    QTimer::singleShot(delay, &receiver_, [this, ticket, outcome] {
        const auto found = echoDone_.find(ticket);
        if (found == echoDone_.end())
            return;
        EchoDone finish = std::move(found->second);
        echoDone_.erase(found);
        finish(outcome);
    });
    return ticket;
}

void ScriptedProbeBackend::cancelEcho(quint64 ticket) {
    if (echoDone_.erase(ticket))
        calls.push_back({Kind::CancelEcho, addressOf(ticket), {}, ticket, clock_.elapsed()});
}

quint64 ScriptedProbeBackend::reverseLookup(in_addr address, LookupDone done, qint64 notBeforeNs) {
    const QString text = addressText(address);
    const auto it = reverse.find(text);
    return lookup(Kind::Reverse, text, it == reverse.end() ? Lookup{} : it->second, std::move(done),
                  notBeforeNs);
}

quint64 ScriptedProbeBackend::nameLookup(const QByteArray& name, LookupDone done) {
    const QString text = QString::fromUtf8(name);
    const auto it = names.find(text);
    return lookup(Kind::Name, text, it == names.end() ? Lookup{kHostNotFound, {}, 0} : it->second,
                  std::move(done));
}

quint64 ScriptedProbeBackend::lookup(Kind kind, const QString& key, const Lookup& answer,
                                     LookupDone done, qint64 notBeforeNs) {
    const quint64 ticket = nextProbeTicket();
    calls.push_back({kind, key, {}, ticket, clock_.elapsed()});
    lookupDone_.emplace(ticket, std::move(done));
    const LookupResult result{answer.error, answer.error ? QString() : answer.text};
    // Begun no earlier than asked, rounded up to whole milliseconds.
    const qint64 waitNs = notBeforeNs - monotonicNs();
    const int waitMs = waitNs > 0 ? int((waitNs + 999999) / 1000000) : 0;
    QTimer::singleShot(std::max(0, answer.delayMs) + waitMs, &receiver_, [this, ticket, result] {
        const auto found = lookupDone_.find(ticket);
        if (found == lookupDone_.end())
            return;
        LookupDone finish = std::move(found->second);
        lookupDone_.erase(found);
        finish(result);
    });
    return ticket;
}

void ScriptedProbeBackend::cancelLookup(quint64 ticket) {
    if (lookupDone_.erase(ticket))
        calls.push_back({Kind::CancelLookup, addressOf(ticket), {}, ticket, clock_.elapsed()});
}

} // namespace platform::net
