// An X client for the tests, with the behaviours that xclip and xdotool do not offer:
//   X11PeerClient hang                          owns CLIPBOARD and never answers
//   X11PeerClient offer TARGET VALUE [...]      offers these targets (and TARGETS)
//   X11PeerClient slow-incr CHUNKS SIZE DELAY [BYTES]
//                                               offers UTF8_STRING in CHUNKS chunks of SIZE
//                                               bytes, one every DELAY milliseconds: BYTES
//                                               repeated (default x)
//   X11PeerClient window CLASS                  shows a window of that WM_CLASS and prints every
//                                               key press on it as "press KEYCODE STATE"
// It prints "ready" once it owns the selection (or its window is mapped) and runs until it loses
// the selection or is killed.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

xcb_connection_t* connection;
xcb_window_t window;

xcb_atom_t atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.c_str()), nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

xcb_generic_event_t* waitFor(uint8_t type) {
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        if ((event->response_type & 0x7f) == type)
            return event;
        std::free(event);
    }
    std::exit(1);
}

void reply(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection);
}

// Sends the text in chunks, each after the requestor deleted the previous one.
void sendSlowly(const xcb_selection_request_event_t& request, int chunks, int size, int delayMs,
                const std::string& pattern) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
    const uint32_t total = chunks * size;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, atom("INCR"),
                        32, 1, &total);
    reply(request, request.property);
    std::string chunk(size, ' ');
    for (int sent = 0; sent <= chunks;) {
        auto* event = reinterpret_cast<xcb_property_notify_event_t*>(waitFor(XCB_PROPERTY_NOTIFY));
        const bool deleted = event->window == request.requestor && event->atom == request.property &&
                             event->state == XCB_PROPERTY_DELETE;
        std::free(event);
        if (!deleted)
            continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const uint32_t length = sent < chunks ? size : 0;
        // The pattern runs on across chunks, so a character may be cut between two of them.
        for (int i = 0; i < size; ++i)
            chunk[i] = pattern[(std::size_t(sent) * size + i) % pattern.size()];
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            atom("UTF8_STRING"), 8, length, chunk.data());
        xcb_flush(connection);
        ++sent;
    }
}

int showWindow(const xcb_screen_t& screen, const std::string& windowClass) {
    window = xcb_generate_id(connection);
    const uint32_t mask =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen.root, 100, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual, XCB_CW_EVENT_MASK, &mask);
    const std::string classProperty =
        "testclient" + std::string(1, '\0') + windowClass + std::string(1, '\0');
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        classProperty.size(), classProperty.data());
    const uint32_t pid = getpid();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    bool ready = false;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_FOCUS_IN && !ready) {
            ready = true;
            std::puts("ready");
        } else if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
            std::printf("press %u %u\n", press->detail, press->state);
        }
        std::fflush(stdout);
        std::free(event);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    std::map<xcb_atom_t, std::string> offers;
    if (mode == "offer") {
        for (int i = 2; i + 1 < argc; i += 2)
            offers[atom(argv[i])] = argv[i + 1];
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (mode == "window" && argc > 2)
        return showWindow(*screen, argv[2]);
    window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // A real timestamp: owners that take the selection with CurrentTime break the protocol.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(connection);
    auto* stamp = reinterpret_cast<xcb_property_notify_event_t*>(waitFor(XCB_PROPERTY_NOTIFY));
    const xcb_timestamp_t time = stamp->time;
    std::free(stamp);
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    xcb_set_selection_owner(connection, window, clipboard, time);
    std::free(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr));
    std::puts("ready");
    std::fflush(stdout);

    const xcb_atom_t targets = atom("TARGETS");
    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection);
        if (!event)
            return 1;
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR)
            return 0;
        if (type == XCB_SELECTION_REQUEST && mode != "hang") {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (mode == "slow-incr" && request.target == atom("UTF8_STRING")) {
                sendSlowly(request, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                           argc > 5 ? argv[5] : "x");
            } else if (request.target == targets) {
                std::vector<xcb_atom_t> list{targets};
                for (const auto& [target, value] : offers)
                    list.push_back(target);
                if (mode == "slow-incr")
                    list.push_back(atom("UTF8_STRING"));
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    XCB_ATOM_ATOM, 32, list.size(), list.data());
                reply(request, request.property);
            } else if (const auto offer = offers.find(request.target); offer != offers.end()) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    request.target, 8, offer->second.size(), offer->second.data());
                reply(request, request.property);
            } else {
                reply(request, XCB_ATOM_NONE);
            }
        }
        std::free(event);
    }
}
