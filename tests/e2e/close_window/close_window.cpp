// Asks a window to close as a window manager does when its close button is pressed: a
// WM_DELETE_WINDOW message. The real-window tests run without a window manager.
//
// Usage: vorl-close-window WINDOW_ID [PATH]   (on the display in DISPLAY)
// With PATH, the message goes as soon as PATH exists (looked for every millisecond, for at most
// two minutes): a moment that lasts a few milliseconds is hit all the same.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: vorl-close-window WINDOW_ID [PATH]\n", stderr);
        return 2;
    }
    const xcb_window_t window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("vorl-close-window: no display\n", stderr);
        return 1;
    }
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    if (argc == 3) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::error_code error;
        while (!std::filesystem::exists(argv[2], error)) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "vorl-close-window: %s never came\n", argv[2]);
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_generic_error_t *error = xcb_request_check(connection, sent);
    const int result = error ? 1 : 0;
    if (error)
        std::fprintf(stderr, "vorl-close-window: X error %d\n", int(error->error_code));
    std::free(error);
    xcb_disconnect(connection);
    return result;
}
