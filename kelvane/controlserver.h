#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace kelvane {

// The local socket through which kelvane-ctl plugs and unplugs the simulated frames of a
// running program. One text line per connection: "plug [FILE]", "unplug" or "status"; the
// answer starts with "ok" or "error". Only processes of the same user are served.
class ControlServer
{
public:
    // $KELVANE_SOCKET, else kelvane-ctl.sock in $XDG_RUNTIME_DIR, else a per-user name in /tmp.
    static QString socketPath();

    ControlServer() = default;
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    // Starts listening on its own thread; false when the socket is taken by a live program
    // or cannot be made (the library then simply runs without remote control).
    bool start();
    void stop();

    // Runs one command line and returns the answer.
    static QByteArray handle(const QByteArray &line);

private:
    void serve();

    QByteArray m_path;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace kelvane
