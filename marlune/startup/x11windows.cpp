/*
 * Looks up windows and sends messages with plain xcb requests, waiting for the answer to each
 * before going on. Every public function opens its own connection and closes it on return, so no
 * state is shared between calls. Window ids and atoms belong to the server, which is why a value
 * found over one connection can be used over the next. A window may vanish between two calls; the
 * request then fails and the caller gets an empty value, 0 or false.
 */
#include "x11windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace x11windows {

namespace {

struct ConnectionDeleter
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// xcb hands out replies and errors as malloc'ed memory that the caller must release with free().
template<typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

Connection connectToDisplay()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return {};
    // xcb_connect() returns an object even when it fails, and that object must be disconnected
    // too; the smart pointer does so on the early return.
    Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return {};
    return connection;
}

// With onlyIfExists the server creates nothing and answers NONE for a name it does not know;
// property() takes a NONE name as "not set".
xcb_atom_t atom(xcb_connection_t *c, const char *name, bool onlyIfExists = false)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, onlyIfExists, quint16(std::strlen(name)), name);
    ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's raw bytes (at most 64 KiB); empty when the window lacks it.
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return {};
    // The length is counted in 32-bit units: 16384 * 4 = 65536 bytes. If the property has another
    // type than the one asked for, the server sends no value and the result is empty.
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, name, type, 0, 16384);
    ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

QString title(xcb_connection_t *c, xcb_window_t window)
{
    const QByteArray netName = property(c, window, atom(c, "_NET_WM_NAME", true), atom(c, "UTF8_STRING", true));
    if (!netName.isEmpty())
        return QString::fromUtf8(netName);
    return QString::fromLatin1(property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
}

std::vector<xcb_window_t> children(xcb_connection_t *c, xcb_window_t parent)
{
    ReplyPointer<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr), &std::free);
    if (!tree)
        return {};
    const xcb_window_t *first = xcb_query_tree_children(tree.get());
    // Copied, because the list lies inside the reply, which is freed on return.
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(tree.get()));
}

// The client windows: the window manager's list, or else the root's children and theirs
// (a reparenting window manager puts clients one level down).
std::vector<xcb_window_t> clientWindows(xcb_connection_t *c, xcb_window_t root)
{
    const QByteArray list = property(c, root, atom(c, "_NET_CLIENT_LIST", true), XCB_ATOM_WINDOW);
    if (!list.isEmpty()) {
        // Window ids are 32 bits wide, so a list of 12 bytes gives 3 windows.
        std::vector<xcb_window_t> windows(size_t(list.size()) / sizeof(xcb_window_t));
        std::memcpy(windows.data(), list.constData(), windows.size() * sizeof(xcb_window_t));
        return windows;
    }
    std::vector<xcb_window_t> windows;
    for (xcb_window_t top : children(c, root)) {
        windows.push_back(top);
        for (xcb_window_t inner : children(c, top))
            windows.push_back(inner);
    }
    return windows;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    // The iterator starts at the display's first screen; windows on further screens are not
    // searched.
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

quint32 registerMessage(const char *name)
{
    Connection connection = connectToDisplay();
    return connection ? atom(connection.get(), name) : 0;
}

quint32 findWindow(const QString &wanted)
{
    Connection connection = connectToDisplay();
    if (!connection)
        return 0;
    xcb_connection_t *c = connection.get();
    // The first match wins when several windows carry the same title.
    for (xcb_window_t window : clientWindows(c, rootOf(c))) {
        if (title(c, window) == wanted)
            return window;
    }
    return 0;
}

qint64 windowProcessId(quint32 window)
{
    Connection connection = connectToDisplay();
    if (!connection || window == 0)
        return 0;
    const QByteArray pid = property(connection.get(), window, atom(connection.get(), "_NET_WM_PID", true),
                                    XCB_ATOM_CARDINAL);
    // Turns away a missing property (0 bytes) as well as one holding more than a single number.
    if (pid.size() != sizeof(quint32))
        return 0;
    quint32 value = 0;
    std::memcpy(&value, pid.constData(), sizeof value);
    return value;
}

bool sendMessage(quint32 window, quint32 messageType)
{
    Connection connection = connectToDisplay();
    if (!connection || window == 0 || messageType == 0)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = messageType;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char *>(&event));
    ReplyPointer<xcb_generic_error_t> error(xcb_request_check(connection.get(), cookie), &std::free);
    // The check waits for the server's answer, so the request has been handled before the
    // connection closes. True means that the server accepted the event, not that the service acted
    // on it.
    return !error;
}

} // namespace x11windows
