// An X client for the tests, with the behaviours that xclip and xdotool do not offer:
//   X11PeerClient hang                          owns CLIPBOARD and never answers; prints "asked"
//                                               for every request
//   X11PeerClient offer TARGET VALUE [...]      offers these targets (and TARGETS); prints
//                                               "gave TARGET" for each one it hands out
//   X11PeerClient slow-incr CHUNKS SIZE DELAY [BYTES [ANNOUNCED]]
//                                               offers UTF8_STRING in CHUNKS chunks of SIZE
//                                               bytes, one every DELAY milliseconds: BYTES
//                                               repeated (default x); announces ANNOUNCED bytes
//                                               (default all of them); prints "sent N" after
//                                               each chunk
//   X11PeerClient race TARGETS_DELAY TAKEOVER_DELAY OLD SECRET
//                                               offers OLD as UTF8_STRING but answers TARGETS
//                                               only after TARGETS_DELAY milliseconds; a second
//                                               client of its own takes CLIPBOARD TAKEOVER_DELAY
//                                               milliseconds after the first request, offering
//                                               SECRET marked as a password manager does
//   X11PeerClient watch                         prints "CLIPBOARD OWNER" or "PRIMARY OWNER" for
//                                               every owner notification XFixes sends
//   X11PeerClient window CLASS                  shows a window of that WM_CLASS and prints every
//                                               key press on it as "press KEYCODE STATE"
// It prints "ready" once it owns the selection (or watches, or its window is mapped) and runs
// until it loses the selection or is killed.
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Offers = std::map<xcb_atom_t, std::string>;

xcb_connection_t* connection;
xcb_window_t window;

// Each name is asked for once: a round trip while serving could queue events that poll() then
// does not report.
xcb_atom_t atom(const std::string& name) {
    static std::map<std::string, xcb_atom_t> interned;
    if (const auto found = interned.find(name); found != interned.end())
        return found->second;
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.c_str()), nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    interned[name] = value;
    return value;
}

xcb_generic_event_t* waitFor(xcb_connection_t* client, uint8_t type) {
    while (xcb_generic_event_t* event = xcb_wait_for_event(client)) {
        if ((event->response_type & 0x7f) == type)
            return event;
        std::free(event);
    }
    std::exit(1);
}

void say(const std::string& line) {
    std::puts(line.c_str());
    std::fflush(stdout);
}

// An unmapped window that reports its property changes.
xcb_window_t createWindow(xcb_connection_t* client, const xcb_screen_t& screen) {
    const xcb_window_t created = xcb_generate_id(client);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(client, XCB_COPY_FROM_PARENT, created, screen.root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return created;
}

// A real timestamp: owners that take the selection with CurrentTime break the protocol.
xcb_timestamp_t serverTime(xcb_connection_t* client, xcb_window_t on) {
    xcb_change_property(client, XCB_PROP_MODE_APPEND, on, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(client);
    auto* stamp = reinterpret_cast<xcb_property_notify_event_t*>(waitFor(client, XCB_PROPERTY_NOTIFY));
    const xcb_timestamp_t time = stamp->time;
    std::free(stamp);
    return time;
}

void takeClipboard(xcb_connection_t* client, xcb_window_t owner, xcb_timestamp_t time) {
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    xcb_set_selection_owner(client, owner, clipboard, time);
    std::free(xcb_get_selection_owner_reply(client, xcb_get_selection_owner(client, clipboard), nullptr));
}

void reply(xcb_connection_t* client, const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(client, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(client);
}

// TARGETS lists the offers, an offered target gets its value, any other is refused.
void answer(xcb_connection_t* client, const Offers& offers, const xcb_selection_request_event_t& request) {
    const xcb_atom_t targets = atom("TARGETS");
    if (request.target == targets) {
        std::vector<xcb_atom_t> list{targets};
        for (const auto& [target, value] : offers)
            list.push_back(target);
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM,
                            32, list.size(), list.data());
        reply(client, request, request.property);
    } else if (const auto offer = offers.find(request.target); offer != offers.end()) {
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            request.target, 8, offer->second.size(), offer->second.data());
        reply(client, request, request.property);
    } else {
        reply(client, request, XCB_ATOM_NONE);
    }
}

// Sends the text in chunks, each after the requestor deleted the previous one.
void sendSlowly(const xcb_selection_request_event_t& request, int chunks, int size, int delayMs,
                const std::string& pattern, uint32_t announced) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, request.requestor, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property, atom("INCR"),
                        32, 1, &announced);
    reply(connection, request, request.property);
    std::string chunk(size, ' ');
    for (int sent = 0; sent <= chunks;) {
        auto* event =
            reinterpret_cast<xcb_property_notify_event_t*>(waitFor(connection, XCB_PROPERTY_NOTIFY));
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
        say("sent " + std::to_string(++sent));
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

int watch(const xcb_screen_t& screen) {
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return 1;
    std::free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    window = createWindow(connection, screen);
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const uint32_t mask = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    for (const xcb_atom_t selection : {clipboard, xcb_atom_t(XCB_ATOM_PRIMARY)})
        xcb_xfixes_select_selection_input(connection, window, selection, mask);
    // Watching once the server has taken the requests.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    say("ready");
    const uint8_t notifyType = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        if ((event->response_type & 0x7f) == notifyType) {
            const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            say((notify->selection == clipboard ? "CLIPBOARD " : "PRIMARY ") + std::to_string(notify->owner));
        }
        std::free(event);
    }
    return 1;
}

// The old owner is this client's window; the password manager is a second client with its own
// timestamp, taken while the old owner still owned the clipboard, so that its claim is valid.
int race(const xcb_screen_t& screen, int targetsDelayMs, int takeoverDelayMs, const std::string& oldText,
         const std::string& secretText) {
    xcb_connection_t* secret = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(secret))
        return 1;
    const xcb_window_t secretWindow = createWindow(secret, screen);
    const xcb_timestamp_t secretTime = serverTime(secret, secretWindow);
    const Offers oldOffers{{atom("UTF8_STRING"), oldText}};
    const Offers secretOffers{{atom("x-kde-passwordManagerHint"), "secret"},
                              {atom("UTF8_STRING"), secretText}};
    const xcb_atom_t targets = atom("TARGETS");
    atom("CLIPBOARD");
    bool takeoverStarted = false;
    std::optional<Clock::time_point> takeoverAt;
    std::vector<std::pair<Clock::time_point, xcb_selection_request_event_t>> lateAnswers;
    say("ready");
    for (;;) {
        // Due work first, then every queued event, so that nothing waits behind poll().
        if (takeoverAt && *takeoverAt <= Clock::now()) {
            takeClipboard(secret, secretWindow, secretTime);
            takeoverAt.reset();
        }
        while (!lateAnswers.empty() && lateAnswers.front().first <= Clock::now()) {
            answer(connection, oldOffers, lateAnswers.front().second);
            lateAnswers.erase(lateAnswers.begin());
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                if (!takeoverStarted) {
                    takeoverStarted = true;
                    takeoverAt = Clock::now() + std::chrono::milliseconds(takeoverDelayMs);
                }
                if (request.target == targets)
                    lateAnswers.emplace_back(Clock::now() + std::chrono::milliseconds(targetsDelayMs),
                                             request);
                else
                    answer(connection, oldOffers, request);
            }
            std::free(event);
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(secret)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_CLEAR)
                return 0;
            if (type == XCB_SELECTION_REQUEST)
                answer(secret, secretOffers, *reinterpret_cast<xcb_selection_request_event_t*>(event));
            std::free(event);
        }
        if (xcb_connection_has_error(connection) || xcb_connection_has_error(secret))
            return 1;
        std::optional<Clock::time_point> due = takeoverAt;
        if (!lateAnswers.empty() && (!due || lateAnswers.front().first < *due))
            due = lateAnswers.front().first;
        const int timeout =
            due ? int(std::max<long>(
                      0, std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count()))
                : -1;
        pollfd descriptors[] = {{xcb_get_file_descriptor(connection), POLLIN, 0},
                                {xcb_get_file_descriptor(secret), POLLIN, 0}};
        poll(descriptors, 2, timeout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (mode == "window" && argc > 2)
        return showWindow(*screen, argv[2]);
    if (mode == "watch")
        return watch(*screen);
    Offers offers;
    std::map<xcb_atom_t, std::string> offerNames;
    if (mode == "offer") {
        for (int i = 2; i + 1 < argc; i += 2) {
            offers[atom(argv[i])] = argv[i + 1];
            offerNames[atom(argv[i])] = argv[i];
        }
    }
    const bool slow = mode == "slow-incr" && argc > 4;
    if (slow)
        offers[atom("UTF8_STRING")] = {};
    window = createWindow(connection, *screen);
    takeClipboard(connection, window, serverTime(connection, window));
    if (mode == "race" && argc > 5)
        return race(*screen, std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
    say("ready");

    for (;;) {
        xcb_generic_event_t* event = xcb_wait_for_event(connection);
        if (!event)
            return 1;
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR)
            return 0;
        if (type == XCB_SELECTION_REQUEST && mode == "hang") {
            say("asked");
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (slow && request.target == atom("UTF8_STRING")) {
                const int chunks = std::atoi(argv[2]);
                const int size = std::atoi(argv[3]);
                sendSlowly(request, chunks, size, std::atoi(argv[4]), argc > 5 ? argv[5] : "x",
                           argc > 6 ? uint32_t(std::strtoul(argv[6], nullptr, 10))
                                    : uint32_t(chunks) * uint32_t(size));
            } else {
                answer(connection, offers, request);
                if (const auto name = offerNames.find(request.target); name != offerNames.end())
                    say("gave " + name->second);
            }
        }
        std::free(event);
    }
}
