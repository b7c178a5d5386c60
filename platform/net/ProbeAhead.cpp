#include "ProbeAhead.h"

#include "../locale/DateTimeText.h"
#include "Clock.h"
#include "ProbeBackend.h"

#include <QSocketNotifier>
#include <algorithm>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::net {

namespace {

std::function<void(const LookupResult&)> finishing(const std::shared_ptr<LookupCall>& call) {
    return [weak = std::weak_ptr<LookupCall>(call)](const LookupResult& result) {
        const std::shared_ptr<LookupCall> c = weak.lock();
        if (!c)
            return;
        c->done = true;
        c->result = result;
        if (c->onDone)
            c->onDone();
    };
}

// Sends the request whose outcome the call receives; throws when the backend refuses.
void sendEcho(const std::shared_ptr<EchoCall>& call, const EchoParams& params) {
    call->ticket = probeBackend().echo(
        params, [weak = std::weak_ptr<EchoCall>(call)](const EchoOutcome& outcome) {
            if (const std::shared_ptr<EchoCall> c = weak.lock()) {
                c->done = true;
                c->outcome = outcome;
                c->arrived = currentDateTime();
            }
        });
}

} // namespace

EchoCall::~EchoCall() {
    if (ticket && !done)
        probeBackend().cancelEcho(ticket);
}

LookupCall::~LookupCall() {
    if (ticket && !done)
        probeBackend().cancelLookup(ticket);
}

std::shared_ptr<EchoCall> startEcho(const EchoParams& params) {
    auto call = std::make_shared<EchoCall>();
    sendEcho(call, params);
    return call;
}

std::shared_ptr<LookupCall> startReverse(in_addr address, qint64 notBeforeNs) {
    auto call = std::make_shared<LookupCall>();
    call->ticket = probeBackend().reverseLookup(address, finishing(call), notBeforeNs);
    return call;
}

std::shared_ptr<LookupCall> startName(const QByteArray& name) {
    auto call = std::make_shared<LookupCall>();
    call->ticket = probeBackend().nameLookup(name, finishing(call));
    return call;
}

ProbeAhead::ProbeAhead() {
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ >= 0) {
        timer_ = std::make_unique<QSocketNotifier>(timerFd_, QSocketNotifier::Read);
        QObject::connect(timer_.get(), &QSocketNotifier::activated, [this] {
            quint64 expirations = 0;
            if (read(timerFd_, &expirations, sizeof expirations) < 0) {
                // Nothing to read: a late wake for a timer set anew meanwhile.
            }
            armedNs_ = 0;
            pump();
        });
    }
}

ProbeAhead::~ProbeAhead() {
    clear();
    timer_.reset();
    if (timerFd_ >= 0)
        close(timerFd_);
}

void ProbeAhead::add(const EchoParams& params) {
    EchoParams values = params;
    values.target = {};
    if (entries_.empty()) {
        tuned_ = true;
        tunedTo_ = values;
    } else if (!tuned_ || values != tunedTo_) {
        tuned_ = false; // the next retune looks at every entry
    }
    Entry entry;
    entry.params = params;
    entry.echo = std::make_shared<EchoCall>();
    entries_.push_back(std::move(entry));
    pump();
}

void ProbeAhead::retune(const EchoParams& params) {
    EchoParams values = params;
    values.target = {};
    if (tuned_ && values == tunedTo_)
        return; // every entry was added or retuned with these
    tuned_ = true;
    tunedTo_ = values;
    for (Entry& entry : entries_) {
        EchoParams wanted = params;
        wanted.target = entry.params.target;
        if (entry.params == wanted)
            continue;
        entry.params = wanted;
        if (!entry.waiting) {
            entry.echo = std::make_shared<EchoCall>(); // the old one is cancelled with it
            entry.waiting = true;
        }
    }
    pump();
}

std::shared_ptr<EchoCall> ProbeAhead::echo(const EchoParams& params) {
    while (!entries_.empty() && entries_.front().params.target.s_addr != params.target.s_addr)
        entries_.pop_front();
    if (entries_.empty()) {
        Entry entry;
        entry.params = params;
        entry.echo = std::make_shared<EchoCall>();
        entry.withLookup = false;
        entries_.push_front(std::move(entry));
    }
    Entry& first = entries_.front();
    EchoParams values = params;
    values.target = {};
    if (!tuned_ || values != tunedTo_)
        tuned_ = false;
    if (first.params != params) {
        first.params = params;
        first.echo = std::make_shared<EchoCall>();
        first.waiting = true;
    }
    std::shared_ptr<EchoCall> call = first.echo;
    pump();
    return call;
}

std::shared_ptr<LookupCall> ProbeAhead::takeReverse(in_addr address) {
    if (entries_.empty() || entries_.front().params.target.s_addr != address.s_addr)
        return nullptr;
    std::shared_ptr<LookupCall> lookup = std::move(entries_.front().lookup);
    entries_.pop_front();
    return lookup;
}

void ProbeAhead::clear() {
    entries_.clear();
}

void ProbeAhead::keepOnly(in_addr address) {
    const bool keepFirst =
        !entries_.empty() && entries_.front().params.target.s_addr == address.s_addr;
    entries_.erase(entries_.begin() + (keepFirst ? 1 : 0), entries_.end());
}

// Each tick of the interval sends at most one echo. The look-ups begin an interval apart too,
// in the entries' order, each as soon as its entry is there and the interval allows (up to
// kLookupsAhead entries past the next echo), so a slow name server's answers are under way
// while the steps before them end; and an echo waits until the look-up kLookupLead entries
// further on has begun (the first echo waits that many intervals): a step then finds its name
// there when its reply comes and does not sleep once more for it. The resolver (or the pool)
// starts a look-up at its time by itself: this thread wakes only for the echoes.
void ProbeAhead::pump() {
    const qint64 now = monotonicNs();
    for (;;) {
        auto echo = entries_.begin();
        while (echo != entries_.end() && !echo->waiting)
            ++echo;
        const auto until = [&](int count) {
            return entries_.end() - echo > count ? echo + count + 1 : entries_.end();
        };
        const auto leadEnd = until(kLookupLead);
        const auto handEnd = until(kLookupsAhead);
        qint64 leadNs = 0; // when the last look-up up to leadEnd begins
        for (auto entry = entries_.begin(); entry != handEnd; ++entry) {
            if (!entry->withLookup)
                continue;
            if (!entry->lookup) {
                // At once, as far as the interval allows.
                qint64 at = now;
                if (intervalNs_ > 0 && lastLookupNs_ != 0)
                    at = std::max(now, lastLookupNs_ + intervalNs_);
                lastLookupNs_ = at;
                startLookup(*entry, at);
            }
            if (entry - leadEnd < 0)
                leadNs = std::max(leadNs, entry->lookupNs);
        }
        if (echo == entries_.end())
            return;
        qint64 at = leadNs;
        if (intervalNs_ > 0 && lastSendNs_ != 0)
            at = std::max(at, lastSendNs_ + intervalNs_);
        if (at > now && timerFd_ >= 0) {
            arm(at);
            return;
        }
        lastSendNs_ = now;
        // It runs no handler: the outcome arrives from the event loop.
        sendEchoOf(*echo);
    }
}

void ProbeAhead::sendEchoOf(Entry& entry) {
    entry.waiting = false;
    try {
        sendEcho(entry.echo, entry.params);
    } catch (...) {
        entry.echo->error = std::current_exception();
        entry.echo->done = true;
    }
}

void ProbeAhead::startLookup(Entry& entry, qint64 atNs) {
    entry.lookupNs = atNs;
    try {
        entry.lookup = startReverse(entry.params.target, atNs);
    } catch (...) {
        entry.lookup = std::make_shared<LookupCall>();
        entry.lookup->error = std::current_exception();
        entry.lookup->done = true;
    }
}

void ProbeAhead::arm(qint64 atNs) {
    if (atNs == armedNs_)
        return;
    armedNs_ = atNs;
    itimerspec when{};
    when.it_value.tv_sec = atNs / 1000000000;
    when.it_value.tv_nsec = atNs % 1000000000;
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

} // namespace platform::net
