// A stand-in for one of the maker's resident service applications: a top-level window with a
// given title that ends when it receives the self-close message, noting what it received.
//   testservice TITLE RECORD-FILE [ANNOUNCED-PID]
// Prints "ready" once its window is on the display.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Waits for the server's reply. The 0 means the atom is created if no client has named it yet, so
// it does not matter which program starts first. A failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const char *title = argv[1];
    // A third argument makes the window announce a process other than the one that owns it.
    const uint32_t pid = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : uint32_t(::getpid());
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for.
    if (xcb_connection_has_error(c))
        return 3;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(title)), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        uint32_t(std::strlen(title)), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    // The server handles a connection's requests in order, so once this reply is in, the window's
    // creation, properties and mapping have been processed, and "ready" can be printed.
    const xcb_atom_t selfClose = atom(c, "UWM_SELFCLOSE_MSG-55E116BA-3214-45a0-9894-8ACDF8002181");
    xcb_flush(c);
    std::printf("ready\n");
    // Output to a pipe is buffered in full, so without this a waiting parent would not see the
    // line.
    std::fflush(stdout);

    // Ends without a record when the connection breaks, as xcb_wait_for_event then returns null.
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        // The top bit marks events sent by another client, so a sent client message arrives as 161
        // and is masked to 33.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == selfClose) {
                if (FILE *record = std::fopen(argv[2], "w")) {
                    std::fprintf(record, "self-close format=%d data=%u,%u,%u,%u,%u\n", message->format,
                                 message->data.data32[0], message->data.data32[1], message->data.data32[2],
                                 message->data.data32[3], message->data.data32[4]);
                    std::fclose(record);
                }
                // The break skips the free at the end of the loop, so the event is released here.
                std::free(event);
                break;
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
