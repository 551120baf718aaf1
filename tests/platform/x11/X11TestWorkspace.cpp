/*
 * Runs the workspace against a live X server and window manager, using peer processes that open
 * windows under chosen names. One platform is created for the whole run, and its activation
 * handler appends each reported application to a shared list. The tests clear that list, cause a
 * focus change, then let the event loop turn until the expected entry or state appears. Where the
 * workspace's interface is not enough, a test talks to the server through xcb, either over its own
 * connection or over Qt's.
 */
#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Session.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace X11TestSupport;

class X11TestWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void followsTheActiveWindow();
    void noneBetweenSwitchesIsIgnored();
    void applicationIsGoneOnceItsWindowIsDestroyed();
    void activateBringsTheApplicationToTheFront();
    void lastActivationWins();
    void serverClockTellsTheTimeLater();
    void ownWindowsCarryTheOwnProcessIdentifier();
    void aWindowKeptOffTheTaskbarIsMappedSo();

private:
    // Valid only after initTestCase() has checked both pointers; when that check fails, Qt Test
    // runs none of the test functions.
    Workspace& workspace() { return *m_platform->workspace; }

    EventSentinel m_sentinel;
    std::unique_ptr<Platform> m_platform;
    // These are owning references: an application stays alive as long as it is listed here, which
    // matters to any test about its lifetime.
    QList<std::shared_ptr<RunningApplication>> m_activations;
};

void X11TestWorkspace::initTestCase() {
    m_platform = X11Platform::create();
    QVERIFY(m_platform);
    QVERIFY(m_platform->workspace);
    workspace().setActivationHandler([this](const std::shared_ptr<RunningApplication>& application) {
        m_activations.append(application);
    });
}

void X11TestWorkspace::followsTheActiveWindow() {
    m_activations.clear();
    const OwnedProcess named = startPeerClient({"window", "TavrelTestNamed"});
    // Activations arrive through the event loop, so the check has to be retried while events are
    // processed; a plain QCOMPARE would run too early.
    QTRY_COMPARE(m_activations.size(), 1);
    const std::shared_ptr<RunningApplication> application = m_activations.first();
    QVERIFY(application);
    QCOMPARE(application->processIdentifier(), named->processId());
    QCOMPARE(application->bundleIdentifier(), QStringLiteral("TavrelTestNamed"));
    // Compares shared pointers, so the workspace must hand out the very object it reported, not an
    // equal copy.
    QCOMPARE(workspace().frontmostApplication(), application);

    const OwnedProcess unnamed = startPeerClient({"window", "TavrelTestUnnamed"});
    QTRY_COMPARE(m_activations.size(), 2);
    QCOMPARE(m_activations.last()->bundleIdentifier(), QStringLiteral("TavrelTestUnnamed"));
    QCOMPARE(m_activations.last()->localizedName(), QStringLiteral("TavrelTestUnnamed"));
    QCOMPARE(workspace().frontmostApplication(), m_activations.last());
}

void X11TestWorkspace::noneBetweenSwitchesIsIgnored() {
    m_activations.clear();
    const OwnedProcess peer = startPeerClient({"window", "TavrelTestNone"});
    // The window manager may announce the new window more than once while it settles.
    QTRY_VERIFY(!m_activations.isEmpty() &&
                m_activations.last()->bundleIdentifier() == QLatin1String("TavrelTestNone"));
    const std::shared_ptr<RunningApplication> peerApplication = m_activations.last();
    // Drops the announcements of the peer's own start, so that an entry found at the end points to
    // the property writes below.
    m_activations.clear();
    // Writes the property as a window manager does while the focus moves: None, then the same window.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // 18 is the length of the name without its terminating NUL. The 0 before it has the server
    // create the atom if it does not exist yet.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    xcb_get_property_reply_t* active = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // The value lies inside the reply's memory, so it is copied out before the reply is freed.
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active));
    // Each value is seen before the next is written: the change has reached the server once the
    // next request's answer is back, and its notification before the sentinel's.
    bool seen = true;
    for (const xcb_window_t value : {xcb_window_t(XCB_NONE), window}) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1,
                            &value);
        // The focus itself is of no interest. A property change has no reply, so a request that
        // has one is sent after it; waiting for the answer also flushes the buffered write.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        seen = seen && m_sentinel.pass();
    }
    std::free(active);
    std::free(atom);
    xcb_disconnect(connection);
    // Checked only after the cleanup, because a failing QVERIFY returns from the function at once.
    QVERIFY(seen);
    QVERIFY(m_activations.isEmpty());
    QCOMPARE(workspace().frontmostApplication(), peerApplication);
}

void X11TestWorkspace::applicationIsGoneOnceItsWindowIsDestroyed() {
    m_activations.clear();
    OwnedProcess client = startPeerClient({"window", "TavrelTestGone"});
    QTRY_COMPARE(m_activations.size(), 1);
    // Taking the entry out of the list leaves this test with no owning reference. The next check
    // then shows that something else still holds the application while its window exists.
    const std::weak_ptr<RunningApplication> weak = m_activations.takeFirst();
    QVERIFY(!weak.expired());
    client.reset();
    QTRY_VERIFY(weak.expired());
}

void X11TestWorkspace::activateBringsTheApplicationToTheFront() {
    m_activations.clear();
    const OwnedProcess first = startPeerClient({"window", "TavrelTestFirst"});
    QTRY_COMPARE(m_activations.size(), 1);
    const OwnedProcess second = startPeerClient({"window", "TavrelTestSecond"});
    QTRY_COMPARE(m_activations.size(), 2);
    m_activations.first()->activate();
    QTRY_COMPARE(m_activations.size(), 3);
    // The list now reads First, Second, First. Both ends must be the same object, so activating
    // again may not create a new one.
    QCOMPARE(m_activations.last(), m_activations.first());
    QCOMPARE(workspace().frontmostApplication()->bundleIdentifier(), QStringLiteral("TavrelTestFirst"));
}

void X11TestWorkspace::lastActivationWins() {
    m_activations.clear();
    const OwnedProcess first = startPeerClient({"window", "TavrelTestOne"});
    QTRY_COMPARE(m_activations.size(), 1);
    const OwnedProcess second = startPeerClient({"window", "TavrelTestTwo"});
    QTRY_COMPARE(m_activations.size(), 2);
    const OwnedProcess third = startPeerClient({"window", "TavrelTestThree"});
    QTRY_COMPARE(m_activations.size(), 3);
    // Both requests wait for the same report of the server's time, and go out in order.
    m_activations.at(0)->activate();
    m_activations.at(1)->activate();
    // Waits for the final state rather than a list size, since the first request may or may not
    // produce an activation of its own. Index 1 still means the second peer, as the handler only
    // appends.
    QTRY_COMPARE(workspace().frontmostApplication(), m_activations.at(1));
    m_activations.at(2)->activate();
    QTRY_COMPARE(workspace().frontmostApplication(), m_activations.at(2));
    QCOMPARE(m_activations.last(), m_activations.at(2));
}

void X11TestWorkspace::serverClockTellsTheTimeLater() {
    X11Session session(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    QList<xcb_timestamp_t> times;
    for (int i = 0; i < 2; ++i)
        session.serverClock().readTime([&times](xcb_timestamp_t time) { times.append(time); });
    // Neither callback may run inside readTime(); both answers come later, from the event loop.
    QVERIFY(times.isEmpty());
    QTRY_COMPARE(times.size(), 2);
    // XCB_CURRENT_TIME is 0, the protocol's placeholder for "now", so it would not be a time read
    // from the server.
    QVERIFY(times.at(0) != XCB_CURRENT_TIME);
    QVERIFY(times.at(1) != XCB_CURRENT_TIME);
}

void X11TestWorkspace::ownWindowsCarryTheOwnProcessIdentifier() {
    m_activations.clear();
    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    QTRY_VERIFY(!m_activations.isEmpty());
    QCOMPARE(m_activations.last()->processIdentifier(), workspace().currentProcessIdentifier());
}

// Qt adds the states it manages itself (above, for a window that stays on top) when it maps the window.
void X11TestWorkspace::aWindowKeptOffTheTaskbarIsMappedSo() {
    QWindow window;
    window.setFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    window.resize(200, 100);
    // Creates the native window without mapping it, so that the taskbar states can be set before
    // show() maps it.
    window.create();
    workspace().keepOffTaskbar(window);
    window.show();
    QTRY_VERIFY(window.isExposed());
    xcb_connection_t* connection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    X11Session session(connection);
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, xcb_window_t(window.winId()), session.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    QVERIFY(reply);
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes make 3 atoms of 4 bytes each. A missing property has length
    // 0 and gives an empty list, which fails the checks below.
    const QList<xcb_atom_t> states(atoms, atoms + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
    std::free(reply);
    QVERIFY(states.contains(session.atom("_NET_WM_STATE_SKIP_TASKBAR")));
    QVERIFY(states.contains(session.atom("_NET_WM_STATE_SKIP_PAGER")));
    // This state comes from Qt's stay-on-top flag. Finding it beside the other two shows that
    // neither side's states replaced the other's.
    QVERIFY(states.contains(session.atom("_NET_WM_STATE_ABOVE")));
}

QTEST_MAIN(X11TestWorkspace)
#include "X11TestWorkspace.moc"
