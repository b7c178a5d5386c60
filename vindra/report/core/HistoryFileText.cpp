#include "HistoryFileText.h"

#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

namespace {

// The history file is written in the locale's encoding; a line edited under a single-byte
// code page is still shown rather than garbled.
QString decodeLine(const QByteArray& line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1252("windows-1252");
    return cp1252.isValid() ? cp1252.decode(line) : QString::fromLatin1(line);
}

} // namespace

QString HistoryFileText(const QString& path) {
    if (!QFileInfo(path).isFile())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("Cannot read the history file \"%1\": %2")
                                  .arg(path, file.errorString()));
    QList<QByteArray> lines = file.readAll().split('\n');
    // The final line break ends the last line; it starts no further one.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.pop_back();
    QStringList text;
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        text << decodeLine(line);
    }
    return text.join(QLatin1Char('\n'));
}
