#include "singleapplication.h"

#include <QDir>

QString SingleApplication::lockFileName(const QString &stationFolder)
{
    return QDir(stationFolder).filePath(QStringLiteral(".Marlune.lock"));
}

SingleApplication::SingleApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool SingleApplication::isRunning()
{
    if (m_checked)
        return m_running;
    m_checked = true;
    // The lock lives in the station folder, where the elevated copy starts too: the runtime
    // folder of the user is not the one root sees.
    m_lock = std::make_unique<QLockFile>(lockFileName(QDir::currentPath()));
    m_lock->setStaleLockTime(0); // a lock whose process is gone is stale at once
    // Only a lock held by a live process means another instance; a folder where no lock can
    // be made does not keep the test from running.
    m_running = !m_lock->tryLock(0) && m_lock->error() == QLockFile::LockFailedError;
    return m_running;
}
