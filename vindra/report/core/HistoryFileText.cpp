#include "HistoryFileText.h"

#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniLines.h"

#include <QStringDecoder>
#include <QStringList>

namespace {

// The lines of valid UTF-8 text, ended by CR LF, LF or CR alone, joined by LF: the line ends
// rewritten in place, and the one after the last line dropped.
QString joinedLines(QString text) {
    QChar* out = text.data();
    const QChar* in = out;
    const QChar* end = in + text.size();
    QChar* begin = out;
    while (in < end) {
        const QChar c = *in++;
        if (c == u'\r') {
            *out++ = u'\n';
            if (in < end && *in == u'\n')
                ++in;
        } else {
            *out++ = c;
        }
    }
    qsizetype size = out - begin;
    if (size > 0 && begin[size - 1] == u'\n')
        --size;
    text.truncate(size);
    return text;
}

} // namespace

QString HistoryFileText(const QString& path) {
    // A FIFO, a folder, a device, a socket or a link to nowhere is named, not shown as empty.
    const QByteArray bytes = platform::readRegularFile(path).value_or(QByteArray());
    // A file that is UTF-8 throughout, as the module writes it, is decoded at once.
    const qsizetype bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString whole = utf8.decode(QByteArrayView(bytes).sliced(bom));
    if (!utf8.hasError())
        return joinedLines(std::move(whole));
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
