#include "File.h"

#include "../Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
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

QByteArray folderOf(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : name.left(qMax<qsizetype>(slash, 1));
}

QString userName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

// In a folder that others may write, anyone may plant a link there to a file of ours, so a link
// is only followed when its owner is this process's user or the folder's owner (the kernel's
// fs.protected_symlinks rule, which covers sticky world-writable folders alone and may be off).
void checkLink(const char* what, const QString& path, const QByteArray& link,
               const struct stat& linkInfo) {
    const QByteArray folder = folderOf(link);
    struct stat folderInfo {};
    if (::stat(folder.constData(), &folderInfo) != 0 ||
        !(folderInfo.st_mode & (S_IWGRP | S_IWOTH)) || linkInfo.st_uid == ::geteuid() ||
        linkInfo.st_uid == folderInfo.st_uid)
        return;
    throw Error(QCoreApplication::translate("File", "%1: %2 is a link owned by %3 in a folder that "
                                                    "others may write, and such a link is not "
                                                    "followed")
                    .arg(cannot(what, path), quotedPath(QFile::decodeName(link)),
                         userName(linkInfo.st_uid)));
}

QString sizeText(qint64 bytes) {
    if (bytes % (qint64(1) << 20) == 0)
        return QCoreApplication::translate("File", "%1 MiB").arg(bytes >> 20);
    return QCoreApplication::translate("File", "%1 bytes").arg(bytes);
}

// A temporary file of a replacement is locked while it is written; one that can be locked is
// left by a process that died before its rename. The lock is tried on the file the name still
// stands for, so a file renamed meanwhile is not touched.
void removeStaleTemporaries(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = folderOf(target);
    const QByteArray prefix = target.mid(slash + 1) + '.';
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.size() <= prefix.size() + 4 || !name.startsWith(prefix) || !name.endsWith(".tmp"))
            continue;
        const QByteArray random = name.mid(prefix.size(), name.size() - prefix.size() - 4);
        if (random.isEmpty() || !std::all_of(random.begin(), random.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
            }))
            continue;
        const QByteArray path = folder + '/' + name;
        const FileDescriptor fd(
            ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat held {
        }, named{};
        if (!fd.isOpen() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (::lstat(path.constData(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlink(path.constData());
    }
    ::closedir(dir);
}

} // namespace

QString quotedPath(const QString& path) {
    return QLatin1Char('"') + shownText(path) + QLatin1Char('"');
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

QByteArray followLinks(const char* what, const QString& path) {
    QByteArray name = QFile::encodeName(path);
    // As deep as the kernel follows; a longer chain or a loop is left to open() to refuse.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return name;
        checkLink(what, path, name, info);
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : PATH_MAX) + 1,
                          Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return name; // changed meanwhile: open() sees what it is now
        target.resize(n);
        name = target.startsWith('/') ? target : folderOf(name) + '/' + target;
    }
    return name;
}

FileDescriptor openRegularFile(const QString& path, int flags, struct stat* st) {
    const char* what = (flags & O_ACCMODE) == O_RDONLY ? "read" : "write";
    const QByteArray linkName = QFile::encodeName(path);
    QByteArray name;
    FileDescriptor fd;
    // The file the links were checked to is opened: a link put in its place meanwhile is checked
    // in turn.
    for (int attempt = 0; attempt < 10 && !fd.isOpen(); ++attempt) {
        name = followLinks(what, path);
        // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
        fd = FileDescriptor(::open(name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd.isOpen() && errno != ELOOP)
            break;
    }
    struct stat own {};
    struct stat& info = st ? *st : own;
    if (!fd.isOpen()) {
        const int error = errno;
        if ((error == ENOENT || error == ENOTDIR) && !isLink(linkName))
            return {};
        // A socket, or a FIFO opened for writing alone, is refused by open() itself.
        if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            failKind(what, path, info.st_mode);
        failFile(what, path, error);
    }
    if (::fstat(fd.get(), &info) != 0)
        failFile(what, path, errno);
    if (!S_ISREG(info.st_mode))
        failKind(what, path, info.st_mode);
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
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

AtomicReplace::AtomicReplace(const QString& path) : path_(path) {
    ignoreFileSizeSignal();
    // Links to links are followed to the end, and the new file is renamed within the folder of
    // the file they lead to; a loop leaves the name itself to be replaced.
    target_ = followLinks("write", path);
    const QByteArray name = QFile::encodeName(path);
    if (target_ != name && isLink(target_))
        target_ = name;
    struct stat st {};
    const bool existed = ::stat(target_.constData(), &st) == 0;
    // A link to nowhere names a file that someone else meant: it is not made.
    if (!existed && target_ != name)
        failFile("write", path, errno);
    if (existed && !S_ISREG(st.st_mode))
        failKind("write", path, st.st_mode);
    if (existed && ::access(target_.constData(), W_OK) != 0)
        throw Error(
            QCoreApplication::translate("File", "%1: it is read-only").arg(cannot("write", path)));
    const mode_t mode = existed ? st.st_mode & 07777 : 0666;

    removeStaleTemporaries(target_);
    int error = EEXIST;
    for (int attempt = 0; !fd_.isOpen() && error == EEXIST && attempt < 100; ++attempt) {
        temp_ =
            target_ + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        // The umask narrows a new file's mode as it would narrow the file's own.
        fd_ = FileDescriptor(
            ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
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
        ::unlink(temp_.constData());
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

void AtomicReplace::commit(struct stat* now) {
    // A write error that shows only on close must not commit a cut-off file.
    if (::close(fd_.release()) != 0 && errno != EINTR)
        fail(errno);
    if (::rename(temp_.constData(), target_.constData()) != 0)
        fail(errno);
    committed_ = true;
    if (now && ::stat(target_.constData(), now) != 0)
        fail(errno);
}

} // namespace platform
