/*
 * Runs the Wayland workspace against a live compositor: terminals are opened, focused and closed,
 * and the tests read back which application the workspace reports as frontmost. init() builds a
 * new connection and workspace for each test function, with a DesktopWorkspace behind it, and
 * collects activations in m_activations. Focus changes arrive through the event loop, so the tests
 * poll for each expected state before they cause the next one.
 */
#include "WaylandTestSupport.h"

#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandWorkspace.h"

#include <QCoreApplication>
#include <QRasterWindow>
#include <QTest>

#include <memory>

using namespace WaylandTestSupport;

namespace {

// Links and window placement are the desktop's: the Wayland workspace hands them on.
class DesktopWorkspace : public Workspace {
public:
    std::shared_ptr<RunningApplication> frontmostApplication() const override { return nullptr; }
    qint64 currentProcessIdentifier() const override { return 0; }
    void setActivationHandler(ActivationHandler) override {}
    void showOnAllWorkspaces(QWindow& window) override { windowsOnAllWorkspaces.append(&window); }

    // Addresses in call order, not owned: compare them only while the windows live.
    QList<QWindow*> windowsOnAllWorkspaces;
};

// Turns "no frontmost application" into a null string, so that a test can poll while nothing has
// the focus.
QString frontmostId(const Workspace& workspace) {
    const std::shared_ptr<RunningApplication> frontmost = workspace.frontmostApplication();
    return frontmost ? frontmost->bundleIdentifier() : QString();
}

} // namespace

class WaylandTestWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void frontmostFollowsFocus();
    void activateBringsToplevelToFront();
    void closedToplevelIsDropped();
    void ownWindowHasOwnProcess();
    void xwaylandWindowIsToplevel();
    void desktopMattersGoToDesktopWorkspace();

private:
    std::shared_ptr<WaylandConnection> m_connection;
    // Borrowed: init() hands the owning pointer to the workspace, so this is usable only while
    // m_workspace lives.
    DesktopWorkspace* m_desktop = nullptr;
    std::unique_ptr<WaylandWorkspace> m_workspace;
    QStringList m_activations;
};

void WaylandTestWorkspace::init() {
    m_connection = WaylandConnection::open(std::chrono::seconds(5));
    QVERIFY(m_connection);
    auto desktop = std::make_unique<DesktopWorkspace>();
    // Taken before the move below, which leaves desktop null.
    m_desktop = desktop.get();
    m_workspace = std::make_unique<WaylandWorkspace>(m_connection, std::move(desktop));
    // One test object serves all test functions, so the ids of the previous one would still be
    // here.
    m_activations.clear();
    m_workspace->setActivationHandler([this](const std::shared_ptr<RunningApplication>& application) {
        m_activations.append(application ? application->bundleIdentifier() : QStringLiteral("(none)"));
    });
}

void WaylandTestWorkspace::cleanup() {
    // The reverse of init(): the workspace goes before this object's share of the connection.
    m_workspace.reset();
    m_connection.reset();
}

void WaylandTestWorkspace::frontmostFollowsFocus() {
    const auto first = Terminal::foot(QStringLiteral("tavrel-first"));
    QVERIFY(first->waitUntilReady());
    // Without this wait the second terminal could take the focus before the first was seen, and
    // the list of activations at the end would differ.
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("tavrel-first"));
    const auto second = Terminal::foot(QStringLiteral("tavrel-second"));
    QVERIFY(second->waitUntilReady());
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("tavrel-second"));

    swaymsg(QStringLiteral("[app_id=tavrel-first] focus"));
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("tavrel-first"));
    const std::shared_ptr<RunningApplication> frontmost = m_workspace->frontmostApplication();
    QCOMPARE(frontmost->localizedName(), QStringLiteral("Title tavrel-first"));
    // A window of another process has 0 here; ownWindowHasOwnProcess() covers the other case.
    QCOMPARE(frontmost->processIdentifier(), 0);
    // Each focus change is one activation, in order.
    QCOMPARE(m_activations, QStringList({"tavrel-first", "tavrel-second", "tavrel-first"}));
}

void WaylandTestWorkspace::activateBringsToplevelToFront() {
    const auto first = Terminal::foot(QStringLiteral("tavrel-first"));
    QVERIFY(first->waitUntilReady());
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("tavrel-first"));
    // Fetched while the first terminal is in front, and still usable for activate() once the
    // second has taken over.
    const std::shared_ptr<RunningApplication> firstApplication = m_workspace->frontmostApplication();
    const auto second = Terminal::foot(QStringLiteral("tavrel-second"));
    QVERIFY(second->waitUntilReady());
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("tavrel-second"));

    firstApplication->activate();
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("tavrel-first"));
    // This reading does not go through m_workspace: a workspace that only changed its own record
    // would pass the line above.
    QCOMPARE(focusedApplicationId(), QStringLiteral("tavrel-first"));
}

void WaylandTestWorkspace::closedToplevelIsDropped() {
    const auto first = Terminal::foot(QStringLiteral("tavrel-first"));
    QVERIFY(first->waitUntilReady());
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("tavrel-first"));
    std::shared_ptr<RunningApplication> application = m_workspace->frontmostApplication();
    // Watches the object without keeping it alive.
    const std::weak_ptr<RunningApplication> held = application;

    first->close();
    QTRY_VERIFY(!m_workspace->frontmostApplication());
    // A user that still holds it may ask for an activation, which does nothing.
    application->activate();
    application.reset();
    // The test's reference was the last one only if the workspace has dropped its own.
    QVERIFY(held.expired());
}

void WaylandTestWorkspace::ownWindowHasOwnProcess() {
    QRasterWindow window;
    window.resize(200, 100);
    window.show();
    // The expected id is the executable's file name up to its first dot.
    QTRY_COMPARE(frontmostId(*m_workspace), QFileInfo(QCoreApplication::applicationFilePath()).baseName());
    QCOMPARE(m_workspace->frontmostApplication()->processIdentifier(),
             m_workspace->currentProcessIdentifier());
    // Two zeros would pass the comparison above. DesktopWorkspace answers 0, so a workspace that
    // handed this question on would fail here.
    QCOMPARE(m_workspace->currentProcessIdentifier(), QCoreApplication::applicationPid());
}

// Under XWayland, the compositor names an X window by the class part of its WM_CLASS.
void WaylandTestWorkspace::xwaylandWindowIsToplevel() {
    const auto xterm = Terminal::xterm();
    QVERIFY(xterm->waitUntilReady());
    QTRY_COMPARE(frontmostId(*m_workspace), QStringLiteral("XTerm"));
    QCOMPARE(m_workspace->frontmostApplication()->processIdentifier(), 0);
}

void WaylandTestWorkspace::desktopMattersGoToDesktopWorkspace() {
    QWindow window;
    m_workspace->showOnAllWorkspaces(window);
    // Exactly one entry: handing the window on twice would fail as well.
    QCOMPARE(m_desktop->windowsOnAllWorkspaces, QList<QWindow*>{&window});
}

QTEST_MAIN(WaylandTestWorkspace)
#include "WaylandTestWorkspace.moc"
