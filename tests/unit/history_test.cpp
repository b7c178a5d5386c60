// The answer history file: one value read, all rows rewritten.
#include "platform/Error.h"
#include "probing/core/HistoryFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class HistoryFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const char* name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const char* name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
    }

    QTemporaryDir dir;
    QString previous;
};

using Rows = QList<QPair<QString, QString>>;

} // namespace

TEST_F(HistoryFileTest, WindowsStyleNameOpensRelativeToTheCurrentFolder) {
    const HistoryFile history(QStringLiteral(".\\ZelProbeReport.txt"));
    EXPECT_EQ(history.fileName(), QStringLiteral("./ZelProbeReport.txt"));
    EXPECT_EQ(history.lastAnswer(QStringLiteral("10.0.0.1")), QString()); // no file yet
    EXPECT_EQ(read("ZelProbeReport.txt"), "<absent>");

    history.rewrite({{QStringLiteral("10.0.0.1"), QString()}});
    EXPECT_EQ(read("ZelProbeReport.txt"), "[REPORT]\r\n10.0.0.1=\r\n");
}

TEST_F(HistoryFileTest, ReadsOneValueOfSectionReportOnly) {
    write("h.txt", "[OTHER]\r\n10.0.0.1=elsewhere\r\n[report]\r\n10.0.0.1=07.03.2025 14:05:09\r\n"
                   "10.0.0.2=\r\n");
    const HistoryFile history(path("h.txt"));
    EXPECT_EQ(history.lastAnswer(QStringLiteral("10.0.0.1")),
              QStringLiteral("07.03.2025 14:05:09"));
    EXPECT_EQ(history.lastAnswer(QStringLiteral("10.0.0.2")), QString());
    EXPECT_EQ(history.lastAnswer(QStringLiteral("10.0.0.3")), QString());
}

TEST_F(HistoryFileTest, RewriteKeepsOtherSectionsAndLinesByteForByte) {
    const QByteArray before = "; made by hand\r\n[NOTES]\r\nkeep = this \r\n\r\n[REPORT]\r\n"
                              "; a comment line\r\n10.0.0.9=01.01.2020 08:00:00\r\n10.0.0.1=\r\n"
                              "[TAIL]\nx=y\n";
    write("h.txt", before);
    const HistoryFile history(path("h.txt"));
    history.rewrite({{QStringLiteral("10.0.0.1"), QStringLiteral("07.03.2025 14:05:09")},
                     {QStringLiteral("10.0.0.2"), QString()}});
    EXPECT_EQ(read("h.txt"),
              QByteArray("; made by hand\r\n[NOTES]\r\nkeep = this \r\n\r\n[REPORT]\r\n"
                         "; a comment line\r\n10.0.0.9=01.01.2020 08:00:00\r\n"
                         "10.0.0.1=07.03.2025 14:05:09\r\n10.0.0.2=\r\n[TAIL]\nx=y\n"));
}

TEST_F(HistoryFileTest, SameAddressTwiceKeepsTheLaterRowsValue) {
    const HistoryFile history(path("h.txt"));
    history.rewrite({{QStringLiteral("10.0.0.1"), QStringLiteral("07.03.2025 14:05:09")},
                     {QStringLiteral("10.0.0.2"), QString()},
                     {QStringLiteral("10.0.0.1"), QStringLiteral("08.03.2025 09:00:00")}});
    EXPECT_EQ(read("h.txt"), "[REPORT]\r\n10.0.0.1=08.03.2025 09:00:00\r\n10.0.0.2=\r\n");
    EXPECT_EQ(history.lastAnswer(QStringLiteral("10.0.0.1")),
              QStringLiteral("08.03.2025 09:00:00"));
}

TEST_F(HistoryFileTest, UnwritableFileIsNamedAndLeftAsItWas) {
    write("folder", "a plain file where a folder should be");
    const HistoryFile history(path("folder") + QStringLiteral("/h.txt"));
    try {
        history.rewrite({{QStringLiteral("10.0.0.1"), QString()}});
        ADD_FAILURE() << "written";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(history.fileName())) << e.what();
    }
    EXPECT_EQ(read("folder"), "a plain file where a folder should be");
}
