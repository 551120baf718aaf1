#pragma once

#include "platform/RunningApplication.h"

#include <memory>

class WaylandConnection;
struct zwlr_foreign_toplevel_handle_v1;

// An application, as one toplevel the compositor lists: its application id and title. The
// compositor does not tell the process, except that Tavrel knows its own.
class WaylandRunningApplication : public RunningApplication {
public:
    WaylandRunningApplication(std::shared_ptr<WaylandConnection> connection,
                              zwlr_foreign_toplevel_handle_v1* toplevel);

    qint64 processIdentifier() const override { return m_processIdentifier; }
    QString bundleIdentifier() const override { return m_applicationId; }
    QString localizedName() const override { return m_title.isEmpty() ? m_applicationId : m_title; }
    void activate() override;

    zwlr_foreign_toplevel_handle_v1* toplevel() const { return m_toplevel; }
    bool isGone() const { return m_toplevel == nullptr; }
    void setApplicationId(const QString& applicationId);
    void setTitle(const QString& title) { m_title = title; }
    // Called once the toplevel is closed, before its handle goes.
    void markGone() { m_toplevel = nullptr; }

private:
    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_foreign_toplevel_handle_v1* m_toplevel;
    qint64 m_processIdentifier = 0;
    QString m_applicationId;
    QString m_title;
};
