// Times how long a clipboard manager takes to read a fresh copy on a Wayland compositor, as
// CopyProbe does on X11: the probe offers each text through the compositor's clipboard-manager
// protocol (which needs no focus) and stops the clock when the compositor first asks it for the
// text on another client's behalf.
//
// Usage: wayland-copy-probe [--timeout MS] [--hold] COUNT SIZE
//   COUNT copies of SIZE bytes, each after a random pause of 0-999 ms; a copy not read within
//   --timeout MS (default 5000) is a miss. --hold keeps the last text on offer until the probe is
//   killed. One line per copy and a summary line of KEY=VALUE pairs go to standard output.
#include "platform/wayland/WaylandConnection.h"

#include "protocols/data-control-client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
    int count = 0;
    int size = 0;
    int timeoutMs = 5000;
    bool hold = false;
};

std::optional<Options> parse(const QStringList& arguments) {
    Options options;
    QStringList rest;
    for (int index = 1; index < arguments.size(); ++index) {
        if (arguments[index] == u"--hold")
            options.hold = true;
        else if (arguments[index] == u"--timeout" && index + 1 < arguments.size())
            options.timeoutMs = arguments[++index].toInt();
        else
            rest << arguments[index];
    }
    if (rest.size() != 2)
        return std::nullopt;
    options.count = rest[0].toInt();
    options.size = rest[1].toInt();
    if (options.count <= 0 || options.size <= 0 || options.timeoutMs <= 0)
        return std::nullopt;
    return options;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

class Probe {
public:
    Probe(WaylandConnection& connection, zwlr_data_control_manager_v1* manager, Options options)
        : m_connection(connection)
        , m_manager(manager)
        , m_options(options)
        , m_device(zwlr_data_control_manager_v1_get_data_device(manager, connection.seat())) {}

    void start() { scheduleNext(); }

private:
    void scheduleNext() {
        if (m_index == m_options.count) {
            printSummary();
            if (!m_options.hold)
                QCoreApplication::quit();
            return;
        }
        m_pauseMs = std::uniform_int_distribution<int>(0, 999)(m_random);
        QTimer::singleShot(m_pauseMs, [this] { offer(); });
    }

    void offer() {
        static const zwlr_data_control_source_v1_listener listener = {.send = sendRequested,
                                                                      .cancelled = cancelled};
        ++m_index;
        std::string text = "peers-copy-" + std::to_string(m_index) + "-";
        text.resize(std::max<std::size_t>(text.size(), std::size_t(m_options.size)), 'x');
        m_text = text;
        m_readMs.reset();
        auto* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"})
            zwlr_data_control_source_v1_offer(source, type);
        zwlr_data_control_device_v1_set_selection(m_device, source);
        m_source = source;
        m_connection.flush();
        m_clock.start();
        const int index = m_index;
        QTimer::singleShot(m_options.timeoutMs, [this, index] {
            if (index == m_index && !m_readMs)
                finishCopy();
        });
    }

    void finishCopy() {
        if (m_readMs) {
            m_times.push_back(*m_readMs);
            std::printf("copy %d: %.1f ms pause=%d\n", m_index, *m_readMs, m_pauseMs);
        } else {
            ++m_misses;
            std::printf("copy %d: miss pause=%d\n", m_index, m_pauseMs);
        }
        std::fflush(stdout);
        scheduleNext();
    }

    void printSummary() {
        std::printf("summary copies=%d misses=%d", m_options.count, m_misses);
        if (m_times.empty())
            std::printf(" median_ms=- p90_ms=-");
        else
            std::printf(" median_ms=%.1f p90_ms=%.1f", percentile(m_times, 0.5), percentile(m_times, 0.9));
        std::printf(" clears=%d\n", m_clears);
        std::fflush(stdout);
    }

    static void sendRequested(void* data, zwlr_data_control_source_v1* source, const char*,
                              int32_t descriptor) {
        auto* self = static_cast<Probe*>(data);
        // The text is small: a pipe holds it whole, so the write never waits.
        const std::string& text = self->m_text;
        [[maybe_unused]] const ssize_t written = ::write(descriptor, text.data(), text.size());
        ::close(descriptor);
        if (source != self->m_source || self->m_readMs)
            return;
        self->m_readMs = double(self->m_clock.nsecsElapsed()) / 1e6;
        self->finishCopy();
    }

    // Another client took the clipboard over from the probe, or the probe's next copy did.
    static void cancelled(void* data, zwlr_data_control_source_v1* source) {
        auto* self = static_cast<Probe*>(data);
        if (source == self->m_source) {
            ++self->m_clears;
            self->m_source = nullptr;
        }
        zwlr_data_control_source_v1_destroy(source);
    }

    WaylandConnection& m_connection;
    zwlr_data_control_manager_v1* m_manager;
    const Options m_options;
    zwlr_data_control_device_v1* m_device;
    zwlr_data_control_source_v1* m_source = nullptr;
    std::mt19937 m_random{std::random_device{}()};
    std::string m_text;
    QElapsedTimer m_clock;
    std::optional<double> m_readMs;
    std::vector<double> m_times;
    int m_index = 0;
    int m_pauseMs = 0;
    int m_misses = 0;
    int m_clears = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const std::optional<Options> options = parse(QCoreApplication::arguments());
    if (!options) {
        std::fputs("usage: wayland-copy-probe [--timeout MS] [--hold] COUNT SIZE\n", stderr);
        return 2;
    }
    const std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(std::chrono::seconds(5));
    auto* manager = connection && connection->seat()
                        ? static_cast<zwlr_data_control_manager_v1*>(
                              connection->bind(zwlr_data_control_manager_v1_interface, 1))
                        : nullptr;
    if (!manager) {
        std::fputs("wayland-copy-probe: no compositor with a clipboard-manager protocol\n", stderr);
        return 1;
    }
    Probe probe(*connection, manager, *options);
    probe.start();
    return application.exec();
}
