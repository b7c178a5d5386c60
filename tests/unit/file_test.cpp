// Opening, reading and replacing files: only regular files, bounded reads, names in every error,
// permission bits kept, no temporary file left behind.
#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"
#include "probing/core/HistoryFile.h"
#include "report/core/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class FileTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray name(const QString& file) const { return QFile::encodeName(path(file)); }
    void put(const QString& file, const QByteArray& bytes) const {
        QFile f(path(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray get(const QString& file) const {
        QFile f(path(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }
    QStringList entries() const {
        QStringList names =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        names.sort();
        return names;
    }
    mode_t mode(const QString& file) const {
        struct stat st {};
        EXPECT_EQ(stat(name(file).constData(), &st), 0);
        return st.st_mode & 07777;
    }
};

std::optional<QString> errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.message();
    }
    return std::nullopt;
}

} // namespace

TEST_F(FileTest, OnlyRegularFilesAreReadAndEveryRefusalNamesTheFileAndWhatItIs) {
    ASSERT_EQ(mkfifo(name("fifo").constData(), 0644), 0);
    ASSERT_TRUE(QDir().mkdir(path("folder")));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling")));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = name("socket");
    ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    put("large", QByteArray(5000, 'x'));
    const struct {
        QString file;
        const char* says;
    } cases[] = {
        {path("fifo"), "is a FIFO, not a file"},
        {path("folder"), "is a folder, not a file"},
        {path("socket"), "is a socket, not a file"},
        {QStringLiteral("/dev/zero"), "is a character device, not a file"},
        {path("dangling"), "is a link to"},
        {path("large"), "is larger than 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Each call returns at once: a FIFO without a writer does not block the open.
        const auto error = errorOf([&] { platform::readRegularFile(c.file, 4096); });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(QLatin1Char('"') + c.file + QLatin1Char('"')))
            << error->toStdString();
        EXPECT_TRUE(error->contains(QLatin1String(c.says))) << error->toStdString();
        // The INI service and the history step refuse them alike.
        EXPECT_TRUE(errorOf([&] { platform::IniFile(c.file).value("A", "k"); }) ||
                    c.file == path("large"));
    }
    close(sock);
    EXPECT_TRUE(errorOf([&] {
                    platform::IniFile(path("fifo")).writeString("A", "k", "v");
                })->contains(QLatin1String("is a FIFO, not a file")));
    EXPECT_TRUE(errorOf([&] {
                    HistoryFile().rewrite(path("fifo"), 1, [](int) {
                        return HistoryRow{QStringLiteral("10.0.0.1"), {}};
                    });
                })->contains(QLatin1String("is a FIFO, not a file")));
    struct stat st {};
    ASSERT_EQ(lstat(name("fifo").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "replaced by a file";
    EXPECT_TRUE(errorOf([&] {
                    platform::readRegularFile(path("dangling"));
                })->contains(QLatin1String("which does not exist")));
    EXPECT_EQ(platform::readRegularFile(path("missing")), std::nullopt);
    EXPECT_EQ(platform::readRegularFile(path("large"), 5000), QByteArray(5000, 'x'));
}

TEST_F(FileTest, EveryReplacementKeepsTheModeAUmaskWouldChange) {
    // 0666 under a umask of 022: a new file would get 0644, so only fchmod keeps it.
    const mode_t before = umask(022);
    const struct {
        const char* what;
        std::function<void(const QString&)> replace;
    } writers[] = {
        {"INI service", [](const QString& p) { platform::IniFile(p).writeString("A", "k", "2"); }},
        {"report file", [](const QString& p) { SaveReportFile(p, QStringLiteral("report")); }},
        {"history step, a page-crossing line",
         [](const QString& p) {
             HistoryFile history(4); // every line crosses a page
             const QList<HistoryRow> rows{{QStringLiteral("10.0.0.1"), QStringLiteral("a")},
                                          {QStringLiteral("10.0.0.2"), QStringLiteral("b")}};
             history.rewrite(p, 1, [&](int i) { return rows[i]; }); // a full rewrite
             history.rewrite(p, 2, [&](int i) { return rows[i]; });
             EXPECT_EQ(history.replacements(), 1);
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        put("f", "[A]\r\nk=1\r\n");
        ASSERT_EQ(chmod(name("f").constData(), 0666), 0);
        w.replace(path("f"));
        EXPECT_EQ(mode("f"), 0666u);
        EXPECT_EQ(entries(), QStringList{"f"});
        QFile::remove(path("f"));
    }
    umask(before);
}

TEST_F(FileTest, TemporaryFilesOfKilledReplacementsAreRemovedThoseInUseKept) {
    put("PROBE.ini", "[A]\r\nk=1\r\n");
    // Left by processes killed before their rename, and names that only look alike.
    for (const char* left : {"PROBE.ini.1a2b3c.tmp", "PROBE.ini.zz.tmp"})
        put(QString::fromLatin1(left), "half");
    for (const char* other :
         {"PROBE.ini.tmp", "PROBE.ini.A1.tmp", "OTHER.ini.1a.tmp", "PROBE.ini.x"})
        put(QString::fromLatin1(other), "keep");
    // One being written right now: its writer holds the lock on it.
    put("PROBE.ini.live1.tmp", "in use");
    const int live = open(name("PROBE.ini.live1.tmp").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    platform::IniFile(path("PROBE.ini")).writeString("A", "k", "2");
    EXPECT_EQ(entries(), (QStringList{"OTHER.ini.1a.tmp", "PROBE.ini", "PROBE.ini.A1.tmp",
                                      "PROBE.ini.live1.tmp", "PROBE.ini.tmp", "PROBE.ini.x"}));
    close(live);
    SaveReportFile(path("PROBE.ini"), QStringLiteral("x"));
    EXPECT_FALSE(entries().contains(QStringLiteral("PROBE.ini.live1.tmp")));
}
