/*
 * Keeps files usable by the group: one function loosens the process's umask for files still to be
 * created, another repairs the mode of a file that already exists, within the limits of
 * creationMask.
 */
#include "groupshare.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

void shareCreatedFilesWithGroup()
{
    // umask can only be read by setting it, so the mask is 0 for a moment: call this before other
    // threads create files. A mask of 0077 becomes 0017.
    const mode_t mask = ::umask(0);
    ::umask(mask & ~mode_t(S_IRGRP | S_IWGRP));
}

mode_t creationMask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    // A kernel that does not say (before Linux 4.7): set and restore, as the last resort.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void openToTheGroup(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    struct stat info {};
    if (::stat(file.constData(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    // A file of mode 0600 becomes 0640 under a umask of 0022, and 0660 under 0007.
    const mode_t wanted = (info.st_mode & 07777) | (mode_t(S_IRGRP | S_IWGRP) & ~creationMask());
    if (wanted != (info.st_mode & 07777))
        ::chmod(file.constData(), wanted);
}
