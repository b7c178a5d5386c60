/*
 * Checks how the running program's folder is found and how other programs are started. Both can be
 * overridden for the whole process, so a test that does so puts the default back: std::nullopt for
 * the folder, nullptr for the starter. One test really starts touch and looks for the file it
 * makes, while the hooked one only records the call.
 */
#include "platform/process/Process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(Process, ExecutableDirIsTheRunningProgramsFolder) {
    EXPECT_EQ(executableDir(), QDir(QStringLiteral(VINDRA_BIN_DIR)).canonicalPath() + "/");
    setExecutableDir(QStringLiteral("/tmp/host/"));
    EXPECT_EQ(executableDir(), QStringLiteral("/tmp/host/"));
    setExecutableDir(std::nullopt);
    EXPECT_EQ(executableDir(), QDir(QStringLiteral(VINDRA_BIN_DIR)).canonicalPath() + "/");
}

TEST(Process, StartDetachedPassesArgumentsWithoutAShell) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A shell would run the second command and make two files.
    const QString name = dir.filePath(QStringLiteral("a;touch b"));
    ASSERT_TRUE(startDetached(QStringLiteral("touch"), {name}));
    QElapsedTimer waited;
    waited.start();
    // The started program runs on its own, so its file may appear after the call has returned; the
    // wait ends after five seconds.
    while (!QFile::exists(name) && waited.elapsed() < 5000)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(name));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a;touch b"});

    EXPECT_FALSE(startDetached(dir.filePath(QStringLiteral("no-such-program")), {}));
}

} // namespace

namespace {

TEST(Process, StartDetachedHookReceivesTheCallsInsteadOfStarting) {
    std::vector<QStringList> calls;
    setStartDetached([&](const QString& program, const QStringList& args) {
        calls.push_back(QStringList{program} + args);
        // The hook's result is what the caller gets, hence the false expected below.
        return false;
    });
    EXPECT_FALSE(startDetached(QStringLiteral("touch"), {QStringLiteral("/nonexistent/x")}));
    // The hook refers to the local list, so it is removed before an assertion can leave the test.
    setStartDetached(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front(),
              (QStringList{QStringLiteral("touch"), QStringLiteral("/nonexistent/x")}));
}

} // namespace
