/*
 * Follows the compositor's list of toplevels to know which application is in front. Events about
 * one toplevel are first gathered in its own record, and its "done" event applies them together,
 * so that a half-told change is not seen. Applying them updates the application object, sets or
 * clears the one in front and, on an activation, calls the handler. Closing a toplevel destroys
 * its handle and marks the application object gone, as others may still hold it. Window placement
 * is passed on to the desktop's workspace.
 */
#include "platform/wayland/WaylandWorkspace.h"

#include "platform/wayland/WaylandConnection.h"
#include "protocols/foreign-toplevel-client.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Version 3 adds only the parent event; version 2 the destroy request.
constexpr quint32 highestVersion = 3;
constexpr quint32 destroyRequestVersion = 2;

// libwayland aborts the program when an event arrives whose listener entry is null, so events of
// no interest still need an empty function.
void ignoreOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {
}

void ignoreParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {
}

} // namespace

WaylandWorkspace::WaylandWorkspace(std::shared_ptr<WaylandConnection> connection,
                                   std::unique_ptr<Workspace> desktop)
    : m_connection(std::move(connection))
    , m_desktop(std::move(desktop))
    , m_manager(static_cast<zwlr_foreign_toplevel_manager_v1*>(
          m_connection->bind(zwlr_foreign_toplevel_manager_v1_interface, highestVersion))) {
    // Static, because libwayland keeps the pointer to the listener rather than a copy.
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {.toplevel = toplevelAdded,
                                                                       .finished = managerFinished};
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
    m_connection->flush();
}

// Applications that users still hold are gone with their handles.
WaylandWorkspace::~WaylandWorkspace() {
    for (const std::unique_ptr<Toplevel>& toplevel : m_toplevels) {
        // The handle must be read from the application before markGone clears it.
        destroyHandle(toplevel->application->toplevel());
        toplevel->application->markGone();
    }
    // Already null when the compositor has sent "finished", so the manager is not destroyed twice.
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    }
    m_connection->flush();
}

std::shared_ptr<RunningApplication> WaylandWorkspace::frontmostApplication() const {
    return m_frontmost;
}

qint64 WaylandWorkspace::currentProcessIdentifier() const {
    return QCoreApplication::applicationPid();
}

void WaylandWorkspace::setActivationHandler(ActivationHandler handler) {
    m_activationHandler = std::move(handler);
}

void WaylandWorkspace::showOnAllWorkspaces(QWindow& window) {
    m_desktop->showOnAllWorkspaces(window);
}

void WaylandWorkspace::addToplevel(zwlr_foreign_toplevel_handle_v1* handle) {
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        .title = titleChanged,
        .app_id = applicationIdChanged,
        .output_enter = ignoreOutput,
        .output_leave = ignoreOutput,
        .state = stateChanged,
        .done = changesDone,
        .closed = toplevelClosed,
        .parent = ignoreParent,
    };
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->workspace = this;
    toplevel->application = std::make_shared<WaylandRunningApplication>(m_connection, handle);
    // The listener keeps this address. The record lives on the heap, so it stays put when the
    // vector of its owners grows.
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, toplevel.get());
    m_toplevels.push_back(std::move(toplevel));
}

// The compositor moves the focus by taking "activated" from one toplevel and giving it to
// another, in either order: only the giving is an activation.
void WaylandWorkspace::applyChanges(Toplevel& toplevel) {
    const std::shared_ptr<WaylandRunningApplication>& application = toplevel.application;
    application->setApplicationId(toplevel.applicationId);
    application->setTitle(toplevel.title);
    // When the focus goes from A to B and B is told first, B is already in front and A's loss
    // changes nothing; when A is told first, no application is in front until B's turn.
    if (!toplevel.activated) {
        if (m_frontmost == application)
            m_frontmost.reset();
        return;
    }
    // A new title for the application in front also ends in "done", and must not count as another
    // activation.
    if (m_frontmost == application)
        return;
    // Set before the handler runs, so that a handler asking for the frontmost application gets the
    // new one.
    m_frontmost = application;
    if (m_activationHandler)
        m_activationHandler(application);
}

void WaylandWorkspace::removeToplevel(Toplevel& toplevel) {
    // A copy, not a reference: the erase below frees the record that toplevel refers to, and
    // nothing may use that record afterwards.
    const std::shared_ptr<WaylandRunningApplication> application = toplevel.application;
    destroyHandle(application->toplevel());
    application->markGone();
    if (m_frontmost == application)
        m_frontmost.reset();
    std::erase_if(m_toplevels,
                  [&](const std::unique_ptr<Toplevel>& kept) { return kept.get() == &toplevel; });
}

// A handle below version 2 has no destroy request to send, so only the client's side of it is
// freed.
void WaylandWorkspace::destroyHandle(zwlr_foreign_toplevel_handle_v1* handle) const {
    if (zwlr_foreign_toplevel_handle_v1_get_version(handle) >= destroyRequestVersion)
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    else
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(handle));
}

void WaylandWorkspace::toplevelAdded(void* data, zwlr_foreign_toplevel_manager_v1*,
                                     zwlr_foreign_toplevel_handle_v1* handle) {
    static_cast<WaylandWorkspace*>(data)->addToplevel(handle);
}

// The compositor sends no more toplevels; those listed stay until they are closed.
void WaylandWorkspace::managerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    static_cast<WaylandWorkspace*>(data)->m_manager = nullptr;
}

void WaylandWorkspace::titleChanged(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<Toplevel*>(data)->title = QString::fromUtf8(title);
}

void WaylandWorkspace::applicationIdChanged(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<Toplevel*>(data)->applicationId = QString::fromUtf8(appId);
}

void WaylandWorkspace::stateChanged(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
    const auto* begin = static_cast<const quint32*>(state->data);
    // The array's size is in bytes: 8 bytes hold two states. Each event lists the full set, so a
    // list without "activated", an empty one included, clears the flag.
    const auto* end = begin + state->size / sizeof(quint32);
    static_cast<Toplevel*>(data)->activated =
        std::find(begin, end, quint32(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)) != end;
}

void WaylandWorkspace::changesDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->workspace->applyChanges(*toplevel);
}

void WaylandWorkspace::toplevelClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->workspace->removeToplevel(*toplevel);
}
