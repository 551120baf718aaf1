/*
 * Tests a hot key service against a live X server from two sides: what it takes from the server,
 * and what it hands to its handler. A second X client tries to grab the same combinations, so a
 * failed grab shows that they are held, while xdotool sends key presses whose registrations the
 * handler appends to m_presses. Delivery is asynchronous, so a test sends its keys, lets the
 * sentinel pass and only then compares the list. The platform is created once and shared, while
 * the handler and the list are renewed around every test.
 */
#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"

#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace X11TestSupport;

namespace {

// The service's own key numbers, not X keycodes: the tests expect 9 to end up as a grab on X
// keycode 55, and 3 as one on 41.
constexpr quint32 keyV = 9;
constexpr quint32 keyF = 3;
// Modifier masks in the service's numbering. The tests expect 0x0300 to become Super+Shift in X,
// 64 + 1 = 65, and 0x1800 to become Control+Alt, 4 + 8 = 12.
constexpr quint32 commandShift = 0x0300;
constexpr quint32 controlOption = 0x1800;
// Fixed keycodes, so the server's keymap must have V, F and Num_Lock on them, or the probes look
// at the wrong keys.
constexpr xcb_keycode_t xKeycodeV = 55;
constexpr xcb_keycode_t xKeycodeF = 41;
constexpr xcb_keycode_t xKeycodeNumLock = 77;
constexpr uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// Rows of the server's modifier table, which runs Shift, Lock, Control, Mod1 to Mod5 from zero.
constexpr int mod2Row = 4;
constexpr int mod3Row = 5;
constexpr uint16_t superShift = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT;
constexpr uint16_t numLock = XCB_MOD_MASK_2;

// Another X client, to see which combinations are taken.
class OtherClient {
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root) {}
    ~OtherClient() { xcb_disconnect(m_connection); }

    bool grab(xcb_keycode_t keycode, uint16_t modifiers) {
        // A key grab fails with an access error when another client has the same key and modifiers
        // on this window. The checked request waits for the server's verdict, so null means the
        // grab is in place.
        xcb_generic_error_t* error =
            xcb_request_check(m_connection, xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    // Returns once the server has released the combination.
    void ungrab(xcb_keycode_t keycode, uint16_t modifiers) {
        std::free(xcb_request_check(m_connection,
                                    xcb_ungrab_key_checked(m_connection, keycode, m_root, modifiers)));
    }
    // True when no other client holds the combination.
    bool isFree(xcb_keycode_t keycode, uint16_t modifiers) {
        // Probing takes the combination for a moment and gives it back. Do not ask about one this
        // client already holds: its own grab does not conflict, so the answer would be true and
        // the ungrab would drop it.
        if (!grab(keycode, modifiers))
            return false;
        ungrab(keycode, modifiers);
        return true;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
};

// Moves Num_Lock from one modifier to another, as xmodmap does; true when the server took it.
bool moveNumLock(int fromRow, int toRow) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_get_modifier_mapping_reply_t* mapping =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    const std::ptrdiff_t perModifier = mapping->keycodes_per_modifier;
    const xcb_keycode_t* current = xcb_get_modifier_mapping_keycodes(mapping);
    // The table is flat, eight rows of perModifier keycodes with zero for an empty slot; with four
    // per row, Mod2 fills entries 16 to 19. It is copied because the reply is freed next.
    std::vector<xcb_keycode_t> keys(current, current + 8 * perModifier);
    std::free(mapping);
    const auto row = [&](std::ptrdiff_t index) { return keys.begin() + index * perModifier; };
    std::replace(row(fromRow), row(fromRow + 1), xKeycodeNumLock, xcb_keycode_t(0));
    const auto freeSlot = std::find(row(toRow), row(toRow + 1), xcb_keycode_t(0));
    bool moved = false;
    // A full target row has no place for the key. Nothing has been sent by then, so the server
    // keeps its old table and the caller gets false.
    if (freeSlot != row(toRow + 1)) {
        *freeSlot = xKeycodeNumLock;
        // The request replaces the whole table, which is why the untouched rows are sent back as
        // well. The server may also refuse, for example while an affected key is down, and says so
        // in the status.
        xcb_set_modifier_mapping_reply_t* reply = xcb_set_modifier_mapping_reply(
            connection, xcb_set_modifier_mapping(connection, uint8_t(perModifier), keys.data()), nullptr);
        moved = reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return moved;
}

// X matches a grab's modifiers exactly, so Caps Lock and Num Lock each double the combinations to
// hold: extra bits 0, 2, 16 and 18.
const QList<uint16_t> lockVariants{0, XCB_MOD_MASK_LOCK, numLock, numLock | XCB_MOD_MASK_LOCK};

} // namespace

// The platform outlives the single test, so a registration that is not given back keeps its grabs
// and disturbs the tests after it.
class X11TestHotKeyService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void grabsAllFourLockVariantsAndReleasesThem();
    void eachPressNamesItsRegistration();
    void pressWithNumLockOnStillTriggers();
    void grabsFollowNumLockToAnotherModifier();
    void pressesSurviveKeymapNotifications();
    void combinationHeldElsewhereFailsSilently();
    void unknownKeyIsRefused();
    void removedHandlerIsNotCalled();

private:
    HotKeyService& hotKeys() { return *m_platform->hotKeys; }

    EventSentinel m_sentinel;
    std::unique_ptr<Platform> m_platform;
    std::optional<HotKeyService::HandlerToken> m_token;
    QList<HotKeyService::Registration> m_presses;
};

void X11TestHotKeyService::initTestCase() {
    m_platform = X11Platform::create();
    QVERIFY(m_platform);
    QVERIFY(m_platform->hotKeys);
}

void X11TestHotKeyService::init() {
    m_presses.clear();
    m_token = hotKeys().installHandler(
        [this](HotKeyService::Registration registration) { m_presses.append(registration); });
    QVERIFY(m_token);
}

void X11TestHotKeyService::cleanup() {
    hotKeys().removeHandler(*m_token);
}

// Probes one hot key from the other client with masks 65, 67, 81 and 83, the base combination plus
// each lock variant.
void X11TestHotKeyService::grabsAllFourLockVariantsAndReleasesThem() {
    const std::optional<HotKeyService::Registration> registration =
        hotKeys().registerHotKey(keyV, commandShift);
    QVERIFY(registration);
    OtherClient other;
    for (const uint16_t locks : lockVariants)
        QVERIFY2(!other.isFree(xKeycodeV, superShift | locks), qPrintable(QString::number(locks)));
    hotKeys().unregisterHotKey(*registration);
    // The server takes the two clients' requests in no set order: the release may come a moment later.
    for (const uint16_t locks : lockVariants)
        QTRY_VERIFY2(other.isFree(xKeycodeV, superShift | locks), qPrintable(QString::number(locks)));
}

void X11TestHotKeyService::eachPressNamesItsRegistration() {
    const auto registrationV = hotKeys().registerHotKey(keyV, commandShift);
    const auto registrationF = hotKeys().registerHotKey(keyF, controlOption);
    QVERIFY(registrationV);
    QVERIFY(registrationF);
    QVERIFY(*registrationV != *registrationF);
    run("xdotool", {"key", "super+shift+v", "ctrl+alt+f", "super+shift+v"});
    QVERIFY(m_sentinel.pass());
    QCOMPARE(m_presses, QList({*registrationV, *registrationF, *registrationV}));
    // Other combinations of the same keys are not taken.
    run("xdotool", {"key", "super+v", "shift+v", "ctrl+shift+v", "ctrl+f"});
    QVERIFY(m_sentinel.pass());
    QCOMPARE(m_presses.size(), 3);
    hotKeys().unregisterHotKey(*registrationV);
    // Made after the release, the sentinel's change comes back once the server has taken it.
    QVERIFY(m_sentinel.pass());
    run("xdotool", {"key", "super+shift+v", "ctrl+alt+f"});
    QVERIFY(m_sentinel.pass());
    // The first three entries are the earlier presses; of the last two keystrokes only the F one
    // may have added an entry.
    QCOMPARE(m_presses.mid(3), QList{*registrationF});
    hotKeys().unregisterHotKey(*registrationF);
}

void X11TestHotKeyService::pressWithNumLockOnStillTriggers() {
    const auto registration = hotKeys().registerHotKey(keyF, controlOption);
    QVERIFY(registration);
    // Num_Lock toggles, so the F press arrives with Mod2 set, 12 + 16 = 28, and the second toggle
    // turns the lock off again for later tests.
    run("xdotool", {"key", "Num_Lock"});
    run("xdotool", {"key", "ctrl+alt+f"});
    run("xdotool", {"key", "Num_Lock"});
    QVERIFY(m_sentinel.pass());
    QCOMPARE(m_presses, QList{*registration});
    hotKeys().unregisterHotKey(*registration);
}

void X11TestHotKeyService::grabsFollowNumLockToAnotherModifier() {
    const auto registration = hotKeys().registerHotKey(keyF, controlOption);
    QVERIFY(registration);
    QVERIFY(moveNumLock(mod2Row, mod3Row));
    OtherClient other;
    // The service learns of the new table through the event loop, which this retry keeps turning.
    // Once the Mod3 variant is taken, the old Mod2 variant must have been let go.
    QTRY_VERIFY(!other.isFree(xKeycodeF, controlAlt | XCB_MOD_MASK_3));
    QVERIFY(other.isFree(xKeycodeF, controlAlt | XCB_MOD_MASK_2));
    run("xdotool", {"key", "Num_Lock"});
    run("xdotool", {"key", "ctrl+alt+f"});
    run("xdotool", {"key", "Num_Lock"});
    QVERIFY(m_sentinel.pass());
    QCOMPARE(m_presses, QList{*registration});
    // The server's table outlasts the test, so it is put back, and the wait below makes sure the
    // service has followed before the hot key is released.
    QVERIFY(moveNumLock(mod3Row, mod2Row));
    QTRY_VERIFY(!other.isFree(xKeycodeF, controlAlt | XCB_MOD_MASK_2));
    hotKeys().unregisterHotKey(*registration);
}

void X11TestHotKeyService::pressesSurviveKeymapNotifications() {
    const auto registration = hotKeys().registerHotKey(keyV, commandShift);
    QVERIFY(registration);
    // Setting the layout makes the server announce a keymap change shortly before each press.
    // Exactly five entries means none was lost and none reported twice.
    for (int press = 0; press < 5; ++press) {
        run("setxkbmap", {"-layout", "us"});
        run("xdotool", {"key", "super+shift+v"});
    }
    QVERIFY(m_sentinel.pass());
    QCOMPARE(m_presses.size(), 5);
    hotKeys().unregisterHotKey(*registration);
}

void X11TestHotKeyService::combinationHeldElsewhereFailsSilently() {
    // The pattern matches any message with text, so one warning fails this test. It has to be set
    // before the registration that might cause it.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    OtherClient other;
    // Only the variant without locks is taken, so the other three could be grabbed; the service
    // must still refuse the registration as a whole.
    QVERIFY(other.grab(xKeycodeV, superShift));
    QCOMPARE(hotKeys().registerHotKey(keyV, commandShift), std::nullopt);
    // The variants that were free are not kept either.
    QVERIFY(other.isFree(xKeycodeV, superShift | XCB_MOD_MASK_LOCK));
    other.ungrab(xKeycodeV, superShift);
    // An error of Tavrel's requests, which Qt would print, arrives before the sentinel's change.
    QVERIFY(m_sentinel.pass());
}

void X11TestHotKeyService::unknownKeyIsRefused() {
    QCOMPARE(hotKeys().registerHotKey(63, commandShift), std::nullopt);
    QCOMPARE(hotKeys().registerHotKey(500, commandShift), std::nullopt);
}

void X11TestHotKeyService::removedHandlerIsNotCalled() {
    const auto registration = hotKeys().registerHotKey(keyV, commandShift);
    QVERIFY(registration);
    // The hot key was registered under the first handler, yet the press goes to the second:
    // registrations do not belong to a handler.
    hotKeys().removeHandler(*m_token);
    QList<HotKeyService::Registration> second;
    const auto token =
        hotKeys().installHandler([&](HotKeyService::Registration pressed) { second.append(pressed); });
    run("xdotool", {"key", "super+shift+v"});
    QVERIFY(m_sentinel.pass());
    QCOMPARE(second, QList{*registration});
    QVERIFY(m_presses.isEmpty());
    // The handler refers to the local list, so it must be gone before the function returns.
    hotKeys().removeHandler(*token);
    hotKeys().unregisterHotKey(*registration);
}

QTEST_MAIN(X11TestHotKeyService)
#include "X11TestHotKeyService.moc"
