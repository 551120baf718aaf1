#include "platform/fake/FakePlatform.h"

#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeBeeper.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakeMouseMonitor.h"
#include "platform/fake/FakePasteKeystroke.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeWorkspace.h"

namespace {

// Hands the service to the platform and keeps a typed pointer for the test.
template <typename Fake, typename Service> Fake* install(std::unique_ptr<Service>& slot, FakeEventLog& log) {
    auto fake = std::make_unique<Fake>(log);
    Fake* typed = fake.get();
    slot = std::move(fake);
    return typed;
}

} // namespace

FakePlatform::FakePlatform()
    : m_pasteboard(install<FakePasteboard>(m_platform.pasteboard, m_log))
    , m_workspace(install<FakeWorkspace>(m_platform.workspace, m_log))
    , m_hotKeys(install<FakeHotKeyService>(m_platform.hotKeys, m_log))
    , m_accessibility(install<FakeAccessibility>(m_platform.accessibility, m_log))
    , m_pasteKeystroke(install<FakePasteKeystroke>(m_platform.pasteKeystroke, m_log))
    , m_mouseMonitor(install<FakeMouseMonitor>(m_platform.mouseMonitor, m_log))
    , m_beeper(install<FakeBeeper>(m_platform.beeper, m_log)) {
}

FakePlatform::~FakePlatform() = default;
