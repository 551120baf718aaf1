#pragma once

#include "platform/Workspace.h"
#include "platform/wayland/WaylandRunningApplication.h"

#include <memory>
#include <vector>

class WaylandConnection;
struct wl_array;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

// The application in front, from the toplevels the compositor lists (X windows under XWayland
// among them): the one whose state holds "activated". Each toplevel is kept as an application
// until it is closed; users hold it weakly.
class WaylandWorkspace : public Workspace {
public:
    // For a compositor that lists its toplevels (zwlr_foreign_toplevel_manager_v1). Links and
    // window placement are no matter of the compositor: the desktop's workspace keeps them.
    WaylandWorkspace(std::shared_ptr<WaylandConnection> connection, std::unique_ptr<Workspace> desktop);
    ~WaylandWorkspace() override;

    std::shared_ptr<RunningApplication> frontmostApplication() const override;
    qint64 currentProcessIdentifier() const override;
    void setActivationHandler(ActivationHandler handler) override;
    void showOnAllWorkspaces(QWindow& window) override;

private:
    // One toplevel, with the changes the compositor sent since its last "done".
    struct Toplevel {
        WaylandWorkspace* workspace = nullptr;
        std::shared_ptr<WaylandRunningApplication> application;
        QString applicationId;
        QString title;
        bool activated = false;
    };

    void addToplevel(zwlr_foreign_toplevel_handle_v1* handle);
    void applyChanges(Toplevel& toplevel);
    void removeToplevel(Toplevel& toplevel);
    void destroyHandle(zwlr_foreign_toplevel_handle_v1* handle) const;

    static void toplevelAdded(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                              zwlr_foreign_toplevel_handle_v1* handle);
    static void managerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
    static void titleChanged(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title);
    static void applicationIdChanged(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId);
    static void stateChanged(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* state);
    static void changesDone(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void toplevelClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle);

    std::shared_ptr<WaylandConnection> m_connection;
    std::unique_ptr<Workspace> m_desktop;
    zwlr_foreign_toplevel_manager_v1* m_manager;
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
    std::shared_ptr<WaylandRunningApplication> m_frontmost;
    ActivationHandler m_activationHandler;
};
