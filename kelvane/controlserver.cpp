/*
 * Serves text commands on a Unix socket from a background thread, so that another process of the
 * same user can change the simulated frames while the program runs. start() claims the path, opens
 * the listener and a wake pipe, and only then launches serve(). That loop takes one connection at
 * a time: it checks the peer, reads a line, passes it to handle(), sends the answer and closes.
 * stop() ends the loop through the pipe and joins the thread before it releases the descriptors.
 */
#include "controlserver.h"

#include "simulator.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvane {

namespace {

bool fillAddress(sockaddr_un &address, const QByteArray &path)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, so one as long as the array is refused too: with
    // the 108 bytes Linux gives sun_path, 107 is the longest accepted.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// A socket file outlives the program that made it, so finding one proves nothing; a connect() that
// succeeds shows a live listener. start() relies on this before it unlinks the path.
bool someoneListens(const sockaddr_un &address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool listening = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(probe);
    return listening;
}

// The kernel supplies these credentials, so the peer cannot simply claim another user id. A failed
// query counts as a different user.
bool peerIsSameUser(int connection)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
           && credentials.uid == ::getuid();
}

// Reads one line of at most 4 KiB, waiting at most a second for it.
QByteArray readLine(int connection)
{
    QByteArray line;
    char buffer[512];
    while (line.size() < 4096 && !line.contains('\n')) {
        pollfd p{connection, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            break;
        const ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, n);
    }
    // Without a newline indexOf() gives -1 and left() an empty array, so a command cut short by a
    // timeout or a hang-up is not run.
    return line.left(line.indexOf('\n')).trimmed();
}

} // namespace

QString ControlServer::socketPath()
{
    const QString named = qEnvironmentVariable("KELVANE_SOCKET");
    if (!named.isEmpty())
        return named;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/kelvane-ctl.sock");
    return QStringLiteral("/tmp/kelvane-ctl-%1.sock").arg(::getuid());
}

ControlServer::~ControlServer()
{
    stop();
}

bool ControlServer::start()
{
    m_path = QFile::encodeName(socketPath());
    sockaddr_un address;
    if (!fillAddress(address, m_path))
        return false;
    if (someoneListens(address)) {
        std::fprintf(stderr, "kelvane: %s is in use by another program; kelvane-ctl reaches that one\n",
                     m_path.constData());
        return false;
    }
    ::unlink(m_path.constData()); // a socket left behind by a program that ended
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind() creates the socket file under the umask, so 0077 leaves it to its owner alone. The
    // mask belongs to the whole process, hence the restore straight afterwards.
    const mode_t previous = ::umask(0077);
    const bool bound = m_listener >= 0
                       && ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                       && ::listen(m_listener, 4) == 0;
    ::umask(previous);
    if (!bound || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "kelvane: cannot listen on %s: %s\n", m_path.constData(), std::strerror(errno));
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_thread = std::thread([this] { serve(); });
    return true;
}

void ControlServer::stop()
{
    if (!m_thread.joinable())
        return;
    const char wake = 1;
    // The byte stays in the pipe until serve() polls again, so the wake is not lost while a
    // connection is being answered.
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &wake, 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::unlink(m_path.constData());
    m_listener = -1;
}

void ControlServer::serve()
{
    for (;;) {
        pollfd p[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listener, so clients still queuing cannot put off the stop.
        if (p[1].revents)
            return;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        QByteArray answer = "error: not the same user\n";
        if (peerIsSameUser(connection))
            answer = handle(readLine(connection)) + '\n';
        // A peer that went away must not end the program with SIGPIPE.
        [[maybe_unused]] const ssize_t sent = ::send(connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        ::close(connection);
    }
}

QByteArray ControlServer::handle(const QByteArray &line)
{
    Simulator &simulator = Simulator::instance();
    // "plug a.ini" has its space at 4, giving the verb "plug" and the argument "a.ini"; a bare
    // "plug" passes an empty argument on.
    const qsizetype space = line.indexOf(' ');
    const QByteArray verb = space < 0 ? line : line.left(space);
    const QString argument = space < 0 ? QString() : QString::fromLocal8Bit(line.mid(space + 1)).trimmed();
    if (verb == "plug") {
        const int frames = simulator.plug(argument);
        return frames > 0 ? QByteArray("ok: ") + QByteArray::number(frames) + " frame(s) plugged"
                          : QByteArray("error: the description connects no frame");
    }
    if (verb == "unplug") {
        simulator.unplug();
        return "ok: unplugged";
    }
    if (verb == "status")
        return "ok: " + simulator.status().toLocal8Bit();
    return "error: unknown command '" + verb + "' (plug [FILE], unplug, status)";
}

} // namespace kelvane
