/*
 * Replaces a file through a temporary one in the same folder: write creates it, sets its mode,
 * fills it through writeAll and flushes it before the rename, then hands the folder to syncFolder.
 * The errno of the first step that fails is kept and turned by failed into the returned text.
 * syncFolder also works alone, after other changes to a folder.
 */
#include "durablefile.h"

#include "files/groupshare.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durablefile {

namespace {

std::unexpected<QString> failed(const QString &path, const QString &what, int code)
{
    return std::unexpected(QStringLiteral("%1: %2: %3").arg(path, what, QString::fromLocal8Bit(std::strerror(code))));
}

// Writes all of `bytes`: a short write (a full disk) is an error, an interrupted one goes on.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, yet the caller reads errno after a false, so one is
        // supplied here.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

std::expected<void, QString> write(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // mkstemp replaces the six X in place. Staying in the target's folder keeps the rename within
    // one file system.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return failed(path, QStringLiteral("cannot create a file beside it"), errno);
    // mkstemp makes the file for its owner alone: it gets the old file's mode, or a new file's.
    struct stat old {};
    // With a umask of 0027 a new file gets 0640.
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~creationMask());
    int code = 0;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        code = errno;
    // close can report a late write error; an earlier code is kept, being the first cause.
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temporary.constData());
        return failed(path, QStringLiteral("not written"), code);
    }
    return syncFolder(folder);
}

std::expected<void, QString> syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(folder, QStringLiteral("cannot be flushed"), errno);
    const int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (code != 0)
        return failed(folder, QStringLiteral("cannot be flushed"), code);
    return {};
}

} // namespace durablefile
