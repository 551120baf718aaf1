#pragma once

#include <optional>

// libatspi's side of the accessibility bus. libatspi keeps one connection to the bus per process,
// plus a direct one to each application that offers it, and hooks them into a GLib main context;
// it is not thread-safe. Every function here runs on the AT-SPI worker, whose own main context is
// the thread's default one: Qt's main thread iterates GLib's global default context, so no
// connection of libatspi's may stay there.
namespace AtspiBus {
// One call to another application waits this long at most.
constexpr int callTimeoutMs = 250;

// Whether the accessibility bus runs (org.a11y.Bus has an owner on the session bus); no value
// when the session bus does not answer in time.
std::optional<bool> isRunning();
// Connects libatspi on first use; false when the accessibility bus cannot be reached.
bool connect();
// Moves libatspi's connections onto the worker's context. libatspi 2.46 hooks its bus and each
// new direct connection to an application into GLib's global default context.
void keepConnectionsOnWorker();
} // namespace AtspiBus
