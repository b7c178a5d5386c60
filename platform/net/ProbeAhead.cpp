#include "ProbeAhead.h"

#include "../locale/DateTimeText.h"
#include "Clock.h"
#include "ProbeBackend.h"

#include <algorithm>

namespace platform::net {

// The look-ups a probe-ahead started that have not ended.
struct LookupsUnderWay {
    int count = 0;
    bool blocked = false; // the pump waits for the count to fall
    std::function<void()> wake;

    // Returns whether the pump is to be woken.
    bool leave(LookupCall& call) {
        if (call.underWay.get() != this)
            return false;
        call.underWay.reset();
        --count;
        const bool wakeNow = blocked && count < ProbeAhead::kLookupsUnderWay;
        if (wakeNow)
            blocked = false;
        return wakeNow;
    }
};

namespace {

std::function<void(const LookupResult&)> finishing(const std::shared_ptr<LookupCall>& call) {
    return [weak = std::weak_ptr<LookupCall>(call)](const LookupResult& result) {
        const std::shared_ptr<LookupCall> c = weak.lock();
        if (!c)
            return;
        c->done = true;
        c->result = result;
        // From the event loop, never inside a call of the probe-ahead.
        if (const std::shared_ptr<LookupsUnderWay> underWay = c->underWay)
            if (underWay->leave(*c) && underWay->wake)
                underWay->wake();
        if (c->onDone)
            c->onDone();
    };
}

} // namespace

// The echoes a probe-ahead sent lately and that have no outcome yet.
struct RecentEchoes {
    int count = 0;
    quint32 longestRttMs = 0; // of the replies to echoes sent ahead
    bool blocked = false;     // the pump waits for the count to fall
    std::function<void()> wake;

    void leave(EchoCall& call) {
        if (!call.recentlySent)
            return;
        call.recentlySent = false;
        --count;
    }
};

namespace {

// Sends the request whose outcome the call receives, at atNs (0: at once); throws when the
// backend refuses.
void sendEcho(const std::shared_ptr<EchoCall>& call, const EchoParams& params, qint64 atNs = 0) {
    call->droppedAtSend = probeBackend().repliesDropped();
    call->ticket = probeBackend().echoAt(
        params,
        [weak = std::weak_ptr<EchoCall>(call)](const EchoOutcome& outcome) {
            const std::shared_ptr<EchoCall> c = weak.lock();
            if (!c)
                return;
            c->done = true;
            c->outcome = outcome;
            c->arrivedMs = currentMSecsSinceEpoch();
            // Only an echo without a reply can have lost it: an answered one asks nobody.
            if (!outcome.replies)
                c->droppedAtOutcome = probeBackend().repliesDropped();
            if (const std::shared_ptr<RecentEchoes> recent = c->recent) {
                if (outcome.replies)
                    recent->longestRttMs = std::max(recent->longestRttMs, outcome.rttMs);
                const bool counted = c->recentlySent;
                recent->leave(*c);
                // From the event loop, never inside a call of the probe-ahead.
                if (counted && recent->blocked && recent->wake) {
                    recent->blocked = false;
                    recent->wake();
                }
            }
        },
        atNs);
}

} // namespace

EchoCall::~EchoCall() {
    if (ticket && !done)
        probeBackend().cancelEcho(ticket);
    if (recent)
        recent->leave(*this);
}

LookupCall::~LookupCall() {
    if (ticket && !done)
        probeBackend().cancelLookup(ticket);
    // Dropped, maybe inside a call of the probe-ahead: counted out, without a wake.
    if (const std::shared_ptr<LookupsUnderWay> counting = underWay)
        counting->leave(*this);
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

int ProbeAhead::window(int intervalUs, int timeoutMs, int upperBound) {
    qint64 window = std::min(upperBound, kMaxWindow);
    if (intervalUs > 0)
        window = std::min(window, (qint64(std::max(timeoutMs, 0)) * 1000 +
                                   qint64(kWindowSlackMs) * 1000 + intervalUs - 1) /
                                      intervalUs);
    return int(std::max<qint64>(1, window));
}

ProbeAhead::ProbeAhead()
    : recent_(std::make_shared<RecentEchoes>()), lookups_(std::make_shared<LookupsUnderWay>()) {
    recent_->wake = [this] { pump(); };
    lookups_->wake = [this] { pump(); };
}

ProbeAhead::~ProbeAhead() {
    recent_->wake = nullptr;
    lookups_->wake = nullptr;
    clear();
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
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        EchoParams wanted = params;
        wanted.target = entry.params.target;
        if (entry.params == wanted)
            continue;
        entry.params = wanted;
        if (!entry.waiting) {
            entry.echo = std::make_shared<EchoCall>(); // the old one is cancelled with it
            entry.waiting = true;
            firstUnsent_ = std::min(firstUnsent_, i);
        }
    }
    pump();
}

std::shared_ptr<EchoCall> ProbeAhead::echo(const EchoParams& params) {
    while (!entries_.empty() && entries_.front().params.target.s_addr != params.target.s_addr) {
        entries_.pop_front();
        droppedFront(1);
    }
    if (entries_.empty()) {
        Entry entry;
        entry.params = params;
        entry.echo = std::make_shared<EchoCall>();
        entry.withLookup = false;
        entries_.push_front(std::move(entry));
        firstUnsent_ = 0;
        firstWithoutLookup_ = 0;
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
        firstUnsent_ = 0;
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
    droppedFront(1);
    return lookup;
}

void ProbeAhead::clear() {
    entries_.clear();
    keptFirst(0);
}

void ProbeAhead::keepOnly(in_addr address) {
    const bool keepFirst =
        !entries_.empty() && entries_.front().params.target.s_addr == address.s_addr;
    entries_.erase(entries_.begin() + (keepFirst ? 1 : 0), entries_.end());
    keptFirst(entries_.size());
}

void ProbeAhead::droppedFront(size_t count) {
    firstUnsent_ -= std::min(firstUnsent_, count);
    firstWithoutLookup_ -= std::min(firstWithoutLookup_, count);
}

void ProbeAhead::keptFirst(size_t kept) {
    firstUnsent_ = std::min(firstUnsent_, kept);
    firstWithoutLookup_ = std::min(firstWithoutLookup_, kept);
    if (kept == 0)
        sentLately_.clear(); // their calls are gone with the entries (or held by a step)
}

void ProbeAhead::age(qint64 nowNs) {
    bool readAll = false;
    while (!sentLately_.empty() && sentLately_.front().first <= nowNs) {
        if (const std::shared_ptr<EchoCall> call = sentLately_.front().second.lock()) {
            // An echo whose reply waits unread (the loop was busy) is not silent: while the
            // socket holds replies, none is taken for silent.
            if (call->recentlySent && !readAll) {
                if (probeBackend().repliesUnread())
                    return;
                readAll = true;
            }
            recent_->leave(*call);
        }
        sentLately_.pop_front();
    }
}

// Each tick of the interval sends at most one echo. The look-ups begin an interval apart too,
// in the entries' order, each as soon as its entry is there and the interval allows (up to
// kLookupsAhead entries past the next echo), so a slow name server's answers are under way
// while the steps before them end; and an echo waits until the look-up kLookupLead entries
// further on has begun (the first echo waits that many intervals): a step then finds its name
// there when its reply comes and does not sleep once more for it. The resolver (or the pool)
// starts a look-up at its time by itself: this thread wakes only for the echoes.
// The work per echo is the same however many entries are under way: the first unsent entry and
// the first without a look-up are kept, never looked for.
void ProbeAhead::pump() {
    const qint64 now = monotonicNs();
    age(now);
    // Each echo right after the look-ups it waits for, so that an unpaced sweep's first steps
    // do not wait behind thousands of look-ups; then the look-ups further on.
    for (;;) {
        while (firstUnsent_ < entries_.size() && !entries_[firstUnsent_].waiting)
            ++firstUnsent_;
        const size_t echo = firstUnsent_;
        const size_t leadEnd = std::min(entries_.size(), echo + kLookupLead + 1);
        handLookups(leadEnd, now);
        if (echo == entries_.size())
            break;
        // When the last look-up up to leadEnd begins; they begin in the entries' order.
        qint64 leadNs = 0;
        for (size_t i = echo; i < leadEnd; ++i)
            if (entries_[i].withLookup)
                leadNs = std::max(leadNs, entries_[i].lookupNs);
        qint64 at = leadNs;
        if (intervalNs_ > 0 && lastSendNs_ != 0)
            at = std::max(at, lastSendNs_ + intervalNs_);
        Entry& next = entries_[echo];
        if (recent_->count >= probeBackend().echoCapacity(next.params.size)) {
            // As many replies may come as the socket can keep: the next waits until one comes
            // or one of them is taken for silent.
            recent_->blocked = true;
            if (!sentLately_.empty())
                at = std::max(at, sentLately_.front().first);
            // One is due to be taken for silent but replies wait unread: once they are read,
            // the next look comes a millisecond later at the latest.
            if (timer_.usable())
                timer_.arm(std::max(at, now + 1000000));
            break;
        }
        // A backend that keeps the times is given the echoes of the next kHandAheadNs at once;
        // the timer wakes this thread to hand out the next ones, not for each.
        const qint64 ahead = probeBackend().sendsAtTimes() ? kHandAheadNs : 0;
        if (at > now + ahead && timer_.usable()) {
            timer_.arm(at - ahead / 2);
            break;
        }
        const qint64 sendNs = std::max(at, now);
        lastSendNs_ = sendNs;
        // It runs no handler: the outcome arrives from the event loop.
        sendEchoOf(next, sendNs, sendNs > now ? sendNs : 0);
        ++firstUnsent_;
    }
    handLookups(std::min(entries_.size(), firstUnsent_ + kLookupsAhead + 1), now);
}

void ProbeAhead::handLookups(size_t end, qint64 nowNs) {
    for (; firstWithoutLookup_ < end; ++firstWithoutLookup_) {
        Entry& entry = entries_[firstWithoutLookup_];
        if (!entry.withLookup || entry.lookup)
            continue;
        if (lookups_->count >= kLookupsUnderWay) {
            lookups_->blocked = true; // the next waits until one ends
            return;
        }
        // At once, as far as the interval allows.
        qint64 at = nowNs;
        if (intervalNs_ > 0 && lastLookupNs_ != 0)
            at = std::max(nowNs, lastLookupNs_ + intervalNs_);
        lastLookupNs_ = at;
        startLookup(entry, at);
    }
}

void ProbeAhead::sendEchoOf(Entry& entry, qint64 sendNs, qint64 atNs) {
    entry.waiting = false;
    try {
        sendEcho(entry.echo, entry.params, atNs);
    } catch (...) {
        entry.echo->error = std::current_exception();
        entry.echo->done = true;
        return;
    }
    if (entry.echo->done)
        return;
    // Twice the longest round trip seen, at least kRecentMs, at most the time-out.
    const qint64 horizonMs = std::min<qint64>(
        entry.params.timeoutMs, std::max<qint64>(kRecentMs, 2 * qint64(recent_->longestRttMs)));
    entry.echo->recent = recent_;
    entry.echo->recentlySent = true;
    ++recent_->count;
    sentLately_.emplace_back(sendNs + horizonMs * 1000000, entry.echo);
}

void ProbeAhead::startLookup(Entry& entry, qint64 atNs) {
    entry.lookupNs = atNs;
    try {
        entry.lookup = startReverse(entry.params.target, atNs);
        if (!entry.lookup->done) {
            entry.lookup->underWay = lookups_;
            ++lookups_->count;
        }
    } catch (...) {
        entry.lookup = std::make_shared<LookupCall>();
        entry.lookup->error = std::current_exception();
        entry.lookup->done = true;
    }
}

} // namespace platform::net
