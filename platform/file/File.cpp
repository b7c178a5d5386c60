#include "File.h"

#include "../Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {

QString kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return QCoreApplication::translate("File", "a FIFO");
    if (S_ISDIR(mode))
        return QCoreApplication::translate("File", "a folder");
    if (S_ISCHR(mode))
        return QCoreApplication::translate("File", "a character device");
    if (S_ISBLK(mode))
        return QCoreApplication::translate("File", "a block device");
    if (S_ISSOCK(mode))
        return QCoreApplication::translate("File", "a socket");
    return QCoreApplication::translate("File", "no regular file");
}

// The beginning of every file error: the whole phrase is translated, not its verb alone.
QString cannot(const char* what, const QString& path) {
    return (std::strcmp(what, "read") == 0
                ? QCoreApplication::translate("File", "Cannot read the file %1")
                : QCoreApplication::translate("File", "Cannot write the file %1"))
        .arg(quotedPath(path));
}

// The errors a user meets with a history or settings file, in the module's language; the
// system's own text for the rest.
QString systemText(int error) {
    switch (error) {
    case ENOENT:
        return QCoreApplication::translate("File", "No such file or directory");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("File", "Permission denied");
    case ENOSPC:
        return QCoreApplication::translate("File", "No space left on device");
    case EDQUOT:
        return QCoreApplication::translate("File", "Disk quota exceeded");
    case EROFS:
        return QCoreApplication::translate("File", "Read-only file system");
    case ENOTDIR:
        return QCoreApplication::translate("File", "A part of the path is not a folder");
    case ENAMETOOLONG:
        return QCoreApplication::translate("File", "File name too long");
    case EIO:
        return QCoreApplication::translate("File", "Input/output error");
    default:
        return qt_error_string(error);
    }
}

[[noreturn]] void failKind(const char* what, const QString& path, mode_t mode) {
    throw Error(QCoreApplication::translate("File", "%1: it is %2, not a file")
                    .arg(cannot(what, path), kindOf(mode)));
}

bool isLink(const QByteArray& name) {
    struct stat st {};
    return ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString userName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

std::function<void()>& walkStepHook() {
    static std::function<void()> hook;
    return hook;
}

void walkStep() {
    if (walkStepHook())
        walkStepHook()();
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Where a path leads, found one name at a time on descriptors: each name is opened without
// following it, and a link's owner and target are read from that same descriptor, so a link
// swapped meanwhile changes nothing of what was checked. Nothing is looked up by the whole name
// again.
struct Walk {
    FileDescriptor folder; // the folder that holds `name` (O_PATH)
    QByteArray name;       // the last name, no link
    QByteArray shown;      // the path walked, as text, for messages and followLinks()
    FileDescriptor file;   // the file itself (O_PATH); closed when it is missing
    struct stat info {};
    bool throughLink = false;
    bool byKernel = false; // a link of /proc led here: `file` only, no folder
    QByteArray target;     // of the last link followed
    // 0: found; ENOENT with `folder` open: the last name is missing there; else why the walk
    // stopped.
    int error = 0;
};

// In a folder that others may write, anyone may plant a link there to a file of ours, so a link
// is only followed when its owner is this process's user or the folder's owner (the kernel's
// fs.protected_symlinks rule, which covers sticky world-writable folders alone and may be off).
void checkLink(const char* what, const QString& path, int folder, const QByteArray& link,
               const struct stat& linkInfo) {
    struct stat folderInfo {};
    if (::fstat(folder, &folderInfo) != 0 || !(folderInfo.st_mode & (S_IWGRP | S_IWOTH)) ||
        linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == folderInfo.st_uid)
        return;
    throw Error(QCoreApplication::translate("File", "%1: %2 is a link owned by %3 in a folder that "
                                                    "others may write, and such a link is not "
                                                    "followed")
                    .arg(cannot(what, path), quotedPath(QFile::decodeName(link)),
                         userName(linkInfo.st_uid)));
}

// As deep as the kernel follows links.
constexpr int MaxLinks = 40;

Walk walk(const char* what, const QString& path, bool followLast) {
    Walk w;
    const QByteArray whole = QFile::encodeName(path);
    if (whole.isEmpty()) {
        w.error = ENOENT;
        return w;
    }
    const auto root = [] { return FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
    FileDescriptor dir = whole.startsWith('/')
                             ? root()
                             : FileDescriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QByteArray dirText = whole.startsWith('/') ? QByteArray("/") : QByteArray();
    // The names still to walk, the next one last.
    QList<QByteArray> pending;
    const auto push = [&pending](const QByteArray& text) {
        const QList<QByteArray> names = text.split('/');
        for (auto it = names.crbegin(); it != names.crend(); ++it)
            if (!it->isEmpty() && *it != ".")
                pending.append(*it);
    };
    push(whole);
    if (pending.isEmpty())
        pending.append("."); // the folder itself
    int links = 0;
    while (dir.isOpen()) {
        const QByteArray name = pending.takeLast();
        const bool last = pending.isEmpty();
        const QByteArray text = joined(dirText, name);
        const auto stop = [&](int error) {
            w.error = error;
            w.shown = text;
            if (last) {
                w.folder = std::move(dir);
                w.name = name;
            }
            return std::move(w);
        };
        walkStep();
        FileDescriptor fd(::openat(dir.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!fd.isOpen())
            return stop(errno);
        walkStep();
        if (::fstat(fd.get(), &st) != 0)
            return stop(errno);
        bool byKernel = false;
        if (S_ISLNK(st.st_mode)) {
            if ((last && !followLast) || ++links > MaxLinks)
                return stop(ELOOP);
            struct statfs fs {};
            byKernel = ::fstatfs(fd.get(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
            if (byKernel) {
                // The kernel's own links (/proc/self, /proc/self/fd/0 behind /dev/stdin) name
                // what the kernel knows, often no path at all: the kernel follows them, and no
                // other user can plant one.
                walkStep();
                fd = FileDescriptor(::openat(dir.get(), name.constData(), O_PATH | O_CLOEXEC));
                if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
                    return stop(errno);
                w.throughLink = true;
            } else {
                checkLink(what, path, dir.get(), text, st);
                walkStep();
                QByteArray target(qsizetype(st.st_size) + 1, Qt::Uninitialized);
                const ssize_t n = ::readlinkat(fd.get(), "", target.data(), size_t(target.size()));
                if (n <= 0 || n >= target.size())
                    return stop(n < 0 ? errno : ENOENT);
                target.resize(n);
                w.throughLink = true;
                w.target = target;
                if (target.startsWith('/')) {
                    dir = root();
                    dirText = "/";
                }
                push(target);
                if (pending.isEmpty())
                    pending.append(".");
                continue;
            }
        }
        if (last) {
            w.byKernel = byKernel;
            w.file = std::move(fd);
            w.info = st;
            return stop(0);
        }
        if (!S_ISDIR(st.st_mode))
            return stop(ENOTDIR);
        dir = std::move(fd);
        dirText = text;
    }
    w.error = errno;
    return w;
}

[[noreturn]] void failLinkToNowhere(const char* what, const QString& path, const Walk& w) {
    throw Error(QCoreApplication::translate("File", "%1: it is a link to %2, which does not exist")
                    .arg(cannot(what, path), quotedPath(QFile::decodeName(w.target))));
}

QString sizeText(qint64 bytes) {
    if (bytes % (qint64(1) << 20) == 0)
        return QCoreApplication::translate("File", "%1 MiB").arg(bytes >> 20);
    return QCoreApplication::translate("File", "%1 bytes").arg(bytes);
}

// A temporary file of a replacement is locked while it is written; one that can be locked is
// left by a process that died before its rename. The lock is tried on the file the name still
// stands for, so a file renamed meanwhile is not touched.
void removeStaleTemporaries(int folder, const QByteArray& target) {
    const QByteArray prefix = target + '.';
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.size() <= prefix.size() + 4 || !name.startsWith(prefix) || !name.endsWith(".tmp"))
            continue;
        const QByteArray random = name.mid(prefix.size(), name.size() - prefix.size() - 4);
        if (random.isEmpty() || !std::all_of(random.begin(), random.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
            }))
            continue;
        const FileDescriptor fd(
            ::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat held {
        }, named{};
        if (!fd.isOpen() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(folder, name.constData(), 0);
    }
    ::closedir(dir);
}

} // namespace

QString quotedPath(const QString& path) {
    return QLatin1Char('"') + shownText(path) + QLatin1Char('"');
}

QString shownValue(QStringView text, qsizetype most) {
    if (text.size() <= most)
        return shownText(text);
    // Not between the two halves of a surrogate pair.
    const qsizetype cut = text[most - 1].isHighSurrogate() ? most - 1 : most;
    return QCoreApplication::translate("File", "%1... (%2 characters in all)")
        .arg(shownText(text.left(cut)))
        .arg(text.size());
}

void failFile(const char* what, const QString& path, int error) {
    const QByteArray name = QFile::encodeName(path);
    if (error == ENOENT && isLink(name))
        throw Error(
            QCoreApplication::translate("File", "%1: it is a link to %2, which does not exist")
                .arg(cannot(what, path), quotedPath(QFile::symLinkTarget(path))));
    throw Error(
        QCoreApplication::translate("File", "%1: %2").arg(cannot(what, path), systemText(error)));
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

void setWalkStepHook(std::function<void()> hook) {
    walkStepHook() = std::move(hook);
}

QByteArray followLinks(const char* what, const QString& path) {
    return walk(what, path, true).shown;
}

namespace {

// With no link anywhere on the path there is none to check: the kernel finds the file in one
// step (openat2 with RESOLVE_NO_SYMLINKS) and refuses with ELOOP where a link stands, and the
// walk takes over. What it found is opened for use only when it is a regular file, and only the
// same one. std::nullopt: the walk decides; a closed descriptor: the file is missing.
std::optional<FileDescriptor> openWithoutLinks(const char* what, const QString& path, int flags,
                                               struct stat* info) {
    const QByteArray name = QFile::encodeName(path);
    const auto open = [&name](int how) {
        open_how h{};
        h.flags = quint64(how | O_NOFOLLOW | O_CLOEXEC);
        h.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        return FileDescriptor(
            int(::syscall(SYS_openat2, AT_FDCWD, name.constData(), &h, sizeof h)));
    };
    if (name.isEmpty())
        return std::nullopt;
    const FileDescriptor found = open(O_PATH);
    if (!found.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileDescriptor();
        return std::nullopt;
    }
    struct stat checked {};
    // O_PATH | O_NOFOLLOW gives a link at the end itself.
    if (::fstat(found.get(), &checked) != 0 || S_ISLNK(checked.st_mode))
        return std::nullopt;
    if (!S_ISREG(checked.st_mode))
        failKind(what, path, checked.st_mode);
    FileDescriptor fd = open(flags | O_NONBLOCK);
    if (!fd.isOpen() || ::fstat(fd.get(), info) != 0 || info->st_dev != checked.st_dev ||
        info->st_ino != checked.st_ino || !S_ISREG(info->st_mode))
        return std::nullopt;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

FileDescriptor openRegularFile(const QString& path, int flags, struct stat* st) {
    const char* what = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT) ? "read" : "write";
    const bool followLast = !(flags & O_NOFOLLOW);
    const int create = flags & O_CREAT;
    flags &= ~(O_CREAT | O_EXCL | O_NOFOLLOW);
    struct stat own {};
    struct stat& info = st ? *st : own;
    if (!create)
        if (std::optional<FileDescriptor> fd = openWithoutLinks(what, path, flags, &info))
            return std::move(*fd);
    // The file the walk checked is the one opened: one put in its place meanwhile is walked to
    // in turn.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Walk w = walk(what, path, followLast);
        FileDescriptor fd;
        if (w.error == ENOENT && w.folder.isOpen()) {
            if (w.throughLink)
                failLinkToNowhere(what, path, w);
            if (!create)
                return {};
            fd = FileDescriptor(
                ::openat(w.folder.get(), w.name.constData(),
                         flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
            if (!fd.isOpen() && errno == EEXIST)
                continue;
        } else if (w.error != 0) {
            if ((w.error == ENOENT || w.error == ENOTDIR) && !w.throughLink)
                return {};
            if (w.error == ENOENT)
                failLinkToNowhere(what, path, w);
            failFile(what, path, w.error);
        } else {
            if (!S_ISREG(w.info.st_mode))
                failKind(what, path, w.info.st_mode);
            // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
            walkStep();
            if (w.byKernel)
                fd = FileDescriptor(::open(
                    QByteArray("/proc/self/fd/" + QByteArray::number(w.file.get())).constData(),
                    flags | O_NONBLOCK | O_CLOEXEC));
            else
                fd = FileDescriptor(::openat(w.folder.get(), w.name.constData(),
                                             flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!fd.isOpen() && (errno == ELOOP || errno == ENOENT))
                continue;
        }
        if (!fd.isOpen())
            failFile(what, path, errno);
        if (::fstat(fd.get(), &info) != 0)
            failFile(what, path, errno);
        if (w.error == 0 && (info.st_dev != w.info.st_dev || info.st_ino != w.info.st_ino))
            continue;
        if (!S_ISREG(info.st_mode))
            failKind(what, path, info.st_mode);
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    failFile(what, path, EAGAIN);
}

QByteArray readAll(int fd, const QString& path, qint64 limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        failFile("read", path, errno);
    const auto tooLarge = [&] {
        throw Error(
            QCoreApplication::translate("File", "%1: it is larger than %2, the most that is read")
                .arg(cannot("read", path), sizeText(limit)));
    };
    if (st.st_size > limit)
        tooLarge();
    // One byte more than the size, so that the read which finds the end needs no growth.
    QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > limit)
                tooLarge();
            data.resize(qMin<qint64>(2 * data.size(), limit + 1));
        }
        const ssize_t n = ::pread(fd, data.data() + filled, size_t(data.size() - filled), filled);
        if (n > 0)
            filled += n;
        else if (n == 0)
            break;
        else if (errno != EINTR)
            failFile("read", path, errno);
    }
    if (filled > limit)
        tooLarge();
    data.resize(filled);
    return data;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit) {
    const FileDescriptor fd = openRegularFile(path, O_RDONLY, nullptr);
    if (!fd.isOpen())
        return std::nullopt;
    return readAll(fd.get(), path, limit);
}

bool writeFully(int fd, const char* data, qsizetype size, off_t offset) {
    while (size > 0) {
        const ssize_t n =
            offset < 0 ? ::write(fd, data, size_t(size)) : ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        if (offset >= 0)
            offset += n;
    }
    return true;
}

void ignoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction old {};
        if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            !(old.sa_flags & SA_SIGINFO))
            std::signal(SIGXFSZ, SIG_IGN);
    });
}

AtomicReplace::AtomicReplace(const QString& path, mode_t newMode) : path_(path) {
    ignoreFileSizeSignal();
    // Links to links are followed to the end, and the new file is renamed within the folder of
    // the file they lead to, on the descriptor of that folder.
    Walk w = walk("write", path, true);
    const bool existed = w.error == 0;
    if (!existed && !(w.error == ENOENT && w.folder.isOpen()))
        failFile("write", path, w.error);
    // A link to nowhere names a file that someone else meant: it is not made.
    if (!existed && w.throughLink)
        failLinkToNowhere("write", path, w);
    if (w.byKernel || (existed && !S_ISREG(w.info.st_mode)))
        failKind("write", path, w.info.st_mode);
    if (existed && ::faccessat(w.folder.get(), w.name.constData(), W_OK, AT_SYMLINK_NOFOLLOW) != 0)
        throw Error(
            QCoreApplication::translate("File", "%1: it is read-only").arg(cannot("write", path)));
    const mode_t mode = existed ? w.info.st_mode & 07777 : newMode;
    folder_ = std::move(w.folder);
    name_ = w.name;

    removeStaleTemporaries(folder_.get(), name_);
    int error = EEXIST;
    for (int attempt = 0; !fd_.isOpen() && error == EEXIST && attempt < 100; ++attempt) {
        temp_ =
            name_ + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        // The umask narrows a new file's mode as it would narrow the file's own.
        fd_ = FileDescriptor(::openat(folder_.get(), temp_.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      mode & 0777));
        error = fd_.isOpen() ? 0 : errno;
        // Locked while written; one that another replacement took for stale before the lock was
        // held is gone, and another name is taken.
        struct stat own {};
        if (fd_.isOpen() && (::flock(fd_.get(), LOCK_EX) != 0 || ::fstat(fd_.get(), &own) != 0 ||
                             own.st_nlink == 0)) {
            fd_ = FileDescriptor();
            error = EEXIST;
        }
    }
    if (!fd_.isOpen()) {
        temp_.clear();
        failFile("write", path, error);
    }
    // The old file's bits, whatever the umask made of the new one's.
    if (existed && ::fchmod(fd_.get(), mode) != 0)
        fail(errno);
}

AtomicReplace::~AtomicReplace() {
    if (!committed_ && !temp_.isEmpty()) {
        fd_ = FileDescriptor();
        ::unlinkat(folder_.get(), temp_.constData(), 0);
    }
}

void AtomicReplace::fail(int error) {
    failFile("write", path_, error);
}

void AtomicReplace::write(const char* data, qsizetype size) {
    if (!writeFully(fd_.get(), data, size))
        fail(errno);
}

void AtomicReplace::copy(int from, off_t offset, qsizetype size) {
    // In the kernel where it can; a file system that cannot copies through a buffer.
    while (size > 0) {
        const ssize_t n = ::copy_file_range(from, &offset, fd_.get(), nullptr, size_t(size), 0);
        if (n > 0) {
            size -= n;
            continue;
        }
        if (n == 0)
            fail(EIO); // the file ended early: it changed
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            fail(errno);
        QByteArray buffer(qMin<qsizetype>(size, 1 << 20), Qt::Uninitialized);
        while (size > 0) {
            const ssize_t got =
                ::pread(from, buffer.data(), size_t(qMin<qsizetype>(size, buffer.size())), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                fail(got == 0 ? EIO : errno);
            write(buffer.constData(), got);
            offset += got;
            size -= got;
        }
    }
}

bool AtomicReplace::rename(unsigned flags, struct stat* now) {
    // A write error that shows only on close must not commit a cut-off file.
    if (::close(fd_.release()) != 0 && errno != EINTR)
        fail(errno);
    walkStep();
    if (::renameat2(folder_.get(), temp_.constData(), folder_.get(), name_.constData(), flags) !=
        0) {
        if (errno == EEXIST && (flags & RENAME_NOREPLACE))
            return false; // the destructor removes the temporary file
        fail(errno);
    }
    committed_ = true;
    if (now && ::fstatat(folder_.get(), name_.constData(), now, AT_SYMLINK_NOFOLLOW) != 0)
        fail(errno);
    return true;
}

void AtomicReplace::commit(struct stat* now) {
    rename(0, now);
}

bool AtomicReplace::commitUnlessThere() {
    return rename(RENAME_NOREPLACE, nullptr);
}

} // namespace platform
