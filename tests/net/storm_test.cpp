// A storm of forged echo replies (tests/net/tools/reply_flood.cpp) during an unattended sweep of
// 1 000 answering addresses on loopback, inside the harness: the kernel drops packets when the
// socket's queue is full, and a real reply may be among them. Either every answering address is
// counted, or the run says how many packets were lost and ends with 4: never 0 with an answer
// lost unheard.
#include "support/HostFolder.h"
#include "support/NetHarness.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// 127.0.1.0 to 127.0.4.231: 1 000 addresses, none of the harness's silent ones.
const QByteArray kSettings = "[GLOBAL]\r\n(c)=test\r\nTimeOut=400\r\n[RANGES]\r\n"
                             "127.0.1.0=127.0.4.231#1~storm\r\n";
constexpr int kAddresses = 1000;

class ReplyStormTest : public HostFolderTest,
                       public ::testing::WithParamInterface<nettest::SocketKind> {};

TEST_P(ReplyStormTest, EveryAnswerIsCountedOrTheLossIsToldWithStatusFour) {
    prepare(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, kSettings);
    nettest::setPingGroupRange(GetParam().low, GetParam().high);

    QProcess flood;
    flood.start(QStringLiteral(VINDRA_BIN_DIR "/reply-flood"),
                {QStringLiteral("3000"), QStringLiteral("4")});
    ASSERT_TRUE(flood.waitForStarted()) << "build reply-flood first";

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"LANG", "LC_ALL", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    host.setProcessEnvironment(hostEnvironment(env));
    host.setWorkingDirectory(dir.path());
    host.start(dir.filePath(QStringLiteral("vindra-host")),
               {QStringLiteral("/AUTO"), QStringLiteral("--quit-after-create")});
    const bool ended = host.waitForFinished(100000);
    if (!ended)
        host.kill();
    flood.terminate();
    flood.waitForFinished();
    ASSERT_TRUE(ended) << "the sweep did not end";
    const QString out = QString::fromLocal8Bit(host.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(host.readAllStandardError());
    const QRegularExpressionMatch summary =
        QRegularExpression(
            QStringLiteral(
                "swept (\\d+), answered (\\d+), present without echo \\d+, silent (\\d+)"))
            .match(out);
    ASSERT_TRUE(summary.hasMatch()) << out.toStdString() << err.toStdString();
    const int answered = summary.captured(2).toInt();
    // "error: <packets lost> ... : <addresses> of the addresses listed as silent", in the
    // host's language.
    const QRegularExpressionMatch lost =
        QRegularExpression(QStringLiteral("error: (\\d+) [^\n]*: (\\d+) (of|der) [^\n]*\n$"))
            .match(err);
    std::cout << GetParam().name << ": " << flood.readAllStandardOutput().trimmed().toStdString()
              << " forged replies sent; answered " << answered << " of " << kAddresses
              << ", status " << host.exitCode() << (lost.hasMatch() ? ", lost " : "")
              << (lost.hasMatch() ? lost.captured(1).toStdString() : std::string()) << "\n";
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(summary.captured(1).toInt(), kAddresses);
    if (host.exitCode() == 0) {
        EXPECT_EQ(answered, kAddresses) << "answers lost without a word";
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    } else {
        EXPECT_EQ(host.exitCode(), 4) << err.toStdString();
        ASSERT_TRUE(lost.hasMatch()) << err.toStdString();
        EXPECT_GT(lost.captured(1).toLongLong(), 0);
        // Every address not counted as answering is among those named.
        EXPECT_GE(lost.captured(2).toInt(), kAddresses - answered);
    }
}

INSTANTIATE_TEST_SUITE_P(Sockets, ReplyStormTest, ::testing::ValuesIn(nettest::kSocketKinds),
                         nettest::socketKindName);

} // namespace
