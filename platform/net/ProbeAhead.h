#pragma once

#include "../Export.h"
#include "Echo.h"
#include "MonotonicTimer.h"
#include "NameLookup.h"

#include <QtGlobal>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace platform::net {

struct RecentEchoes;
struct LookupsUnderWay;

// One echo request as a component waits for it. Dropping the last reference to one still under
// way cancels it, so its reply is ignored.
struct PLATFORM_API EchoCall {
    ~EchoCall();
    bool done = false;
    EchoOutcome outcome;
    qint64 arrivedMs = 0;     // platform::currentMSecsSinceEpoch() when the outcome came
    std::exception_ptr error; // the request could not be sent
    quint64 ticket = 0;       // of the backend; 0 until sent
    // Sent ahead: the probe-ahead's count of echoes sent lately, which this one is in while
    // `recentlySent`.
    std::shared_ptr<RecentEchoes> recent;
    bool recentlySent = false;
    // The backend's count of dropped replies when the request went out and when its outcome
    // came: an outcome without a reply may be a reply lost.
    quint64 droppedAtSend = 0;
    quint64 droppedAtOutcome = 0;
    bool mayHaveLostReply() const { return !outcome.replies && droppedAtOutcome > droppedAtSend; }
};

// One reverse or forward look-up; onDone runs when it finishes (from the event loop).
struct PLATFORM_API LookupCall {
    ~LookupCall();
    bool done = false;
    LookupResult result;
    std::exception_ptr error; // the look-up could not be started
    std::function<void()> onDone;
    quint64 ticket = 0;
    // Started ahead: the probe-ahead's count of look-ups under way, which this one is in until
    // it ends or is dropped.
    std::shared_ptr<LookupsUnderWay> underWay;
};

// Started at once through the backend; both throw when the backend refuses.
PLATFORM_API std::shared_ptr<EchoCall> startEcho(const EchoParams& params);
// The reverse look-up begins no earlier than notBeforeNs (CLOCK_MONOTONIC nanoseconds; 0: at
// once).
PLATFORM_API std::shared_ptr<LookupCall> startReverse(in_addr address, qint64 notBeforeNs = 0);
PLATFORM_API std::shared_ptr<LookupCall> startName(const QByteArray& name);

// The echoes and reverse look-ups of addresses a sweep will come to, started before the
// components ask for them. Entries are kept in the order they were added, the next address to
// be probed first; their echoes are sent in that order, no two closer than the interval apart
// (a monotonic timer on the event loop paces them, or the backend, which then gets each echo a
// little before its time, with that time), and so are their look-ups (each handed to
// the backend with the time it is to begin, as soon as its entry is there). The ping component
// takes the first entry's echo, the socket component its look-up, which removes the entry.
//
// The socket keeps replies unread while the event loop is busy, up to the backend's
// echoCapacity. Only echoes that may still be answered can fill it: an echo sent less than
// twice the longest round trip seen (at least kRecentMs, at most its time-out) ago and not
// answered yet counts against that capacity; one older than that, whose reply is not among
// those waiting unread, is taken for silent and does not, so a mostly silent range is paced by
// the interval, not by the capacity.
class PLATFORM_API ProbeAhead {
  public:
    ProbeAhead();
    ~ProbeAhead(); // cancels everything under way
    ProbeAhead(const ProbeAhead&) = delete;
    ProbeAhead& operator=(const ProbeAhead&) = delete;

    // The most entries past the next echo whose look-ups are handed out: with the resolver's
    // own bound (ReverseResolver::kMaxQueries) what a sweep keeps in flight.
    static constexpr int kLookupsAhead = 4096;
    // The most look-ups started ahead and not ended. Their answers wait in the resolver's socket
    // while the event loop is busy, and one that finds it full is lost until the look-up's
    // time-out: an unpaced sweep would start thousands within a millisecond. A default socket
    // buffer (2 x 212 992 bytes) keeps about as many small answers; at the built-in pace they
    // are enough for a name server that answers after 250 ms.
    static constexpr int kLookupsUnderWay = 1024;

    // The most addresses a sweep keeps under way: what the interval lets be sent within a
    // time-out (and kWindowSlackMs more, for the steps' own work), at most upperBound and at
    // most kMaxWindow, the sequence numbers of one socket; at least 1. Unpaced: upperBound.
    static constexpr int kMaxWindow = 65536;
    static constexpr int kWindowSlackMs = 16;
    static int window(int intervalUs, int timeoutMs, int upperBound);
    static constexpr int kRecentMs = 50;

    void setInterval(int microseconds) { intervalNs_ = qint64(microseconds) * 1000; }

    // Queues the echo (with these values) and the reverse look-up of params.target.
    void add(const EchoParams& params);
    int size() const { return int(entries_.size()); }

    // The echo values changed: every entry takes them (each keeping its target), and one sent
    // with others is sent again.
    void retune(const EchoParams& params);

    // For the ping component: the echo of the first entry when it is for params.target and has
    // these values; one sent with other values is sent again, and without an entry one is made
    // (without a look-up). Never throws: a refusal is kept in the call.
    std::shared_ptr<EchoCall> echo(const EchoParams& params);
    // For the socket component: the first entry's look-up when it is for address, removing the
    // entry; nullptr when there is none to take.
    std::shared_ptr<LookupCall> takeReverse(in_addr address);

    // Drops the entries (all of them, or all but the first when it is for address): their
    // requests are cancelled and their outcomes ignored.
    void clear();
    void keepOnly(in_addr address);

  private:
    struct Entry {
        EchoParams params;
        std::shared_ptr<EchoCall> echo;
        std::shared_ptr<LookupCall> lookup;
        bool withLookup = true;
        bool waiting = true; // not sent yet (or to be sent again)
        qint64 lookupNs = 0; // when its look-up begins
    };
    static constexpr int kLookupLead = 8;
    // How far ahead of their times the echoes go to a backend that keeps the times.
    static constexpr qint64 kHandAheadNs = 8000000;
    void pump();
    // Starts the look-ups of the entries before end that have none, as far as they may.
    void handLookups(size_t end, qint64 nowNs);
    // Sent at sendNs: at once (atNs 0) or handed to the backend for atNs.
    void sendEchoOf(Entry& entry, qint64 sendNs, qint64 atNs);
    void startLookup(Entry& entry, qint64 atNs);
    // Entries removed from the front, or all after the first `kept`: the positions follow.
    void droppedFront(size_t count);
    void keptFirst(size_t kept);
    // Echoes sent more than their horizon ago leave the recent count.
    void age(qint64 nowNs);

    std::deque<Entry> entries_;
    size_t firstUnsent_ = 0;        // entries before it have been sent
    size_t firstWithoutLookup_ = 0; // entries before it have their look-up (or need none)
    std::shared_ptr<RecentEchoes> recent_;
    std::shared_ptr<LookupsUnderWay> lookups_;
    // The echoes sent, in order, with the time each leaves the recent count.
    std::deque<std::pair<qint64, std::weak_ptr<EchoCall>>> sentLately_;
    bool tuned_ = false; // every entry has the values tunedTo_ (all but the target)
    EchoParams tunedTo_;
    qint64 intervalNs_ = 0;
    qint64 lastSendNs_ = 0;
    qint64 lastLookupNs_ = 0;
    MonotonicTimer timer_{[this] { pump(); }};
};

} // namespace platform::net
