#include "QueryWindow.h"

#include <algorithm>

namespace platform::net {

namespace {
// Answers of a server come out of order by a little (two sockets, the event loop's turn).
constexpr qint64 kReorderNs = 2'000'000;
} // namespace

quint64 QueryWindow::sent(qint64 nowNs) {
    if (flights_.empty() && heardNs_ < nowNs - kOpenAfterNs)
        heardNs_ = nowNs; // an idle window's wait for answers begins with its first query
    flights_.emplace(++last_, nowNs);
    return last_;
}

std::vector<quint64> QueryWindow::answered(quint64 query, qint64 nowNs) {
    const auto it = flights_.find(query);
    heardNs_ = answeredNs_ = nowNs;
    std::vector<quint64> lostOnes;
    if (it == flights_.end())
        return lostOnes; // taken for lost already: it was late, not lost
    const qint64 sentNs = it->second;
    flights_.erase(it);
    const qint64 sample = std::max<qint64>(nowNs - sentNs, 0);
    roundTripNs_ = roundTripNs_ == 0 ? sample : (7 * roundTripNs_ + sample) / 8;
    newestAnsweredSentNs_ = std::max(newestAnsweredSentNs_, sentNs);
    window_ += window_ < threshold_ ? 1.0 : 1.0 / window_;
    window_ = std::min(window_, double(most_));
    const qint64 late = 2 * roundTripNs_ + kReorderNs;
    for (auto f = flights_.begin(); f != flights_.end() && f->first < query;) {
        if (nowNs - f->second <= late) {
            ++f;
            continue;
        }
        lost(f->second, nowNs);
        lostOnes.push_back(f->first);
        f = flights_.erase(f);
    }
    return lostOnes;
}

void QueryWindow::unanswered(quint64 query, qint64 nowNs) {
    const auto it = flights_.find(query);
    if (it == flights_.end())
        return;
    // Lost on the way only when the server answered a query sent after it; a server that
    // answers nothing is silent, not full.
    if (it->second < newestAnsweredSentNs_)
        lost(it->second, nowNs);
    flights_.erase(it);
}

void QueryWindow::lost(qint64 sentNs, qint64 nowNs) {
    ++losses_;
    if (sentNs < cutNs_)
        return; // sent before the last cut: the same congestion
    window_ = std::max(window_ / 2, double(kLeast));
    threshold_ = window_;
    cutNs_ = nowNs;
    heardNs_ = nowNs;
}

bool QueryWindow::room(qint64 nowNs) {
    if (int(flights_.size()) < int(window_))
        return true;
    if (nowNs < opensAtNs() || nowNs < answeredNs_ + kSilentAfterNs)
        return false;
    window_ = std::min(window_ * 2, double(most_));
    heardNs_ = nowNs;
    return int(flights_.size()) < int(window_);
}

qint64 QueryWindow::opensAtNs() const {
    return answeredNs_ == std::numeric_limits<qint64>::min()
               ? heardNs_ + kOpenAfterNs
               : std::max(heardNs_ + kOpenAfterNs, answeredNs_ + kSilentAfterNs);
}

} // namespace platform::net
