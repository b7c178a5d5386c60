// The probe-ahead's look-ups: handed out as soon as their entries are there, an interval apart,
// so that a slow name server's answers are under way while earlier steps end.
#include "platform/net/Clock.h"
#include "platform/net/ProbeAhead.h"
#include "platform/net/ProbeBackend.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::net::EchoParams;
using platform::net::LookupResult;
using platform::net::ProbeAhead;

// Records what it is asked, with the start time of each look-up; answers nothing by itself
// (a test answers a look-up through its done).
class RecordingBackend : public platform::net::ProbeBackend {
  public:
    struct Lookup {
        quint32 address; // host order
        qint64 notBeforeNs;
        qint64 askedNs;
        LookupDone done;
    };
    std::vector<Lookup>* lookups;
    int* echoes;

    RecordingBackend(std::vector<Lookup>* l, int* e) : lookups(l), echoes(e) {}
    quint64 echo(const EchoParams&, EchoDone) override {
        ++*echoes;
        return platform::net::nextProbeTicket();
    }
    void cancelEcho(quint64) override {}
    bool rawSocket() const override { return false; }
    int echoCapacity(int) const override { return 1 << 20; }
    quint64 reverseLookup(in_addr address, LookupDone done, qint64 notBeforeNs) override {
        lookups->push_back(
            {ntohl(address.s_addr), notBeforeNs, platform::net::monotonicNs(), std::move(done)});
        return platform::net::nextProbeTicket();
    }
    quint64 nameLookup(const QByteArray&, LookupDone) override {
        return platform::net::nextProbeTicket();
    }
    void cancelLookup(quint64) override {}
};

class ProbeAheadLookupsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::net::setProbeBackend(std::make_unique<RecordingBackend>(&lookups, &echoes));
    }
    void TearDown() override { platform::net::setProbeBackend(nullptr); }

    static EchoParams params(quint32 address) {
        EchoParams p;
        p.target.s_addr = htonl(address);
        p.timeoutMs = 1000;
        return p;
    }

    std::vector<RecordingBackend::Lookup> lookups;
    int echoes = 0;
};

TEST_F(ProbeAheadLookupsTest, EveryEntrysLookUpIsHandedOutAtOnceTheIntervalApartInOrder) {
    // Long enough that the adds end within one interval on a loaded machine, so that only the
    // first echo can have left meanwhile.
    constexpr int kIntervalUs = 200'000;
    constexpr int kEntries = 300;
    {
        ProbeAhead ahead;
        ahead.setInterval(kIntervalUs);
        const qint64 before = platform::net::monotonicNs();
        for (int i = 0; i < kEntries; ++i)
            ahead.add(params(0x0a000001u + quint32(i)));
        // Handed out in the adds, long before the echoes (the first waits for the look-ups
        // kLookupLead entries on); each begins the interval after the one before.
        ASSERT_EQ(int(lookups.size()), kEntries);
        EXPECT_LE(echoes, 1);
        EXPECT_GE(lookups.front().notBeforeNs, before);
        EXPECT_LE(lookups.front().notBeforeNs, lookups.front().askedNs);
        for (size_t i = 1; i < lookups.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lookups[i].address, lookups[i - 1].address + 1);
            EXPECT_GE(lookups[i].notBeforeNs - lookups[i - 1].notBeforeNs,
                      qint64(kIntervalUs) * 1000);
        }
        // Their start times are the pace's alone, not the echoes': the last begins about
        // kEntries intervals after the first.
        EXPECT_LT(lookups.back().notBeforeNs - lookups.front().notBeforeNs,
                  qint64(kEntries) * kIntervalUs * 1000 * 2);
        ahead.clear();
    }
}

// Answers the look-ups handed out since `from` (each as the event loop would report it), and
// then those that their ends let out, until no more come.
void answerAll(std::vector<RecordingBackend::Lookup>& lookups, size_t from) {
    for (size_t i = from; i < lookups.size(); ++i) {
        const RecordingBackend::LookupDone done = lookups[i].done;
        done(LookupResult{});
    }
}

TEST_F(ProbeAheadLookupsTest, LookUpsHandedOutAreBoundedPastTheNextEcho) {
    const int entries = ProbeAhead::kLookupsAhead + 200;
    ProbeAhead paced;
    paced.setInterval(1000000); // one echo a second: at most the first is sent meanwhile
    for (int i = 0; i < entries; ++i)
        paced.add(params(0x0b000001u + quint32(i)));
    EXPECT_LE(echoes, 1);
    // Those under way first; as they end, the next up to kLookupsAhead past the next echo.
    EXPECT_EQ(int(lookups.size()), ProbeAhead::kLookupsUnderWay);
    answerAll(lookups, 0);
    EXPECT_GE(int(lookups.size()), ProbeAhead::kLookupsAhead);
    EXPECT_LE(int(lookups.size()), ProbeAhead::kLookupsAhead + 2);
}

// Unpaced, every echo goes out in its add, but the look-ups only as many at once as the
// resolver's socket keeps answers for; each that ends lets the next one out.
TEST_F(ProbeAheadLookupsTest, LookUpsUnderWayAreBoundedAndEachEndLetsTheNextOut) {
    ProbeAhead ahead;
    ahead.setInterval(0);
    const int entries = ProbeAhead::kLookupsUnderWay * 3;
    for (int i = 0; i < entries; ++i)
        ahead.add(params(0x0a000001u + quint32(i)));
    EXPECT_EQ(echoes, entries);
    ASSERT_EQ(int(lookups.size()), ProbeAhead::kLookupsUnderWay);
    // Ten end: ten more, the next entries in order.
    for (int i = 0; i < 10; ++i) {
        const RecordingBackend::LookupDone done = lookups[size_t(i)].done;
        done(LookupResult{});
    }
    ASSERT_EQ(int(lookups.size()), ProbeAhead::kLookupsUnderWay + 10);
    for (size_t i = 1; i < lookups.size(); ++i)
        ASSERT_EQ(lookups[i].address, lookups[i - 1].address + 1);
    // Entries dropped leave the count without answers: a new sweep hands out a full bound.
    ahead.clear();
    lookups.clear();
    for (int i = 0; i < entries; ++i)
        ahead.add(params(0x0c000001u + quint32(i)));
    EXPECT_EQ(int(lookups.size()), ProbeAhead::kLookupsUnderWay);
    // Answered to the end, every entry had its look-up.
    answerAll(lookups, 0);
    EXPECT_EQ(int(lookups.size()), entries);
}

} // namespace
