// The second look on a real link: namespaces on a bridge, each target a host of its own, and one
// behind a router. The prober runs as a user without privilege: the neighbour table is read and
// the TCP connects are made without any.
#include "support/HostFolder.h"
#include "support/LinkNetwork.h"
#include "support/NetHarness.h"
#include "support/WindowFixture.h"
#include "vindra/probing/core/ResultModel.h"
#include "vindra/probing/core/ResultsFile.h"

#include "platform/locale/DateTimeText.h"
#include <QPushButton>
#include <QRegularExpression>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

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

namespace {

// The registry's makers as the tests give them, bound over the machine's in the test's own mount
// namespace (the folder is there wherever ieee-data is installed), until destroyed.
class FixtureMakers {
  public:
    static constexpr const char* kFolder = "/usr/share/ieee-data";
    // Empty when it is in place, else why not.
    QString bind() {
        if (!QDir(QString::fromLatin1(kFolder)).exists())
            return QStringLiteral("%1 is missing (Debian package ieee-data)").arg(kFolder);
        QFile oui(dir_.filePath("oui.csv"));
        if (!dir_.isValid() || !oui.open(QIODevice::WriteOnly))
            return QStringLiteral("no fixture folder");
        oui.write("Registry,Assignment,Organization Name,Organization Address\n"
                  "MA-L,00005E,Documentation Maker,x\n");
        oui.close();
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::ExeOther);
        if (mount(QFile::encodeName(dir_.path()).constData(), kFolder, nullptr, MS_BIND, nullptr) !=
            0)
            return QStringLiteral("cannot bind over %1").arg(kFolder);
        mounted_ = true;
        return QString();
    }
    ~FixtureMakers() {
        if (mounted_)
            umount2(kFolder, MNT_DETACH);
    }

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// The host as a user without privilege runs it unattended, sweeping the link with each level.
class SecondLookHostTest : public HostFolderTest {
  protected:
    void SetUp() override {
        prepare(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                    QFile::ExeOther,
                {});
        if (IsSkipped())
            return;
        nettest::setPingGroupRange(kUser, kUser);
        ASSERT_EQ(chown(QFile::encodeName(dir.path()).constData(), kUser, kUser), 0);
        const QString unbound = makers.bind();
        if (unbound.startsWith(QLatin1String(FixtureMakers::kFolder)))
            GTEST_SKIP() << unbound.toStdString();
        ASSERT_TRUE(unbound.isEmpty()) << unbound.toStdString();
    }
    void TearDown() override {
        if (!IsSkipped())
            nettest::setPingGroupRange(1, 0);
    }

    // The summary line; the rows are in results.csv, the last answers in the history file.
    QString sweep(int level) {
        write(QStringLiteral("PROBE.ini"),
              "[GLOBAL]\r\nTimeOut=1000\r\nSecondLook=" + QByteArray::number(level) +
                  "\r\nSecondLookPorts=80\r\n[RANGES]\r\n198.18.0.11=198.18.0.15#1~link\r\n"
                  "198.19.0.2=198.19.0.2#1~routed\r\n");
        QFile::remove(dir.filePath("ZelProbeReport.txt"));
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            EXPECT_EQ(chown(QFile::encodeName(dir.filePath(name)).constData(), kUser, kUser), 0);
        QProcess host;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        host.setProcessEnvironment(hostEnvironment(env));
        host.setWorkingDirectory(dir.path());
        host.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=%1").arg(kUser),
                    QStringLiteral("--regid=%1").arg(kUser), QStringLiteral("--clear-groups"),
                    QStringLiteral("--"), dir.filePath(QStringLiteral("vindra-host")),
                    QStringLiteral("/AUTO"), QStringLiteral("--quit-after-create"),
                    QStringLiteral("--results"), QStringLiteral("results.csv")});
        EXPECT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
        return QString::fromLocal8Bit(host.readAllStandardOutput()).section(',', 0, 3);
    }

    FixtureMakers makers;
};

} // namespace

TEST_F(SecondLookHostTest, EachTargetAtEachLevelInTheResultsAndTheHistory) {
    using namespace nettest;
    LinkNetwork link;
    const QString maker = QStringLiteral("Documentation Maker");
    const QString local = QStringLiteral("(locally administered)");
    // Per level: status, seen_by, mac, vendor, and whether the history holds an answer.
    const auto row = [](const LinkTarget& t, const char* status, const char* seen, bool mac,
                        const QString& vendor) {
        const bool answered = QLatin1String(status) == QLatin1String("answered") ||
                              QLatin1String(status) == QLatin1String("present");
        return QStringList{QLatin1String(status), QLatin1String(seen),
                           mac ? QLatin1String(t.mac) : QString(), vendor,
                           answered ? QStringLiteral("answer") : QStringLiteral("none")};
    };
    const struct {
        int level;
        const char* summary;
        std::vector<QStringList> rows;
    } cases[] = {
        {0,
         "vindra-host: swept 6, answered 1, present without echo 0, silent 5",
         {row(kLinkEcho, "answered", "echo", false, {}),
          row(kLinkOpenPort, "silent", "", false, {}), row(kLinkReset, "silent", "", false, {}),
          row(kLinkDropAll, "silent", "", false, {}), row(kLinkNobody, "silent", "", false, {}),
          row(kLinkRouted, "silent", "", false, {})}},
        {1,
         "vindra-host: swept 6, answered 1, present without echo 3, silent 2",
         {row(kLinkEcho, "answered", "echo", true, maker),
          row(kLinkOpenPort, "present", "arp", true, maker),
          row(kLinkReset, "present", "arp", true, maker),
          row(kLinkDropAll, "present", "arp", true, local),
          row(kLinkNobody, "absent", "", false, {}), row(kLinkRouted, "silent", "", false, {})}},
        {2,
         "vindra-host: swept 6, answered 1, present without echo 4, silent 1",
         {row(kLinkEcho, "answered", "echo", true, maker),
          row(kLinkOpenPort, "present", "arp", true, maker),
          row(kLinkReset, "present", "arp", true, maker),
          row(kLinkDropAll, "present", "arp", true, local),
          row(kLinkNobody, "absent", "", false, {}),
          row(kLinkRouted, "present", "tcp:80", false, {})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        link.flushNeighbours();
        EXPECT_EQ(sweep(c.level), QLatin1String(c.summary));
        const std::vector<ResultRecord> records = ReadResultsFile(dir.filePath("results.csv"));
        const QString history = QString::fromUtf8(read(QStringLiteral("ZelProbeReport.txt")));
        ASSERT_EQ(records.size(), c.rows.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const ResultRecord& r = records[i];
            SCOPED_TRACE(r.address.toStdString());
            const QString line = history.section(r.address + '=', 1, 1).section('\r', 0, 0);
            EXPECT_EQ(
                (QStringList{ProbeStatusText(r.status), r.seenBy, r.mac, r.vendor,
                             line.isEmpty() ? QStringLiteral("none") : QStringLiteral("answer")}),
                c.rows[i]);
            // The history's answer is the step's, as the results file gives it.
            EXPECT_EQ(r.answerTime.isValid(), !line.isEmpty());
        }
    }
}

namespace {

// The window in this process (as root), its real backend sweeping the link at each level.
class SecondLookWindowTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        VINDRA_REQUIRE_NET_HARNESS();
        const QString unbound = makers.bind();
        if (unbound.startsWith(QLatin1String(FixtureMakers::kFolder)))
            GTEST_SKIP() << unbound.toStdString();
        ASSERT_TRUE(unbound.isEmpty()) << unbound.toStdString();
        useSweepClock();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        forgetSweepClock();
    }

    // A row: its lamp's status, then every cell; a round trip shows as "ms".
    static QStringList row(TFormVindra* w, int r) {
        const QImage shown = resultLamp(w, r).convertToFormat(QImage::Format_ARGB32);
        int lamp = -1;
        for (int status = 0; status < 4; ++status)
            if (w->ImageList.image(status).toImage().convertToFormat(QImage::Format_ARGB32) ==
                shown)
                lamp = status;
        QStringList cells{QString::number(lamp)};
        for (int c = 0; c < ResultModel::ColumnCount; ++c)
            cells << resultText(w, r, c);
        if (QRegularExpression(QStringLiteral("^\\d+$")).match(cells[2]).hasMatch())
            cells[2] = QStringLiteral("ms");
        return cells;
    }

    FixtureMakers makers;
};

} // namespace

TEST_F(SecondLookWindowTest, EachTargetAtEachLevelInTheList) {
    using namespace nettest;
    LinkNetwork link;
    const QString now = QStringLiteral("07.03.2025 14:05:09");
    const QString maker = QStringLiteral("Documentation Maker");
    const QString local = QStringLiteral("(locally administered)");
    const auto cells = [](const LinkTarget& t, int lamp, const char* response, const QString& last,
                          bool mac, const QString& vendor) {
        return QStringList{QString::number(lamp),
                           QLatin1String(t.address),
                           QLatin1String(response),
                           QString(),
                           last,
                           mac ? QLatin1String(t.mac) : QString(),
                           vendor};
    };
    const struct {
        int level;
        std::vector<QStringList> rows;
    } cases[] = {
        {0,
         {cells(kLinkEcho, 2, "ms", now, false, {}), cells(kLinkOpenPort, 0, "", {}, false, {}),
          cells(kLinkReset, 0, "", {}, false, {}), cells(kLinkDropAll, 0, "", {}, false, {}),
          cells(kLinkNobody, 0, "", {}, false, {}), cells(kLinkRouted, 0, "", {}, false, {})}},
        {1,
         {cells(kLinkEcho, 2, "ms", now, true, maker),
          cells(kLinkOpenPort, 3, "ARP", now, true, maker),
          cells(kLinkReset, 3, "ARP", now, true, maker),
          cells(kLinkDropAll, 3, "ARP", now, true, local), cells(kLinkNobody, 0, "", {}, false, {}),
          cells(kLinkRouted, 0, "", {}, false, {})}},
        {2,
         {cells(kLinkEcho, 2, "ms", now, true, maker),
          cells(kLinkOpenPort, 3, "ARP", now, true, maker),
          cells(kLinkReset, 3, "ARP", now, true, maker),
          cells(kLinkDropAll, 3, "ARP", now, true, local), cells(kLinkNobody, 0, "", {}, false, {}),
          cells(kLinkRouted, 3, "TCP 80", now, false, {})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        link.flushNeighbours();
        QFile::remove(path(QStringLiteral("ZelProbeReport.txt")));
        writeSettings("TimeOut=1000\r\nSecondLook=" + QByteArray::number(c.level) +
                          "\r\nSecondLookPorts=80\r\n",
                      {{"198.18.0.11", "198.18.0.15", "link", true},
                       {"198.19.0.2", "198.19.0.2", "routed", true}});
        TFormVindra* w = create();
        ASSERT_TRUE(w);
        w->PingButton->click();
        ASSERT_EQ(resultRows(w), int(c.rows.size()));
        QByteArray history = "[REPORT]\r\n";
        for (int r = 0; r < resultRows(w); ++r) {
            EXPECT_EQ(row(w, r), c.rows[size_t(r)]);
            history +=
                c.rows[size_t(r)][1].toLatin1() + '=' + c.rows[size_t(r)][4].toLatin1() + "\r\n";
        }
        // The history line of each is the row's last answer: a present host's is this step's.
        EXPECT_EQ(readFile(QStringLiteral("ZelProbeReport.txt")), history);
        ModuleFree();
    }
}
