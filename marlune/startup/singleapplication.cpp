#include "singleapplication.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

SingleApplication::SingleApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool SingleApplication::isRunning()
{
    if (m_checked)
        return m_running;
    m_checked = true;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray key =
        QCryptographicHash::hash(applicationFilePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    m_lock = std::make_unique<QLockFile>(folder + QStringLiteral("/marlune-") + QLatin1StringView(key) + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0); // a lock whose process is gone is stale at once
    m_running = !m_lock->tryLock(0);
    return m_running;
}
