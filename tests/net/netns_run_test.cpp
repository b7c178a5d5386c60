// The shell wrapper that benchmarks and demos run their commands through.
#include "support/NetHarness.h"

#include <QProcess>
#include <QStringList>
#include <unistd.h>

namespace {

// Result of one wrapper run. The output holds standard output and standard error together, since
// runWrapper merges the channels.
struct Outcome {
    int exitCode;
    QString output;
};

// readlink adds no terminator and returns -1 on failure, so the length is clamped to 0 and a link
// that can't be read gives an empty string.
QString linkTarget(const char* path) {
    char target[256] = {};
    const ssize_t length = readlink(path, target, sizeof target - 1);
    return QString::fromLatin1(target, int(std::max<ssize_t>(length, 0)));
}

Outcome runWrapper(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"),
                  QStringList{QStringLiteral(VINDRA_SOURCE_DIR "/tests/net/netns-run.sh")} +
                      arguments);
    process.waitForFinished(20000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// The wrapper is run from inside the harness, so even a faulty one could not reach the host.
class NetnsRunTest : public ::testing::Test {
  protected:
    void SetUp() override { VINDRA_REQUIRE_NET_HARNESS(); }
};

} // namespace

TEST_F(NetnsRunTest, CommandSeesOnlyLoopbackItsHostsAndItsSilentAddresses) {
    // The echo puts any routes on the same line as "route:", and tr joins the multi-line nft
    // listing into one run of text.
    const char* const script =
        "ip -o link | cut -d: -f2; echo route:$(ip route); getent hosts gamma.vindra.test "
        "alpha.vindra.test; nft list set inet vindra_net silent | tr -d '\\n\\t '";
    const Outcome outcome = runWrapper({"--host", "127.0.0.5", "gamma.vindra.test", "--silent",
                                        "127.0.0.6", "--", "sh", "-c", script});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    const QString& out = outcome.output;
    // Anchored at the start: a second interface would add a line before "route:", and any route
    // would stand between "route:" and the newline.
    EXPECT_TRUE(out.startsWith(QLatin1String(" lo\nroute:\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("127.0.0.5       gamma.vindra.test")));
    EXPECT_TRUE(out.contains(QLatin1String("127.0.0.2       alpha.vindra.test")));
    EXPECT_TRUE(out.contains(QLatin1String("127.0.0.6"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("127.0.0.10"))) << out.toStdString();
}

TEST_F(NetnsRunTest, MalformedArgumentsAreRefusedBeforeAnythingRuns) {
    // In order: a shell metacharacter, an octet above 255, a space in a name, a leading dash, no
    // command, and an unknown option.
    const QStringList cases[] = {
        {"--silent", "127.0.0.5;touch /tmp/x", "--", "echo", "ran"},
        {"--silent", "256.0.0.1", "--", "echo", "ran"},
        {"--host", "127.0.0.5", "gamma vindra", "--", "echo", "ran"},
        {"--host", "127.0.0.5", "-gamma", "--", "echo", "ran"},
        {"--silent", "127.0.0.5"},
        {"--unknown", "--", "echo", "ran"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome outcome = runWrapper(arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        // This is a substring search over merged output, so a refusal message with a word such as
        // "range" would fail it too.
        EXPECT_FALSE(outcome.output.contains(QLatin1String("ran")));
    }
}

TEST_F(NetnsRunTest, InnerStageOutsideAFreshNamespaceRefusesToTouchTheHost) {
    // Pretending to be inside already, from the namespaces it really runs in.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits this process's namespaces, so the two link targets, net then mnt, name
    // the very ones the script runs in.
    environment.insert(QStringLiteral("VINDRA_NETNS_OUTER"),
                       linkTarget("/proc/self/ns/net") + ' ' + linkTarget("/proc/self/ns/mnt"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"),
                  {QStringLiteral(VINDRA_SOURCE_DIR "/tests/net/netns-run.sh"),
                   QStringLiteral("--"), QStringLiteral("echo"), QStringLiteral("ran")});
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString out = QString::fromLocal8Bit(process.readAll());
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(out.contains(QLatin1String("not inside a fresh network"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("ran")));
}

// The wrapper and this harness read one description: the same hosts file, resolver and
// silent set, byte for byte.
TEST_F(NetnsRunTest, SetsUpWhatTheHarnessSetsUp) {
    const QString show =
        QStringLiteral("cat /etc/hosts /etc/resolv.conf; nft list set inet vindra_net silent");
    const Outcome wrapped = runWrapper({"--", "sh", "-c", show});
    ASSERT_EQ(wrapped.exitCode, 0) << wrapped.output.toStdString();
    QProcess here;
    here.setProcessChannelMode(QProcess::MergedChannels);
    here.start(QStringLiteral("sh"), {QStringLiteral("-c"), show});
    ASSERT_TRUE(here.waitForFinished(20000));
    const QString own = QString::fromLocal8Bit(here.readAll());
    // Without this, two runs that failed with the same error text would compare equal below.
    EXPECT_TRUE(own.contains(nettest::kNamedHost)) << own.toStdString();
    EXPECT_EQ(wrapped.output, own);
}
