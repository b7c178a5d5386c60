// Opening, reading and replacing files: only regular files, bounded reads, names in every error,
// permission bits kept, no temporary file left behind.
#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"
#include "probing/core/HistoryFile.h"
#include "probing/core/ResultsFile.h"
#include "report/core/HistoryFileText.h"
#include "report/core/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs the real readers and writers against files, links, FIFOs and sockets in a temporary folder
// made anew for each test, then compares error texts, contents, modes, inodes and folder listings.
// errorOf turns a platform::Error into text, so a refusal can be checked like a value. The table
// kWriters sends five ways of opening a file through the same link cases. The umask and
// VINDRA_REGISTRY belong to the whole process, so the tests put them back after use. Tests that
// give links away to other users are skipped unless run as root.
class FileTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray name(const QString& file) const { return QFile::encodeName(path(file)); }
    // The bytes are on disk when this returns, because the QFile closes as it leaves scope. A
    // failed ASSERT here leaves only this helper; the calling test runs on.
    void put(const QString& file, const QByteArray& bytes) const {
        QFile f(path(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The marker tells a file that cannot be opened from an empty one, which would read as no
    // bytes as well.
    QByteArray get(const QString& file) const {
        QFile f(path(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }
    // QDir::System is what makes FIFOs, sockets and dangling links appear in the list, and Hidden
    // brings in dot files, so a leftover of either sort shows. Sorting lets tests compare with a
    // fixed list; capitals come before small letters.
    QStringList entries() const {
        QStringList names =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
        names.sort();
        return names;
    }
    // The mask drops the file type and keeps the permission, set-id and sticky bits. stat follows
    // links, so for a link this is the mode of its target.
    mode_t mode(const QString& file) const {
        struct stat st {};
        EXPECT_EQ(stat(name(file).constData(), &st), 0);
        return st.st_mode & 07777;
    }
};

// An empty result means that f finished without an error. Other exception types pass through and
// fail the test, so a refusal counts only when it comes as a platform::Error.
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
    // The path must be strictly shorter than sun_path: the copy below brings no terminator and
    // relies on a zero left over from the initialisation. A long temporary folder name would stop
    // the test here.
    ASSERT_LT(size_t(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    // Binding is what creates the socket's entry in the folder, and the entry outlives the close
    // further down.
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
    // The large file is refused for the limit of 4096 passed here, not for its kind, so the INI
    // read is excused from refusing it.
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
    // lstat looks at the entry itself. A writer that renamed a new file over the FIFO would have
    // left a regular file under this name.
    struct stat st {};
    ASSERT_EQ(lstat(name("fifo").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "replaced by a file";
    EXPECT_TRUE(errorOf([&] {
                    platform::readRegularFile(path("dangling"));
                })->contains(QLatin1String("which does not exist")));
    // A missing file gives an empty result and no error, unlike the dangling link just above,
    // which throws.
    EXPECT_EQ(platform::readRegularFile(path("missing")), std::nullopt);
    // The limit is inclusive: 5000 bytes pass a limit of 5000.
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
             // Makes sure that a replacement took place. If both rewrites had written in place,
             // the mode would survive without the history step's replacement being tested.
             EXPECT_EQ(history.replacements(), 1);
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        put("f", "[A]\r\nk=1\r\n");
        // put creates the file under the umask, so it starts without write permission for group
        // and others; chmod ignores the umask and sets the full 0666.
        ASSERT_EQ(chmod(name("f").constData(), 0666), 0);
        w.replace(path("f"));
        EXPECT_EQ(mode("f"), 0666u);
        EXPECT_EQ(entries(), QStringList{"f"});
        // The next writer then starts from a newly created file, not from one whose mode the last
        // writer handled.
        QFile::remove(path("f"));
    }
    // Files made by later tests in this process would otherwise get their modes under 022.
    umask(before);
}

TEST_F(FileTest, TemporaryFilesOfKilledReplacementsAreRemovedThoseInUseKept) {
    put("PROBE.ini", "[A]\r\nk=1\r\n");
    // Left by processes killed before their rename, and names that only look alike.
    for (const char* left : {"PROBE.ini.1a2b3c.tmp", "PROBE.ini.zz.tmp"})
        put(QString::fromLatin1(left), "half");
    // Each name misses the swept pattern in one way: no middle part, a capital letter in it,
    // another file's name in front, or no .tmp at the end.
    for (const char* other :
         {"PROBE.ini.tmp", "PROBE.ini.A1.tmp", "OTHER.ini.1a.tmp", "PROBE.ini.x"})
        put(QString::fromLatin1(other), "keep");
    // One being written right now: its writer holds the lock on it.
    put("PROBE.ini.live1.tmp", "in use");
    // A flock belongs to the open file description, not to the process. The writer's own open of
    // this file therefore meets the lock as a foreign one, though both run in this test. Reading
    // access is enough to take it.
    const int live = open(name("PROBE.ini.live1.tmp").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    platform::IniFile(path("PROBE.ini")).writeString("A", "k", "2");
    // Of the three names that fit the pattern, 1a2b3c and zz are gone and live1 stays because of
    // its lock.
    EXPECT_EQ(entries(), (QStringList{"OTHER.ini.1a.tmp", "PROBE.ini", "PROBE.ini.A1.tmp",
                                      "PROBE.ini.live1.tmp", "PROBE.ini.tmp", "PROBE.ini.x"}));
    // Closing the one descriptor releases the lock, which turns the file into a leftover. The
    // report writer then removes what the INI service had to skip, so the sweep is not tied to the
    // writer that made the file.
    close(live);
    SaveReportFile(path("PROBE.ini"), QStringLiteral("x"));
    EXPECT_FALSE(entries().contains(QStringLiteral("PROBE.ini.live1.tmp")));
}

namespace {

// Users that are neither this process's nor each other's: the folder's owner and a stranger.
constexpr uid_t kFolderOwner = 4242;
// The error texts expected below spell this number out as "uid 4343", so both must change
// together.
constexpr uid_t kStranger = 4343;

// Every user of the file layer, each answering what it read (nothing for a writer).
const struct User {
    const char* what;
    bool writes;
    std::function<QByteArray(const QString& name)> use;
} kUsers[] = {
    {"history step", true,
     [](const QString& name) {
         HistoryFile().rewrite(name, 1, [](int) {
             return HistoryRow{QStringLiteral("10.0.0.1"), QStringLiteral("new")};
         });
         return QByteArray();
     }},
    {"history read", false,
     [](const QString& name) {
         return HistoryFile().lastAnswer(name, QStringLiteral("10.0.0.1")).toUtf8();
     }},
    {"report file", true,
     [](const QString& name) {
         SaveReportFile(name, QStringLiteral("new"));
         return QByteArray();
     }},
    {"results file", true,
     [](const QString& name) {
         ResultRecord row;
         row.address = QStringLiteral("10.0.0.1");
         row.name = QStringLiteral("new");
         WriteResultsFile(name, {row}, ResultsFormat::Csv);
         return QByteArray();
     }},
    {"PROBE.ini", true,
     [](const QString& name) {
         platform::IniFile(name).writeString("A", "k", "new");
         return QByteArray();
     }},
    {"settings read", false,
     [](const QString& name) {
         return platform::IniFile(name).value("A", "k").value_or(QString()).toUtf8();
     }},
    {"registry store", true,
     [](const QString& name) {
         qputenv("VINDRA_REGISTRY", QFile::encodeName(name));
         platform::RegistryKey(QStringLiteral("Software\\Test"), true)
             .writeString(QStringLiteral("k"), QStringLiteral("new"));
         qunsetenv("VINDRA_REGISTRY");
         return QByteArray();
     }},
    {"history viewer", false, [](const QString& name) { return HistoryFileText(name).toUtf8(); }},
    {"file reader", false,
     [](const QString& name) { return platform::readRegularFile(name).value_or(QByteArray()); }},
};

} // namespace

// A link that another user planted in a shared folder (a folder under /tmp, say) must not lead
// our writes to a file of ours elsewhere; the kernel's protected_symlinks does not cover folders
// without the sticky bit, nor machines where it is off.
TEST_F(FileTest, ALinkInAFolderOthersMayWriteIsFollowedOnlyWhenOursOrTheFolderOwners) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link and a folder to other users";
    ASSERT_TRUE(QDir().mkdir(path("private")));
    ASSERT_EQ(chmod(name("private").constData(), 0700), 0);
    const QString secret = path("private/secret");
    const QByteArray content = "[A]\r\nk=secret\r\n";
    ASSERT_TRUE(QDir().mkdir(path("shared")));
    ASSERT_EQ(chown(name("shared").constData(), kFolderOwner, kFolderOwner), 0);
    const QString link = path("shared/file.txt");
    const QByteArray linkName = QFile::encodeName(link);
    for (const mode_t folderMode : {01777, 0777, 0770}) {
        ASSERT_EQ(chmod(name("shared").constData(), folderMode), 0);
        for (const User& w : kUsers) {
            for (const uid_t owner : {kStranger, kFolderOwner, geteuid()}) {
                SCOPED_TRACE(testing::Message()
                             << w.what << ", folder mode 0" << std::oct << folderMode << std::dec
                             << ", link owner " << owner);
                put("private/secret", content);
                ASSERT_EQ(chmod(QFile::encodeName(secret).constData(), 0600), 0);
                struct stat before {};
                ASSERT_EQ(stat(QFile::encodeName(secret).constData(), &before), 0);
                QFile::remove(link);
                ASSERT_EQ(symlink(QFile::encodeName(secret).constData(), linkName.constData()), 0);
                ASSERT_EQ(lchown(linkName.constData(), owner, owner), 0);
                const auto error = errorOf([&] { w.use(link); });
                qunsetenv("VINDRA_REGISTRY");
                struct stat after {};
                ASSERT_EQ(stat(QFile::encodeName(secret).constData(), &after), 0);
                QFile f(secret);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                const QByteArray now = f.readAll();
                if (owner == kStranger) {
                    ASSERT_TRUE(error) << "followed";
                    EXPECT_TRUE(error->contains(QLatin1Char('"') + link + QLatin1Char('"')))
                        << error->toStdString();
                    EXPECT_TRUE(error->contains(QLatin1String("owned by uid 4343")))
                        << error->toStdString();
                    EXPECT_EQ(now, content);
                    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
                } else {
                    EXPECT_FALSE(error) << error->toStdString();
                    if (w.writes) {
                        EXPECT_TRUE(now.contains("new")) << now.toStdString();
                    }
                }
                // The link stays a link, and nothing is left beside either name.
                struct stat linkInfo {};
                ASSERT_EQ(lstat(linkName.constData(), &linkInfo), 0);
                EXPECT_TRUE(S_ISLNK(linkInfo.st_mode));
                EXPECT_EQ(QDir(path("private"))
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                         QDir::System),
                          QStringList{"secret"});
                EXPECT_EQ(QDir(path("shared"))
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                         QDir::System),
                          QStringList{"file.txt"});
            }
        }
    }
}

// Each link of a chain is checked in its own folder: our own link that leads through a planted
// one is refused as well.
TEST_F(FileTest, APlantedLinkFurtherAlongAChainIsRefusedToo) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link and a folder to other users";
    put("secret", "[A]\r\nk=secret\r\n");
    ASSERT_TRUE(QDir().mkdir(path("shared")));
    ASSERT_EQ(chown(name("shared").constData(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(chmod(name("shared").constData(), 01777), 0);
    ASSERT_EQ(symlink(name("secret").constData(), name("shared/planted").constData()), 0);
    ASSERT_EQ(lchown(name("shared/planted").constData(), kStranger, kStranger), 0);
    ASSERT_EQ(symlink("shared/planted", name("own").constData()), 0);
    for (const User& w : kUsers) {
        SCOPED_TRACE(w.what);
        const auto error = errorOf([&] { w.use(path("own")); });
        qunsetenv("VINDRA_REGISTRY");
        ASSERT_TRUE(error) << "followed";
        EXPECT_TRUE(error->contains(QLatin1String("/shared/planted\" is a link owned by uid 4343")))
            << error->toStdString();
    }
    EXPECT_EQ(get("secret"), "[A]\r\nk=secret\r\n");
}

// The same links in a folder only we may write are ours to place, whoever owns them.
TEST_F(FileTest, ALinkInAPrivateFolderIsFollowedWhoeverOwnsIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    put("secret", "[A]\r\nk=old\r\n");
    ASSERT_TRUE(QDir().mkdir(path("mine")));
    ASSERT_EQ(chmod(name("mine").constData(), 0755), 0);
    const QByteArray linkName = name("mine/file.txt");
    ASSERT_EQ(symlink(name("secret").constData(), linkName.constData()), 0);
    ASSERT_EQ(lchown(linkName.constData(), kStranger, kStranger), 0);
    for (const User& w : kUsers) {
        SCOPED_TRACE(w.what);
        const auto error = errorOf([&] { w.use(path("mine/file.txt")); });
        qunsetenv("VINDRA_REGISTRY");
        EXPECT_FALSE(error) << error->toStdString();
    }
    EXPECT_TRUE(get("secret").contains("new"));
}

// A link to nowhere names a file someone meant, not one to make; a special file is named with
// its kind wherever it is opened.
TEST_F(FileTest, ALinkToNowhereAndSpecialFilesAreRefusedByEveryWriterAndTheViewer) {
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling")));
    ASSERT_EQ(mkfifo(name("fifo").constData(), 0644), 0);
    ASSERT_TRUE(QDir().mkdir(path("folder")));
    const struct {
        QString file;
        const char* says;
    } cases[] = {
        {path("dangling"), "which does not exist"},
        {path("fifo"), "is a FIFO, not a file"},
        {path("folder"), "is a folder, not a file"},
        {QStringLiteral("/dev/null"), "is a character device, not a file"},
    };
    for (const auto& c : cases) {
        for (const User& w : kUsers) {
            if (c.file.startsWith(QLatin1String("/dev/")) && w.writes)
                continue; // a writer may not replace a device even as root
            SCOPED_TRACE(testing::Message() << w.what << ": " << c.says);
            const auto error = errorOf([&] { w.use(c.file); });
            qunsetenv("VINDRA_REGISTRY");
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->contains(QLatin1Char('"') + c.file + QLatin1Char('"')))
                << error->toStdString();
            EXPECT_TRUE(error->contains(QLatin1String(c.says))) << error->toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(path("nowhere")));
    EXPECT_EQ(entries(), (QStringList{"dangling", "fifo", "folder"}));
}

// Another user who may write a shared folder swaps our link there for one of theirs to a file of
// ours, between any two steps of the walk (the seam runs the swap at its k-th step, for every
// k): what was checked is what is used, so the private file keeps its bytes and its inode, and
// no reader gets them. Once for the last name of the path, once for a folder on the way.
TEST_F(FileTest, ALinkSwappedBetweenAnyTwoStepsOfTheWalkLeadsNowhereElse) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link and a folder to other users";
    const QByteArray secret = "[REPORT]\r\n10.0.0.1=secret\r\n[A]\r\nk=secret\r\n"
                              "address,status,response_ms,name,answer_time,last_answer_before\r\n"
                              "10.0.0.1,silent,,secret,,\r\n";
    const struct {
        const char* where;
        const char* ours;   // our link in the shared folder, and where it leads
        const char* theirs; // the stranger's, to the private folder
        const char* link;   // our link's name there
        const char* used;   // the name the users are given
    } cases[] = {
        {"the last name", "ours/file.csv", "priv/file.csv", "link.csv", "shared/link.csv"},
        {"a folder on the way", "ours", "priv", "link", "shared/link/file.csv"},
    };
    for (const auto& c : cases) {
        for (const User& u : kUsers) {
            bool swapped = true;
            for (int k = 0; swapped; ++k) {
                SCOPED_TRACE(testing::Message() << c.where << ", " << u.what << ", step " << k);
                dir.remove();
                ASSERT_TRUE(QDir().mkpath(dir.path()));
                for (const char* folder : {"ours", "priv", "shared"})
                    ASSERT_TRUE(QDir().mkdir(path(QString::fromLatin1(folder))));
                ASSERT_EQ(chmod(name("priv").constData(), 0700), 0);
                ASSERT_EQ(chown(name("shared").constData(), kFolderOwner, kFolderOwner), 0);
                ASSERT_EQ(chmod(name("shared").constData(), 0777), 0);
                put("ours/file.csv", "[A]\r\nk=ours\r\n");
                put("priv/file.csv", secret);
                struct stat before {};
                ASSERT_EQ(stat(name("priv/file.csv").constData(), &before), 0);
                const QString linkName = QString::fromLatin1(c.link);
                ASSERT_EQ(symlink(name(QString::fromLatin1(c.ours)).constData(),
                                  name("shared/" + linkName).constData()),
                          0);
                ASSERT_EQ(symlink(name(QString::fromLatin1(c.theirs)).constData(),
                                  name("shared/theirs").constData()),
                          0);
                ASSERT_EQ(lchown(name("shared/theirs").constData(), kStranger, kStranger), 0);
                int step = 0;
                swapped = false;
                platform::setWalkStepHook([&] {
                    if (step++ != k)
                        return;
                    swapped = true;
                    ASSERT_EQ(renameat2(AT_FDCWD, name("shared/" + linkName).constData(), AT_FDCWD,
                                        name("shared/theirs").constData(), RENAME_EXCHANGE),
                              0);
                });
                QByteArray read;
                errorOf([&] { read = u.use(path(QString::fromLatin1(c.used))); });
                platform::setWalkStepHook({});
                qunsetenv("VINDRA_REGISTRY");
                EXPECT_FALSE(read.contains("secret")) << read.toStdString();
                struct stat after {};
                ASSERT_EQ(stat(name("priv/file.csv").constData(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
                EXPECT_EQ(get("priv/file.csv"), secret);
                EXPECT_EQ(QDir(path("priv"))
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                         QDir::System),
                          QStringList{"file.csv"});
                ASSERT_LT(k, 200) << "a walk without end";
            }
        }
    }
}

// Without a swap: another user's link in the folder part of the path is refused as the last
// name's is, and our own there is followed.
TEST_F(FileTest, ALinkInTheFolderPartOfThePathFollowsTheRuleToo) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link and a folder to other users";
    for (const char* folder : {"private", "shared"})
        ASSERT_TRUE(QDir().mkdir(path(QString::fromLatin1(folder))));
    ASSERT_EQ(chmod(name("private").constData(), 0700), 0);
    ASSERT_EQ(chown(name("shared").constData(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(chmod(name("shared").constData(), 0770), 0);
    ASSERT_EQ(symlink(name("private").constData(), name("shared/d").constData()), 0);
    for (const uid_t owner : {kStranger, geteuid()}) {
        ASSERT_EQ(lchown(name("shared/d").constData(), owner, owner), 0);
        for (const User& u : kUsers) {
            SCOPED_TRACE(testing::Message() << u.what << ", link owner " << owner);
            put("private/history.csv", "[A]\r\nk=secret\r\n");
            const auto error = errorOf([&] { u.use(path("shared/d/history.csv")); });
            qunsetenv("VINDRA_REGISTRY");
            if (owner == kStranger) {
                ASSERT_TRUE(error) << "followed";
                EXPECT_TRUE(
                    error->contains(QLatin1String("/shared/d\" is a link owned by uid 4343")))
                    << error->toStdString();
                EXPECT_EQ(get("private/history.csv"), "[A]\r\nk=secret\r\n");
            } else if (std::string(u.what) == "PROBE.ini") {
                EXPECT_FALSE(error) << error->toStdString();
                EXPECT_TRUE(get("private/history.csv").contains("k=new"));
            }
        }
    }
}

// /dev/stdin is the kernel's link to whatever the standard input is: a pipe there is a FIFO,
// not a link to nowhere, and a file there is read.
TEST_F(FileTest, StandardInputIsWhatItIsNotALinkToNowhere) {
    const int saved = dup(0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(dup2(pipeEnds[0], 0), 0);
    const auto error = errorOf([] { platform::readRegularFile(QStringLiteral("/dev/stdin")); });
    put("input", "[A]\r\nk=v\r\n");
    const int file = open(name("input").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, 0), 0);
    const auto read = platform::readRegularFile(QStringLiteral("/dev/stdin"));
    dup2(saved, 0);
    for (const int fd : {saved, file, pipeEnds[0], pipeEnds[1]})
        close(fd);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QLatin1String("\"/dev/stdin\": it is a FIFO, not a file")))
        << error->toStdString();
    EXPECT_EQ(read, QByteArray("[A]\r\nk=v\r\n"));
}

// A file made where none was (a seeded PROBE.ini) keeps one that appeared meanwhile, and leaves
// no temporary file either way; a new one gets the bits asked for.
TEST_F(FileTest, AReplacementUnlessThereKeepsAFileThatAppearedMeanwhile) {
    {
        platform::AtomicReplace seed(path("PROBE.ini"), 0600);
        seed.write(QByteArray("seed"));
        put("PROBE.ini", "the user's own");
        EXPECT_FALSE(seed.commitUnlessThere());
    }
    EXPECT_EQ(get("PROBE.ini"), "the user's own");
    EXPECT_EQ(entries(), QStringList{"PROBE.ini"});
    QFile::remove(path("PROBE.ini"));
    platform::AtomicReplace seed(path("PROBE.ini"), 0600);
    seed.write(QByteArray("seed"));
    EXPECT_TRUE(seed.commitUnlessThere());
    EXPECT_EQ(get("PROBE.ini"), "seed");
    EXPECT_EQ(mode("PROBE.ini"), 0600u);
}
