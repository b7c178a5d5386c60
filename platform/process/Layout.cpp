#include "Layout.h"

#include "../Error.h"
#include "../file/File.h"
#include "Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

QString withSeparator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Relative to the prefix; set by the build from the same values its install rules use.
constexpr const char* kPrivateLibDir = VINDRA_PRIVATE_LIBDIR;
constexpr const char* kHelperDir = VINDRA_HELPER_DIR;
constexpr const char* kModuleFile = "Vindra.so";
constexpr const char* kSettingsFile = "PROBE.ini";

// The prefix of an installed program (without a trailing separator), or an empty text.
QString installedPrefix() {
    const QString exe = withSeparator(executableDir());
    if (QDir(exe).dirName() != QLatin1String("bin"))
        return QString();
    const QString prefix = QDir::cleanPath(exe + QLatin1String(".."));
    const QString module =
        prefix + QLatin1Char('/') + QLatin1String(kPrivateLibDir) + QLatin1Char('/') + kModuleFile;
    return QFileInfo(module).isFile() ? prefix : QString();
}

// $HOME when it names a folder, else the account's home (a cron line run with env -i has no HOME).
QString homeDir() {
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return QDir::cleanPath(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return QDir::cleanPath(QFile::decodeName(found->pw_dir));
    return QStringLiteral("/");
}

// An XDG base folder: the variable when it holds an absolute path (a relative one is to be
// ignored), else its default under the home folder.
QString xdgDir(const char* variable, const char* underHome) {
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return homeDir() + QLatin1Char('/') + QLatin1String(underHome);
}

} // namespace

bool installedLayout() {
    return !installedPrefix().isEmpty();
}

QString libraryDir() {
    const QString prefix = installedPrefix();
    if (prefix.isEmpty())
        return executableDir();
    return withSeparator(prefix + QLatin1Char('/') + QLatin1String(kPrivateLibDir));
}

QString helperDir() {
    const QString prefix = installedPrefix();
    if (prefix.isEmpty())
        return executableDir();
    return withSeparator(prefix + QLatin1Char('/') + QLatin1String(kHelperDir));
}

QString userConfigBase() {
    return xdgDir("XDG_CONFIG_HOME", ".config");
}

QString userConfigDir() {
    return userConfigBase() + QLatin1String("/vindra");
}

QString userDataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share") + QLatin1String("/vindra");
}

QString systemConfigDir() {
    const QString prefix = installedPrefix();
    if (prefix.isEmpty())
        return QString();
    // The prefix /usr keeps its configuration in /etc, any other one in <prefix>/etc.
    const QFileInfo info(prefix);
    const QString etc = info.fileName() == QLatin1String("usr")
                            ? QDir::cleanPath(info.absolutePath() + QLatin1String("/etc"))
                            : prefix + QLatin1String("/etc");
    return etc + QLatin1String("/vindra");
}

QString makeUserFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    // Each missing folder from the top down, so that every one the user gets is private.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
            struct stat st {};
            if (stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            errno = ENOTDIR;
        }
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (path == clean)
            return QCoreApplication::translate("Layout", "The folder %1 cannot be made: %2")
                .arg(shownText(clean), why);
        return QCoreApplication::translate("Layout", "The folder %1 cannot be made: %2: %3")
            .arg(shownText(clean), shownText(path), why);
    }
    return QString();
}

QString settingsDir() {
    if (!installedLayout())
        return executableDir();
    const QString folder = userConfigDir();
    if (!makeUserFolder(folder).isEmpty())
        return withSeparator(folder); // reading or writing PROBE.ini there names it
    const QString own = folder + QLatin1Char('/') + kSettingsFile;
    const QString system = systemConfigDir() + QLatin1Char('/') + kSettingsFile;
    // Through the file layer, as every file the module keeps: the system's file read within its
    // bound, ours written private to a temporary file and renamed without replacing a file that
    // appeared meanwhile. A seed that fails leaves no file, and the module starts afresh.
    try {
        if (!openRegularFile(own, O_RDONLY, nullptr).isOpen())
            if (const std::optional<QByteArray> seed = readRegularFile(system)) {
                AtomicReplace file(own, 0600);
                file.write(*seed);
                file.commitUnlessThere();
            }
    } catch (const Error&) {
    }
    return withSeparator(folder);
}

} // namespace platform
