#include "x11windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11windows {

namespace {

struct ConnectionDeleter
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

Connection connectToDisplay()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return {};
    Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return {};
    return connection;
}

} // namespace

quint32 registerMessage(const char *name)
{
    Connection connection = connectToDisplay();
    if (!connection)
        return 0;
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection.get(), 0, quint16(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection.get(), cookie, nullptr), &std::free);
    return reply ? reply->atom : 0;
}

} // namespace x11windows
