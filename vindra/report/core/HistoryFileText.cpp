#include "HistoryFileText.h"

#include "platform/Error.h"
#include "platform/ini/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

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
        // Written in the locale's encoding; a line edited under a single-byte code page is
        // still shown rather than garbled.
        text << platform::decodeFileText(line);
    }
    return text.join(QLatin1Char('\n'));
}
