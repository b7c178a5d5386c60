// No privilege in the window process: echo requests of a user without privilege go through the
// socket helper, which alone holds the raw-socket capability, and a host given a privilege
// refuses to start. Copies of the programs go to a temporary folder, where the tests grant
// capabilities; the build tree is never changed.
#include "support/NetHarness.h"

#include "icmp-socket/Protocol.h"
#include "platform/Error.h"
#include "platform/net/IcmpSocketHelper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::net::HelperSocket;

namespace {

// A user and group without a name, outside every ping group range the tests set.
constexpr uid_t kUser = 64917;
// The trailing slash lets a program's name be appended directly, as in kBin + kHelper, which gives
// the absolute path that the client demands.
const QString kBin = QStringLiteral(VINDRA_BIN_DIR "/");
const QString kHelper = QString::fromLatin1(icmpsocket::kProgram);

// An exit code of -1 means that the program was never started or did not end by itself in time. A
// death by signal is told differently by the two runners: spawnWithChannel gives 128 plus the
// signal, runAsUser gives -1.
struct Outcome {
    int exitCode = -1;
    QString output; // standard output and error
};

// Gives -1 when the option cannot be read, for instance for a closed descriptor or one that is not
// a socket. None of the constants that isRawIcmpSocket compares with is negative, so such a
// descriptor simply counts as the wrong kind.
int socketOption(int fd, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value : -1;
}

// All three options are needed: a datagram ICMP socket has the same domain and protocol, and a raw
// socket of another protocol has the same domain and type.
bool isRawIcmpSocket(int fd) {
    return socketOption(fd, SO_DOMAIN) == AF_INET && socketOption(fd, SO_TYPE) == SOCK_RAW &&
           socketOption(fd, SO_PROTOCOL) == IPPROTO_ICMP;
}

// Above the standard descriptors and the helper's channel, close-on-exec.
int high(int fd) {
    // Takes the lowest free number from 10 up and closes the original, so the caller must go on
    // with the returned descriptor alone. Were an end of the pair left on 1, 2 or 3, the dup2
    // actions of the spawn could overwrite it in the child before it had been put in place.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

// Every descriptor that arrives on the parent's end of the pair, until the helper has ended.
std::vector<int> receivedDescriptors(int channel) {
    // Does not wait: the first receive that finds the queue empty or the other end closed ends the
    // loop. Callers therefore ask after the helper has been waited for, when whatever it sent is
    // already queued. The descriptors returned belong to the caller, who must close them.
    std::vector<int> fds;
    for (;;) {
        char byte;
        iovec data{&byte, 1};
        // Room for four descriptors although one is expected, so that a helper sending too many is
        // noticed by the count. The buffer is read as a cmsghdr, hence the alignment.
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(channel, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT) <= 0)
            return fds;
        // The number of descriptors follows from the length without the header. With a 16-byte
        // header, one descriptor gives a cmsg_len of 20, and (20 - 16) / 4 is 1.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                int fd;
                // Copied bytewise, since the control data is a plain byte area that need not be
                // read as an int in place.
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof fd, sizeof fd);
                fds.push_back(fd);
            }
    }
}

// Runs argv with channel (or nothing, for -1) on descriptor 3; waits for it.
Outcome spawnWithChannel(const std::vector<QByteArray>& arguments, int channel) {
    // Close-on-exec on both ends leaves the child with just the copies on 1 and 2, which dup2
    // makes without that flag. The child's output then ends when those are closed.
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // The copy on 3 survives the exec because dup2 clears close-on-exec, while the original above
    // 10 does not. Without a channel, 3 is closed explicitly, as the test process may have
    // something of its own open there that the child would inherit.
    if (channel >= 0)
        posix_spawn_file_actions_adddup2(&actions, channel, 3);
    else
        posix_spawn_file_actions_addclose(&actions, 3);
    // The pointers lead into the byte arrays of the caller, which must live until the spawn has
    // returned. An empty argument stays an element of its own, so {helper, ""} reaches the helper
    // as two arguments, which is what the case of the empty argument relies on.
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the reading starts. While it is open the
    // pipe never reports its end, and the loop below would wait forever.
    close(errors[1]);
    Outcome outcome;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        // Reads to the end before waiting for the child: a child that writes more than the pipe
        // holds would block in its write, and a parent already in waitpid would never empty the
        // pipe.
        while ((n = read(errors[0], buffer, sizeof buffer)) > 0)
            outcome.output += QString::fromLocal8Bit(buffer, int(n));
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // The convention of the shell, so that a signal shows in the same number: a helper killed
        // by signal 9 gives 137, which cannot be taken for one of its small exit codes.
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(errors[0]);
    return outcome;
}

// The harness is demanded in SetUp and not in the tests, because a skip or a fatal failure there
// keeps the test body from running at all.
class HelperTest : public ::testing::Test {
  protected:
    void SetUp() override { VINDRA_REQUIRE_NET_HARNESS(); }
};

} // namespace

// Run as root, which may open raw sockets: every refusal comes before the socket's opening.
TEST_F(HelperTest, RefusesToRunOtherThanAsTheChildThatMadeThePair) {
    const QByteArray helper = QFile::encodeName(kBin + kHelper);
    struct Case {
        const char* name;
        std::vector<QByteArray> arguments;
        const char* channel; // "pair", "pipe", "udp" or "none"
        const char* expected;
    };
    // The shell of the last case passes descriptor 3 and the exit code on. The "exit $?" after the
    // command matters: a shell may replace itself with its last command, and the helper would then
    // be the test's own child, with a pair that its parent did make.
    const Case cases[] = {
        {"an argument", {helper, "--socket"}, "pair", "takes no arguments"},
        {"an empty argument", {helper, ""}, "pair", "takes no arguments"},
        {"no descriptor 3", {helper}, "none", "descriptor 3 is not a socket pair"},
        {"a pipe", {helper}, "pipe", "descriptor 3 is not a socket pair"},
        {"a UDP socket", {helper}, "udp", "descriptor 3 is not a socket pair"},
        // The shell starts the helper as its own child: the pair is the test's, not the parent's.
        {"a pair of another process",
         {"/bin/sh", "-c", "\"$0\"; exit $?", helper},
         "pair",
         "descriptor 3 is not a socket pair made by the parent process"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ours = -1, theirs = -1;
        const std::string channel = c.channel;
        if (channel == "pair" || channel == "pipe") {
            int ends[2];
            // SOCK_SEQPACKET keeps the bounds of messages, so one receive takes one message with
            // the descriptors attached to it. For the pipe, the helper gets ends[1], the writing
            // end.
            ASSERT_EQ(channel == "pair" ? socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) : pipe(ends),
                      0);
            ours = high(ends[0]);
            theirs = high(ends[1]);
        } else if (channel == "udp") {
            // Here ours stays -1, and for "none" both do. A theirs of -1 makes spawnWithChannel
            // close descriptor 3 in the child.
            theirs = high(socket(AF_INET, SOCK_DGRAM, 0));
        }
        const Outcome outcome = spawnWithChannel(c.arguments, theirs);
        EXPECT_EQ(outcome.exitCode, icmpsocket::kRefused) << outcome.output.toStdString();
        EXPECT_TRUE(outcome.output.startsWith(QLatin1String("vindra-icmp-socket: ")));
        EXPECT_TRUE(outcome.output.contains(QLatin1String(c.expected)))
            << outcome.output.toStdString();
        // A refusal must also leave the channel empty, which the exit code alone would not show.
        // Setting theirs to -1 after its closing keeps the loop below from closing the same number
        // twice.
        if (channel == "pair") {
            close(theirs);
            EXPECT_TRUE(receivedDescriptors(ours).empty());
            theirs = -1;
        }
        for (int fd : {ours, theirs})
            if (fd >= 0)
                close(fd);
    }
}

// Done in two ways: first with a pair made here, which shows exactly what the helper sends and
// prints, then through rawSocketFromHelper, as a program would ask for it.
TEST_F(HelperTest, HandsItsParentOneRawSocketAndEnds) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    const int ours = high(ends[0]), theirs = high(ends[1]);
    const Outcome outcome = spawnWithChannel({QFile::encodeName(kBin + kHelper)}, theirs);
    close(theirs);
    EXPECT_EQ(outcome.exitCode, icmpsocket::kSent) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.isEmpty()) << outcome.output.toStdString();
    // The helper has ended by now, but the socket it sent lives on in the queue of the pair until
    // it is received here. Exactly one must come: a second would be a raw socket that nobody
    // expects or closes.
    const std::vector<int> fds = receivedDescriptors(ours);
    close(ours);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_TRUE(isRawIcmpSocket(fds[0]));
    close(fds[0]);

    // The same through the client, which checks what it receives.
    const HelperSocket helper = platform::net::rawSocketFromHelper(kBin + kHelper);
    ASSERT_EQ(helper.state, HelperSocket::State::Received);
    EXPECT_TRUE(isRawIcmpSocket(helper.fd));
    // Without the flag, every program started later by the client's process would inherit a raw
    // socket.
    EXPECT_TRUE(fcntl(helper.fd, F_GETFD) & FD_CLOEXEC);
    close(helper.fd);
}

// Run as root, the helper starts with every capability; the parent keeps its end of the pair full,
// so the helper waits in the hand-over, where nothing of the capabilities may be left.
TEST_F(HelperTest, GivesUpEveryCapabilityBeforeTheHandOver) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    const int ours = high(ends[0]), theirs = high(ends[1]);
    // Sends single bytes from the helper's end until the kernel takes no more. The end must not
    // block for this, or the last send would hang the test instead of failing with EAGAIN.
    ASSERT_EQ(fcntl(theirs, F_SETFL, O_NONBLOCK), 0);
    int queued = 0;
    while (send(theirs, "x", 1, 0) == 1)
        ++queued;
    ASSERT_EQ(errno, EAGAIN);
    // Blocking again before the helper starts. The flag belongs to the open socket, which the
    // helper's descriptor 3 shares, so without this the helper's send would fail at once with
    // EAGAIN instead of waiting where it can be looked at.
    ASSERT_EQ(fcntl(theirs, F_SETFL, 0), 0);

    // Spawned here and not by spawnWithChannel, which returns after the child has ended: this test
    // has to look at the helper while it is still running.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, 3);
    const QByteArray helper = QFile::encodeName(kBin + kHelper);
    char* argv[] = {const_cast<char*>(helper.constData()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(theirs);

    // Its system call while it waits, then its capability sets.
    const auto procFile = [child](const char* name) {
        // A file that cannot be opened, such as that of a process already gone, gives an empty
        // string. That matches neither the system call nor the capability lines, so it leads to a
        // failure with a message and not to a false pass.
        QFile file(QStringLiteral("/proc/%1/%2").arg(child).arg(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    };
    bool waiting = false;
    // Asks up to 5000 times with 1 ms between, so at least 5 s in all. For a blocked process the
    // syscall file starts with the number of its system call, and the space after it keeps a
    // longer number with the same first digits from matching.
    for (int i = 0; i < 5000 && !waiting; ++i) {
        waiting = procFile("syscall").startsWith(QStringLiteral("%1 ").arg(SYS_sendmsg));
        if (!waiting)
            usleep(1000);
    }
    // Must be read before the queue is emptied, since afterwards the helper may end at any moment
    // and its entry in /proc with it.
    const QString status = procFile("status");
    char byte;
    // Takes exactly as many messages as were put in. One more plain recv could take the helper's
    // own message, and the descriptor that came with it would be lost to receivedDescriptors
    // below.
    for (int i = 0; i < queued; ++i) // frees the queue, and the helper goes on
        ASSERT_EQ(recv(ours, &byte, 1, 0), 1);
    int exit = 0;
    waitpid(child, &exit, 0);
    const std::vector<int> fds = receivedDescriptors(ours);
    close(ours);
    // Checked this late on purpose: by now the queue is empty and the child waited for, so a
    // failure leaves no helper blocked behind it.
    ASSERT_TRUE(waiting) << "the helper never waited in the hand-over";
    // The kernel prints each set as 16 hexadecimal digits, so an empty one is a row of zeros to
    // the end of the line. The bounding set is not among these four, as it limits what can be
    // gained and grants nothing.
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_TRUE(status.contains(QLatin1String(set) + QStringLiteral(":\t0000000000000000\n")))
            << set << " in\n"
            << status.toStdString();
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == icmpsocket::kSent) << exit;
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_TRUE(isRawIcmpSocket(fds[0]));
    close(fds[0]);
}

// Stand-ins for a broken helper: the client names it and says what went wrong.
TEST_F(HelperTest, ClientSaysWhatWentWrongWithTheHelper) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set in the test's own process, so that the script which counts it in its environment prints
    // 0 if the helper starts with an empty one, and 1 if the variable was passed on.
    qputenv("VINDRA_HELPER_MARKER", "inherited");
    struct Case {
        const char* name;
        const char* script; // null: no file
        QFile::Permissions permissions;
        const char* expected;
    };
    // The interpreter has to read the script, so the execute bit alone would not do. The case with
    // ReadOwner alone fails even for root, who may pass over other permissions but cannot execute
    // a file without any execute bit.
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::ExeOwner;
    const Case cases[] = {
        {"fails saying why", "echo 'cannot go on' >&2; exit 3", runnable,
         "it ended with exit code 3 (cannot go on)"},
        {"refuses", "exit 1", runnable, "it ended with exit code 1"},
        {"sends nothing", "exit 0", runnable, "it sent no socket"},
        {"is killed", "kill -9 $$", runnable, "it was ended by signal 9"},
        // Started with an empty environment: nothing of the caller's reaches it.
        {"shows its environment", "env | grep -c VINDRA_HELPER_MARKER >&2; exit 3", runnable,
         "exit code 3 (0)"},
        {"is not executable", "exit 0", QFile::ReadOwner, "it cannot be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own for each case, such as "sends-nothing", so that the path in the
        // message also shows which case the error belongs to.
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '-'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        // Closed before it is run: closing writes out the buffer, and Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        file.setPermissions(c.permissions);
        // A broken helper has to throw. Any state returned instead, Missing included, is a failure
        // here, since the file exists in every case.
        try {
            const HelperSocket helper = platform::net::rawSocketFromHelper(path);
            ADD_FAILURE() << "no error, state " << int(helper.state);
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.expected))) << e.what();
        }
    }
    qunsetenv("VINDRA_HELPER_MARKER");

    // An absent file is a state and not an error, unlike a helper that is there and fails, so a
    // caller can tell the two apart without reading a message.
    EXPECT_EQ(platform::net::rawSocketFromHelper(dir.filePath(kHelper)).state,
              HelperSocket::State::Missing);
    // Never through a search path, nor relative to the current folder.
    EXPECT_THROW(platform::net::rawSocketFromHelper(kHelper), platform::Error);
}

namespace {

// Programs run as kUser, who holds no capability, in a folder of copies.
class UnprivilegedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VINDRA_REQUIRE_NET_HARNESS();
        // The lower bound above the upper makes an empty range, so that an echo has to go by way
        // of the raw socket unless a test opens the range itself.
        nettest::setPingGroupRange(1, 0); // no group may open datagram sockets
        for (const char* tool : {"setpriv", "setcap", "patchelf"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool),
                                                        {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
                             .isEmpty())
                << tool << " is missing (Debian packages util-linux, libcap2-bin, patchelf)";
        ASSERT_TRUE(dir.isValid());
        // The user works in the folder and may write there, but the programs stay root's.
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()), 0755), 0);
        ASSERT_EQ(chown(QFile::encodeName(dir.path()), kUser, kUser), 0);
        // Qt expects the runtime folder to belong to the user and to be closed to others, and
        // warns otherwise. Such a warning would land in the merged output, which some tests
        // compare as a whole.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("runtime")));
        ASSERT_EQ(chown(QFile::encodeName(dir.filePath("runtime")), kUser, kUser), 0);
        ASSERT_EQ(chmod(QFile::encodeName(dir.filePath("runtime")), 0700), 0);
    }
    // The range is a setting of the network namespace and not of the process, so a test that
    // opened it would change what the next one sees. After a skip nothing was set, and nothing may
    // be touched.
    void TearDown() override {
        if (!IsSkipped())
            nettest::setPingGroupRange(1, 0);
    }

    // QFile::copy does not overwrite, so a file already in the folder counts as a failure;
    // freshCopy removes the old one first for that reason. A failed assertion leaves just this
    // function, and the calling test goes on with the failure recorded.
    void copy(std::initializer_list<const char*> files) {
        for (const char* file : files) {
            const QString from = kBin + QLatin1String(file);
            ASSERT_TRUE(QFile::copy(from, dir.filePath(QLatin1String(file))))
                << from.toStdString() << " is missing: build first";
        }
    }

    // The capability is stored with the file and the kernel drops it when the file is written to.
    // A grant therefore comes after any change to the program, such as the one made by
    // fixLibraryPath.
    void grant(const QString& file, const char* capability = "cap_net_raw+ep") {
        QProcess setcap;
        setcap.start(QStringLiteral("setcap"), {QLatin1String(capability), dir.filePath(file)});
        ASSERT_TRUE(setcap.waitForFinished(10000));
        ASSERT_EQ(setcap.exitCode(), 0) << setcap.readAllStandardError().toStdString();
    }

    // A copy whose libraries the loader finds in a privileged process too, which ignores a
    // run path relative to the program.
    void fixLibraryPath(const QString& file) {
        QProcess patchelf;
        patchelf.start(QStringLiteral("patchelf"),
                       {QStringLiteral("--set-rpath"), dir.path(), dir.filePath(file)});
        ASSERT_TRUE(patchelf.waitForFinished(10000));
        ASSERT_EQ(patchelf.exitCode(), 0) << patchelf.readAllStandardError().toStdString();
    }

    Outcome runAsUser(const QString& program, const QStringList& arguments,
                      const QStringList& privilege = {}) {
        // Starts empty, so the program sees these variables and nothing of the test's own
        // environment. LC_ALL keeps the messages in the language that the tests compare, and the
        // folders named here lie in the temporary one.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath("runtime"));
        environment.insert(QStringLiteral("VINDRA_REGISTRY"), dir.filePath("registry.ini"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The change from root to kUser takes the capabilities away, unless the options in
        // privilege keep one. The "--" ends the options of setpriv, so that an argument such as
        // --help reaches the program behind it.
        process.start(
            QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=%1").arg(kUser),
                        QStringLiteral("--regid=%1").arg(kUser), QStringLiteral("--clear-groups")} +
                privilege + QStringList{QStringLiteral("--"), dir.filePath(program)} + arguments);
        Outcome outcome;
        // After 60 s the program is killed and waited for, and the exit code stays -1, which no
        // test accepts as a result.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            outcome.output = QStringLiteral("<did not end>");
            return outcome;
        }
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.output = QString::fromLocal8Bit(process.readAll());
        return outcome;
    }

    // Each test has a fixture of its own and so a new folder, which is removed with it. No grant
    // or settings file passes from one test to the next.
    QTemporaryDir dir;
};

} // namespace

TEST_F(UnprivilegedTest, EchoWithoutAGrantedHelperSaysHowToAllowIt) {
    copy({"echo-once", "libvindra-platform.so", "libvindra-platform-core.so"});
    const QString helper = dir.filePath(kHelper);
    struct Case {
        const char* name;
        bool helperPresent;
        const char* state; // what the message says of the helper
    };
    // The order counts: both cases use the same folder, and the second adds the helper that the
    // first needs to be absent.
    for (const Case& c : {Case{"no helper", false, "is missing"},
                          Case{"helper without the capability", true, "give the socket helper"}}) {
        SCOPED_TRACE(c.name);
        if (c.helperPresent)
            copy({icmpsocket::kProgram});
        const Outcome outcome = runAsUser(QStringLiteral("echo-once"), {nettest::kNamed});
        EXPECT_EQ(outcome.exitCode, 2) << outcome.output.toStdString();
        const QString& text = outcome.output;
        // Both ways out must be named in either case, the group range and the grant with the full
        // path of the helper, even where the helper does not exist yet. The last text alone
        // differs between the cases.
        for (const QString& expected :
             {QStringLiteral("The echo request to 127.0.0.2 cannot be sent"),
              QStringLiteral("(id %1)").arg(kUser),
              QStringLiteral("sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""),
              QStringLiteral("/etc/sysctl.d/"),
              QStringLiteral("sudo setcap cap_net_raw+ep ") + helper, QString::fromLatin1(c.state)})
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in\n"
                                                 << text.toStdString();
    }
}

TEST_F(UnprivilegedTest, EchoGoesThroughTheGrantedHelperOrTheDatagramSocket) {
    copy(
        {"echo-once", "libvindra-platform.so", "libvindra-platform-core.so", icmpsocket::kProgram});
    grant(kHelper);
    Outcome outcome = runAsUser(QStringLiteral("echo-once"), {nettest::kNamed});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_EQ(outcome.output, QStringLiteral("reply raw\n"));
    // A silent address is asked too: "no reply raw" shows that the socket was obtained and used,
    // and that the missing answer is not reported as a lack of permission.
    outcome = runAsUser(QStringLiteral("echo-once"), {nettest::kSilent});
    EXPECT_EQ(outcome.output, QStringLiteral("no reply raw\n"));

    // The first choice: with datagram sockets allowed to the user's group the helper is unused.
    nettest::setPingGroupRange(kUser, kUser);
    // With the helper gone, "reply datagram" cannot come from a fallback. runAsUser gives the
    // process a group with the same number as kUser, so a range of that single number is enough.
    QFile::remove(dir.filePath(kHelper));
    outcome = runAsUser(QStringLiteral("echo-once"), {nettest::kNamed});
    EXPECT_EQ(outcome.output, QStringLiteral("reply datagram\n"));
}

TEST_F(UnprivilegedTest, HostSweepsThroughTheHelperTheScriptGranted) {
    copy({"vindra-host", "Vindra.so", "libvindra-platform.so", "libvindra-platform-core.so",
          "ZelHelp.so", "ZelHelp.txt", icmpsocket::kProgram});
    // As an earlier recipe left it: the host with the capability. The grant script moves it to
    // the helper.
    grant(QStringLiteral("vindra-host"));
    // The script gets the folder as its argument, so it works on the copies. It runs with the
    // rights of the test, which it needs to set and remove capabilities.
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(VINDRA_SOURCE_DIR "/scripts/grant-icmp-helper.sh"), {dir.path()});
    ASSERT_TRUE(script.waitForFinished(10000));
    const QString said = QString::fromLocal8Bit(script.readAll());
    ASSERT_EQ(script.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(dir.filePath(kHelper) + QStringLiteral(" cap_net_raw=ep")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("removed the capability from ") +
                              dir.filePath(QStringLiteral("vindra-host"))))
        << said.toStdString();
    QFile settings(dir.filePath("PROBE.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[GLOBAL]\r\nTimeOut=200\r\nReportFileName=history.txt\r\n"
                   "[RANGES]\r\n127.0.0.8=127.0.0.11#1~privilege\r\n");
    settings.close();

    const Outcome outcome =
        runAsUser(QStringLiteral("vindra-host"),
                  {QStringLiteral("/AUTO"), QStringLiteral("--quit-after-create")});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    QFile history(dir.filePath("history.txt"));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly)) << outcome.output.toStdString();
    const QString text = QString::fromLatin1(history.readAll());
    // 127.0.0.9 and 127.0.0.10 are the silent ones.
    const QString date = QStringLiteral("=\\d\\d/\\d\\d/\\d\\d( \\d\\d:\\d\\d:\\d\\d)?\r$");
    // With the multiline option "$" matches before a line feed, so the carriage return of each
    // line has to be part of the pattern. The "^" keeps an address from being found in the middle
    // of a line.
    for (const char* answering : {"127.0.0.8", "127.0.0.11"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") +
                                           QRegularExpression::escape(QLatin1String(answering)) +
                                           date,
                                       QRegularExpression::MultilineOption)
                        .match(text)
                        .hasMatch())
            << answering << " in\n"
            << text.toStdString();
    // A silent address may be listed or not: the pattern forbids just a digit after the "=", that
    // is, a date at which it answered.
    for (const char* silent : {"127.0.0.9=", "127.0.0.10="})
        EXPECT_FALSE(QRegularExpression(QStringLiteral("^") +
                                            QRegularExpression::escape(QLatin1String(silent)) +
                                            QStringLiteral("\\d"),
                                        QRegularExpression::MultilineOption)
                         .match(text)
                         .hasMatch())
            << silent << " in\n"
            << text.toStdString();
}

TEST_F(UnprivilegedTest, HostGivenAPrivilegeRefusesToStart) {
    copy({"vindra-host", "Vindra.so", "libvindra-platform.so", "libvindra-platform-core.so",
          "ZelHelp.so", "ZelHelp.txt"});
    const QString host = QStringLiteral("vindra-host");
    const QStringList sweep{QStringLiteral("/AUTO"), QStringLiteral("--quit-after-create")};
    // A valid sweep of one address that would write history.txt. The file's absence after each
    // refused run is the proof that the host stopped before sweeping.
    QFile settings(dir.filePath("PROBE.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[GLOBAL]\r\nTimeOut=200\r\nReportFileName=history.txt\r\n"
                   "[RANGES]\r\n127.0.0.2=127.0.0.2#1~privilege\r\n");
    settings.close();

    // As built, the loader of a privileged program cannot even find the platform library: the
    // host dies before any code of ours, or of Qt's, runs.
    grant(host);
    // 127 is the exit code of the dynamic loader when a library is not found, and the name of the
    // library in the output shows that this was the cause.
    Outcome outcome = runAsUser(host, sweep);
    EXPECT_EQ(outcome.exitCode, 127) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(QLatin1String("libvindra-platform")))
        << outcome.output.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("history.txt")));

    // Where its libraries can be loaded, the host itself refuses, before any library runs.
    const auto freshCopy = [&] {
        // Removing first makes a new file, which starts without the capabilities and mode bits of
        // the case before. The library path is set before anything is granted, as rewriting the
        // program would take a file capability away again.
        QFile::remove(dir.filePath(host));
        copy({"vindra-host"});
        fixLibraryPath(host);
    };
    freshCopy();
    // The control for what follows: the same copy runs when it has no privilege, so the later
    // refusals come from the privilege and not from the changed library path.
    outcome = runAsUser(host, {QStringLiteral("--help")});
    ASSERT_EQ(outcome.exitCode, 0)
        << "the copy without privilege: " << outcome.output.toStdString();

    // A privilege comes either with the file, through give, or with the process, through the
    // options for setpriv; held is the part of the message that names the source.
    struct Case {
        const char* name;
        std::function<void()> give;
        QStringList privilege; // for setpriv
        const char* held;
    };
    const QByteArray path = QFile::encodeName(dir.filePath(host));
    // A permitted capability without the effective bit still counts, since a process can raise it
    // by itself. The copies belong to root, so the mode bits 04000 and 02000 give root's user or
    // group. The ambient case needs both options, as the kernel allows an ambient capability only
    // where it is inheritable too.
    const Case cases[] = {
        {"file capability", [&] { grant(host); }, {}, "file capabilities"},
        {"permitted, not effective",
         [&] { grant(host, "cap_net_admin+p"); },
         {},
         "file capabilities"},
        {"set-user-ID root", [&] { chmod(path, 04755); }, {}, "set-user-ID"},
        {"set-group-ID root", [&] { chmod(path, 02755); }, {}, "set-group-ID"},
        {"ambient capability",
         [] {},
         {QStringLiteral("--inh-caps=+net_raw"), QStringLiteral("--ambient-caps=+net_raw")},
         "(capabilities)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshCopy();
        c.give();
        // Were it to run, it would sweep with the privilege and write the history.
        outcome = runAsUser(host, sweep, c.privilege);
        EXPECT_EQ(outcome.exitCode, 3) << outcome.output.toStdString();
        for (const QString& expected :
             {QStringLiteral("vindra-host: refuses to run with privilege"),
              QString::fromLatin1(c.held), QStringLiteral("net.ipv4.ping_group_range"),
              QStringLiteral("sudo setcap cap_net_raw+ep ") + dir.filePath(kHelper)})
            EXPECT_TRUE(outcome.output.contains(expected)) << expected.toStdString() << " in\n"
                                                           << outcome.output.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("history.txt")));
    }
}
