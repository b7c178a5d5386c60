// The ping and socket components against real ICMP and name look-ups, inside the harness.
#include "platform/Error.h"
#include "platform/net/Ping.h"
#include "platform/net/ProbeAhead.h"
#include "platform/net/ProbeBackend.h"
#include "platform/process/Process.h"
#include "support/NetHarness.h"
#include "support/SilentNameServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using platform::TPing;
using platform::TWSocket;

namespace {

struct LookupEvent {
    QObject* sender;
    quint16 error;
};

// Records every event of a ping component.
struct PingProbe {
    TPing ping;
    std::vector<LookupEvent> lookups;
    std::vector<int> replies;

    PingProbe() {
        ping.Timeout = 200; // keeps the silent cases short
        ping.OnDnsLookupDone = [this](QObject* sender, quint16 error) {
            lookups.push_back({sender, error});
        };
        ping.OnEchoReply = [this](QObject* sender, TPing* icmp, int count) {
            EXPECT_EQ(sender, &ping);
            EXPECT_EQ(icmp, &ping);
            replies.push_back(count);
        };
    }
};

struct ReverseProbe {
    TWSocket socket;
    std::vector<LookupEvent> lookups;

    ReverseProbe() {
        socket.OnDnsLookupDone = [this](QObject* sender, quint16 error) {
            lookups.push_back({sender, error});
        };
    }
};

// Lets a reverse look-up of the same address run to its end, so that an event that was going to
// arrive for an earlier one has arrived too.
void settleReverseLookups(const QString& address) {
    ReverseProbe control;
    control.socket.ReverseDnsLookup(address);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !control.lookups.empty(); }, 5000));
    QCoreApplication::processEvents();
}

class NetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VINDRA_REQUIRE_NET_HARNESS();
        nettest::setHosts(nettest::defaultHosts()); // a test may have changed them
    }
};

} // namespace

TEST_F(NetTest, NamespaceHasOnlyLoopbackAndNoRouteOut) {
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(getifaddrs(&interfaces), 0);
    int count = 0;
    for (ifaddrs* i = interfaces; i; i = i->ifa_next, ++count)
        EXPECT_STREQ(i->ifa_name, "lo");
    freeifaddrs(interfaces);
    EXPECT_GT(count, 0);

    // Connecting a UDP socket sends nothing; it only asks for a route.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(9);
    inet_pton(AF_INET, "192.0.2.1", &outside.sin_addr);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&outside), sizeof outside), 0);
    EXPECT_EQ(errno, ENETUNREACH);
    close(fd);

    QFile resolv(QStringLiteral("/etc/resolv.conf"));
    ASSERT_TRUE(resolv.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(resolv.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("nameserver 127.0.0.1\n"))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1String("nameserver")), 1);
}

// Both socket kinds.
class EchoTest : public NetTest, public ::testing::WithParamInterface<nettest::SocketKind> {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        if (!IsSkipped())
            nettest::setPingGroupRange(GetParam().low, GetParam().high);
    }
};

TEST_P(EchoTest, AnsweringAddressGivesOneReplyWithSmallRtt) {
    for (int size : {56, 0, 65507}) {
        SCOPED_TRACE(size);
        PingProbe probe;
        probe.ping.Address = nettest::kNameless;
        probe.ping.Size = size;
        probe.ping.Timeout = 4000;
        EXPECT_EQ(probe.ping.Ping(), 1);
        EXPECT_EQ(probe.replies, std::vector<int>{1});
        EXPECT_EQ(probe.ping.RawSocket(), GetParam().raw);
        EXPECT_LT(probe.ping.ReplyRtt(), 1000u);
        EXPECT_FALSE(probe.ping.Busy());
    }
}

TEST_P(EchoTest, SilentAddressGivesNoReplyAfterTheTimeout) {
    PingProbe probe;
    // A reply to an earlier request must not turn this one's round-trip time into a stale value.
    probe.ping.Address = nettest::kNamed;
    ASSERT_EQ(probe.ping.Ping(), 1);
    probe.ping.Address = nettest::kSilent;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(probe.ping.Ping(), 0);
    EXPECT_GE(clock.elapsed(), 195);
    EXPECT_EQ(probe.replies, (std::vector<int>{1, 0}));
    EXPECT_EQ(probe.ping.ReplyRtt(), 0u);
}

TEST_P(EchoTest, AddressMadeSilentAtRunTimeStopsAnswering) {
    static int last = 76; // silenced addresses stay silent for the rest of the process
    PingProbe probe;
    probe.ping.Address = QStringLiteral("127.0.0.%1").arg(++last);
    ASSERT_EQ(probe.ping.Ping(), 1);
    nettest::addSilent(probe.ping.Address);
    EXPECT_EQ(probe.ping.Ping(), 0);
}

TEST_P(EchoTest, LimitsOfTtlAndFlagsStillSend) {
    PingProbe probe;
    probe.ping.Address = nettest::kNamed;
    probe.ping.TTL = 255;
    probe.ping.Flags = 2; // don't fragment
    EXPECT_EQ(probe.ping.Ping(), 1);
    probe.ping.TTL = 1; // loopback does not count hops
    probe.ping.Flags = 255;
    EXPECT_EQ(probe.ping.Ping(), 1);
    // A time to live of 0 expires before the request leaves: no reply, and no wait for one.
    probe.ping.TTL = 0;
    probe.ping.Timeout = 60000;
    EXPECT_EQ(probe.ping.Ping(), 0);
    EXPECT_EQ(probe.replies, (std::vector<int>{1, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Sockets, EchoTest, ::testing::ValuesIn(nettest::kSocketKinds),
                         nettest::socketKindName);

TEST_F(NetTest, ValuesThatCannotTravelAreRefusedNamingTheValue) {
    struct Case {
        int TPing::*field;
        int value;
        const char* expected;
    };
    const Case cases[] = {
        {&TPing::TTL, 300, "time to live 300"},   {&TPing::TTL, -1, "time to live -1"},
        {&TPing::Size, 70000, "data size 70000"}, {&TPing::Size, 65508, "data size 65508"},
        {&TPing::Size, -1, "data size -1"},       {&TPing::Timeout, -1, "time-out -1"},
        {&TPing::Flags, 256, "flags byte 256"},   {&TPing::Flags, -1, "flags byte -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        PingProbe probe;
        probe.ping.Address = nettest::kNamed;
        probe.ping.*c.field = c.value;
        try {
            probe.ping.Ping();
            ADD_FAILURE() << "no error";
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.expected))) << e.what();
        }
        EXPECT_TRUE(probe.replies.empty());
        EXPECT_FALSE(probe.ping.Busy());
    }
    PingProbe probe;
    probe.ping.Address = QStringLiteral("alpha.vindra.test");
    EXPECT_THROW(probe.ping.Ping(), platform::Error);
}

TEST_F(NetTest, DottedLookupCompletesBeforeReturning) {
    PingProbe probe;
    probe.ping.DnsLookup(QStringLiteral("127.0.0.2"));
    ASSERT_EQ(probe.lookups.size(), 1u);
    EXPECT_EQ(probe.lookups[0].sender, &probe.ping);
    EXPECT_EQ(probe.lookups[0].error, 0);
    EXPECT_EQ(probe.ping.DnsResult(), QStringLiteral("127.0.0.2"));
    probe.ping.CancelDnsLookup(); // nothing pending: nothing happens
    EXPECT_EQ(probe.lookups.size(), 1u);
}

TEST_F(NetTest, NameLookupCompletesLaterOnThisThread) {
    PingProbe probe;
    probe.ping.DnsLookup(nettest::kNamedHost);
    EXPECT_TRUE(probe.lookups.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.lookups.empty(); }, 5000));
    EXPECT_EQ(probe.lookups[0].error, 0);
    EXPECT_EQ(probe.ping.DnsResult(), nettest::kNamed);

    nettest::setHosts({{nettest::kNameless, QStringLiteral("beta.vindra.test")}});
    probe.ping.DnsLookup(QStringLiteral("beta.vindra.test"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.lookups.size() == 2; }, 5000));
    EXPECT_EQ(probe.lookups[1].error, 0);
    EXPECT_EQ(probe.ping.DnsResult(), nettest::kNameless);

    // Not in the hosts file: the query goes to 127.0.0.1 inside the namespace, where nobody
    // answers.
    probe.ping.DnsLookup(QStringLiteral("nowhere.vindra.test"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.lookups.size() == 3; }, 5000));
    EXPECT_NE(probe.lookups[2].error, 0);
    EXPECT_TRUE(probe.ping.DnsResult().isEmpty());
}

TEST_F(NetTest, CancelledNameLookupReportsAtOnceAndDropsTheLateResult) {
    PingProbe probe;
    probe.ping.DnsLookup(nettest::kNamedHost);
    probe.ping.CancelDnsLookup();
    ASSERT_EQ(probe.lookups.size(), 1u);
    EXPECT_EQ(probe.lookups[0].error, 10004);

    PingProbe control;
    control.ping.DnsLookup(nettest::kNamedHost);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !control.lookups.empty(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.lookups.size(), 1u);
    probe.ping.CancelDnsLookup(); // no longer pending
    EXPECT_EQ(probe.lookups.size(), 1u);
}

TEST_F(NetTest, ReverseLookupFindsTheNameOrReportsAnError) {
    ReverseProbe probe;
    probe.socket.ReverseDnsLookup(nettest::kNamed);
    EXPECT_TRUE(probe.lookups.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.lookups.empty(); }, 5000));
    EXPECT_EQ(probe.lookups[0].sender, &probe.socket);
    EXPECT_EQ(probe.lookups[0].error, 0);
    EXPECT_EQ(probe.socket.DnsResult, nettest::kNamedHost);
    EXPECT_EQ(probe.socket.DnsResultList, QStringList{nettest::kNamedHost});

    probe.socket.ReverseDnsLookup(nettest::kNameless);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.lookups.size() == 2; }, 5000));
    EXPECT_NE(probe.lookups[1].error, 0);
    EXPECT_TRUE(probe.socket.DnsResult.isEmpty());
    EXPECT_TRUE(probe.socket.DnsResultList.isEmpty());
}

TEST_F(NetTest, ReverseLookupOfNoAddressIsRefusedNamingIt) {
    ReverseProbe probe;
    for (const char* text : {"10.0.0", "alpha.vindra.test", "010.0.0.1", "1.2.3.256"}) {
        try {
            probe.socket.ReverseDnsLookup(QString::fromLatin1(text));
            ADD_FAILURE() << text;
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\"").arg(QLatin1String(text))))
                << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String("10022"))) << e.what();
        }
    }
}

TEST_F(NetTest, CancelledOrDestroyedReverseLookupNeverReports) {
    ReverseProbe cancelled;
    cancelled.socket.ReverseDnsLookup(nettest::kNamed);
    cancelled.socket.CancelDnsLookup();

    bool fired = false;
    auto doomed = std::make_unique<TWSocket>();
    doomed->OnDnsLookupDone = [&fired](QObject*, quint16) { fired = true; };
    doomed->ReverseDnsLookup(nettest::kNamed);
    doomed.reset();

    auto doomedPing = std::make_unique<TPing>();
    doomedPing->OnDnsLookupDone = [&fired](QObject*, quint16) { fired = true; };
    doomedPing->DnsLookup(nettest::kNamedHost);
    doomedPing.reset();

    settleReverseLookups(nettest::kNamed);
    EXPECT_TRUE(cancelled.lookups.empty());
    EXPECT_FALSE(fired);
}

TEST_F(NetTest, ThreadKeepsHandlingEventsWhilePingWaits) {
    PingProbe probe;
    probe.ping.Address = nettest::kSilentNamed;
    probe.ping.Timeout = 300;
    bool timerRan = false, queuedRan = false, busyMeanwhile = false;
    QString reentered;
    QTimer::singleShot(20, [&] {
        timerRan = true;
        busyMeanwhile = probe.ping.Busy();
        try {
            probe.ping.Ping();
        } catch (const platform::Error& e) {
            reentered = e.message();
        }
    });
    QMetaObject::invokeMethod(
        &probe.ping, [&] { queuedRan = true; }, Qt::QueuedConnection);
    EXPECT_EQ(probe.ping.Ping(), 0);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(queuedRan);
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_TRUE(reentered.contains(QLatin1String("busy"))) << reentered.toStdString();
    EXPECT_EQ(probe.replies, std::vector<int>{0}); // the refused second request reported nothing
    EXPECT_FALSE(probe.ping.Busy());
}

// Capabilities belong to a thread: this one gives up raw sockets, and the namespace lets no
// group open datagram sockets, so neither kind may be opened; nor is there a socket helper
// beside the program (as root it would have the capability).
TEST_F(NetTest, NoSocketPermittedSaysHowToGrantIt) {
    nettest::setPingGroupRange(1, 0);
    QTemporaryDir noHelper;
    platform::setExecutableDir(noHelper.path() + QLatin1Char('/'));
    QString message;
    bool dropped = false;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
        data[CAP_NET_RAW / 32].permitted &= ~(1u << (CAP_NET_RAW % 32));
        if (syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        TPing ping;
        ping.Address = nettest::kNamed;
        try {
            ping.Ping();
        } catch (const platform::Error& e) {
            message = e.message();
        }
    }).join();
    platform::setExecutableDir(std::nullopt);
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(message.contains(QLatin1String("127.0.0.2"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("net.ipv4.ping_group_range")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("cap_net_raw+ep"))) << message.toStdString();
}

// Not something the window does, but a handler run during the wait may free the component: the
// wait still ends and nothing reports to the freed one.
TEST_F(NetTest, ComponentFreedWhilePingWaitsEndsQuietly) {
    auto ping = std::make_unique<TPing>();
    ping->Address = nettest::kSilent;
    ping->Timeout = 200;
    bool reported = false;
    ping->OnEchoReply = [&reported](QObject*, TPing*, int) { reported = true; };
    QTimer::singleShot(20, [&ping] { ping.reset(); });
    TPing* raw = ping.get();
    EXPECT_EQ(raw->Ping(), 0);
    EXPECT_FALSE(ping);
    EXPECT_FALSE(reported);
}

// The response time is the kernel's, taken when the reply arrived: a UI thread busy meanwhile
// neither lengthens it nor turns a reply that came in time into a time-out.
TEST_P(EchoTest, BusyThreadNeitherLengthensTheRttNorLosesTheReply) {
    PingProbe probe;
    probe.ping.Address = nettest::kNameless;
    probe.ping.Timeout = 300;
    QTimer::singleShot(0, [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(probe.ping.Ping(), 1);
    EXPECT_GE(clock.elapsed(), 390);
    // Timed when the loop read it, the reply would take the 400 ms the thread was busy; the bound
    // leaves room for the thread to be preempted between its send stamp and the send when every
    // core is busy.
    EXPECT_LT(probe.ping.ReplyRtt(), 100u);
}

TEST_P(EchoTest, RepliesWaitingUnreadPastTheirTimeOutAllCount) {
    // More replies than the engine reads at one wake wait in the socket while the thread is
    // busy until every request's time-out has passed: each came in time, so each counts.
    platform::net::EchoParams params;
    params.timeoutMs = 100;
    inet_pton(AF_INET, qPrintable(nettest::kNameless), &params.target);
    std::vector<std::shared_ptr<platform::net::EchoCall>> calls{
        platform::net::startEcho(params)}; // opens the socket, whose buffer sets the capacity
    const int count = std::min(1500, platform::net::probeBackend().echoCapacity(56));
    if (count <= 1100)
        GTEST_SKIP() << "the socket keeps only " << count << " replies";
    for (int i = 1; i < count; ++i) {
        inet_pton(AF_INET,
                  qPrintable(QStringLiteral("127.0.%1.%2").arg(100 + i / 250).arg(1 + i % 250)),
                  &params.target);
        calls.push_back(platform::net::startEcho(params));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const auto allDone = [&] {
        return std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c->done; });
    };
    while (!allDone() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(allDone());
    const int answered = int(std::count_if(calls.begin(), calls.end(),
                                           [](const auto& c) { return c->outcome.replies == 1; }));
    EXPECT_EQ(answered, count);
}

static int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Echoes run on the thread's event loop and look-ups on a fixed pool: many of them start no
// thread once the pool is up.
TEST_F(NetTest, EchoesAndLookUpsStartNoThreadEach) {
    settleReverseLookups(nettest::kNamed); // the pool is up from here on
    const int before = threadCount();
    for (int i = 0; i < 40; ++i) {
        PingProbe probe;
        probe.ping.Address = i % 2 ? nettest::kNamed : nettest::kNameless;
        EXPECT_EQ(probe.ping.Ping(), 1);
        ReverseProbe reverse;
        reverse.socket.ReverseDnsLookup(probe.ping.Address);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reverse.lookups.empty(); }, 5000));
    }
    EXPECT_EQ(threadCount(), before);
}

// The look-ups sent ahead are paced like the echoes, though the pool is handed them before their
// time: each reaches the name server about the interval after the one before, in the order of
// their addresses. Unpaced, they would all come within a millisecond; the bound leaves half the
// interval for a worker that is slow to send its query.
TEST_F(NetTest, LookUpsAheadBeginTheIntervalApartInTheirOrder) {
    nettest::SilentNameServer server;
    ASSERT_TRUE(server.listening());
    constexpr int kCount = 5;
    constexpr qint64 kIntervalNs = 40000000;
    std::vector<QByteArray> expected;
    std::map<QByteArray, qint64> firstAt;
    {
        platform::net::ProbeAhead ahead;
        ahead.setInterval(int(kIntervalNs / 1000));
        platform::net::EchoParams params;
        params.timeoutMs = 200;
        for (int i = 1; i <= kCount; ++i) {
            inet_pton(AF_INET, qPrintable(QStringLiteral("127.0.3.%1").arg(i)), &params.target);
            ahead.add(params);
            expected.push_back(QByteArray::number(i) + ".3.0.127.in-addr.arpa");
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& query : server.takeQueries())
                    firstAt.emplace(query.name, query.atNs);
                return std::all_of(expected.begin(), expected.end(),
                                   [&](const QByteArray& name) { return firstAt.count(name); });
            },
            5000));
    }
    for (int i = 1; i < kCount; ++i) {
        SCOPED_TRACE(expected[i].toStdString());
        ASSERT_TRUE(firstAt.count(expected[i - 1]) && firstAt.count(expected[i]));
        EXPECT_GE(firstAt[expected[i]] - firstAt[expected[i - 1]], kIntervalNs / 2);
    }
}
