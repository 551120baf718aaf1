#pragma once

#include "platform/Workspace.h"

// A desktop that does not say which application is in front; it can still open links.
class GenericWorkspace : public Workspace {
public:
    std::shared_ptr<RunningApplication> frontmostApplication() const override { return nullptr; }
    qint64 currentProcessIdentifier() const override;
    void setActivationHandler(ActivationHandler) override {}
    void showOnAllWorkspaces(QWindow&) override {}
};
