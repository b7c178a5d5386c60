// The second look on a real link: namespaces on a bridge, each target a host of its own, and one
// behind a router. The prober runs as a user without privilege: the neighbour table is read and
// the TCP connects are made without any.
#include "support/LinkNetwork.h"
#include "support/NetHarness.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

namespace {

constexpr uid_t kUser = 64918;
constexpr int kTimeoutMs = 1000;

// How each target was seen, by address: "arp 00:00:5e:00:53:12".
std::map<QString, QString> look(int level, const QString& ports = QStringLiteral("80,443")) {
    QStringList arguments{QStringLiteral("--reuid=%1").arg(kUser),
                          QStringLiteral("--regid=%1").arg(kUser),
                          QStringLiteral("--clear-groups"),
                          QStringLiteral("--"),
                          QStringLiteral(VINDRA_BIN_DIR "/second-look"),
                          QString::number(level),
                          ports,
                          QString::number(kTimeoutMs)};
    for (const nettest::LinkTarget& t : nettest::kLinkTargets)
        arguments << QLatin1String(t.address);
    QProcess process;
    process.start(QStringLiteral("setpriv"), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::map<QString, QString> seen;
    for (const QString& line :
         QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        if (f.size() == 3)
            seen[f[0]] = f[1] + ' ' + f[2];
    }
    return seen;
}

// What the tool prints for a target seen so, with the look on: a host seen on the link has its
// MAC, one behind the router none.
QString with(const nettest::LinkTarget& t, const char* seen) {
    const QString how = QLatin1String(seen);
    const bool onLink = QLatin1String(t.address).startsWith(QLatin1String("198.18."));
    const bool shown = onLink && how != QLatin1String("silent") && how != QLatin1String("absent");
    return how + ' ' + (shown ? QLatin1String(t.mac) : QLatin1String("-"));
}

class SecondLookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VINDRA_REQUIRE_NET_HARNESS();
        nettest::setPingGroupRange(kUser, kUser);
    }
    void TearDown() override {
        if (!IsSkipped())
            nettest::setPingGroupRange(1, 0);
    }
};

} // namespace

TEST_F(SecondLookTest, EachTargetAtEachLevel) {
    using namespace nettest;
    LinkNetwork link;
    const struct {
        const LinkTarget& target;
        const char* level[3];
    } cases[] = {
        {kLinkEcho, {"echo -", "echo", "echo"}},
        {kLinkOpenPort, {"silent -", "arp", "arp"}},
        {kLinkReset, {"silent -", "arp", "arp"}},
        {kLinkDropAll, {"silent -", "arp", "arp"}},
        {kLinkNobody, {"silent -", "absent", "absent"}},
        {kLinkRouted, {"silent -", "silent", "tcp:80"}},
    };
    for (int level = 0; level <= 2; ++level) {
        SCOPED_TRACE(level);
        link.flushNeighbours();
        const std::map<QString, QString> seen = look(level);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target.role);
            // Without the look the table is not read: no MAC, even for an answer.
            const QString expected =
                level == 0 ? QLatin1String(c.level[0]) : with(c.target, c.level[level]);
            const auto found = seen.find(QLatin1String(c.target.address));
            EXPECT_EQ(found != seen.end() ? found->second : QString(), expected);
        }
    }
}

// An entry the kernel confirmed before this echo was sent is no evidence: the hosts that drop
// echo requests are silent to the neighbour look while their entries linger, and only the TCP
// look finds the two that answer a connect.
TEST_F(SecondLookTest, AnEntryFromBeforeTheEchoIsNoEvidence) {
    using namespace nettest;
    LinkNetwork link;
    link.flushNeighbours();
    std::map<QString, QString> seen = look(1);
    ASSERT_EQ(seen[QLatin1String(kLinkDropAll.address)], with(kLinkDropAll, "arp"));
    QThread::msleep(300); // the entries age; they stay reachable for half a minute
    seen = look(1);
    for (const LinkTarget* t : {&kLinkOpenPort, &kLinkReset, &kLinkDropAll}) {
        SCOPED_TRACE(t->role);
        EXPECT_EQ(seen[QLatin1String(t->address)], with(*t, "silent"));
    }
    // Asked again, the link still says nobody is there.
    EXPECT_EQ(seen[QLatin1String(kLinkNobody.address)], with(kLinkNobody, "absent"));
    EXPECT_EQ(seen[QLatin1String(kLinkEcho.address)], with(kLinkEcho, "echo"));

    seen = look(2);
    EXPECT_EQ(seen[QLatin1String(kLinkOpenPort.address)], with(kLinkOpenPort, "tcp:80"));
    EXPECT_EQ(seen[QLatin1String(kLinkReset.address)], with(kLinkReset, "tcp:80"));
    // Dropping everything, it answers no connect either: a time-out tells nothing.
    EXPECT_EQ(seen[QLatin1String(kLinkDropAll.address)], with(kLinkDropAll, "silent"));
}
