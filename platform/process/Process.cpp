/*
 * Tells where the running program sits, which arguments it got and how another program is started,
 * with a replaceable value in front of each real source. The replacements share one record behind
 * a mutex: a getter looks there first and asks the kernel or Qt only when nothing is set. Handing
 * a setter an empty optional or an empty function brings the real source back.
 */
#include "Process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <mutex>

namespace platform {

namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<QString> executableDir;
    std::optional<QStringList> arguments;
    StartDetachedFn startDetached;
};

// Built on first use, so a call made during static initialisation finds it ready.
Overrides& overrides() {
    static Overrides o;
    return o;
}

// Without an application object (a host that has not made one yet) the kernel still knows.
QStringList commandLine() {
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = file.readAll();
    // Each argument ends with a zero byte, so splitting "a\0b\0" as it is would give a third,
    // empty argument. Just one terminator goes: an empty last argument is kept.
    if (all.endsWith('\0'))
        all.chop(1);
    QStringList args;
    for (const QByteArray& arg : all.split('\0'))
        args << QFile::decodeName(arg);
    return args;
}

} // namespace

QString executableDir() {
    {
        Overrides& o = overrides();
        std::lock_guard<std::mutex> lock(o.mutex);
        if (o.executableDir)
            return *o.executableDir;
    }
    // The running program, never the library this code was loaded from.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(exe).absolutePath() + QLatin1Char('/');
}

void setExecutableDir(std::optional<QString> dir) {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.executableDir = std::move(dir);
}

QStringList arguments() {
    {
        Overrides& o = overrides();
        std::lock_guard<std::mutex> lock(o.mutex);
        if (o.arguments)
            return *o.arguments;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    return commandLine();
}

void setArguments(std::optional<QStringList> args) {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.arguments = std::move(args);
}

bool startDetached(const QString& program, const QStringList& args) {
    // Copied under the lock but called after its release: the mutex is not recursive, and a
    // replacement may call setStartDetached() itself.
    StartDetachedFn start;
    {
        Overrides& o = overrides();
        std::lock_guard<std::mutex> lock(o.mutex);
        start = o.startDetached;
    }
    if (start)
        return start(program, args);
    return QProcess::startDetached(program, args);
}

void setStartDetached(StartDetachedFn start) {
    Overrides& o = overrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.startDetached = std::move(start);
}

QString localPath(const QString& storedName) {
    QString path = storedName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

} // namespace platform
