#pragma once

#include <QString>
#include <QtGlobal>

// Asks the maker's resident service applications, which would otherwise hold the frame, to
// close: the self-close message goes to the top-level window with the service's exact title,
// but only when Marlune can read that window's process (its rights reach the service). For
// the "Dorskel" service Marlune first makes sure it has administrator rights, restarting
// itself elevated when it can.
class ServiceCloser
{
public:
    virtual ~ServiceCloser() = default;

    // True when the message was sent.
    bool closeDorskelService();
    bool closeVantrelService();

    // Whether this process runs with administrator rights (effective user root).
    virtual bool IsRunAsAdmin();
    // Restarts the program elevated through pkexec, without its arguments, in the same
    // folder and on the same display. True only when an elevated copy really started.
    virtual bool relaunchElevated();

protected:
    virtual void pause(int milliseconds);
    // Ends this process at once: the elevated copy takes over.
    virtual void endProcess();

private:
    bool closeService(const QString &title, bool elevateFirst, int pauseMs);
};

// Whether Marlune's rights reach a process: its program can be read from /proc.
bool canReadProcess(qint64 pid);

// Whether a process runs as root (its real user id) with the given program as its first
// argument. Reads only what any user may read, so an unprivileged caller can tell.
bool isElevatedCopy(qint64 pid, const QString &program);

bool closeDorskelService();
bool closeVantrelService();
