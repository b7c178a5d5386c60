// A host killed at any moment of a sweep leaves a history file that reads back whole: the file
// as it was before some step or after it, never a part of a line, and the settings file as it
// was. The host sweeps 256 answering loopback addresses over a history that knows half of them
// (their lines are rewritten in place) and has a section after its own (new lines go before it),
// and is killed at moments spread over the whole sweep.
#include "support/HostFolder.h"
#include "support/NetHarness.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAddresses = 256; // 127.0.1.0 .. 127.0.1.255
constexpr int kKnown = 128;     // the first ones already in the history
const QByteArray kEarlier = "01/01/20 08:00:00";
const QByteArray kHead = "; kept by hand\r\n[NOTES]\r\nnote = stays \r\n[REPORT]\r\n";
const QByteArray kTail = "[TAIL]\r\nx=y\r\n";
// Paced at 2 ms, so that the sweep's rows go to the file in many batches.
const QByteArray kSettings = "[GLOBAL]\r\n(c)=test\r\nTimeOut=200\r\nProbeInterval=2000\r\n"
                             "ReportFileName=history.txt\r\n"
                             "[RANGES]\r\n127.0.1.0=127.0.1.255#1~crash\r\n";

QByteArray address(int i) {
    return "127.0.1." + QByteArray::number(i);
}

QByteArray initialHistory() {
    QByteArray bytes = kHead;
    for (int i = 0; i < kKnown; ++i)
        bytes += address(i) + '=' + kEarlier + "\r\n";
    return bytes + kTail;
}

class CrashTest : public HostFolderTest {
  protected:
    void SetUp() override {
        prepare(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, kSettings);
    }

    // Starts the host sweeping at once. With `killAtStep` of 0 or more it is killed as soon as
    // the history holds that many steps (or at once, for 0); otherwise it runs to its end.
    void runHost(int killAtStep) {
        std::vector<QByteArray> env;
        for (char** e = environ; *e; ++e) {
            const QByteArray entry(*e);
            if (!entry.startsWith("LC_") && !entry.startsWith("LANG=") &&
                !entry.startsWith("QT_QPA_PLATFORM=") && !entry.startsWith("VINDRA_REGISTRY="))
                env.push_back(entry);
        }
        env.push_back("LC_ALL=C");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("VINDRA_REGISTRY=" + QFile::encodeName(dir.filePath("registry.ini")));
        env.push_back("XDG_RUNTIME_DIR=" + QFile::encodeName(dir.path()));
        std::vector<char*> envp;
        for (QByteArray& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        QByteArray program = QFile::encodeName(dir.filePath("vindra-host"));
        QByteArray autoArg = "/AUTO", quit = "--quit-after-create";
        char* argv[] = {program.data(), autoArg.data(), quit.data(), nullptr};
        const QByteArray folder = QFile::encodeName(dir.path());

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
        pid_t child = 0;
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return;
        int status = 0;
        // The moment of the kill follows the sweep's progress, not the clock, so it lands inside
        // the sweep however loaded the machine is.
        while (killAtStep >= 0) {
            if (progress(read(QStringLiteral("history.txt"))) >= killAtStep) {
                kill(child, SIGKILL);
                break;
            }
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (killAtStep < 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }

    // How many lines of the history already hold a step's answer; a rough count, read while
    // the host writes.
    static int progress(const QByteArray& bytes) {
        int steps = 0;
        for (const QByteArray& line : bytes.split('\n'))
            if (line.startsWith("127.0.1.") && line.contains('=') && !line.contains(kEarlier) &&
                line.size() > line.indexOf('=') + 2)
                ++steps;
        return steps;
    }

    // The history file as some step left it: the steps' lines in place, whole, in sweep order.
    // Returns how many steps it holds.
    int stepsIn(const QByteArray& bytes) {
        const QRegularExpression date(
            QStringLiteral("^\\d\\d/\\d\\d/\\d\\d( \\d\\d:\\d\\d:\\d\\d)?$"));
        const auto fresh = [&](const QByteArray& value) {
            return date.match(QString::fromLatin1(value)).hasMatch() && value != kEarlier;
        };
        EXPECT_TRUE(bytes.startsWith(kHead));
        EXPECT_TRUE(bytes.endsWith(kTail));
        if (!bytes.startsWith(kHead) || !bytes.endsWith(kTail))
            return -1;
        const QByteArray body = bytes.mid(kHead.size(), bytes.size() - kHead.size() - kTail.size());
        EXPECT_TRUE(body.endsWith("\r\n"));
        QList<QByteArray> lines = body.split('\n');
        lines.removeLast();
        int steps = 0;
        bool done = false; // a step not yet taken: none after it may show
        for (int i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i].toStdString());
            EXPECT_TRUE(lines[i].endsWith('\r'));
            const QByteArray line = lines[i].chopped(1);
            const QByteArray key = address(i) + '=';
            EXPECT_TRUE(line.startsWith(key));
            const QByteArray value = line.mid(key.size());
            const bool taken = fresh(value);
            EXPECT_TRUE(taken || (i < kKnown && value == kEarlier));
            EXPECT_FALSE(taken && done) << "a later step without an earlier one";
            if (taken && !done)
                ++steps;
            else
                done = true;
        }
        EXPECT_GE(lines.size(), kKnown);
        EXPECT_EQ(lines.size(), qMax(kKnown, steps)) << "a line without its step";
        return steps;
    }
};

} // namespace

TEST_F(CrashTest, KilledSweepLeavesTheHistoryOfSomeStepWhole) {
    // One sweep to its end, to know how long one takes.
    write(QStringLiteral("history.txt"), initialHistory());
    runHost(-1);
    EXPECT_EQ(stepsIn(read(QStringLiteral("history.txt"))), kAddresses);

    constexpr int kKills = 24;
    int midway = 0;
    for (int run = 0; run < kKills; ++run) {
        SCOPED_TRACE(run);
        write(QStringLiteral("history.txt"), initialHistory());
        // From before the first step to near the last one.
        runHost(run * (kAddresses - 16) / kKills);
        const int steps = stepsIn(read(QStringLiteral("history.txt")));
        ASSERT_FALSE(HasFailure());
        midway += steps > 0 && steps < kAddresses;
        EXPECT_EQ(read(QStringLiteral("PROBE.ini")), kSettings);
    }
    // Every kill but the first (at once, before any step) lands inside the sweep.
    EXPECT_GE(midway, kKills - 2) << midway << " of " << kKills << " inside the sweep";
}
