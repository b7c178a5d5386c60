#include "ReportFile.h"

#include "platform/Error.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

[[noreturn]] void cannotWrite(const QString& path, const QString& reason) {
    throw platform::Error(
        QStringLiteral("Cannot write the report file \"%1\": %2").arg(path, reason));
}

} // namespace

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
    // The atomic replace would rename over a read-only file; it is refused as an in-place
    // write would be.
    const QFileInfo info(path);
    if (info.exists() && !info.isWritable())
        cannotWrite(path, QStringLiteral("it is read-only"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, file.errorString());
    // A short write (a full disk, a size limit) must not commit a cut-off file.
    const QByteArray bytes = ReportFileBytes(text);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        cannotWrite(path, reason);
    }
    if (!file.commit())
        cannotWrite(path, file.errorString());
}
