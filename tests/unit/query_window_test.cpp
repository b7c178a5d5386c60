// The window of queries in flight to a channel's name servers: how answers, losses and silence
// move it.
#include "platform/net/QueryWindow.h"

#include <gtest/gtest.h>

using platform::net::QueryWindow;

namespace {

constexpr qint64 kMs = 1'000'000;
constexpr int kFirst = QueryWindow::kFirst;

// Sends until the window is full at `now`; the numbers sent.
std::vector<quint64> fill(QueryWindow& w, qint64 now) {
    std::vector<quint64> sent;
    while (w.room(now))
        sent.push_back(w.sent(now));
    return sent;
}

TEST(QueryWindow, EachAnswerLetsTwoMoreGoUntilTheFirstLoss) {
    QueryWindow w(4096);
    const std::vector<quint64> first = fill(w, 0);
    ASSERT_EQ(int(first.size()), kFirst);
    for (const quint64 q : first)
        EXPECT_TRUE(w.answered(q, 1 * kMs).empty());
    EXPECT_EQ(w.size(), 2 * kFirst);
    EXPECT_EQ(int(fill(w, 1 * kMs).size()), 2 * kFirst);
}

// Queries sent at 0 and unanswered, then one sent at 10 ms and answered 1 ms later.
TEST(QueryWindow, QueriesSentBeforeAnAnsweredOneAreLostWhenLateByTwoRoundTrips) {
    QueryWindow w(4096);
    const quint64 early = w.sent(0);
    const quint64 other = w.sent(0);
    const quint64 later = w.sent(10 * kMs);
    EXPECT_EQ(w.answered(later, 11 * kMs), (std::vector<quint64>{early, other}));
    EXPECT_EQ(w.losses(), 2);
    EXPECT_EQ(w.size(), (kFirst + 1) / 2); // one cut for both
    // An answer that comes for one of them after all is no round trip, and no second cut.
    EXPECT_TRUE(w.answered(early, 12 * kMs).empty());
    EXPECT_EQ(w.size(), (kFirst + 1) / 2);
    // A loss of a query sent after the cut is a new congestion.
    const quint64 afterCut = w.sent(13 * kMs);
    const quint64 answered = w.sent(20 * kMs);
    EXPECT_EQ(w.answered(answered, 21 * kMs), std::vector<quint64>{afterCut});
    EXPECT_EQ(w.size(), (kFirst + 1) / 4);
}

TEST(QueryWindow, AnswersOutOfOrderWithinTheMarginAreNoLoss) {
    QueryWindow w(4096);
    const quint64 first = w.sent(0);
    const quint64 second = w.sent(0);
    EXPECT_TRUE(w.answered(second, 1 * kMs).empty());
    EXPECT_TRUE(w.answered(first, 2 * kMs).empty());
    EXPECT_EQ(w.losses(), 0);
    EXPECT_EQ(w.size(), kFirst + 2);
}

TEST(QueryWindow, TimeOutIsALossOnlyWhenALaterQueryWasAnswered) {
    QueryWindow silent(4096);
    for (const quint64 q : fill(silent, 0))
        silent.unanswered(q, 1000 * kMs);
    EXPECT_EQ(silent.losses(), 0);
    EXPECT_EQ(silent.size(), kFirst);

    QueryWindow dropping(4096);
    const quint64 lost = dropping.sent(0);
    const quint64 answered = dropping.sent(1 * kMs);
    dropping.answered(answered, 1 * kMs); // at once: no time to take the first for lost
    dropping.unanswered(lost, 1000 * kMs);
    EXPECT_EQ(dropping.losses(), 1);
    EXPECT_EQ(dropping.size(), (kFirst + 1) / 2);
}

TEST(QueryWindow, FullWindowWithoutAnswersOpensAfterAWhileUpToItsMost) {
    QueryWindow w(40);
    fill(w, 0);
    EXPECT_FALSE(w.room(QueryWindow::kOpenAfterNs - 1));
    EXPECT_EQ(w.opensAtNs(), QueryWindow::kOpenAfterNs);
    EXPECT_EQ(int(fill(w, QueryWindow::kOpenAfterNs).size()), kFirst);
    EXPECT_EQ(int(fill(w, 2 * QueryWindow::kOpenAfterNs).size()), 40 - 2 * kFirst);
    EXPECT_FALSE(w.room(10 * QueryWindow::kOpenAfterNs));
    EXPECT_EQ(w.size(), 40);
}

TEST(QueryWindow, NeverBelowItsLeast) {
    QueryWindow w(4096);
    qint64 now = 0;
    for (int round = 0; round < 10; ++round) {
        const std::vector<quint64> sent = fill(w, now);
        const quint64 answered = w.sent(now + 50 * kMs);
        w.answered(answered, now + 51 * kMs);
        for (const quint64 q : sent)
            w.unanswered(q, now + 1000 * kMs);
        now += 2000 * kMs;
    }
    EXPECT_EQ(w.size(), QueryWindow::kLeast);
}

} // namespace

namespace {

// A server that answered a moment ago and then pauses is not taken for a silent one.
TEST(QueryWindow, PauseAfterAnswersOpensOnlyAfterASecondOfSilence) {
    QueryWindow w(4096);
    const std::vector<quint64> sent = fill(w, 0);
    w.answered(sent[0], 1 * kMs);
    fill(w, 1 * kMs);
    EXPECT_FALSE(w.room(100 * kMs));
    EXPECT_EQ(w.opensAtNs(), 1 * kMs + QueryWindow::kSilentAfterNs);
    EXPECT_TRUE(w.room(1 * kMs + QueryWindow::kSilentAfterNs));
    EXPECT_EQ(w.size(), 2 * (kFirst + 1));
}

} // namespace
