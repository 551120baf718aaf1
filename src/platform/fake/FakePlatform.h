#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeEventLog.h"

class FakeAccessibility;
class FakeBeeper;
class FakeHotKeyService;
class FakeMouseMonitor;
class FakePasteboard;
class FakePasteKeystroke;
class FakeWorkspace;

// A whole desktop in memory, for tests: the services go to the code under test through
// platform(), and the test drives and inspects the same services through the typed accessors.
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    Platform& platform() { return m_platform; }
    FakeEventLog& log() { return m_log; }

    FakePasteboard& pasteboard() { return *m_pasteboard; }
    FakeWorkspace& workspace() { return *m_workspace; }
    FakeHotKeyService& hotKeys() { return *m_hotKeys; }
    FakeAccessibility& accessibility() { return *m_accessibility; }
    FakePasteKeystroke& pasteKeystroke() { return *m_pasteKeystroke; }
    FakeMouseMonitor& mouseMonitor() { return *m_mouseMonitor; }
    FakeBeeper& beeper() { return *m_beeper; }

private:
    // Declared first so that it outlives the services that write to it.
    FakeEventLog m_log;
    Platform m_platform;
    FakePasteboard* m_pasteboard;
    FakeWorkspace* m_workspace;
    FakeHotKeyService* m_hotKeys;
    FakeAccessibility* m_accessibility;
    FakePasteKeystroke* m_pasteKeystroke;
    FakeMouseMonitor* m_mouseMonitor;
    FakeBeeper* m_beeper;
};
