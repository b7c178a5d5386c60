#include "HistorySectionReader.h"

#include "HistorySection.h"
#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QLatin1String>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ini = platform::ini;

namespace {

// Files are read in pieces of this size.
constexpr qsizetype kPiece = qsizetype(4) << 20;

bool isHistorySection(ini::Bytes name) {
    static const QString section = QString::fromLatin1(HistorySection);
    if (ini::isAscii(name))
        return QLatin1String(name.data(), qsizetype(name.size()))
                   .compare(section, Qt::CaseInsensitive) == 0;
    return HistoryText(name).toCaseFolded() == section.toCaseFolded();
}

} // namespace

QString HistoryText(ini::Bytes bytes) {
    if (ini::isAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return platform::decodeFileText(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

bool ReadHistorySection(const QString& path, bool text,
                        const std::function<void(int, ini::Bytes, ini::Bytes)>& f) {
    struct stat st {};
    const platform::FileDescriptor fd = platform::openRegularFile(path, O_RDONLY, &st);
    if (!fd.isOpen())
        return false;
    // A line feed (so that a byte order mark is looked for at the file's start only), the rest
    // of the last piece's last line, then the next piece.
    QByteArray buffer(1, '\n');
    bool inside = false, seen = false, first = true;
    int number = 0;
    for (bool more = true; more;) {
        const qsizetype kept = buffer.size();
        buffer.resize(kept + kPiece);
        ssize_t n;
        while ((n = ::read(fd.get(), buffer.data() + kept, size_t(kPiece))) < 0 && errno == EINTR) {
        }
        if (n < 0)
            platform::failFile("read", path, errno);
        buffer.resize(kept + qsizetype(n));
        more = n > 0;
        if (text && std::memchr(buffer.constData() + kept, '\0', size_t(n)))
            throw platform::Error(QCoreApplication::translate(
                                      "Ini", "Cannot read the file %1: it holds a NUL byte, so it "
                                             "is no text in the locale's encoding")
                                      .arg(platform::quotedPath(path)));
        // The lines up to the last line feed are whole; at the end of the file all are.
        const qsizetype end = more ? buffer.lastIndexOf('\n') + 1 : buffer.size();
        if (end <= 1)
            continue;
        const bool bom = first && buffer.mid(1, 3) == "\xEF\xBB\xBF";
        first = false;
        ini::LineReader reader(ini::Bytes(buffer.constData(), size_t(end)), bom ? 4 : 1);
        ini::Line line;
        while (reader.next(line)) {
            ++number;
            if (line.kind == ini::Kind::Section) {
                if (inside)
                    return true; // the first section of the name only
                inside = !seen && isHistorySection(line.name);
                seen = seen || inside;
            } else if (inside && line.kind == ini::Kind::Key) {
                f(number, line.name, ini::unquoted(line.value));
            }
        }
        buffer.remove(1, end - 1);
    }
    return true;
}
