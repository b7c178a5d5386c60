#include "Ping.h"

#include "../Error.h"
#include "NameLookup.h"
#include "OwnerLink.h"
#include "ProbeAhead.h"
#include "ProbeBackend.h"
#include "platform/loop/MessagePump.h"

#include <QCoreApplication>

namespace platform {

TPing::TPing(QObject* parent)
    : QObject(parent), link_(std::make_shared<OwnerLink>(this)),
      alive_(std::make_shared<bool>(true)) {
    // Paired with release() in the destructor.
    net::probeBackend().hold();
}

TPing::~TPing() {
    link_->cut();
    *alive_ = false;
    lookup_.reset();
    net::probeBackend().release();
}

void TPing::DnsLookup(const QString& hostName) {
    // A new look-up replaces a pending one, whose result is then dropped.
    ++lookupGeneration_;
    lookupPending_ = false;
    lookup_.reset();
    replyLost_ = false;
    in_addr address;
    if (net::parseDotted(hostName, &address)) {
        dnsResult_ = hostName;
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, 0);
        return;
    }
    const quint64 generation = lookupGeneration_;
    lookup_ = net::startName(hostName.toUtf8());
    lookup_->onDone = [this, generation] {
        // Runs from the event loop, never inside DnsLookup.
        if (!lookupPending_ || lookupGeneration_ != generation)
            return;
        lookupPending_ = false;
        const net::LookupResult result = lookup_->result;
        lookup_.reset();
        dnsResult_ = result.text;
        if (OnDnsLookupDone)
            OnDnsLookupDone(this, result.error);
    };
    lookupPending_ = true;
}

void TPing::CancelDnsLookup() {
    if (!lookupPending_)
        return;
    // State is settled before the handler runs, so it may start a new look-up at once.
    lookupPending_ = false;
    ++lookupGeneration_;
    lookup_.reset();
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, net::kLookupCancelled);
}

net::EchoParams TPing::EchoParameters() const {
    if (Parameters) {
        net::EchoParams params = Parameters();
        params.target = {};
        return params;
    }
    net::EchoParams params;
    params.ttl = TTL;
    params.size = Size;
    params.timeoutMs = Timeout;
    params.flags = Flags;
    return params;
}

int TPing::Ping() {
    if (busy_)
        throw Error(QCoreApplication::translate(
                        "Net", "The echo request to %1 cannot be sent: the ping component is "
                               "busy with an earlier one.")
                        .arg(Address));
    replyLost_ = false;
    net::EchoParams params = EchoParameters();
    const QString fault = net::echoParamsFault(params);
    if (!fault.isEmpty())
        throw Error(fault);
    if (!net::parseDotted(Address, &params.target))
        throw Error(QCoreApplication::translate(
                        "Net", "The echo request to \"%1\" cannot be sent: it is not a dotted "
                               "IPv4 address.")
                        .arg(Address));

    // Throws when no socket may be opened; a call taken from Ahead keeps such a refusal.
    std::shared_ptr<net::EchoCall> call = Ahead ? Ahead->echo(params) : net::startEcho(params);
    if (call->error)
        std::rethrow_exception(call->error);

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
    const auto await = [&] {
        while (!call->done)
            waitForEvent();
        if (call->error)
            std::rethrow_exception(call->error);
    };
    await();
    // The kernel dropped packets on the socket while this echo waited (a flood of replies): its
    // reply may have been one of them, so the address is asked once more; silent again while
    // packets are still dropped, it is not known to be silent.
    if (*alive && call->mayHaveLostReply()) {
        call = net::startEcho(params);
        if (call->error)
            std::rethrow_exception(call->error);
        await();
        if (*alive)
            replyLost_ = call->mayHaveLostReply();
    }
    const net::EchoOutcome outcome = call->outcome;
    if (!*alive)
        return outcome.replies;
    busy_ = false;
    rawSocket_ = net::probeBackend().rawSocket();
    replyRtt_ = outcome.replies ? outcome.rttMs : 0;
    replySight_ = outcome.sight;
    const bool seen = outcome.replies || outcome.sight.seen != net::SecondSight::Seen::None;
    replyMs_ = seen ? std::optional<qint64>(call->arrivedMs) : std::nullopt;
    if (OnEchoReply)
        OnEchoReply(this, this, outcome.replies);
    return outcome.replies;
}

} // namespace platform
