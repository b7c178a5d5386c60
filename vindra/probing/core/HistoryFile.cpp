#include "HistoryFile.h"

#include "HistorySection.h"
#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniLines.h"
#include "platform/process/Process.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringDecoder>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::FileDescriptor;
namespace ini = platform::ini;

const QString kSection = QString::fromLatin1(HistorySection);

// How long a rewrite waits for another process's step on the same file.
constexpr int kLockWaitMs = 10000;

// Offsets into the file's content.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype size() const { return end - begin; }
};

Span spanOf(const QByteArray& bytes, ini::Bytes part) {
    const qsizetype begin = part.data() - bytes.constData();
    return {begin, begin + qsizetype(part.size())};
}

// A key this file writes itself: printable ASCII that IniFile accepts and reads back as it is.
bool isPlainKey(const QString& key) {
    if (key.isEmpty() || key.front() == QLatin1Char('[') || key.front() == QLatin1Char(';') ||
        key.front() == QLatin1Char(' ') || key.back() == QLatin1Char(' '))
        return false;
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('='))
            return false;
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_nlink == b.st_nlink && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Only a plain file is changed in place: writing through a link would change what the full
// rewrite, which replaces the file, leaves alone.
bool isPlainFile(const struct stat& s) {
    return S_ISREG(s.st_mode) && s.st_nlink == 1;
}

// The file itself, not one a link at its name leads to (see isPlainFile), opened through the
// file layer's walk; closed where there is none.
FileDescriptor openPlain(const QString& path, int flags) {
    try {
        return platform::openRegularFile(path, flags | O_NOFOLLOW, nullptr);
    } catch (const platform::Error&) {
        return {};
    }
}

bool readAt(int fd, char* data, qsizetype size, off_t offset) {
    while (size > 0) {
        const ssize_t n = pread(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Whether the file holds `known[from, to)` there, and ends at known's end.
bool onDiskAsKnown(int fd, const QByteArray& known, qsizetype from, qsizetype to) {
    QByteArray onDisk(to - from, Qt::Uninitialized);
    char more;
    return readAt(fd, onDisk.data(), onDisk.size(), from) &&
           std::memcmp(onDisk.constData(), known.constData() + from, size_t(onDisk.size())) == 0 &&
           pread(fd, &more, 1, known.size()) == 0;
}

// The advisory lock of the history file, held from reading it to writing it. The file is
// replaced by renaming, so a lock won on a file that is no longer the one of that name is given
// up for the new one. A missing file is created empty to be locked; an empty file reads and is
// rewritten as a missing one.
class FileLock {
  public:
    explicit FileLock(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        for (int attempt = 0; attempt < 100; ++attempt) {
            struct stat held {};
            FileDescriptor fd = platform::openRegularFile(path, O_RDONLY | O_CREAT, &held);
            if (!fd.isOpen())
                return; // no folder, say: the write that follows tells why
            int waited = 0;
            while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR)
                    return; // a file system without locks
                if (++waited > kLockWaitMs)
                    throw platform::Error(
                        QCoreApplication::translate(
                            "History", "The history file %1 stays locked by another process")
                            .arg(platform::quotedPath(path)));
                QThread::msleep(1);
            }
            struct stat named {};
            if (stat(name.constData(), &named) == 0 && named.st_dev == held.st_dev &&
                named.st_ino == held.st_ino) {
                fd_ = std::move(fd);
                return;
            }
        }
    }

  private:
    FileDescriptor fd_;
};

} // namespace

struct HistoryFile::Snapshot {
    struct Key {
        Span line; // with its line ending
        Span name;
        Span value;
    };

    QString path;
    struct stat id {};
    QByteArray bytes;
    QHash<QByteArray, Key> keys; // the first line of each key of the section, by lower-case name
    qsizetype insertAt = -1;     // where a new key goes; -1: the file has no such section

    // Reads the file with the INI service's line reader; false for what this class does not read
    // itself (a byte order mark, names that are not ASCII), which then always takes the full
    // rewrite.
    bool parse() {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return false;
        bool inSection = false;
        bool seen = false; // of two sections of one name only the first counts
        // Room for as many keys again: a sweep adds them one by one, and regrowing an index of
        // a /16 would cost one step a whole rehash.
        keys.reserve(2 * (bytes.count('\n') + 1));
        ini::LineReader reader(ini::view(bytes));
        ini::Line line;
        while (reader.next(line)) {
            const Span whole = spanOf(bytes, line.whole);
            if (line.kind != ini::Kind::Other && !ini::isAscii(line.name))
                return false;
            if (line.kind == ini::Kind::Section) {
                inSection = !seen && lowered(line.name) == "report";
                if (inSection) {
                    seen = true;
                    insertAt = whole.end;
                }
            } else if (line.kind == ini::Kind::Key && inSection) {
                const QByteArray name = lowered(line.name);
                if (!keys.contains(name))
                    keys.insert(name, {whole, spanOf(bytes, line.name), spanOf(bytes, line.value)});
                insertAt = whole.end;
            }
        }
        return true;
    }

    static QByteArray lowered(ini::Bytes name) {
        return QByteArray(name.data(), qsizetype(name.size())).toLower();
    }

    // The key's spans once its line [begin, begin + size) has been written.
    Key keyAt(qsizetype begin, qsizetype size) const {
        ini::LineReader reader(ini::view(bytes).substr(size_t(begin), size_t(size)));
        ini::Line line;
        reader.next(line);
        return {{begin, begin + size}, spanOf(bytes, line.name), spanOf(bytes, line.value)};
    }

    // The bytes and the keys after the change has been written.
    void apply(const LineChange& c);

    // The value as IniFile reads it (one pair of enclosing quotes dropped); empty when the key is
    // absent; std::nullopt when not ASCII or UTF-8.
    std::optional<QString> value(const QByteArray& name) const {
        const auto it = keys.constFind(name);
        if (it == keys.cend())
            return QString();
        const ini::Bytes v = ini::unquoted(
            ini::view(bytes).substr(size_t(it->value.begin), size_t(it->value.size())));
        if (ini::isAscii(v))
            return QString::fromLatin1(v.data(), qsizetype(v.size()));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        const QString text = utf8.decode(QByteArrayView(v.data(), qsizetype(v.size())));
        if (utf8.hasError())
            return std::nullopt;
        return text;
    }

    static std::unique_ptr<Snapshot> load(const QString& path) {
        const FileDescriptor fd = openPlain(path, O_RDONLY);
        auto s = std::make_unique<Snapshot>();
        if (!fd.isOpen() || fstat(fd.get(), &s->id) != 0 || !isPlainFile(s->id) ||
            s->id.st_size > platform::MaxFileSize)
            return nullptr;
        s->bytes.resize(qsizetype(s->id.st_size));
        struct stat after {};
        // A file that changed while it was read is not known.
        if (!onDiskAsKnownAfterRead(fd.get(), s->bytes) || fstat(fd.get(), &after) != 0 ||
            !sameFile(s->id, after))
            return nullptr;
        s->path = path;
        if (!s->parse())
            return nullptr;
        return s;
    }

    static bool onDiskAsKnownAfterRead(int fd, QByteArray& bytes) {
        char more;
        return readAt(fd, bytes.data(), bytes.size(), 0) && pread(fd, &more, 1, bytes.size()) == 0;
    }
};

HistoryFile::HistoryFile(qsizetype pageSize)
    : page_(pageSize > 0 ? pageSize : qsizetype(sysconf(_SC_PAGESIZE))) {}
HistoryFile::~HistoryFile() = default;

QString HistoryFile::fileName(const QString& storedName) {
    return platform::localPath(storedName);
}

HistoryFile::Snapshot* HistoryFile::current(const QString& path) {
    struct stat now {};
    if (snapshot_ && snapshot_->path == path &&
        lstat(QFile::encodeName(path).constData(), &now) == 0 && sameFile(now, snapshot_->id))
        return snapshot_.get();
    rowsWritten_ = false;
    snapshot_ = Snapshot::load(path);
    return snapshot_.get();
}

QString HistoryFile::lastAnswer(const QString& storedName, const QString& address) {
    const QString path = fileName(storedName);
    const QString key = address.trimmed();
    if (isPlainKey(key)) {
        if (const Snapshot* s = current(path)) {
            if (const std::optional<QString> value = s->value(key.toLatin1().toLower()))
                return *value;
        }
    }
    return platform::IniFile(path).value(kSection, address).value_or(QString());
}

void HistoryFile::rewrite(const QString& storedName, int count,
                          const std::function<HistoryRow(int)>& rowAt) {
    const QString path = fileName(storedName);
    platform::ignoreFileSizeSignal();
    const FileLock lock(path);
    // Writing one row in turn needs nothing of the file's past; a further row needs the file as
    // the last rewrite left it, with these rows but the new one.
    const bool follows =
        count == 1 || (count > 1 && rowsWritten_ && snapshot_ && snapshot_->path == path &&
                       count == rowCount_ + 1 && rowAt(count - 2) == lastRow_);
    if (follows) {
        Snapshot* s = current(path);
        if (s && (count == 1 || rowsWritten_)) {
            const HistoryRow row = rowAt(count - 1);
            const FileDescriptor fd = openPlain(s->path, O_RDWR);
            struct stat now {};
            // Checked again under the lock: the file is still the one last seen.
            if (fd.isOpen() && fstat(fd.get(), &now) == 0 && sameFile(now, s->id) &&
                writeLine(*s, row, fd.get())) {
                rowsWritten_ = true;
                rowCount_ = count;
                lastRow_ = row;
                return;
            }
        }
    }
    rewriteAll(path, count, rowAt);
}

// One row's change of the file as known: [begin, end) of its bytes becomes `line`.
struct HistoryFile::LineChange {
    qsizetype begin = 0, end = 0;
    QByteArray line;
    QByteArray lower;       // the key's name in lower case
    bool known = false;     // the key has a line already
    bool unchanged = false; // that line is `line` already
    // The bytes that must be on disk as known before writing.
    qsizetype checkFrom = 0, checkEnd = 0;

    qsizetype delta() const { return line.size() - (end - begin); }
};

bool HistoryFile::planLine(const Snapshot& s, const HistoryRow& row, LineChange* c) {
    const QString key = row.address.trimmed();
    if (!isPlainKey(key) || row.lastAnswer.contains(QLatin1Char('\r')) ||
        row.lastAnswer.contains(QLatin1Char('\n')))
        return false; // the full rewrite says why it cannot be written
    const QByteArray value = row.lastAnswer.toUtf8();
    if (ini::needsQuotes(ini::view(value)) || QString::fromUtf8(value) != row.lastAnswer)
        return false; // quoted, or refused, by the full rewrite
    const QByteArray name = key.toLatin1();
    c->lower = name.toLower();
    const auto known = s.keys.constFind(c->lower);
    c->known = known != s.keys.constEnd();
    if (c->known) {
        // The key keeps its spelling in the file; its line is written whole, line ending too.
        c->line = s.bytes.mid(known->name.begin, known->name.size()) + '=' + value + "\r\n";
        c->begin = known->line.begin;
        c->end = known->line.end;
        c->unchanged = c->line.size() == c->end - c->begin &&
                       std::memcmp(c->line.constData(), s.bytes.constData() + c->begin,
                                   size_t(c->line.size())) == 0;
    } else {
        // A last line without a line ending gets one first: left to the full rewrite.
        if (s.insertAt < 0 || (s.insertAt == s.bytes.size() && s.insertAt > 0 &&
                               s.bytes[s.insertAt - 1] != '\n' && s.bytes[s.insertAt - 1] != '\r'))
            return false;
        c->begin = c->end = s.insertAt;
        c->line = name + '=' + value + "\r\n";
    }
    // The times may not move for a change made in the same tick: the bytes replaced, and the line
    // before a new one, must be the ones this object knows.
    c->checkFrom =
        !c->known && c->begin >= 2 ? s.bytes.lastIndexOf('\n', c->begin - 2) + 1 : c->begin;
    c->checkEnd = c->delta() == 0 ? c->end : s.bytes.size();
    return true;
}

bool HistoryFile::writeInPlace(Snapshot& s, const LineChange& c, int fd) {
    const QByteArray data = c.delta() == 0 ? c.line : c.line + s.bytes.sliced(c.end);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = pwrite(fd, data.constData() + written, size_t(data.size() - written),
                                 off_t(c.begin + written));
        if (n > 0)
            written += n;
        else if (n == 0 || errno != EINTR)
            break;
    }
    if (written != data.size()) {
        // Part of a line written (a full disk, a size limit): the old bytes go back, the file its
        // old length, and the full rewrite writes it whole or says why not.
        const qsizetype oldSize = s.bytes.size();
        const qsizetype restore = qMin(written, oldSize - c.begin);
        if (!platform::writeFully(fd, s.bytes.constData() + c.begin, restore, off_t(c.begin)) ||
            (c.begin + written > oldSize && ftruncate(fd, off_t(oldSize)) != 0))
            snapshot_.reset();
        return false;
    }
    return fstat(fd, &s.id) == 0;
}

void HistoryFile::replaceAround(Snapshot& s, const LineChange& c, int fd) {
    platform::AtomicReplace file(s.path);
    file.copy(fd, 0, c.begin);
    file.write(c.line);
    file.copy(fd, off_t(c.end), s.bytes.size() - c.end);
    file.commit(&s.id);
    ++replacements_;
}

void HistoryFile::Snapshot::apply(const LineChange& c) {
    bytes.replace(c.begin, c.end - c.begin, c.line);
    const qsizetype delta = c.delta();
    // A new key goes after every key of the section; a known one moves those after it.
    if (delta != 0 && c.known) {
        for (Key& k : keys)
            if (k.line.begin > c.begin)
                for (Span* span : {&k.line, &k.name, &k.value}) {
                    span->begin += delta;
                    span->end += delta;
                }
        if (insertAt >= c.end)
            insertAt += delta;
    }
    keys.insert(c.lower, keyAt(c.begin, c.line.size()));
    if (!c.known)
        insertAt = c.begin + c.line.size();
}

bool HistoryFile::writeLine(Snapshot& s, const HistoryRow& row, int fd) {
    LineChange c;
    if (!planLine(s, row, &c))
        return false;
    if (c.unchanged)
        return true;
    if (!onDiskAsKnown(fd, s.bytes, c.checkFrom, c.checkEnd))
        return false;
    // In place: from `begin` on, the line and, when its length changes, what follows it, if that
    // lies within one page and the file does not shrink. Otherwise a new file of the old one's
    // bytes around the line replaces it, as the full rewrite would, without reading and
    // rewriting every row.
    const qsizetype writeEnd =
        c.delta() == 0 ? c.begin + c.line.size() : s.bytes.size() + c.delta();
    if (c.delta() >= 0 && c.begin / page_ == (writeEnd - 1) / page_) {
        if (!writeInPlace(s, c, fd))
            return false;
    } else {
        replaceAround(s, c, fd);
    }
    s.apply(c);
    return true;
}

void HistoryFile::rewriteAll(const QString& path, int count,
                             const std::function<HistoryRow(int)>& rowAt) {
    rowsWritten_ = false;
    snapshot_.reset();
    ++fullRewrites_;
    QList<QPair<QString, QString>> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        HistoryRow row = rowAt(i);
        rows.append({std::move(row.address), std::move(row.lastAnswer)});
    }
    platform::IniFile(path).writeStrings(kSection, rows);
    rowsWritten_ = true;
    rowCount_ = count;
    lastRow_ = count > 0 ? HistoryRow{rows.last().first, rows.last().second} : HistoryRow{};
    snapshot_ = Snapshot::load(path);
}
