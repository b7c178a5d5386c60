#include "HistoryFile.h"

#include "HistoryIndex.h"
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
#include <algorithm>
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

// How long a batch waits for another process's batch on the same file.
constexpr int kLockWaitMs = 10000;

// The file is read in pieces of this size, so that reading it costs no copy of it.
constexpr qsizetype kReadPiece = qsizetype(1) << 20;

// How soon to look again whether the writer thread's replacement is done.
constexpr int kFlightPollMs = 2;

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

// One line of the file read at its offset, as the INI service reads it.
struct LineAt {
    QByteArray bytes; // a line feed, then the bytes read from the line's offset on
    ini::Line line;
};

// The line beginning at `offset` of a file of `size` bytes; std::nullopt when it cannot be read.
std::optional<LineAt> lineAt(int fd, qint64 offset, qint64 size) {
    for (qsizetype want = 128;; want *= 8) {
        const qsizetype n = qsizetype(qMin<qint64>(want, size - offset));
        LineAt l;
        // The line feed before it keeps the reader from taking a byte order mark off it.
        l.bytes.resize(n + 1);
        l.bytes[0] = '\n';
        if (n <= 0 || !readAt(fd, l.bytes.data() + 1, n, off_t(offset)))
            return std::nullopt;
        ini::LineReader reader(ini::view(l.bytes), 1);
        reader.next(l.line);
        // Ended within what was read (a CR at its end may be followed by a LF), or at the end.
        if (reader.at() < size_t(l.bytes.size()) || offset + n == size)
            return l;
    }
}

// A key this file writes itself: the address text as the sweep makes it, with its number.
std::optional<quint32> plainKey(const QString& key) {
    if (key.size() > 15)
        return std::nullopt;
    const QByteArray latin = key.toLatin1();
    return CanonicalAddress(ini::view(latin));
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
            // Open for writing, so that the batch writes through the descriptor it locked; a
            // file that cannot be written is still locked, and IniFile then says why.
            FileDescriptor fd;
            try {
                fd = platform::openRegularFile(path, O_RDWR | O_CREAT, &held);
                writable_ = true;
            } catch (const platform::Error&) {
                fd = platform::openRegularFile(path, O_RDONLY | O_CREAT, &held);
                writable_ = false;
            }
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
                named.st_ino == held.st_ino && fstat(fd.get(), &id_) == 0) {
                fd_ = std::move(fd);
                return;
            }
        }
    }

    // The file locked, as it is now that no other batch writes it; nullptr without a lock.
    const struct stat* identity() const { return fd_.isOpen() ? &id_ : nullptr; }
    // Its descriptor for writing; -1 when there is none.
    int writableFd() const { return fd_.isOpen() && writable_ ? fd_.get() : -1; }

  private:
    FileDescriptor fd_;
    struct stat id_ {};
    bool writable_ = false;
};

} // namespace

struct HistoryFile::Snapshot {
    QString path;
    struct stat id {};
    FileDescriptor fd; // read-only, for the values
    qint64 size = 0;
    HistoryIndex index;      // the first line of each address of the section
    qint64 insertAt = -1;    // where a new key goes; -1: the file has no such section
    qint64 lastLine = -1;    // the line that ends at insertAt: the last key, or the header
    bool endsInBreak = true; // the last line has its line ending

    std::optional<LineAt> line(qint64 offset) const { return lineAt(fd.get(), offset, size); }

    // The value as IniFile reads it (one pair of enclosing quotes dropped); empty when the key is
    // absent; std::nullopt when it cannot be read here (not ASCII nor UTF-8, a line not there).
    std::optional<QString> value(quint32 address) const {
        const std::optional<quint32> offset = index.find(address);
        if (!offset)
            return QString();
        const std::optional<LineAt> l = line(*offset);
        if (!l || l->line.kind != ini::Kind::Key)
            return std::nullopt;
        const ini::Bytes v = ini::unquoted(l->line.value);
        if (ini::isAscii(v))
            return QString::fromLatin1(v.data(), qsizetype(v.size()));
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                      QStringDecoder::Flag::ConvertInitialBom);
        const QString text = utf8.decode(QByteArrayView(v.data(), qsizetype(v.size())));
        if (utf8.hasError())
            return std::nullopt;
        return text;
    }

    // Reads the file piece by piece with the INI service's line reader; nullptr for what this
    // class does not read itself (a link, a byte order mark, a section name that is not ASCII),
    // which then always takes IniFile's rewrite.
    static std::unique_ptr<Snapshot> load(const QString& path) {
        auto s = std::make_unique<Snapshot>();
        s->fd = openPlain(path, O_RDONLY);
        if (!s->fd.isOpen() || fstat(s->fd.get(), &s->id) != 0 || !isPlainFile(s->id) ||
            s->id.st_size > platform::MaxFileSize)
            return nullptr;
        s->path = path;
        s->size = s->id.st_size;
        if (!s->parse())
            return nullptr;
        struct stat after {};
        // A file that changed while it was read is not known.
        if (fstat(s->fd.get(), &after) != 0 || !sameFile(s->id, after))
            return nullptr;
        return s;
    }

    bool parse() {
        // A line feed, then the rest of the last piece's last line, then the next piece.
        QByteArray buffer;
        qint64 bufferAt = -1; // the file offset of buffer[1]
        bool inSection = false;
        bool seen = false; // of two sections of one name only the first counts
        // A line of the sweep's takes some 30 bytes: the index grows once at most meanwhile.
        index.reserve(qsizetype(size / 30));
        char last = '\n';
        for (qint64 at = 0; at < size;) {
            const qsizetype n = qsizetype(qMin<qint64>(kReadPiece, size - at));
            const qsizetype kept = buffer.isEmpty() ? 0 : buffer.size() - 1;
            if (buffer.isEmpty()) {
                buffer = QByteArray(1, '\n');
                bufferAt = at;
            }
            buffer.resize(1 + kept + n);
            if (!readAt(fd.get(), buffer.data() + 1 + kept, n, off_t(at)))
                return false;
            if (at == 0 && buffer.mid(1, 3) == "\xEF\xBB\xBF")
                return false;
            at += n;
            last = buffer.back();
            // Up to the last line feed the lines are whole; at the end of the file all are.
            const qsizetype end = at == size ? buffer.size() : buffer.lastIndexOf('\n') + 1;
            if (end <= 1)
                continue;
            ini::LineReader reader(ini::Bytes(buffer.constData(), size_t(end)), 1);
            ini::Line line;
            while (reader.next(line)) {
                const qint64 begin = bufferAt + (line.whole.data() - buffer.constData()) - 1;
                const qint64 lineEnd = begin + qint64(line.whole.size());
                if (line.kind == ini::Kind::Section) {
                    if (!ini::isAscii(line.name))
                        return false;
                    inSection = !seen && QByteArray(line.name.data(), qsizetype(line.name.size()))
                                                 .compare("report", Qt::CaseInsensitive) == 0;
                    if (inSection) {
                        seen = true;
                        insertAt = lineEnd;
                        lastLine = begin;
                    }
                } else if (line.kind == ini::Kind::Key && inSection) {
                    if (const std::optional<quint32> address = CanonicalAddress(line.name))
                        index.add(*address, quint32(begin));
                    insertAt = lineEnd;
                    lastLine = begin;
                }
            }
            buffer.remove(1, end - 1);
            bufferAt += end - 1;
            if (buffer.size() == 1)
                buffer.clear();
        }
        endsInBreak = last == '\n' || last == '\r';
        return true;
    }
};

// One line of a batch: [begin, end) of the file becomes `line`.
struct HistoryFile::Edit {
    qint64 begin = 0, end = 0;
    QByteArray line;
    quint32 address = 0;
    bool added = false; // a new key, at the end of the section
    QByteArray old;     // the line's bytes before

    qint64 delta() const { return line.size() - (end - begin); }
};

// A file that replaced the known one: opened read-only, unless the name no longer leads to it.
struct HistoryFile::Replaced {
    FileDescriptor fd;
    struct stat id {};
    bool endsInBreak = true;
};

// A batch whose replacement the writer thread writes.
struct HistoryFile::Flight {
    QString path;
    std::vector<HistoryRow> rows; // what it writes, for the steps meanwhile
    std::vector<quint32> numbers;
    std::vector<Edit> edits;
    std::future<Replaced> done;
};

HistoryFile::HistoryFile(qsizetype pageSize)
    : page_(pageSize > 0 ? pageSize : qsizetype(sysconf(_SC_PAGESIZE))) {}

HistoryFile::~HistoryFile() {
    if (flight_)
        flight_->done.wait();
}

QString HistoryFile::fileName(const QString& storedName) {
    return platform::localPath(storedName);
}

void HistoryFile::setBatchLimits(int maxRows, int periodMs) {
    maxRows_ = qMax(1, maxRows);
    periodMs_ = qMax(0, periodMs);
}

qsizetype HistoryFile::indexBytes() const {
    return snapshot_ ? snapshot_->index.bytes() : 0;
}

void HistoryFile::prepare(const QString& storedName) {
    const QString path = fileName(storedName);
    if (background_.valid() || (snapshot_ && snapshot_->path == path))
        return;
    backgroundPath_ = path;
    background_ = std::async(std::launch::async, [path] { return Snapshot::load(path); });
}

void HistoryFile::takeBackground(const QString& path) {
    if (!background_.valid())
        return;
    std::unique_ptr<Snapshot> loaded = background_.get();
    if (backgroundPath_ != path || (snapshot_ && snapshot_->path == path))
        return;
    snapshot_ = std::move(loaded);
    rowsWritten_ = false;
    checked_ = Clock::time_point();
}

HistoryFile::Snapshot* HistoryFile::current(const QString& path, bool recheck,
                                            const struct stat* locked) {
    takeBackground(path);
    const Clock::time_point now = Clock::now();
    if (snapshot_ && snapshot_->path == path) {
        // Between batches a value read in the last period is as good as one read now: the
        // batch itself checks again under the lock.
        if (!recheck && periodMs_ > 0 && now - checked_ < std::chrono::milliseconds(periodMs_))
            return snapshot_.get();
        // Under the lock, the file locked is the one of that name (FileLock checked the name).
        struct stat named {};
        if (locked ? sameFile(*locked, snapshot_->id)
                   : lstat(QFile::encodeName(path).constData(), &named) == 0 &&
                         sameFile(named, snapshot_->id)) {
            checked_ = now;
            return snapshot_.get();
        }
    }
    rowsWritten_ = false;
    snapshot_ = Snapshot::load(path);
    checked_ = now;
    return snapshot_.get();
}

QString HistoryFile::lastAnswer(const QString& storedName, const QString& address) {
    const QString path = fileName(storedName);
    const QString key = address.trimmed();
    const std::optional<quint32> number = plainKey(key);
    if (number) {
        // A row waiting for its batch is in the file as far as every step is concerned.
        if (path == pendingPath_)
            for (size_t i = pending_.size(); i-- > 0;)
                if (pendingNumbers_[i] == *number)
                    return pending_[i].lastAnswer;
        // While a replacement is written, the old file holds every other row's value.
        const Snapshot* s = nullptr;
        if (flight_ && flight_->path == path) {
            for (size_t i = flight_->rows.size(); i-- > 0;)
                if (flight_->numbers[i] == *number)
                    return flight_->rows[i].lastAnswer;
            s = snapshot_.get();
        } else {
            settle(true);
            s = current(path, false);
        }
        if (s) {
            if (const std::optional<QString> value = s->value(*number))
                return *value;
        }
    } else {
        flush();
    }
    return platform::IniFile(path).value(kSection, address).value_or(QString());
}

int HistoryFile::msUntilDue() const {
    if (flight_)
        return kFlightPollMs;
    if (pending_.empty())
        return 0;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pendingSince_);
    return int(qMax<qint64>(0, periodMs_ - waited.count()));
}

void HistoryFile::addPending(HistoryRow row) {
    if (pending_.empty())
        pendingSince_ = Clock::now();
    pendingNumbers_.push_back(plainKey(row.address.trimmed()).value_or(quint32(-1)));
    pending_.push_back(std::move(row));
}

void HistoryFile::rewrite(const QString& storedName, int count,
                          const std::function<HistoryRow(int)>& rowAt) {
    const QString path = fileName(storedName);
    // The list grew by one row after the rows known: only that row is new. Anything else (a
    // first row, another name, a list changed otherwise) is a batch of every row, written onto
    // the file as it is once the waiting rows are written.
    const bool grew =
        count > 1 && path == pendingPath_ && count == rowCount_ + 1 && rowAt(count - 2) == lastRow_;
    if (!grew) {
        flush();
        pendingPath_ = path;
        pendingFrom_ = 0;
        for (int i = 0; i + 1 < count; ++i)
            addPending(rowAt(i));
    }
    rowCount_ = count;
    lastRow_ = count > 0 ? rowAt(count - 1) : HistoryRow{};
    rowAt_ = rowAt;
    if (count > 0)
        addPending(lastRow_);
    // A new list or a new name is written at once unless the file is known: a file that cannot
    // be written fails the step that first names it. (A known one waits, so that a sweep's first
    // step does not add a batch of its own to the file's first read.)
    const bool known = snapshot_ && snapshot_->path == path;
    if (!grew && !known) {
        flush();
    } else if (int(pending_.size()) >= maxRows_) {
        // At most one batch waits for the one being written.
        settle(true);
        writeBatch(writer_);
    } else {
        writeDue();
    }
}

int HistoryFile::written() const {
    return pendingFrom_ - (flight_ ? int(flight_->rows.size()) : 0);
}

std::vector<HistoryRow> HistoryFile::rowsBefore(int count) const {
    std::vector<HistoryRow> rows;
    rows.reserve(size_t(rowCount_));
    for (int i = 0; i < count && rowAt_; ++i)
        rows.push_back(rowAt_(i));
    return rows;
}

void HistoryFile::flush() {
    settle(true);
    if (!pending_.empty())
        writeBatch(false);
}

void HistoryFile::writeDue() {
    if (settle(false) && !pending_.empty() &&
        (int(pending_.size()) >= maxRows_ || msUntilDue() == 0))
        writeBatch(writer_);
}

bool HistoryFile::settle(bool wait) {
    if (!flight_)
        return true;
    if (!wait && flight_->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    const std::unique_ptr<Flight> flight = std::move(flight_);
    Replaced r;
    try {
        r = flight->done.get();
    } catch (...) {
        // As a replacement that fails here: the next batch reads the file again, every row.
        rowsWritten_ = false;
        throw;
    }
    adopt(*snapshot_, flight->edits, std::move(r));
    checked_ = Clock::now();
    return true;
}

void HistoryFile::writeBatch(bool mayDefer) {
    std::vector<HistoryRow> rows;
    rows.swap(pending_);
    std::vector<quint32> numbers;
    numbers.swap(pendingNumbers_);
    const int from = pendingFrom_;
    pendingFrom_ += int(rows.size());
    ++batches_;
    const QString path = pendingPath_;
    platform::ignoreFileSizeSignal();
    auto lock = std::make_unique<FileLock>(path);
    // The earlier rows are in the file as this object left it, unless someone else changed it
    // (current() then reads it again and forgets what was written).
    Snapshot* s = current(path, true, lock->identity());
    const bool follows = from == 0 || rowsWritten_;
    rowsWritten_ = false;
    std::vector<Edit> deferred;
    if (s && follows && writeRows(*s, rows, lock->writableFd(), mayDefer ? &deferred : nullptr)) {
        rowsWritten_ = true;
        if (deferred.empty())
            return;
        // The thread reads the old file through a descriptor of its own and holds the lock until
        // the new one is in place. It also closes the file the last replacement left: the last
        // close of a replaced file frees its blocks, which on a file system mounted with
        // `discard` waits for the disk (a few ms for 8 MB).
        FileDescriptor old(fcntl(s->fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!old.isOpen()) {
            replace(*s, deferred);
            return;
        }
        auto flight = std::make_unique<Flight>();
        flight->path = path;
        flight->rows = std::move(rows);
        flight->numbers = std::move(numbers);
        flight->edits = std::move(deferred);
        flight->done =
            std::async(std::launch::async,
                       [held = std::move(lock), from = std::move(old), gone = std::move(retired_),
                        path, size = s->size, edits = &flight->edits]() mutable {
                           gone = FileDescriptor(); // closed on this thread
                           const std::unique_ptr<FileLock> lock = std::move(held);
                           const FileDescriptor old = std::move(from);
                           return replaced(path, old.get(), size, *edits);
                       });
        flight_ = std::move(flight);
        return;
    }
    ++fullRewrites_;
    std::vector<HistoryRow> all = rowsBefore(from);
    all.insert(all.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
    snapshot_.reset();
    s = current(path, true, lock->identity());
    if (s && writeRows(*s, all, lock->writableFd(), nullptr)) {
        rowsWritten_ = true;
        return;
    }
    rewriteAll(path, all);
}

bool HistoryFile::writeRows(Snapshot& s, const std::vector<HistoryRow>& rows, int fd,
                            std::vector<Edit>* deferred) {
    std::vector<Edit> edits;
    QHash<quint32, size_t> byAddress; // of this batch: a row met again replaces its line
    qint64 added = 0;
    for (const HistoryRow& row : rows) {
        const QString key = row.address.trimmed();
        const std::optional<quint32> address = plainKey(key);
        if (!address || row.lastAnswer.contains(QLatin1Char('\r')) ||
            row.lastAnswer.contains(QLatin1Char('\n')))
            return false; // IniFile says why it cannot be written
        const QByteArray value = row.lastAnswer.toUtf8();
        if (ini::needsQuotes(ini::view(value)) || QString::fromUtf8(value) != row.lastAnswer)
            return false; // quoted, or refused, by IniFile
        QByteArray line = key.toLatin1() + '=' + value + "\r\n";
        const auto known = byAddress.constFind(*address);
        if (known != byAddress.cend()) {
            edits[*known].line = std::move(line);
            continue;
        }
        byAddress.insert(*address, edits.size());
        Edit e;
        e.address = *address;
        e.line = std::move(line);
        if (const std::optional<quint32> offset = s.index.find(*address)) {
            // The line must still be that key's: the file may have changed within a clock tick.
            const std::optional<LineAt> l = s.line(*offset);
            if (!l || l->line.kind != ini::Kind::Key ||
                l->line.name != ini::view(e.line).substr(0, size_t(key.size())))
                return false;
            e.begin = *offset;
            e.end = e.begin + qint64(l->line.whole.size());
            e.old = QByteArray(l->line.whole.data(), qsizetype(l->line.whole.size()));
        } else {
            // A last line without a line ending gets one first: left to IniFile.
            if (s.insertAt < 0 || (s.insertAt == s.size && !s.endsInBreak))
                return false;
            e.begin = e.end = s.insertAt;
            e.added = true;
            ++added;
        }
        edits.push_back(std::move(e));
    }
    if (added > 0) {
        // New keys go after the line that ends the section as known: it must still do so.
        const std::optional<LineAt> l = s.line(s.lastLine);
        if (!l || l->line.kind == ini::Kind::Other ||
            s.lastLine + qint64(l->line.whole.size()) != s.insertAt)
            return false;
    }
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                               [](const Edit& e) { return !e.added && e.line == e.old; }),
                edits.end());
    if (edits.empty())
        return true;
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    // In place when every write stays within one page: a known line that keeps its length, new
    // lines at the very end of the file.
    qint64 end = s.size;
    bool inPlace = true;
    for (const Edit& e : edits) {
        const qint64 begin = e.added ? end : e.begin;
        const qint64 last = begin + e.line.size() - 1;
        if ((e.added ? s.insertAt != s.size : e.delta() != 0) || begin / page_ != last / page_)
            inPlace = false;
        if (e.added)
            end += e.line.size();
    }
    if (inPlace)
        return writeInPlace(s, edits, fd);
    if (deferred)
        *deferred = std::move(edits);
    else
        replace(s, edits);
    return true;
}

bool HistoryFile::writeInPlace(Snapshot& s, const std::vector<Edit>& edits, int locked) {
    // Through the descriptor locked; without a lock, one opened here.
    FileDescriptor own;
    if (locked < 0)
        own = openPlain(s.path, O_RDWR);
    const int fd = locked >= 0 ? locked : own.get();
    struct stat now {};
    if (fd < 0 || fstat(fd, &now) != 0 || !sameFile(now, s.id))
        return false;
    // New lines in order, each page's lines in one write: a kill keeps the first ones.
    qint64 end = s.size;
    for (size_t i = 0; i < edits.size();) {
        const Edit& e = edits[i];
        QByteArray data = e.line;
        const qint64 begin = e.added ? end : e.begin;
        size_t next = i + 1;
        if (e.added) {
            while (next < edits.size() &&
                   (begin + data.size()) / page_ ==
                       (begin + data.size() + edits[next].line.size() - 1) / page_)
                data += edits[next++].line;
        }
        if (!platform::writeFully(fd, data.constData(), data.size(), off_t(begin))) {
            // Part of a line written (a full disk, a size limit): the old bytes go back, the
            // file its old length, and IniFile writes it whole or says why not.
            if (e.added)
                (void)!ftruncate(fd, off_t(begin));
            else
                platform::writeFully(fd, e.old.constData(), e.old.size(), off_t(begin));
            snapshot_.reset();
            return false;
        }
        if (e.added) {
            for (size_t k = i; k < next; ++k) {
                s.index.insert(edits[k].address, quint32(end));
                s.lastLine = end;
                end += edits[k].line.size();
            }
        }
        i = next;
    }
    if (fstat(fd, &s.id) != 0) {
        snapshot_.reset();
        return true;
    }
    s.insertAt += end - s.size;
    s.size = end;
    s.endsInBreak = true;
    return true;
}

void HistoryFile::replace(Snapshot& s, const std::vector<Edit>& edits) {
    adopt(s, edits, replaced(s.path, s.fd.get(), s.size, edits));
}

HistoryFile::Replaced HistoryFile::replaced(const QString& path, int from, qint64 size,
                                            const std::vector<Edit>& edits) {
    platform::AtomicReplace file(path);
    qint64 at = 0;
    for (const Edit& e : edits) {
        file.copy(from, off_t(at), e.begin - at);
        file.write(e.line);
        at = e.end;
    }
    file.copy(from, off_t(at), size - at);
    Replaced r;
    file.commit(&r.id);
    r.fd = openPlain(path, O_RDONLY);
    struct stat opened {};
    if (!r.fd.isOpen() || fstat(r.fd.get(), &opened) != 0 || !sameFile(opened, r.id)) {
        r.fd = FileDescriptor();
        return r;
    }
    char last = '\n';
    r.endsInBreak = r.id.st_size == 0 || (readAt(r.fd.get(), &last, 1, off_t(r.id.st_size - 1)) &&
                                          (last == '\n' || last == '\r'));
    return r;
}

void HistoryFile::adopt(Snapshot& s, const std::vector<Edit>& edits, Replaced r) {
    ++replacements_;
    if (!r.fd.isOpen()) {
        snapshot_.reset();
        return;
    }
    // Where each edit begins in the new file, and what lies before it moved by.
    std::vector<qint64> begins, moved;
    qint64 shift = 0;
    bool lengths = false;
    for (const Edit& e : edits) {
        begins.push_back(e.begin);
        moved.push_back(shift);
        shift += e.delta();
        lengths = lengths || (!e.added && e.delta() != 0);
    }
    // An offset moves by the growth of every edit before it.
    const auto movedAt = [&](qint64 offset) {
        const size_t k =
            size_t(std::lower_bound(begins.begin(), begins.end(), offset) - begins.begin());
        return k == 0 ? 0 : moved[k - 1] + edits[k - 1].delta();
    };
    if (lengths)
        s.index.moveOffsets([&](quint32 offset) { return quint32(offset + movedAt(offset)); });
    const qint64 insertAt = s.insertAt + movedAt(s.insertAt);
    s.lastLine += movedAt(s.lastLine);
    qint64 end = insertAt;
    for (const Edit& e : edits) {
        if (!e.added)
            continue;
        s.index.insert(e.address, quint32(end));
        s.lastLine = end;
        end += e.line.size();
    }
    s.insertAt = end;
    retired_ = std::move(s.fd); // for the writer thread to close
    s.fd = std::move(r.fd);
    s.id = r.id;
    s.size = r.id.st_size;
    s.endsInBreak = r.endsInBreak;
}

void HistoryFile::rewriteAll(const QString& path, const std::vector<HistoryRow>& rows) {
    snapshot_.reset();
    QList<QPair<QString, QString>> pairs;
    pairs.reserve(qsizetype(rows.size()));
    for (const HistoryRow& row : rows)
        pairs.append({row.address, row.lastAnswer});
    platform::IniFile(path).writeStrings(kSection, pairs);
    rowsWritten_ = true;
    snapshot_ = Snapshot::load(path);
    checked_ = Clock::now();
}
