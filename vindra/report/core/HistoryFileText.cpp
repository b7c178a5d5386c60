#include "HistoryFileText.h"

#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniLines.h"

#include <QStringDecoder>
#include <QStringList>

QString HistoryFileText(const QString& path) {
    // A FIFO, a folder, a device, a socket or a link to nowhere is named, not shown as empty.
    const QByteArray bytes = platform::readRegularFile(path).value_or(QByteArray());
    // A file that is UTF-8 throughout, as the module writes it, is decoded at once.
    const qsizetype bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString whole = utf8.decode(QByteArrayView(bytes).sliced(bom));
    if (!utf8.hasError()) {
        // The lines joined by LF, without the one after the last line.
        whole = platform::lineFeedsOnly(std::move(whole));
        if (whole.endsWith(QLatin1Char('\n')))
            whole.chop(1);
        return whole;
    }
    // Lines as the INI service reads them: ended by CR LF, LF or CR alone.
    platform::ini::LineReader reader(std::string_view(bytes.constData(), size_t(bytes.size())));
    platform::ini::Line line;
    QStringList text;
    while (reader.next(line, [](char) { return false; })) {
        // Written in the locale's encoding; a line edited under a single-byte code page is
        // still shown rather than garbled.
        text << platform::decodeFileText(QByteArray(line.text.data(), qsizetype(line.text.size())));
    }
    return text.join(QLatin1Char('\n'));
}
