// The installed layout against a portable copy, told by the folders alone, and the user's own
// settings folder of an installed program: made private, seeded once from the system's file.
#include "platform/process/Layout.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;

namespace {

class Layout : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"})
            saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", QFile::encodeName(path("home")));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        setExecutableDir(std::nullopt);
        for (const auto& [name, value, set] : saved)
            set ? qputenv(name, value) : qunsetenv(name);
    }
    QString path(const QString& relative) const { return root.filePath(relative); }
    void touch(const QString& relative, const QByteArray& bytes = QByteArray()) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).absolutePath()));
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A program installed under the prefix (relative to the root): bin and the private library
    // folder with the module in it.
    void install(const QString& prefix) {
        ASSERT_TRUE(QDir().mkpath(path(prefix + QStringLiteral("/bin"))));
        touch(prefix + QStringLiteral("/" VINDRA_PRIVATE_LIBDIR "/Vindra.so"));
    }
    static int mode(const QString& file) {
        struct stat st {};
        return stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    QTemporaryDir root;
    std::vector<std::tuple<const char*, QByteArray, bool>> saved;
};

TEST_F(Layout, OnlyTheInstalledFoldersMakeAnInstalledProgram) {
    install(QStringLiteral("usr"));
    const struct {
        const char* exe;
        bool installed;
    } cases[] = {
        {"usr/bin/", true},
        {"usr/bin", true},    // the separator does not matter
        {"usr/sbin/", false}, // not bin
        {"usr/", false},
        {"copy/bin/", false}, // a folder named bin without the library folder beside it
    };
    ASSERT_TRUE(QDir().mkpath(path("copy/bin")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        setExecutableDir(path(QLatin1String(c.exe)));
        EXPECT_EQ(installedLayout(), c.installed);
        if (c.installed) {
            EXPECT_EQ(libraryDir(), path("usr/" VINDRA_PRIVATE_LIBDIR "/"));
            EXPECT_EQ(helperDir(), path("usr/" VINDRA_HELPER_DIR "/"));
            EXPECT_EQ(systemConfigDir(), path("etc/vindra"));
        } else {
            EXPECT_EQ(libraryDir(), executableDir());
            EXPECT_EQ(helperDir(), executableDir());
            EXPECT_EQ(settingsDir(), executableDir());
        }
    }
    // A prefix other than /usr keeps its configuration below itself.
    install(QStringLiteral("opt/vindra"));
    setExecutableDir(path("opt/vindra/bin/"));
    EXPECT_EQ(systemConfigDir(), path("opt/vindra/etc/vindra"));
    // The portable copies made nothing in the user's folders.
    EXPECT_FALSE(QFileInfo::exists(path("home/.config")));
}

TEST_F(Layout, AnInstalledProgramKeepsItsSettingsInTheUsersPrivateFolderSeededOnce) {
    install(QStringLiteral("usr"));
    touch(QStringLiteral("etc/vindra/PROBE.ini"), "[GLOBAL]\r\nTimeOut=900\r\n");
    setExecutableDir(path("usr/bin/"));

    EXPECT_EQ(settingsDir(), path("home/.config/vindra/"));
    EXPECT_EQ(mode(path("home/.config")), 0700);
    EXPECT_EQ(mode(path("home/.config/vindra")), 0700);
    QFile seeded(path("home/.config/vindra/PROBE.ini"));
    ASSERT_TRUE(seeded.open(QIODevice::ReadOnly));
    EXPECT_EQ(seeded.readAll(), QByteArray("[GLOBAL]\r\nTimeOut=900\r\n"));
    EXPECT_EQ(mode(seeded.fileName()), 0600);
    seeded.close();

    // The user's own file is never replaced by the system's.
    touch(QStringLiteral("home/.config/vindra/PROBE.ini"), "[GLOBAL]\r\nTimeOut=5\r\n");
    touch(QStringLiteral("etc/vindra/PROBE.ini"), "[GLOBAL]\r\nTimeOut=1\r\n");
    EXPECT_EQ(settingsDir(), path("home/.config/vindra/"));
    ASSERT_TRUE(seeded.open(QIODevice::ReadOnly));
    EXPECT_EQ(seeded.readAll(), QByteArray("[GLOBAL]\r\nTimeOut=5\r\n"));

    // XDG_CONFIG_HOME wins when absolute; a relative one is ignored.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("cfg")));
    EXPECT_EQ(settingsDir(), path("cfg/vindra/"));
    EXPECT_EQ(mode(path("cfg/vindra")), 0700);
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(userConfigDir(), path("home/.config/vindra"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
    EXPECT_EQ(userDataDir(), path("data/vindra"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userDataDir(), path("home/.local/share/vindra"));
}

TEST_F(Layout, WithoutHomeTheAccountsHomeIsUsed) {
    qunsetenv("HOME");
    EXPECT_TRUE(QDir::isAbsolutePath(userConfigDir())) << userConfigDir().toStdString();
    EXPECT_TRUE(userConfigDir().endsWith(QLatin1String("/.config/vindra")));
    EXPECT_FALSE(userConfigDir().startsWith(root.path()));
}

// A place that cannot be made is named; the settings folder is still answered, so that reading
// and writing PROBE.ini there report the file.
TEST_F(Layout, AFolderThatCannotBeMadeIsNamed) {
    install(QStringLiteral("usr"));
    setExecutableDir(path("usr/bin/"));
    touch(QStringLiteral("blocked"), "a file, not a folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("blocked/cfg")));
    const QString why = makeUserFolder(path("blocked/cfg/vindra"));
    EXPECT_TRUE(why.contains(path("blocked/cfg"))) << why.toStdString();
    EXPECT_EQ(settingsDir(), path("blocked/cfg/vindra/"));
    EXPECT_TRUE(makeUserFolder(path("fine/a/b")).isEmpty());
    EXPECT_EQ(mode(path("fine/a/b")), 0700);
}

} // namespace
