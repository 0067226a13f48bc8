#pragma once

#include <QApplication>
#include <QLockFile>

#include <memory>

// The application object, and the one running Marlune per user and program path: a lock file
// in the user's runtime folder, released when the process ends however it ends.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv);

    // Whether another instance holds the lock.
    bool isRunning();

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_checked = false;
    bool m_running = false;
};
