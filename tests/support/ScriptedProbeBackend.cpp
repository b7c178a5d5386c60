/*
 * Plays the part of the network for echoes and look-ups: each request is recorded, its answer is
 * taken from the tables, and a single-shot timer delivers it through the event loop. A request's
 * callback waits in a map under its ticket until the timer or a cancel takes it out, so whichever
 * comes first settles the request. Answers are read from the tables when the request is made, so
 * later edits affect later requests only. Nothing arrives unless the caller's thread runs an event
 * loop.
 */
#include "ScriptedProbeBackend.h"

#include "platform/Error.h"
#include "platform/net/Clock.h"

#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>

namespace platform::net {

namespace {

QString addressText(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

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

// Finds the first call with the ticket, which is the request itself, since a cancel is recorded
// later under the same ticket.
QString ScriptedProbeBackend::addressOf(quint64 ticket) const {
    for (const Call& call : calls)
        if (call.ticket == ticket)
            return call.address;
    return QString();
}

// A start time of 0 already lies in the past of the monotonic clock, so the echo leaves at once.
quint64 ScriptedProbeBackend::echo(const EchoParams& params, EchoDone done) {
    return echoAt(params, std::move(done), 0);
}

quint64 ScriptedProbeBackend::echoAt(const EchoParams& params, EchoDone done, qint64 notBeforeNs) {
    const QString address = addressText(params.target);
    // Thrown before a ticket is taken, so a refused echo leaves no entry in calls and no callback
    // waiting.
    if (!refusal.isEmpty())
        throw Error(refusal);
    const quint64 ticket = nextProbeTicket();
    // Sent no earlier than asked, rounded up to whole milliseconds.
    const qint64 waitNs = notBeforeNs - monotonicNs();
    // With 1,200,000 ns left this gives 2 ms; plain division would give 1 and send too early.
    const int waitMs = waitNs > 0 ? int((waitNs + 999999) / 1000000) : 0;
    const qint64 now = clock_.elapsed();
    calls.push_back({Kind::Echo, address, params, ticket, now + waitMs, now});
    const auto it = echoes.find(address);
    Echo answer = it == echoes.end() ? Echo{} : it->second;
    // A zero delay reports the failure at once instead of after the time-out that a missing entry
    // gets.
    if (params.ttl == 0)
        answer = Echo{0, 0, 0}; // never sent
    const int delay = answer.delayMs < 0 ? params.timeoutMs : answer.delayMs;
    echoDone_.emplace(ticket, std::move(done));
    EchoOutcome outcome{answer.replies ? 1 : 0, answer.replies ? answer.rttMs : 0};
    // What the real backend's look would find at this level.
    const SecondSight& sight = answer.sight;
    // The level is read when the echo is sent, so a later setSecondLook does not change one under
    // way.
    const int level = secondLook.level;
    if (outcome.replies && level >= 1) {
        outcome.sight.mac = sight.mac;
    } else if (!outcome.replies) {
        // A host seen only by TCP needs level 2; at level 1 just its absent flag gets through, and
        // at level 0 nothing does.
        if ((level >= 1 && sight.seen == SecondSight::Seen::Neighbour) ||
            (level >= 2 && sight.seen == SecondSight::Seen::Tcp))
            outcome.sight = sight;
        else
            outcome.sight.absent = level >= 1 && sight.absent;
    }
    // With receiver_ as context the timer dies with the backend, so the captured this cannot
    // dangle.
    QTimer::singleShot(waitMs + delay, &receiver_,
                       [this, ticket, outcome, dropped = answer.dropped] {
                           // A cancelled echo has no entry any more: its timer still fires but
                           // neither calls back nor adds dropped packets.
                           const auto found = echoDone_.find(ticket);
                           if (found == echoDone_.end())
                               return;
                           // Taken out of the map before it runs, so the callback may send or
                           // cancel echoes, and echoesUnderWay() no longer counts this one.
                           EchoDone finish = std::move(found->second);
                           echoDone_.erase(found);
                           // Raised before the callback, which can therefore already read the new
                           // count.
                           droppedPackets += quint64(dropped);
                           finish(outcome);
                       });
    return ticket;
}

// Only a request still waiting is recorded as cancelled; a finished or unknown ticket leaves no
// trace in calls.
void ScriptedProbeBackend::cancelEcho(quint64 ticket) {
    if (echoDone_.erase(ticket))
        calls.push_back(
            {Kind::CancelEcho, addressOf(ticket), {}, ticket, clock_.elapsed(), clock_.elapsed()});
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
    // An unlisted name fails with kHostNotFound, whereas an unlisted address gets the Lookup
    // default, kNoData.
    return lookup(Kind::Name, text, it == names.end() ? Lookup{kHostNotFound, {}, 0} : it->second,
                  std::move(done));
}

quint64 ScriptedProbeBackend::lookup(Kind kind, const QString& key, const Lookup& answer,
                                     LookupDone done, qint64 notBeforeNs) {
    const quint64 ticket = nextProbeTicket();
    calls.push_back({kind, key, {}, ticket, clock_.elapsed(), clock_.elapsed()});
    lookupDone_.emplace(ticket, std::move(done));
    // An error wins over a scripted text, which is then left out.
    const LookupResult result{answer.error, answer.error ? QString() : answer.text};
    // Begun no earlier than asked, rounded up to whole milliseconds.
    const qint64 waitNs = notBeforeNs - monotonicNs();
    const int waitMs = waitNs > 0 ? int((waitNs + 999999) / 1000000) : 0;
    // A negative delay counts as 0 here; unlike for echoes, it does not stand for a time-out.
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
        calls.push_back({Kind::CancelLookup,
                         addressOf(ticket),
                         {},
                         ticket,
                         clock_.elapsed(),
                         clock_.elapsed()});
}

} // namespace platform::net
