// Times how long a clipboard manager takes to read a fresh copy. The probe owns the CLIPBOARD itself,
// serves every request for it the way a well-behaved program does, and stops the clock when another
// client first asks for the text: every manager records what it reads, so that is the moment a copy
// reaches its history, without the start-up of a helper program or of a poll in the figure.
//
// Usage: copy-probe [--timeout MS] [--hold] COUNT SIZE
//   COUNT copies of SIZE bytes, each after a random pause of 0-999 ms; a copy not read within
//   --timeout MS (default 5000) is a miss. --hold keeps the last text on offer until the probe is
//   killed. One line per copy and a summary line of KEY=VALUE pairs go to standard output.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int count = 0;
    int size = 0;
    int timeoutMs = 5000;
    bool hold = false;
};

// The record of one offered text, from offer() until finishCopy() prints and clears it. Index 0
// means that no copy is under way, since run() counts from 1.
struct Copy {
    int index = 0;
    int pauseMs = 0;
    Clock::time_point ownedAt;
    std::optional<double> readMs;
    xcb_atom_t readTarget = XCB_NONE;
    std::vector<xcb_atom_t> asked;
    bool lost = false;
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The values must not be empty, as size() - 1 would wrap around. The position is rounded to the
// nearest index: 10 values and 0.9 give 0.9 * 9 + 0.5 = 8.6, so index 8, the ninth smallest.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Anything but a known flag counts as a number, and atoi turns words into 0. A misspelt flag or a
// --timeout without its value is therefore caught by the check on the numbers below.
std::optional<Options> parseOptions(int argc, char* argv[]) {
    Options options;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0)
            options.hold = true;
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            options.timeoutMs = std::atoi(argv[++i]);
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    if (numbers.size() != 2 || numbers[0] < 1 || numbers[1] < 1 || options.timeoutMs < 1)
        return std::nullopt;
    options.count = numbers[0];
    options.size = numbers[1];
    return options;
}

// Works on one thread: run() sets the pace, serveUntil() alone takes events from the connection
// and passes them to handle(), and answer() notes in m_copy what was asked. Waits for an event or
// a moment must go through serveUntil(), or other clients' requests stay unanswered meanwhile.
class Probe {
public:
    Probe(xcb_connection_t* connection, const Options& options)
        : m_connection(connection)
        , m_options(options)
        , m_random(Clock::now().time_since_epoch().count()) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        m_window = xcb_generate_id(connection);
        // The window is not mapped; it owns the selection and receives the PropertyNotify events
        // that serverTime() depends on. Selection events arrive without a mask.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_timestampTarget = atom("TIMESTAMP");
        m_utf8 = atom("UTF8_STRING");
        m_text = atom("TEXT");
        m_clock = atom("COPY_PROBE_CLOCK");
        m_textTargets = {m_utf8, XCB_ATOM_STRING, m_text, atom("text/plain"),
                         atom("text/plain;charset=utf-8")};
    }

    // The text goes out in a single ChangeProperty request. The server states its limit in units
    // of four bytes, hence the factor; the 64 bytes leave room for the request's header and
    // padding.
    bool fits() const {
        const uint64_t limit = uint64_t(xcb_get_maximum_request_length(m_connection)) * 4;
        return uint64_t(m_options.size) + 64 <= limit;
    }

    void run() {
        std::uniform_int_distribution<int> pause(0, 999);
        for (int index = 1; index <= m_options.count; ++index) {
            // Pollers must meet each copy at a random point of their period, not just after a poll.
            const int pauseMs = pause(m_random);
            serveUntil(Clock::now() + std::chrono::milliseconds(pauseMs), [] { return false; });
            offer(index, pauseMs);
            // The deadline counts from ownedAt, the same starting point as the measured time. A
            // read ends the wait early.
            serveUntil(m_copy.ownedAt + std::chrono::milliseconds(m_options.timeoutMs),
                       [this] { return m_copy.readMs.has_value(); });
        }
        // Late requests for the last text still belong to its line.
        serveUntil(Clock::now() + std::chrono::seconds(1), [] { return false; });
        // The last copy has no following offer() to close it, and its result must be in the totals
        // before the summary.
        finishCopy();
        printSummary();
        if (m_options.hold)
            serveUntil(Clock::time_point::max(), [] { return false; });
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }

    // An unknown atom costs a round trip, so names are cached, and they are looked up when a
    // copy's line is printed rather than while requests are answered. Without a reply the atom's
    // number stands in.
    std::string atomName(xcb_atom_t atom) {
        auto known = m_names.find(atom);
        if (known != m_names.end())
            return known->second;
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr);
        std::string name =
            reply ? std::string(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
                  : std::to_string(atom);
        std::free(reply);
        return m_names[atom] = name;
    }

    // Takes the CLIPBOARD with a new text, and starts the clock once the server has confirmed it.
    void offer(int index, int pauseMs) {
        // serverTime() serves requests while it waits, and those still concern the previous text:
        // they are answered from the old m_content and m_ownership and noted in the old m_copy. So
        // finishCopy() comes after it, and the new text after both.
        m_ownership = serverTime();
        finishCopy();
        m_content = "peers-copy-" + std::to_string(index) + "-";
        // The number makes copies of the same size differ. The prefix is not cut: with SIZE 5,
        // copy 1 still has the 13 bytes of "peers-copy-1-".
        if (m_content.size() < size_t(m_options.size))
            m_content.append(m_options.size - m_content.size(), 'x');
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, m_ownership);
        // SetSelectionOwner has no reply, and the server ignores it when the timestamp is out of
        // order, so the owner is asked for. The answer also shows that the server has processed
        // the request.
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
        m_copy.index = index;
        m_copy.pauseMs = pauseMs;
        m_copy.ownedAt = Clock::now();
        m_copy.lost = !reply || reply->owner != m_window;
        std::free(reply);
        m_owner = !m_copy.lost;
    }

    // ICCCM wants a real timestamp for ownership: an empty append to our own property yields one.
    xcb_timestamp_t serverTime() {
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_clock, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        // An earlier time must not end the wait. The new one cannot be lost here, as events are
        // handled in serveUntil() alone.
        m_clockTime.reset();
        serveUntil(Clock::time_point::max(), [this] { return m_clockTime.has_value(); });
        return *m_clockTime;
    }

    // Handles events until done() holds or the deadline passes; time_point::max() means no
    // deadline. done() is tested after the queued events, so a condition that one of them fulfils
    // ends the wait without another poll().
    void serveUntil(Clock::time_point deadline, const std::function<bool()>& done) {
        const int descriptor = xcb_get_file_descriptor(m_connection);
        while (true) {
            // The queue comes before poll(): waiting for a reply elsewhere may already have moved
            // events from the socket into xcb's queue, where poll() cannot see them.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection)) {
                std::fprintf(stderr, "copy-probe: lost the X connection\n");
                std::exit(1);
            }
            // Sends the buffered answers and requests before the method returns or sleeps; a
            // requestor would otherwise be kept waiting for them.
            xcb_flush(m_connection);
            if (done())
                return;
            int wait = -1;
            if (deadline != Clock::time_point::max()) {
                // Rounded up, so 0.4 ms left becomes a wait of 1 ms. Rounding down would give 0
                // and make the loop spin until the deadline.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    return;
                wait = int(left.count());
            }
            pollfd readable{descriptor, POLLIN, 0};
            poll(&readable, 1, wait);
        }
    }

    void handle(const xcb_generic_event_t* event) {
        // The top bit marks events that a client sent with SendEvent; without the mask they would
        // match no case. Other types are passed over, among them errors (type 0), such as one for
        // a requestor's window that has gone.
        switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == m_window && notify->atom == m_clock)
                m_clockTime = notify->time;
            break;
        }
        case XCB_SELECTION_CLEAR: {
            const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
            // Offering the next text from the same window brings no SelectionClear, so the count
            // is of takeovers by others. With m_owner false, answer() refuses requests and records
            // no read.
            if (clear->selection == m_clipboard && m_owner) {
                m_owner = false;
                m_copy.lost = true;
                ++m_clears;
            }
            break;
        }
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
            break;
        }
    }

    bool isTextTarget(xcb_atom_t target) const {
        return std::find(m_textTargets.begin(), m_textTargets.end(), target) != m_textTargets.end();
    }

    void answer(const xcb_selection_request_event_t& request) {
        // A request dated before the present ownership was meant for an earlier text and is
        // refused; one without a time is taken as current.
        const bool current = m_owner && request.selection == m_clipboard &&
                             (request.time == XCB_CURRENT_TIME || request.time >= m_ownership);
        if (current && request.requestor != m_window) {
            m_copy.asked.push_back(request.target);
            ++m_requests;
            // A request for TARGETS or TIMESTAMP does not stop the clock; the first one for a text
            // target does, before the data is sent, so the transfer is not in the figure.
            if (!m_copy.readMs && isTextTarget(request.target)) {
                m_copy.readMs = millisecondsSince(m_copy.ownedAt);
                m_copy.readTarget = request.target;
            }
        }
        // Obsolete clients name no property: the target then serves as one.
        xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        // XCB_NONE as the property tells the requestor that it was refused. Otherwise store() has
        // issued the property change ahead of the notification on the same connection, so the data
        // is in place when the requestor hears of it.
        if (!current || !store(request, property))
            property = XCB_NONE;

        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    // Puts the asked-for form of the text on the requestor's property; false refuses the target.
    bool store(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        if (request.target == m_targets) {
            std::vector<xcb_atom_t> offered = {m_targets, m_timestampTarget};
            offered.insert(offered.end(), m_textTargets.begin(), m_textTargets.end());
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, offered.size(), offered.data());
        } else if (request.target == m_timestampTarget) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &m_ownership);
        } else if (isTextTarget(request.target)) {
            // TEXT leaves the encoding to the owner, so the reply names a concrete type, STRING.
            // The content is plain ASCII, so the same bytes suit each text target.
            const xcb_atom_t type = request.target == m_text ? xcb_atom_t(XCB_ATOM_STRING) : request.target;
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                                m_content.size(), m_content.data());
        } else {
            return false;
        }
        return true;
    }

    // Closes the current copy: adds it to the totals, prints its line and resets m_copy. Targets
    // are listed in the order asked, repeats included, as in "copy 3: 12.4 ms (UTF8_STRING)
    // pause=217 asked=TARGETS,UTF8_STRING".
    void finishCopy() {
        if (m_copy.index == 0)
            return;
        std::string asked;
        for (xcb_atom_t target : m_copy.asked) {
            asked += asked.empty() ? "" : ",";
            asked += atomName(target);
            ++m_askedCounts[atomName(target)];
        }
        if (m_copy.readMs) {
            m_times.push_back(*m_copy.readMs);
            std::printf("copy %d: %.1f ms (%s)", m_copy.index, *m_copy.readMs,
                        atomName(m_copy.readTarget).c_str());
        } else {
            ++m_misses;
            std::printf("copy %d: miss", m_copy.index);
        }
        std::printf(" pause=%d asked=%s%s\n", m_copy.pauseMs, asked.empty() ? "-" : asked.c_str(),
                    m_copy.lost ? " lost-ownership" : "");
        // Stdout may be a pipe, and under --hold the probe ends by being killed, which would lose
        // buffered lines.
        std::fflush(stdout);
        m_copy = Copy{};
    }

    void printSummary() {
        std::string targets;
        for (const auto& [name, count] : m_askedCounts)
            targets += (targets.empty() ? "" : ",") + name + ":" + std::to_string(count);
        std::printf("summary copies=%d misses=%d", m_options.count, m_misses);
        if (m_times.empty())
            std::printf(" median_ms=- p90_ms=-");
        else
            std::printf(" median_ms=%.1f p90_ms=%.1f", percentile(m_times, 0.5), percentile(m_times, 0.9));
        std::printf(" clears=%d requests=%d targets=%s\n", m_clears, m_requests,
                    targets.empty() ? "-" : targets.c_str());
        std::fflush(stdout);
    }

    xcb_connection_t* m_connection;
    Options m_options;
    std::mt19937 m_random;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_timestampTarget = XCB_NONE;
    xcb_atom_t m_utf8 = XCB_NONE;
    xcb_atom_t m_text = XCB_NONE;
    // The property that serverTime() appends to, not a time; the time it yields arrives in
    // m_clockTime.
    xcb_atom_t m_clock = XCB_NONE;
    std::vector<xcb_atom_t> m_textTargets;
    std::map<xcb_atom_t, std::string> m_names;
    std::optional<xcb_timestamp_t> m_clockTime;
    std::string m_content;
    // The server time of the latest ownership: the lower bound for requests in answer() and the
    // reply to TIMESTAMP.
    xcb_timestamp_t m_ownership = XCB_CURRENT_TIME;
    bool m_owner = false;
    Copy m_copy;
    std::vector<double> m_times;
    std::map<std::string, int> m_askedCounts;
    int m_misses = 0;
    int m_clears = 0;
    int m_requests = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: copy-probe [--timeout MS] [--hold] COUNT SIZE\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() does not return null on failure, so the connection is asked for its error
    // state.
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "copy-probe: cannot reach the X server\n");
        return 1;
    }
    Probe probe(connection, *options);
    // The limit comes from the server, so the size can be checked only once connected.
    if (!probe.fits()) {
        std::fprintf(stderr, "copy-probe: %d bytes do not fit in one X request\n", options->size);
        return 2;
    }
    probe.run();
    xcb_disconnect(connection);
    return 0;
}
