/*
 * Settles the run's surroundings through process-wide state, the environment and the current
 * folder, so both functions belong before anything that reads them.
 */
#include "Places.h"

#include "platform/process/Layout.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace places {

namespace {

bool platformChosen(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-platform" || arg == "--platform" || arg.startsWith("-platform=") ||
            arg.startsWith("--platform="))
            return true;
    }
    return false;
}

} // namespace

void chooseOffscreenWithoutDisplay(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    if (platformChosen(argc, argv))
        return;
    // QApplication reads this variable when it is constructed, so setting it later would have no
    // effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString enterDataFolder() {
    const QString folder = platform::userDataDir();
    const QString failed = platform::makeUserFolder(folder);
    if (!failed.isEmpty())
        return failed;
    // From here on relative paths in the whole process resolve against this folder, so one meant
    // from the caller's folder must be made absolute first.
    if (chdir(QFile::encodeName(folder).constData()) != 0)
        return QStringLiteral("The folder %1 cannot be entered: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

} // namespace places
