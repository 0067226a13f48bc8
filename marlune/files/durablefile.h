#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

// Files that a power cut or a full disk never leaves half-written. A file is written beside
// its old self under a temporary name, every write checked, flushed to the disk, renamed over
// the old one, and the folder flushed so that the rename survives too. On any failure the old
// file stays as it was and the temporary one is removed; the error names the file and the cause.
namespace durablefile {

// Writes `bytes` as the whole of `path`, in a folder that exists.
std::expected<void, QString> write(const QString &path, const QByteArray &bytes);
// Flushes a folder's entries (a file created, renamed or removed in it) to the disk.
std::expected<void, QString> syncFolder(const QString &folder);

} // namespace durablefile
