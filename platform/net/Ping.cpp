#include "Ping.h"

#include "../Error.h"
#include "platform/ui/MessagePump.h"
#include "IcmpEcho.h"
#include "NameLookup.h"
#include "OwnerLink.h"

#include <atomic>

namespace platform {

namespace {

void checkRange(int value, int low, int high, const char* what) {
    if (value < low || value > high)
        throw Error(QStringLiteral("The %1 %2 cannot be sent: it must lie between %3 and %4.")
                        .arg(QLatin1String(what))
                        .arg(value)
                        .arg(low)
                        .arg(high));
}

// What the echo worker hands back; shared so that the worker never depends on the caller.
struct EchoJob {
    net::EchoOutcome outcome;
    std::atomic<bool> done{false};
};

} // namespace

TPing::TPing(QObject* parent)
    : QObject(parent), link_(std::make_shared<OwnerLink>(this)),
      alive_(std::make_shared<bool>(true)) {}

TPing::~TPing() {
    link_->cut();
    *alive_ = false;
}

void TPing::DnsLookup(const QString& hostName) {
    // A new look-up replaces a pending one, whose result is then dropped.
    ++lookupGeneration_;
    lookupPending_ = false;
    in_addr address;
    if (net::parseDotted(hostName, &address)) {
        dnsResult_ = hostName;
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, 0);
        return;
    }
    const quint64 generation = lookupGeneration_;
    auto link = link_;
    net::runDetached(
        [link, generation, name = hostName.toUtf8(), self = this] {
            const net::LookupResult result = net::resolveName(name);
            link->post([self, generation, result] {
                if (!self->lookupPending_ || self->lookupGeneration_ != generation)
                    return;
                self->lookupPending_ = false;
                self->dnsResult_ = result.text;
                if (self->OnDnsLookupDone)
                    self->OnDnsLookupDone(self, result.error);
            });
        },
        QStringLiteral("The name look-up of \"%1\"").arg(hostName));
    lookupPending_ = true;
}

void TPing::CancelDnsLookup() {
    if (!lookupPending_)
        return;
    lookupPending_ = false;
    ++lookupGeneration_;
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, net::kLookupCancelled);
}

int TPing::Ping() {
    if (busy_)
        throw Error(QStringLiteral("The echo request to %1 cannot be sent: the ping component is "
                                   "busy with an earlier one.")
                        .arg(Address));
    checkRange(TTL, 0, 255, "time to live");
    checkRange(Size, 0, net::kMaxEchoData, "data size");
    checkRange(Timeout, 0, std::numeric_limits<int>::max(), "time-out");
    checkRange(Flags, 0, 255, "flags byte");
    net::EchoParams params;
    if (!net::parseDotted(Address, &params.target))
        throw Error(QStringLiteral("The echo request to \"%1\" cannot be sent: it is not a dotted "
                                   "IPv4 address.")
                        .arg(Address));
    params.ttl = TTL;
    params.size = Size;
    params.timeoutMs = Timeout;
    params.flags = Flags;

    auto echo = std::make_shared<net::IcmpEcho>(params); // throws when no socket may be opened
    auto job = std::make_shared<EchoJob>();
    // The worker wakes this thread through an object of this frame, so that it wakes it even
    // when a handler run during the wait has destroyed the component.
    QObject waker;
    auto wake = std::make_shared<OwnerLink>(&waker);
    net::runDetached(
        [echo, job, wake] {
            job->outcome = echo->run();
            job->done.store(true, std::memory_order_release);
            wake->post([] {});
        },
        QStringLiteral("The echo request to %1").arg(Address));

    const std::shared_ptr<bool> alive = alive_;
    busy_ = true;
    struct Idle {
        TPing* ping;
        std::shared_ptr<bool> alive;
        ~Idle() {
            if (*alive)
                ping->busy_ = false;
        }
    } idle{this, alive};
    while (!job->done.load(std::memory_order_acquire))
        waitForEvent();
    wake->cut();
    const net::EchoOutcome outcome = job->outcome;
    if (!*alive)
        return outcome.replies;
    busy_ = false;
    rawSocket_ = echo->raw();
    replyRtt_ = outcome.replies ? outcome.rttMs : 0;
    if (OnEchoReply)
        OnEchoReply(this, this, outcome.replies);
    return outcome.replies;
}

} // namespace platform
