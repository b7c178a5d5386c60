#pragma once

#include "../Export.h"

#include <QtGlobal>
#include <limits>
#include <map>
#include <vector>

namespace platform::net {

// How many queries may be in flight to the name servers of a channel, adapted to their answers
// as congestion control does: a name server that takes more datagrams at once than its receive
// buffer holds drops the rest unseen, and a query lost so is a name lost once its attempts are
// used. The window grows by one for each answer (doubling in a round trip) up to the threshold
// and by one a window above it; a query still unanswered while queries sent after it have been
// answered, twice the smoothed round trip later, is taken for lost, and the first loss after a
// cut halves the window. A name server that has answered nothing yet, or nothing for a second
// (a silent one, or a slow one), loses no name by more queries: its full window doubles every
// kOpenAfterNs. One that answered a moment ago and pauses (descheduled, say) is not silent.
class PLATFORM_API QueryWindow {
  public:
    static constexpr int kFirst = 16; // as many as the look-up pool asks at once
    static constexpr int kLeast = 4;
    static constexpr qint64 kOpenAfterNs = 20'000'000;
    static constexpr qint64 kSilentAfterNs = 1'000'000'000;

    explicit QueryWindow(int most) : most_(most) {}

    // A query sent now: its number.
    quint64 sent(qint64 nowNs);
    // Its answer came; the queries sent before it that are lost by now go out of the window:
    // their numbers.
    std::vector<quint64> answered(quint64 query, qint64 nowNs);
    // It ended without an answer (timed out, refused on the way, or given up).
    void unanswered(quint64 query, qint64 nowNs);

    // Whether one more may be sent now; a full window long without answers opens first.
    bool room(qint64 nowNs);
    // When a full window opens if no answer comes before.
    qint64 opensAtNs() const;

    int inFlight() const { return int(flights_.size()); }
    int size() const { return int(window_); }
    int losses() const { return losses_; }

  private:
    void lost(qint64 sentNs, qint64 nowNs);

    int most_;
    double window_ = kFirst;
    double threshold_ = 1e9;
    std::map<quint64, qint64> flights_; // number -> sent, not answered or taken for lost yet
    quint64 last_ = 0;
    qint64 roundTripNs_ = 0; // smoothed; 0 before the first answer
    qint64 newestAnsweredSentNs_ = 0;
    // The last cut: only the loss of a query sent after it cuts again.
    qint64 cutNs_ = std::numeric_limits<qint64>::min();
    qint64 heardNs_ = 0;                                     // the last answer, cut or opening
    qint64 answeredNs_ = std::numeric_limits<qint64>::min(); // the last answer
    int losses_ = 0;
};

} // namespace platform::net
