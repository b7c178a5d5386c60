/*
 * Looks for a file under the given name first and lists its folder only when there is none, so an
 * exact spelling wins over one differing in case.
 */
#include "OfferedFileName.h"

#include <QDir>
#include <QFileInfo>

QString OfferedFileName(const QString& folder, const QString& name) {
    if (name.isEmpty())
        return name;
    const QFileInfo info(QDir(folder), name);
    if (info.exists())
        return name;
    const QStringList files =
        info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& file : files) {
        if (file.compare(info.fileName(), Qt::CaseInsensitive) == 0) {
            // Without a slash this is -1, so the kept folder part is empty.
            const int slash = name.lastIndexOf(QLatin1Char('/'));
            return name.left(slash + 1) + file;
        }
    }
    return name;
}
