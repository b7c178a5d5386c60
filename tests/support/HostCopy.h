#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace hostcopy {

// What a copy of the host needs beside it to run from a folder of its own (it keeps PROBE.ini
// beside itself): the module, both platform libraries and the help texts.
inline constexpr const char* kFiles[] = {
    "vindra-host", "Vindra.so",  "libvindra-platform.so", "libvindra-platform-core.so",
    "ZelHelp.so",  "ZelHelp.txt"};

// Copies those files from the build's folder bin into folder. Returns the file that could not be
// copied, or an empty text when all were.
inline QString copyHost(const QString& bin, const QString& folder) {
    for (const char* file : kFiles) {
        const QString from = QDir(bin).filePath(QLatin1String(file));
        if (!QFile::copy(from, QDir(folder).filePath(QLatin1String(file))))
            return from;
    }
    return QString();
}

} // namespace hostcopy
