#pragma once

#include <QApplication>
#include <QLockFile>

#include <memory>

// The application object, and the one running Marlune per station folder (the working folder
// of its records and settings): a lock file there, released when the process ends however it
// ends. An elevated copy, started in the same folder, finds the same lock.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv);

    // Whether another instance holds the lock.
    bool isRunning();

    static QString lockFileName(const QString &stationFolder);

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_checked = false;
    bool m_running = false;
};
