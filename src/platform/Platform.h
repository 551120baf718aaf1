/*
 * Bundles the desktop services as uniquely owned pointers, so they die with the struct.
 * Destruction runs against declaration order, beeper first and pasteboard last; reordering the
 * fields changes that.
 */
#pragma once

#include "platform/Accessibility.h"
#include "platform/Beeper.h"
#include "platform/HotKeyService.h"
#include "platform/MouseMonitor.h"
#include "platform/PasteKeystroke.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <memory>

// Every desktop service Tavrel uses beyond Qt, from one backend.
struct Platform {
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<HotKeyService> hotKeys;
    std::unique_ptr<Accessibility> accessibility;
    std::unique_ptr<PasteKeystroke> pasteKeystroke;
    std::unique_ptr<MouseMonitor> mouseMonitor;
    std::unique_ptr<Beeper> beeper;
};
