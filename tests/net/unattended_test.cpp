// The real host, run as cron runs it (/AUTO --quit-after-create, no desktop session): it ends by
// itself on every failure, says what went wrong in one line on the error stream and by its exit
// status, and prints one summary line. Run in the harness, where 127.0.0.2 and 127.0.0.3 answer
// and 127.0.0.9 and 127.0.0.10 are silent.
#include "support/HostFolder.h"
#include "support/NetHarness.h"
#include "support/TestNameServer.h"
#include "vindra/probing/core/ResultsFile.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kNobody = 65534;
constexpr qint64 kLimitMs = 10000;

const QByteArray kSettings = "[GLOBAL]\r\n(c)=test\r\nTimeOut=200\r\n[RANGES]\r\n"
                             "127.0.0.2=127.0.0.3#1~answer\r\n127.0.0.9=127.0.0.10#1~silent\r\n";

struct Outcome {
    bool ended = false; // within the limit
    int status = -1;    // exit status
    qint64 ms = 0;
    QByteArray out, err;
};

class UnattendedTest : public HostFolderTest {
  protected:
    void SetUp() override {
        prepare(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                    QFile::ExeOther,
                kSettings);
    }
    QString historyPath() const { return dir.filePath(QStringLiteral("ZelProbeReport.txt")); }

    // Runs the host in the folder with `args`, as `asUser` (0: root, as the test runs) without a
    // desktop session or a display, with QT_QPA_PLATFORM=offscreen unless `choosePlatform` is
    // false, and with the locale variables `locale` (none, as cron starts it, when empty); kills
    // it when it has not ended within the limit.
    Outcome runHost(uid_t asUser = 0,
                    std::vector<QByteArray> args = {"/AUTO", "--quit-after-create"},
                    bool choosePlatform = true,
                    const std::vector<QByteArray>& locale = {"LC_ALL=C"}) {
        return run(QFile::encodeName(dir.filePath("vindra-host")), asUser, std::move(args),
                   choosePlatform, locale);
    }

    // The same for any program of the build.
    Outcome run(QByteArray program, uid_t asUser, std::vector<QByteArray> args, bool choosePlatform,
                const std::vector<QByteArray>& locale) {
        std::vector<QByteArray> env;
        for (char** e = environ; *e; ++e) {
            const QByteArray entry(*e);
            if (!entry.startsWith("LC_") && !entry.startsWith("LANG=") &&
                !entry.startsWith("QT_QPA_PLATFORM=") && !entry.startsWith("VINDRA_REGISTRY=") &&
                !entry.startsWith("XDG_") && !entry.startsWith("HOME=") &&
                !entry.startsWith("DISPLAY=") && !entry.startsWith("WAYLAND_DISPLAY="))
                env.push_back(entry);
        }
        for (const QByteArray& variable : locale)
            env.push_back(variable);
        if (choosePlatform)
            env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("HOME=" + QFile::encodeName(dir.path()));
        env.push_back("VINDRA_REGISTRY=" + QFile::encodeName(dir.filePath("registry.ini")));
        std::vector<char*> envp;
        for (QByteArray& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        QByteArray setpriv = "/usr/bin/setpriv", uid = "--reuid=" + QByteArray::number(asUser),
                   gid = "--regid=" + QByteArray::number(asUser), groups = "--clear-groups";
        std::vector<char*> argv;
        if (asUser != 0)
            argv = {setpriv.data(), uid.data(), gid.data(), groups.data()};
        argv.push_back(program.data());
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        const QByteArray folder = QFile::encodeName(dir.path());
        const QByteArray outFile = QFile::encodeName(dir.filePath("out.txt"));
        const QByteArray errFile = QFile::encodeName(dir.filePath("err.txt"));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
        Outcome o;
        QElapsedTimer clock;
        clock.start();
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return o;
        int status = 0;
        for (;;) {
            if (waitpid(child, &status, WNOHANG) == child) {
                o.ended = true;
                break;
            }
            if (clock.elapsed() > kLimitMs) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        o.ms = clock.elapsed();
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = read(QStringLiteral("out.txt"));
        o.err = read(QStringLiteral("err.txt"));
        return o;
    }
};

// On loopback the second look finds nothing: present without echo stays 0.
QByteArray summary(int swept, int answered, int silent, const QString& file) {
    return "vindra-host: swept " + QByteArray::number(swept) + ", answered " +
           QByteArray::number(answered) + ", present without echo 0, silent " +
           QByteArray::number(silent) + ", history file " + QFile::encodeName(file) + "\n";
}

#define EXPECT_ENDED_IN_TIME(o)                                                                    \
    do {                                                                                           \
        EXPECT_TRUE((o).ended) << "still running after " << kLimitMs << " ms: killed";             \
        EXPECT_LT((o).ms, kLimitMs);                                                               \
    } while (false)

// Without a desktop session Qt warns of its runtime folder, and the offscreen platform of size
// hints: none of it reaches the error stream, which stays empty on success.
TEST_F(UnattendedTest, SweepWithoutErrorExitsZeroWithTheSummaryAndNothingElse) {
    const Outcome o = runHost();
    EXPECT_ENDED_IN_TIME(o);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, QByteArray());
    EXPECT_EQ(o.out, summary(4, 2, 2, historyPath()));
    EXPECT_TRUE(read(QStringLiteral("ZelProbeReport.txt")).startsWith("[REPORT]\r\n127.0.0.2="));
}

// What cron and a timer write, with no platform chosen and no display: the host draws offscreen
// by itself, and --unattended alone ends after its sweep just as --quit-after-create does.
TEST_F(UnattendedTest, WithoutADisplayEitherOptionSweepsAndEnds) {
    for (const char* option : {"--quit-after-create", "--unattended"}) {
        SCOPED_TRACE(option);
        QFile::remove(historyPath());
        const Outcome o = runHost(0, {"/AUTO", option}, false);
        EXPECT_ENDED_IN_TIME(o);
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(o.err, QByteArray());
        EXPECT_EQ(o.out, summary(4, 2, 2, historyPath()));
        EXPECT_TRUE(
            read(QStringLiteral("ZelProbeReport.txt")).startsWith("[REPORT]\r\n127.0.0.2="));
    }
}

// Each failure ends the run with its one error line and status: 5 where the error stopped the
// sweep, 4 where the sweep completed but named stored texts that do not read back.
TEST_F(UnattendedTest, EachFailureEndsTheRunWithItsLineAndStatus) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        uid_t user;
        int status;
        QByteArray errorHas; // in the one error line
        QByteArray out;
    };
    const Case cases[] = {
        {"history file a folder",
         [&] { ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ZelProbeReport.txt"))); }, 0, 5,
         "ZelProbeReport.txt", summary(0, 0, 0, historyPath())},
        {"no permission to send echo requests",
         [&] {
             // The namespace's datagram sockets are for root's group only; nobody has no raw
             // socket either.
             nettest::setPingGroupRange(0, 0);
             ASSERT_EQ(chown(QFile::encodeName(dir.path()).constData(), kNobody, kNobody), 0);
             for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
                 ASSERT_EQ(
                     chown(QFile::encodeName(dir.filePath(name)).constData(), kNobody, kNobody), 0);
         },
         kNobody, 5, "net.ipv4.ping_group_range", summary(0, 0, 0, historyPath())},
        {"stored last answers that do not read back",
         [&] {
             write(QStringLiteral("ZelProbeReport.txt"),
                   "[REPORT]\r\n127.0.0.2=%-d/%-m/26 02:09:12\r\n127.0.0.10=gestern\r\n");
         },
         0, 4, "2 stored last answers in the history file", summary(4, 2, 2, historyPath())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(historyPath()).removeRecursively();
        QFile::remove(historyPath());
        c.prepare();
        const Outcome o = runHost(c.user);
        nettest::setPingGroupRange(1, 0);
        EXPECT_ENDED_IN_TIME(o);
        EXPECT_EQ(o.status, c.status);
        const QList<QByteArray> lines = o.err.split('\n');
        ASSERT_EQ(lines.size(), 2) << o.err.toStdString(); // one line and its break
        EXPECT_TRUE(lines[0].startsWith("vindra-host: error: ")) << o.err.toStdString();
        EXPECT_TRUE(lines[0].contains(c.errorHas)) << o.err.toStdString();
        EXPECT_EQ(o.out, c.out) << o.out.toStdString();
    }
    // The silent address kept its text, the answering one got a time.
    const QByteArray history = read(QStringLiteral("ZelProbeReport.txt"));
    EXPECT_TRUE(history.contains("\r\n127.0.0.10=gestern\r\n")) << history.toStdString();
    EXPECT_FALSE(history.contains("%-d")) << history.toStdString();
}

// Stored texts reach the terminal escaped: an escape sequence cannot drive it, and a NUL does not
// cut the line short of the addresses after it.
TEST_F(UnattendedTest, ControlCharactersOfStoredTextsAreEscapedInTheOneErrorLine) {
    write(QStringLiteral("ZelProbeReport.txt"),
          QByteArray("[REPORT]\r\n127.0.0.9=a\x1b[2Jb\r\n127.0.0.10=c\0d\r\n", 44));
    const Outcome o = runHost();
    EXPECT_ENDED_IN_TIME(o);
    EXPECT_EQ(o.status, 4) << o.err.toStdString();
    const QList<QByteArray> lines = o.err.split('\n');
    ASSERT_EQ(lines.size(), 2) << o.err.toStdString();
    EXPECT_TRUE(lines[0].contains("127.0.0.9 (\"a\\x1B[2Jb\"), 127.0.0.10 (\"c\\x00d\")."))
        << o.err.toStdString();
    EXPECT_FALSE(o.err.contains('\x1b'));
    EXPECT_FALSE(o.err.contains('\0'));
}

// A PROBE.ini that cannot be read (here a folder, which root cannot read either) is not swept
// as set: the built-in settings, without a range, are. Cron learns it from the status and the
// one error line that names the file.
TEST_F(UnattendedTest, SettingsThatCannotBeReadEndTheRunWithAnErrorStatus) {
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("PROBE.ini"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("PROBE.ini")));
    const Outcome o = runHost();
    EXPECT_ENDED_IN_TIME(o);
    EXPECT_EQ(o.status, 4);
    const QList<QByteArray> lines = o.err.split('\n');
    ASSERT_EQ(lines.size(), 2) << o.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("vindra-host: error: ")) << o.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QFile::encodeName(dir.filePath(QStringLiteral("PROBE.ini")))))
        << o.err.toStdString();
    EXPECT_EQ(o.out, summary(0, 0, 0, historyPath()));
}

// A timer's run (no locale variables at all, the login's locale.conf in HOME) and a German
// session share one history: each reads every date the other wrote, so neither names an
// unreadable answer. With the login's locale German too, as for most users, the timer writes
// German dates; with another, it writes its own and the session still reads them.
TEST_F(UnattendedTest, ATimersRunAndAGermanSessionReadEachOthersDates) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral(".config")));
    const std::vector<QByteArray> cron, german{"LC_ALL=de_DE.UTF-8"};
    const QRegularExpression germanDates(
        QStringLiteral("^127\\.0\\.0\\.2=\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\r$"),
        QRegularExpression::MultilineOption);
    const QRegularExpression usDates(
        QStringLiteral("^127\\.0\\.0\\.2=\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d [AP]M\\r$"),
        QRegularExpression::MultilineOption);
    const auto clean = [&](const Outcome& o, const char* run) {
        EXPECT_ENDED_IN_TIME(o);
        EXPECT_EQ(o.status, 0) << run;
        EXPECT_EQ(o.err, QByteArray()) << run;
        EXPECT_EQ(o.out, summary(4, 2, 2, historyPath())) << run;
    };

    write(QStringLiteral(".config/locale.conf"), "LANG=\"de_DE.UTF-8\"\n");
    QFile::remove(historyPath());
    clean(runHost(0, {"/AUTO", "--quit-after-create"}, true, cron), "timer, first");
    EXPECT_TRUE(QString::fromUtf8(read(QStringLiteral("ZelProbeReport.txt"))).contains(germanDates))
        << read(QStringLiteral("ZelProbeReport.txt")).toStdString();
    clean(runHost(0, {"/AUTO", "--quit-after-create"}, true, german), "German session");
    clean(runHost(0, {"/AUTO", "--quit-after-create"}, true, cron), "timer, after the session");

    write(QStringLiteral(".config/locale.conf"), "# mine\nexport LANG=en_US.UTF-8\n");
    QFile::remove(historyPath());
    clean(runHost(0, {"/AUTO", "--quit-after-create"}, true, cron), "timer under en_US");
    EXPECT_TRUE(QString::fromUtf8(read(QStringLiteral("ZelProbeReport.txt"))).contains(usDates))
        << read(QStringLiteral("ZelProbeReport.txt")).toStdString();
    clean(runHost(0, {"/AUTO", "--quit-after-create"}, true, german),
          "German session after the en_US timer");
}

// Files of this test in the place of the machine's, in the harness's mount namespace only: a
// file bound over another, a tmpfs over a folder. Undone when it goes.
class Mounts {
  public:
    explicit Mounts(const QString& scratch) : scratch_(scratch) {}
    ~Mounts() {
        for (auto t = targets_.rbegin(); t != targets_.rend(); ++t)
            umount2(t->constData(), MNT_DETACH);
    }

    // `path` reads as `bytes`; a file the machine does not have is left alone when `bytes` is
    // empty (nothing to hide), else its folder must exist.
    void file(const QByteArray& path, const QByteArray& bytes) {
        if (bytes.isEmpty() && !QFile::exists(QFile::decodeName(path)))
            return;
        const QString own = scratch_ + QStringLiteral("/file") + QString::number(targets_.size());
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(QFile::exists(QFile::decodeName(path))) << path.toStdString();
        bind(QFile::encodeName(own), path);
    }

    // An empty folder in the place of `path` where the machine has one.
    void hideFolder(const QByteArray& path) {
        if (!QFileInfo(QFile::decodeName(path)).isDir())
            return;
        ASSERT_EQ(mount("tmpfs", path.constData(), "tmpfs", 0, "mode=0755"), 0)
            << path.toStdString();
        targets_.push_back(path);
    }

    // `path`'s entries as the machine has them (each a link to it), and room for new ones.
    void openFolder(const QByteArray& path) {
        const QByteArray original = QFile::encodeName(scratch_) + "/original";
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(original)));
        bind(path, original);
        ASSERT_EQ(mount("tmpfs", path.constData(), "tmpfs", 0, "mode=0755"), 0)
            << path.toStdString();
        targets_.push_back(path);
        for (const QString& entry :
             QDir(QFile::decodeName(original))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            ASSERT_TRUE(QFile::link(QFile::decodeName(original) + QLatin1Char('/') + entry,
                                    QFile::decodeName(path) + QLatin1Char('/') + entry));
    }

  private:
    void bind(const QByteArray& from, const QByteArray& to) {
        ASSERT_EQ(mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr), 0)
            << to.toStdString() << ": " << strerror(errno);
        targets_.push_back(to);
    }

    QString scratch_;
    std::vector<QByteArray> targets_;
};

// One user, one set of regional settings: with the login's locale German, a desktop session's run
// (LANG and LC_TIME en_US, as a display manager sets them) and a cron run (no locale at all) both
// write German dates, each reads what the other wrote with status 0, and vindra-history lists the
// same addresses under either. The login's locale comes from the user's locale.conf, from the
// account service's file, or from /etc/default/locale alone.
TEST_F(UnattendedTest, EveryRunOfAUserWritesAndReadsTheLoginsDates) {
    const std::vector<QByteArray> desktop{"LANG=en_US.UTF-8", "LC_TIME=en_US.UTF-8"}, cron;
    const QRegularExpression germanDate(
        QStringLiteral("^127\\.0\\.0\\.2=\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\r$"),
        QRegularExpression::MultilineOption);
    const QByteArray old = "[REPORT]\r\n127.0.0.9=01.12.2026 08:00:00\r\n";
    const QByteArray tool = VINDRA_BIN_DIR "/vindra-history";
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account);
    const struct {
        const char* where;
        std::function<void(Mounts&)> place;
    } cases[] = {
        {"the user's locale.conf",
         [&](Mounts&) {
             ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral(".config")));
             write(QStringLiteral(".config/locale.conf"), "LANG=\"de_DE.UTF-8\" # mine\n");
         }},
        {"the account service's file",
         [&](Mounts& m) {
             m.openFolder("/var/lib");
             ASSERT_TRUE(QDir().mkpath(QStringLiteral("/var/lib/AccountsService/users")));
             QFile f(QStringLiteral("/var/lib/AccountsService/users/") +
                     QString::fromLocal8Bit(account->pw_name));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[User]\nLanguage=en_US.UTF-8\nFormatsLocale=de_DE.UTF-8\n"
                     "XSession=\nSystemAccount=false\n");
         }},
        {"/etc/default/locale alone",
         [&](Mounts& m) {
             m.hideFolder("/var/lib/AccountsService");
             m.file("/etc/locale.conf", "");
             m.file("/etc/default/locale",
                    "#  File generated by update-locale\nLANG=de_DE.UTF-8\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        Mounts mounts(scratch.path());
        // Neither the machine's system bus nor its own login files take part.
        mounts.hideFolder("/run/dbus");
        QFile::remove(dir.filePath(QStringLiteral(".config/locale.conf")));
        if (QByteArray(c.where) != "/etc/default/locale alone") {
            mounts.file("/etc/locale.conf", "");
            mounts.file("/etc/default/locale", "");
        }
        c.place(mounts);
        write(QStringLiteral("ZelProbeReport.txt"), old);
        const auto clean = [&](const std::vector<QByteArray>& locale, const char* run) {
            SCOPED_TRACE(run);
            const Outcome o = runHost(0, {"/AUTO", "--quit-after-create"}, true, locale);
            EXPECT_ENDED_IN_TIME(o);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, QByteArray());
            EXPECT_EQ(o.out, summary(4, 2, 2, historyPath()));
            const QString history = QString::fromUtf8(read(QStringLiteral("ZelProbeReport.txt")));
            EXPECT_TRUE(history.contains(germanDate)) << history.toStdString();
            EXPECT_TRUE(history.contains(QStringLiteral("\r\n127.0.0.9=01.12.2026 08:00:00\r\n")))
                << history.toStdString();
            const Outcome listed = this->run(
                tool, 0,
                {"report", "--never", "--days", "1", "--format", "csv", "ZelProbeReport.txt"},
                false, locale);
            EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
            EXPECT_EQ(listed.err, QByteArray());
            return listed.out;
        };
        const QByteArray first = clean(desktop, "desktop");
        const QByteArray second = clean(cron, "cron, after the desktop");
        const QByteArray third = clean(desktop, "desktop, after cron");
        QByteArrayList addresses;
        for (const QByteArray& line : first.split('\n').mid(1))
            if (!line.isEmpty())
                addresses << line.split(',').front();
        EXPECT_EQ(addresses, (QByteArrayList{"127.0.0.9", "127.0.0.10"})) << first.toStdString();
        EXPECT_EQ(second, first);
        EXPECT_EQ(third, first);
    }
}

// --results: the rows of the sweep for other tools, in either format, written whole at its end;
// the answer before the sweep comes from the history file as it stood.
TEST_F(UnattendedTest, ResultsFileHoldsEveryRowInEitherFormat) {
    for (const char* name : {"day.csv", "day.jsonl"}) {
        SCOPED_TRACE(name);
        // Under LC_ALL=C the history's dates read as %m/%d/%y %H:%M:%S.
        write(QStringLiteral("ZelProbeReport.txt"),
              "[REPORT]\r\n127.0.0.2=01/02/25 08:00:00\r\n127.0.0.9=12/31/24 23:59:58\r\n");
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Outcome o = runHost(0, {"/AUTO", "--quit-after-create", "--results", name});
        EXPECT_ENDED_IN_TIME(o);
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(o.err, QByteArray());
        const std::vector<ResultRecord> rows =
            ReadResultsFile(dir.filePath(QString::fromLatin1(name)));
        ASSERT_EQ(rows.size(), 4u);
        const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.9", "127.0.0.10"};
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(addresses[i]);
            EXPECT_EQ(rows[i].address, addresses[i]);
            const bool answers = i < 2;
            EXPECT_EQ(rows[i].status, answers ? ProbeStatus::Answered : ProbeStatus::Silent);
            EXPECT_EQ(rows[i].responseMs.has_value(), answers);
            EXPECT_EQ(rows[i].answerTime.isValid(), answers);
            if (answers) {
                EXPECT_TRUE(rows[i].answerTime >= before &&
                            rows[i].answerTime <= QDateTime::currentDateTime())
                    << rows[i].answerTime.toString(Qt::ISODate).toStdString();
            }
        }
        EXPECT_EQ(rows[0].name, "alpha.vindra.test");
        EXPECT_EQ(rows[2].name, "silent-named.vindra.test");
        EXPECT_TRUE(rows[3].name.isEmpty());
        EXPECT_EQ(rows[0].lastAnswerBefore, QDateTime(QDate(2025, 1, 2), QTime(8, 0, 0)));
        EXPECT_EQ(rows[2].lastAnswerBefore, QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
        EXPECT_FALSE(rows[1].lastAnswerBefore.isValid());
        // Nothing else is left beside it: the file was replaced, not written in place.
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files),
                  QStringList());
    }
}

// A results file that cannot be written is one error line naming it; the sweep has completed
// and the history is written. A name of neither format is refused before anything runs.
TEST_F(UnattendedTest, ResultsFileThatCannotBeWrittenIsAnError) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
    const Outcome o = runHost(0, {"/AUTO", "--quit-after-create", "--results", "taken.csv"});
    EXPECT_ENDED_IN_TIME(o);
    EXPECT_EQ(o.status, 4);
    EXPECT_TRUE(o.err.startsWith("vindra-host: error: ") && o.err.contains("taken.csv"))
        << o.err.toStdString();
    EXPECT_EQ(o.out, summary(4, 2, 2, historyPath()));

    const Outcome refused = runHost(0, {"/AUTO", "--quit-after-create", "--results", "day.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("must end in .csv or .jsonl")) << refused.err.toStdString();
    EXPECT_EQ(refused.out, QByteArray());
}

// On the look-up pool (a hosts line with a source that only the C library asks), a name server
// that answers over UDP with the truncation flag and never over TCP leaves getnameinfo waiting
// for ever. Each such look-up is given up after the C library's own longest wait (here 1 s, 1
// attempt, one server) and a margin of a second: the row gets the failed look-up's empty name,
// the run ends, and it says once why its names go through the C library.
TEST_F(UnattendedTest, LookUpThatNeverReturnsIsGivenUpAndTheRunEnds) {
    QFile nsswitch(QStringLiteral("/etc/nsswitch.conf")); // the harness's own, bound over /etc's
    ASSERT_TRUE(nsswitch.open(QIODevice::ReadWrite));
    const QByteArray before = nsswitch.readAll();
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        nsswitch.resize(0);
        nsswitch.seek(0);
        nsswitch.write(before);
    });
    nsswitch.resize(0);
    nsswitch.seek(0);
    ASSERT_GT(nsswitch.write("hosts: files mdns4 dns\n"), 0);
    nsswitch.flush();
    nettest::TestNameServer server({"--default", "truncated-mute"});
    const Outcome o = runHost(0, {"/AUTO", "--quit-after-create", "--results", "day.jsonl"});
    EXPECT_ENDED_IN_TIME(o);
    // The two nameless addresses wait together: once the deadline, not twice.
    EXPECT_LT(o.ms, 5000);
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    // Under LC_ALL=C, in English.
    EXPECT_EQ(o.err, "vindra-host: note: host names through the C library: nsswitch.conf names "
                     "mdns4\n");
    EXPECT_EQ(o.out, summary(4, 2, 2, historyPath()));
    const std::vector<ResultRecord> rows = ReadResultsFile(dir.filePath("day.jsonl"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "alpha.vindra.test");
    EXPECT_TRUE(rows[1].name.isEmpty());
    EXPECT_EQ(rows[2].name, "silent-named.vindra.test");
    EXPECT_TRUE(rows[3].name.isEmpty());
    // Both were asked over TCP, and never answered there.
    const QList<QByteArray> queries = server.takeQueries(4);
    EXPECT_TRUE(queries.contains("tcp 3.0.0.127.in-addr.arpa")) << queries.join(' ').toStdString();
    EXPECT_TRUE(queries.contains("tcp 10.0.0.127.in-addr.arpa"));
}

} // namespace
