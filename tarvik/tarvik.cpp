// libTarvik.so, the TUIO receiver library of the drawing test. RegTuio starts a receiver on
// its own thread, bound to the one IPv4 address and UDP port it is given; every datagram goes
// through the TUIO decoder, which calls the point callback on that thread.
#include "pointcallback.h"
#include "tuiodecoder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#define TARVIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class Receiver
{
public:
    Receiver(PointCallback callback, int width, int height, char mode, uint32_t address, uint16_t port)
        : m_decoder(mode, width, height, [callback](const TuioDecoder::Point &p) {
            callback(p.identifier, p.state, p.x, p.y, 0, p.slot);
        })
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Room for a burst of bundles while the decoder catches up.
        const int buffer = 4 * 1024 * 1024;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(address);
        where.sin_port = htons(port);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0
            || ::pipe2(m_wake, O_CLOEXEC) != 0) {
            close(); // the port is taken, or the address is not ours: TUIO stays off
            return;
        }
        m_thread = std::thread([this] { receive(); });
    }

    ~Receiver()
    {
        if (m_thread.joinable()) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
            m_thread.join();
        }
        close();
    }

    bool listening() const { return m_thread.joinable(); }

private:
    void receive()
    {
        std::vector<char> datagram(65536);
        for (;;) {
            pollfd p[2] = {{m_socket, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0)
                continue;
            if (p[1].revents)
                return;
            const ssize_t n = ::recv(m_socket, datagram.data(), datagram.size(), 0);
            if (n > 0)
                m_decoder.dispatch(datagram.data(), size_t(n));
        }
    }

    void close()
    {
        for (int *fd : {&m_socket, &m_wake[0], &m_wake[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    TuioDecoder m_decoder;
    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

std::mutex mutex;
std::unique_ptr<Receiver> receiver;

} // namespace

TARVIK_EXPORT void RegTuio(PointCallback callback, int32_t width, int32_t height, int32_t mode, int32_t a, int32_t b,
                           int32_t c, int32_t d, int32_t port)
{
    std::lock_guard lock(mutex);
    receiver.reset(); // a second registration replaces the first
    if (!callback || (mode != 'T' && mode != 'U') || port <= 0 || port > 65535)
        return;
    const uint32_t address = (uint32_t(a & 0xFF) << 24) | (uint32_t(b & 0xFF) << 16) | (uint32_t(c & 0xFF) << 8)
                             | uint32_t(d & 0xFF);
    receiver = std::make_unique<Receiver>(callback, width, height, char(mode), address, uint16_t(port));
    if (!receiver->listening())
        receiver.reset();
}

TARVIK_EXPORT void UnRegTuio(void)
{
    std::lock_guard lock(mutex);
    receiver.reset(); // stops the receiver and joins its thread
}
