#include "ReportFile.h"

#include "platform/Error.h"
#include "platform/file/File.h"

QByteArray ReportFileBytes(const QString& text) {
    if (text.isEmpty())
        return QByteArray();
    QByteArray bytes = text.toUtf8();
    // A text ending in a line break has no further, empty line.
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    bytes.replace("\n", "\r\n");
    return bytes;
}

void SaveReportFile(const QString& path, const QString& text) {
    // A short write (a full disk, a size limit) must not commit a cut-off file, and the atomic
    // replace refuses a read-only file as an in-place write would.
    platform::AtomicReplace file(path);
    file.write(ReportFileBytes(text));
    file.commit();
}
