#include "HistoryFile.h"

#include "platform/ini/IniFile.h"
#include "platform/process/Process.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("REPORT");

// Offsets into the file's content.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype size() const { return end - begin; }
};

enum class Kind { Other, Section, Key };

struct Line {
    Kind kind = Kind::Other;
    Span name;  // a section's or a key's name, trimmed
    Span value; // a key's value, trimmed
};

// The blanks that IniFile trims.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

Span trimmed(const char* data, qsizetype begin, qsizetype end) {
    while (begin < end && isBlank(data[begin]))
        ++begin;
    while (end > begin && isBlank(data[end - 1]))
        --end;
    return {begin, end};
}

// A line's text (without its line ending) as IniFile classifies it: trimmed, "[" up to the last
// "]" is a section, ";" a comment, and a non-empty name before the first "=" a key.
Line classify(const char* data, qsizetype begin, qsizetype end) {
    const Span t = trimmed(data, begin, end);
    Line line;
    if (t.size() > 0 && data[t.begin] == '[') {
        qsizetype close = t.end - 1;
        while (close > t.begin && data[close] != ']')
            --close;
        if (close > t.begin) {
            line.kind = Kind::Section;
            line.name = trimmed(data, t.begin + 1, close);
        }
        return line;
    }
    if (t.size() == 0 || data[t.begin] == ';')
        return line;
    const void* eq = std::memchr(data + t.begin, '=', size_t(t.size()));
    if (!eq)
        return line;
    const qsizetype at = static_cast<const char*>(eq) - data;
    line.name = trimmed(data, t.begin, at);
    if (line.name.size() == 0)
        return line;
    line.kind = Kind::Key;
    line.value = trimmed(data, at + 1, t.end);
    return line;
}

bool isAscii(const char* data, Span span) {
    for (qsizetype i = span.begin; i < span.end; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}

// Names are compared without regard to case; for ASCII that is lower case.
QByteArray lowered(const char* data, Span span) {
    return QByteArray(data + span.begin, span.size()).toLower();
}

// A key this file writes itself: printable ASCII that IniFile accepts and reads back as it is.
bool isPlainKey(const QString& key) {
    if (key.isEmpty() || key.front() == QLatin1Char('[') || key.front() == QLatin1Char(';'))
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

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool sameBytes(const QByteArray& a, const QByteArray& b, qsizetype bFrom) {
    return bFrom + a.size() <= b.size() &&
           std::memcmp(a.constData(), b.constData() + bFrom, size_t(a.size())) == 0;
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

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// A new file beside the old one, with its permission bits, renamed over it as the INI service
// replaces a file: whenever the process is stopped, the file is the old or the new one. `now`
// gets the new file's identity.
bool replaceFile(const QString& path, const struct stat& old, const QByteArray& content,
                 struct stat* now) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp =
            target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old.st_mode & 0777);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    const Descriptor file(fd);
    if (fd < 0)
        return false;
    if (fchmod(fd, old.st_mode & 07777) != 0 || !writeAll(fd, content) ||
        rename(temp.constData(), target.constData()) != 0) {
        unlink(temp.constData());
        return false;
    }
    return fstat(fd, now) == 0;
}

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

    // Reads the file as IniFile does; false for what this class does not read itself (a byte
    // order mark, names that are not ASCII), which then always takes the full rewrite.
    bool parse() {
        const char* data = bytes.constData();
        const qsizetype size = bytes.size();
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return false;
        bool inSection = false;
        bool seen = false; // of two sections of one name only the first counts
        for (qsizetype start = 0; start < size;) {
            const void* nl = std::memchr(data + start, '\n', size_t(size - start));
            const qsizetype lineEnd = nl ? static_cast<const char*>(nl) - data + 1 : size;
            qsizetype textEnd = nl ? lineEnd - 1 : size;
            if (nl && textEnd > start && data[textEnd - 1] == '\r')
                --textEnd;
            const Line line = classify(data, start, textEnd);
            if (line.kind != Kind::Other && !isAscii(data, line.name))
                return false;
            if (line.kind == Kind::Section) {
                inSection = !seen && lowered(data, line.name) == "report";
                if (inSection) {
                    seen = true;
                    insertAt = lineEnd;
                }
            } else if (line.kind == Kind::Key && inSection) {
                const QByteArray name = lowered(data, line.name);
                if (!keys.contains(name))
                    keys.insert(name, {{start, lineEnd}, line.name, line.value});
                insertAt = lineEnd;
            }
            start = lineEnd;
        }
        return true;
    }

    // The value as IniFile reads it (one pair of enclosing quotes dropped); empty when the key is
    // absent; std::nullopt when not ASCII or UTF-8.
    std::optional<QString> value(const QByteArray& name) const {
        const auto it = keys.constFind(name);
        if (it == keys.cend())
            return QString();
        Span v = it->value;
        const char* data = bytes.constData();
        if (v.size() >= 2 && (data[v.begin] == '"' || data[v.begin] == '\'') &&
            data[v.end - 1] == data[v.begin])
            v = {v.begin + 1, v.end - 1};
        if (isAscii(data, v))
            return QString::fromLatin1(data + v.begin, v.size());
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(QByteArrayView(data + v.begin, v.size()));
        if (utf8.hasError())
            return std::nullopt;
        return text;
    }

    static std::unique_ptr<Snapshot> load(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        const Descriptor fd(open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        auto s = std::make_unique<Snapshot>();
        if (fd.get() < 0 || fstat(fd.get(), &s->id) != 0 || !isPlainFile(s->id))
            return nullptr;
        s->bytes.resize(qsizetype(s->id.st_size));
        char more;
        struct stat after {};
        // A file that changed while it was read is not known.
        if (!readAt(fd.get(), s->bytes.data(), s->bytes.size(), 0) ||
            pread(fd.get(), &more, 1, s->id.st_size) != 0 || fstat(fd.get(), &after) != 0 ||
            !sameFile(s->id, after))
            return nullptr;
        s->path = path;
        if (!s->parse())
            return nullptr;
        return s;
    }
};

HistoryFile::HistoryFile() = default;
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
    // Writing one row in turn needs nothing of the file's past; a further row needs the file as
    // the last rewrite left it, with these rows but the new one.
    const bool follows =
        count == 1 || (count > 1 && rowsWritten_ && snapshot_ && snapshot_->path == path &&
                       count == rowCount_ + 1 && rowAt(count - 2) == lastRow_);
    if (follows) {
        Snapshot* s = current(path);
        if (s && (count == 1 || rowsWritten_)) {
            const HistoryRow row = rowAt(count - 1);
            if (writeLine(*s, row)) {
                rowsWritten_ = true;
                rowCount_ = count;
                lastRow_ = row;
                return;
            }
        }
    }
    rewriteAll(path, count, rowAt);
}

bool HistoryFile::writeLine(Snapshot& s, const HistoryRow& row) {
    const QString key = row.address.trimmed();
    if (!isPlainKey(key) || row.lastAnswer.contains(QLatin1Char('\r')) ||
        row.lastAnswer.contains(QLatin1Char('\n')))
        return false; // the full rewrite says why it cannot be written
    const QByteArray name = key.toLatin1();
    const QByteArray lower = name.toLower();

    // The change: [begin, end) of the content becomes `line`.
    qsizetype begin = 0, end = 0;
    QByteArray line;
    const auto known = s.keys.find(lower);
    if (known != s.keys.end()) {
        // The key keeps its spelling in the file; its line is written whole, line ending too.
        line = s.bytes.mid(known->name.begin, known->name.size()) + '=' + row.lastAnswer.toUtf8() +
               "\r\n";
        begin = known->line.begin;
        end = known->line.end;
        if (line.size() == end - begin && sameBytes(line, s.bytes, begin))
            return true;
    } else {
        // A last line without a line break gets one first: left to the full rewrite.
        if (s.insertAt < 0 ||
            (s.insertAt == s.bytes.size() && s.insertAt > 0 && s.bytes[s.insertAt - 1] != '\n'))
            return false;
        begin = end = s.insertAt;
        line = name + '=' + row.lastAnswer.toUtf8() + "\r\n";
    }
    const qsizetype delta = line.size() - (end - begin);

    const Descriptor fd(
        open(QFile::encodeName(s.path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat now {};
    if (fd.get() < 0 || fstat(fd.get(), &now) != 0 || !sameFile(now, s.id))
        return false;

    // In place: from `begin` on, the line and, when its length changes, what follows it, if that
    // lies within one page and the file does not shrink.
    static const qsizetype page = qsizetype(sysconf(_SC_PAGESIZE));
    const qsizetype writeEnd = delta == 0 ? begin + line.size() : s.bytes.size() + delta;
    if (delta >= 0 && begin / page == (writeEnd - 1) / page) {
        // The times may not move for a change made in the same tick: the bytes replaced, and
        // the line before a new one, must be the ones this object knows.
        const qsizetype checkFrom =
            known == s.keys.end() && begin >= 2 ? s.bytes.lastIndexOf('\n', begin - 2) + 1 : begin;
        const qsizetype checkEnd = delta == 0 ? end : s.bytes.size();
        QByteArray onDisk(checkEnd - checkFrom, Qt::Uninitialized);
        if (!readAt(fd.get(), onDisk.data(), onDisk.size(), checkFrom) ||
            !sameBytes(onDisk, s.bytes, checkFrom))
            return false;
        const QByteArray data = delta == 0 ? line : line + s.bytes.sliced(end);
        ssize_t written;
        do
            written = pwrite(fd.get(), data.constData(), size_t(data.size()), off_t(begin));
        while (written < 0 && errno == EINTR);
        // Part of a line written (a full disk): the full rewrite writes it whole or says why not.
        if (written != ssize_t(data.size()) || fstat(fd.get(), &s.id) != 0)
            return false;
        s.bytes.replace(begin, end - begin, line);
    } else {
        // Otherwise a new file made from the known content replaces it, as the full rewrite
        // would, without reading and rewriting every row.
        QByteArray onDisk(s.bytes.size(), Qt::Uninitialized);
        char more;
        if (!readAt(fd.get(), onDisk.data(), onDisk.size(), 0) || onDisk != s.bytes ||
            pread(fd.get(), &more, 1, onDisk.size()) != 0)
            return false;
        QByteArray content = s.bytes;
        content.replace(begin, end - begin, line);
        if (!replaceFile(s.path, s.id, content, &s.id))
            return false;
        s.bytes = std::move(content);
        ++replacements_;
    }

    // A new key goes after every key of the section; a known one moves those after it.
    if (delta != 0 && known != s.keys.end()) {
        for (Snapshot::Key& k : s.keys)
            if (k.line.begin > begin)
                for (Span* span : {&k.line, &k.name, &k.value}) {
                    span->begin += delta;
                    span->end += delta;
                }
        if (s.insertAt >= end)
            s.insertAt += delta;
    }
    const qsizetype lineEnd = begin + line.size();
    const Line parsed = classify(s.bytes.constData(), begin, lineEnd - 2);
    if (known != s.keys.end()) {
        *known = {{begin, lineEnd}, parsed.name, parsed.value};
    } else {
        s.keys.insert(lower, {{begin, lineEnd}, parsed.name, parsed.value});
        s.insertAt = lineEnd;
    }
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
