#pragma once

#include "../Export.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

// Opening, reading and replacing the files the module and the platform keep (settings, history,
// report, registry). Only regular files are opened, and without blocking: a FIFO or a device put
// where a file is expected is refused with its name rather than hanging the UI thread or feeding
// it without end.
namespace platform {

// The most a file read whole may hold: a history of a /8 fits, a device that never ends does not.
inline constexpr qint64 MaxFileSize = qint64(256) << 20;

// The name in quotes, its control characters shown as platform::shownText() shows them.
PLATFORM_API QString quotedPath(const QString& path);

// A stored value for a message, as shownText() shows it; one longer than `most` characters is
// cut there and its length said, so that a huge value floods neither the message nor memory.
PLATFORM_API QString shownValue(QStringView text, qsizetype most = 120);

// Throws platform::Error: "Cannot <what> the file "<path>": <reason>", where a name that is a
// link to nowhere says so instead of "No such file or directory".
[[noreturn]] PLATFORM_API void failFile(const char* what, const QString& path, int error);

// A descriptor closed with its owner.
class PLATFORM_API FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

// Every open, read and replacement here walks the path one name at a time on descriptors, links
// in the folder part as well as the last one: in a folder that others may write (group or world,
// sticky or not), a link is followed only when it belongs to this process's user or to the
// folder's owner; any other throws platform::Error naming the link and its owner. A link's owner
// and its target are read from one descriptor, and the walk goes on from the folder's descriptor,
// so a link swapped between two steps changes nothing of what was checked. The kernel's links
// under /proc (/dev/stdin's) are followed by the kernel. A path without any link, where there is
// nothing to check, the kernel opens in one step (openat2 with RESOLVE_NO_SYMLINKS).

// The name the file at `path` is reached by, its links followed to the end as the walk follows
// them; for messages: opening that name again would not be checked.
PLATFORM_API QByteArray followLinks(const char* what, const QString& path);

// Opens a regular file with `flags` (O_RDONLY, O_RDWR, ...), without blocking and close-on-exec,
// its identity in `st`; the descriptor is the file the walk checked, not one a link put there
// meanwhile leads to. A missing file (no name, or a folder on the way that is none) gives a
// closed descriptor, or with O_CREAT a new empty file (never through a link to nowhere); with
// O_NOFOLLOW a link as the last name is refused (ELOOP) while links in the folder part are
// walked. Anything else that is no readable regular file throws platform::Error naming the file
// and what it is ("... is a FIFO, not a file").
PLATFORM_API FileDescriptor openRegularFile(const QString& path, int flags, struct stat* st);

// The whole content of a regular file; std::nullopt when it is missing. Throws platform::Error
// naming the file when it is no regular file, cannot be read or is larger than `limit`.
PLATFORM_API std::optional<QByteArray> readRegularFile(const QString& path,
                                                       qint64 limit = MaxFileSize);

// The whole content of an open file from its start, at most `limit` bytes, else throws.
PLATFORM_API QByteArray readAll(int fd, const QString& path, qint64 limit = MaxFileSize);

// Writes every byte at `offset` (or at the file position when offset < 0); false, with errno
// set, when not all could be written.
PLATFORM_API bool writeFully(int fd, const char* data, qsizetype size, off_t offset = -1);

// Exceeding the file size limit fails the write (EFBIG) instead of killing the process: a host
// must survive a full history under `ulimit -f`. Done once, before the first write, unless the
// host handles the signal itself.
PLATFORM_API void ignoreFileSizeSignal();

// For tests: `hook` runs between two steps of every walk (and before the open or rename that
// follows one), so a test can swap a link there; an empty one removes it.
PLATFORM_API void setWalkStepHook(std::function<void()> hook);

// A new content for a file, written to a temporary file beside it (<name>.<random>.tmp) and
// renamed over it by commit(), both on the descriptor of the folder the walk found: whenever the
// process is stopped, the file holds its old or its new content. A link stays and the file it
// leads to is replaced within its own folder; its permission bits are kept. A link to nowhere is
// refused, not made into a file. Every
// write is checked; a replacement that is not committed removes its temporary file, and the
// temporary files that killed processes left beside the file are removed here. There is no
// fsync: a power loss may lose the last replacements.
class PLATFORM_API AtomicReplace {
  public:
    // newMode: the permission bits of a file that is new (the umask narrows them).
    explicit AtomicReplace(const QString& path, mode_t newMode = 0666);
    ~AtomicReplace();
    AtomicReplace(const AtomicReplace&) = delete;
    AtomicReplace& operator=(const AtomicReplace&) = delete;

    void write(const char* data, qsizetype size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // `size` bytes of the open file `from`, from `offset` on.
    void copy(int from, off_t offset, qsizetype size);
    // The temporary file becomes the file; `now` gets its identity.
    void commit(struct stat* now = nullptr);
    // The same, unless a file of the name appeared meanwhile, which is kept: false then.
    bool commitUnlessThere();

    const QString& path() const { return path_; }

  private:
    [[noreturn]] void fail(int error);
    bool rename(unsigned flags, struct stat* now);

    QString path_;
    FileDescriptor folder_; // of the file replaced, links followed
    QByteArray name_;       // its name there
    QByteArray temp_;
    FileDescriptor fd_;
    bool committed_ = false;
};

} // namespace platform
