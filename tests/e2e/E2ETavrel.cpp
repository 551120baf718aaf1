// Tavrel as a user meets it: the real program in a real X session with a window manager and a
// tray, copies made by other programs, keys and clicks sent through xdotool. Each case starts its
// own Tavrel for a fresh user, so that any case can run alone.

#include "AccessibleTree.h"
#include "Desktop.h"
#include "Editors.h"
#include "FreshUser.h"
#include "PasteLog.h"
#include "ViewMirror.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>

namespace {

constexpr int recordTimeoutMilliseconds = 3000;
constexpr int windowTimeoutMilliseconds = 5000;
constexpr int pasteTimeoutMilliseconds = 5000;
// Reading a whole application over the bus takes many calls, each slow on a loaded machine.
constexpr int accessibleTimeoutMilliseconds = 20000;

// Around the windows in a picture: room for a window manager's frame and a little desktop.
constexpr int screenshotMargin = 32;

constexpr QSize popupSizeWithEntries{430, 360};
constexpr int pointerInset = 24;
constexpr int screenMargin = 8;
// The popup's content: an inset, the header, a separator, then rows of 400 x 34 whose copy and
// paste buttons (28 x 28) sit left of the delete button at the right end.
constexpr int popupInset = 10;
constexpr int headerHeight = 34;
constexpr int firstRowTop = popupInset + headerHeight + 1;
constexpr int rowHeight = 34;
constexpr int copyButtonCentreX = popupInset + 400 - 8 - 28 - 4 - 28 - 4 - 14;
constexpr int pasteButtonCentreX = popupInset + 400 - 8 - 28 - 4 - 14;

QPoint rowButtonCentre(const Desktop::Window& popup, int row, int buttonCentreX) {
    return popup.geometry.topLeft() + QPoint(buttonCentreX, firstRowTop + row * rowHeight + rowHeight / 2);
}

constexpr int leftButton = 1;
constexpr int rightButton = 3;

// Xvfb offers XTEST, which Tavrel takes as the permission to paste.
constexpr bool isProcessTrusted = true;

const QString tavrelClass = QStringLiteral("^tavrel$");
const QString targetClass = QStringLiteral("^tavrel-target$");
// Tavrel's top-level windows, told apart as a window manager sees them: the popup is a tool
// window, the menu bypasses the window manager, the preferences window is a normal one.
enum class WindowKind { popup, menu, preferences };

bool isOfKind(const Desktop::Window& window, const QStringList& types, WindowKind kind) {
    switch (kind) {
    case WindowKind::popup:
        return !window.isOverrideRedirect && types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
    case WindowKind::menu:
        return window.isOverrideRedirect && !types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP"));
    case WindowKind::preferences:
        return !window.isOverrideRedirect && types.value(0) == QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL");
    }
    return false;
}

const QString secretHint = QStringLiteral("x-kde-passwordManagerHint");

// Where a paste is chosen: a row of the popup, or of the menu that Tavrel draws for its tray icon.
enum class PasteSource { popup, menu };

// Where the popup opens for the paste tests: clear of the editors, which sit at the top left.
constexpr QPoint pastePopupPointer{760, 560};

// A text window of the test's own program.
struct TextWindow {
    qint64 pid = 0;
    Desktop::WindowId window = 0;
};

struct Programs {
    QString tavrel;
    QString target;
    QString screenshots;
};

// What the test's own program puts on the clipboard. It notes each format a reader asks for, and
// "TARGETS" when one asks which formats there are.
class WatchedMimeData : public QMimeData {
public:
    WatchedMimeData()
        : m_asked(std::make_shared<QStringList>()) {}

    // Shared, since the clipboard keeps the content after the case.
    std::shared_ptr<const QStringList> asked() const { return m_asked; }

protected:
    QStringList formats() const override {
        m_asked->append(QStringLiteral("TARGETS"));
        return QMimeData::formats();
    }
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        m_asked->append(mimeType);
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<QStringList> m_asked;
};

// Where the popup goes for a pointer: 24 px inside its top-left corner, 8 px inside the work
// area, the right and top edges winning.
QPoint expectedPopupOrigin(QPoint pointer, QSize size, QRect area) {
    int x = std::max(pointer.x() - pointerInset, area.left() + screenMargin);
    x = std::min(x, area.left() + area.width() - size.width() - screenMargin);
    int y = std::min(pointer.y() - pointerInset, area.top() + area.height() - size.height() - screenMargin);
    y = std::max(y, area.top() + screenMargin);
    return {x, y};
}

QByteArray pngImage() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

Q_DECLARE_METATYPE(PasteSource)

class E2ETavrel : public QObject {
    Q_OBJECT

public:
    explicit E2ETavrel(Programs programs)
        : m_programs(std::move(programs))
        , m_editors(m_editorsDesktop, m_editorsUser.path()) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void textOnClipboardAtStartIsNotRecorded();
    void historyIsPrivateToTheUser();
    void copiedTextIsRecorded_data();
    void copiedTextIsRecorded();
    void imageOnlyCopyRecordsNothing();
    void secretCopyIsNotRecorded();
    void copyingAgainMovesTextToFront();
    void shortcutOpensPopupBesidePointer_data();
    void shortcutOpensPopupBesidePointer();
    void clickInsidePopupKeepsItOpen();
    void clickInAnotherWindowClosesPopup_data();
    void clickInAnotherWindowClosesPopup();
    void copyButtonPutsTextOnClipboardWithoutRecording();
    void pasteFromPopupReachesTargetWindow();
    void typingInThePopupFiltersAndEnterPastes();
    void trayIconIsEmbeddedAndOpensMenu();
    void pasteArrivesOnceInEditors_data();
    void pasteArrivesOnceInEditors();
    void clickOnTrayIconKeepsPopupOpen();
    void shortcutRecordedInPreferencesOpensPopup();
    void popupIsReadableOverTheAccessibilityBus();
    void preferencesAreReadableOverTheAccessibilityBus();

private:
    // The user's environment, where Tavrel finds the editors' noting xdotool first on its PATH.
    QProcessEnvironment tavrelEnvironment() const;
    bool copyAndWaitUntilRecorded(const QString& text);
    bool copyAndWaitUntilRecorded(const QStringList& texts);
    // Once Tavrel has recorded a copy made now, it has handled every press and key it was sent
    // before: they reach it first, and what they make it do runs before the copy is looked at.
    bool passSentinel();
    // Tavrel's visible top-level windows of one kind, by the window type Qt gives them.
    QList<Desktop::Window> tavrelWindows(WindowKind kind) const;
    std::optional<Desktop::Window> firstWindow(WindowKind kind) const;
    std::optional<Desktop::Window> waitForWindow(WindowKind kind) const;
    bool waitUntilGone(WindowKind kind) const;
    std::optional<Desktop::Window> trayIcon() const;
    std::optional<Desktop::Window> openMenu();
    // Presses the default shortcut with the pointer there; the popup, wherever it was shown.
    std::optional<Desktop::Window> openPopupAt(QPoint pointer);
    std::optional<Desktop::Window> waitForPopupAt(QPoint pointer) const;
    QList<ClipboardEntry> historyEntries() const;
    // A window with a text field that writes its text to the file; 0 when none appeared. Placed
    // away from where the popup opens in these tests.
    TextWindow startTargetWindow(const QString& fileName, QPoint topLeft);
    // The window that the cases click into and paste into; false when it did not appear.
    bool startTarget();
    // The target's menus (override-redirect windows) on the screen.
    qsizetype targetMenuCount() const;
    // Clicks into the target window's text field.
    bool clickTargetWindow() const;
    QString fieldText(const QString& fileName) const;
    QJsonObject storedShortcut() const;
    // Clicks the paste button of the newest entry in the popup or the menu.
    bool pasteNewestFrom(PasteSource source);
    // Whether the running Tavrel comes up on the switched-on accessibility bus.
    bool joinsAccessibilityBus(const AccessibleTree& tree);
    // Tavrel's accessible tree once it passes the test; the last one read otherwise.
    AccessibleTree::Node waitForAccessibleTree(const AccessibleTree& tree,
                                               const std::function<bool(const AccessibleTree::Node&)>& test);
    // A picture of these windows and a little of the desktop around them (and their frames).
    void screenshot(const QString& name, const QList<QRect>& windows) const;

    Programs m_programs;
    // The editors run from their first case on, for a user of their own: each paste case empties
    // the one it pastes into first. Their folders outlive them.
    FreshUser m_editorsUser;
    Desktop m_editorsDesktop;
    Editors m_editors;
    QSize m_screen;
    QRect m_workArea;
    Desktop::WindowId m_trayPanel = 0;
    // Each case's own; the processes stop before the user's folders go.
    std::unique_ptr<FreshUser> m_user;
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<PasteLog> m_pasteLog;
    QProcess* m_tavrel = nullptr;
    TextWindow m_target;
    int m_sentinels = 0;
    ViewMirror m_mirror;
    std::optional<AtspiObject> m_accessibleApplication;
};

void E2ETavrel::initTestCase() {
    for (const char* tool : {"xdotool", "xclip", "xwininfo", "xprop", "import"})
        QVERIFY2(Desktop::hasProgram(tool), qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    QVERIFY(m_editorsUser.make());
    QVERIFY(m_editors.installKeystrokeNoter());
    m_screen = Desktop::screenSize();
    m_workArea = Desktop::workArea();
    QVERIFY(!m_workArea.isEmpty());
    QVERIFY2(QTest::qWaitFor(
                 [this] {
                     const QList<Desktop::WindowId> panels =
                         Desktop::windowsOfClass(QStringLiteral("trayer"), QStringLiteral("panel"));
                     m_trayPanel = panels.value(0);
                     return m_trayPanel != 0;
                 },
                 windowTimeoutMilliseconds),
             "the tray (trayer) did not appear");
}

void E2ETavrel::init() {
    m_user = std::make_unique<FreshUser>();
    QVERIFY(m_user->make());
    m_desktop = std::make_unique<Desktop>();
    m_target = {};
    m_accessibleApplication.reset();
    m_sentinels = 0;
    QVERIFY(m_desktop->copy("Copied before Tavrel started"));
    m_pasteLog = std::make_unique<PasteLog>(m_user->filePath(QStringLiteral("paste.log")));
    m_tavrel = m_pasteLog->startTavrel(*m_desktop, m_programs.tavrel, tavrelEnvironment());
    QVERIFY(m_tavrel);
    // The tray icon is the user's sign that Tavrel runs. Tavrel watches the clipboard from the
    // moment it shows the icon, which it does on the same turn of its loop.
    QVERIFY2(QTest::qWaitFor([this] { return trayIcon().has_value(); }, windowTimeoutMilliseconds),
             "Tavrel's tray icon did not appear in the tray");
}

void E2ETavrel::cleanup() {
    if (QTest::currentTestFailed())
        qInfo("history: %s", qPrintable(m_user->history().join(QStringLiteral(" | "))));
    m_desktop.reset();
    m_tavrel = nullptr;
    m_user.reset();
}

void E2ETavrel::cleanupTestCase() {
    m_editorsDesktop.stopAll();
}

QProcessEnvironment E2ETavrel::tavrelEnvironment() const {
    QProcessEnvironment environment = m_user->environment();
    environment.insert(QStringLiteral("PATH"), m_editorsUser.filePath(QStringLiteral("bin")) + u':' +
                                                   environment.value(QStringLiteral("PATH")));
    return environment;
}

bool E2ETavrel::copyAndWaitUntilRecorded(const QString& text) {
    if (!m_desktop->copy(text.toUtf8()))
        return false;
    return QTest::qWaitFor([&] { return m_user->history().value(0) == text; }, recordTimeoutMilliseconds);
}

bool E2ETavrel::copyAndWaitUntilRecorded(const QStringList& texts) {
    return std::all_of(texts.begin(), texts.end(),
                       [this](const QString& text) { return copyAndWaitUntilRecorded(text); });
}

bool E2ETavrel::passSentinel() {
    return copyAndWaitUntilRecorded(QStringLiteral("Sentinel %1").arg(++m_sentinels));
}

QList<Desktop::Window> E2ETavrel::tavrelWindows(WindowKind kind) const {
    QList<Desktop::Window> found;
    for (const Desktop::WindowId id : Desktop::windows(m_tavrel->processId(), tavrelClass, true)) {
        const std::optional<Desktop::Window> window = Desktop::window(id);
        if (window && window->isViewable && isOfKind(*window, Desktop::windowTypes(id), kind) &&
            !Desktop::isDescendant(id, m_trayPanel))
            found.append(*window);
    }
    return found;
}

std::optional<Desktop::Window> E2ETavrel::waitForWindow(WindowKind kind) const {
    std::optional<Desktop::Window> window;
    const bool shown = QTest::qWaitFor(
        [&] {
            window = firstWindow(kind);
            return window.has_value();
        },
        windowTimeoutMilliseconds);
    return shown ? window : std::nullopt;
}

std::optional<Desktop::Window> E2ETavrel::firstWindow(WindowKind kind) const {
    const QList<Desktop::Window> windows = tavrelWindows(kind);
    if (windows.isEmpty())
        return std::nullopt;
    return windows.first();
}

bool E2ETavrel::waitUntilGone(WindowKind kind) const {
    return QTest::qWaitFor([&] { return tavrelWindows(kind).isEmpty(); }, windowTimeoutMilliseconds);
}

std::optional<Desktop::Window> E2ETavrel::trayIcon() const {
    for (const Desktop::WindowId id : Desktop::windows(m_tavrel->processId(), tavrelClass, false)) {
        if (!Desktop::isDescendant(id, m_trayPanel))
            continue;
        if (const std::optional<Desktop::Window> window = Desktop::window(id); window && window->isViewable)
            return window;
    }
    return std::nullopt;
}

std::optional<Desktop::Window> E2ETavrel::openMenu() {
    const std::optional<Desktop::Window> icon = trayIcon();
    if (!icon)
        return std::nullopt;
    Desktop::click(icon->geometry.center());
    return waitForWindow(WindowKind::menu);
}

std::optional<Desktop::Window> E2ETavrel::openPopupAt(QPoint pointer) {
    Desktop::moveTo(pointer);
    Desktop::key(QStringLiteral("super+shift+v"));
    return waitForPopupAt(pointer);
}

std::optional<Desktop::Window> E2ETavrel::waitForPopupAt(QPoint pointer) const {
    std::optional<Desktop::Window> popup;
    // An open popup moves to the pointer: wait for it there, not merely for it to be shown. A popup
    // elsewhere is returned too, so that the caller's comparison tells where it went.
    std::ignore = QTest::qWaitFor(
        [&] {
            popup = firstWindow(WindowKind::popup);
            return popup && popup->geometry.topLeft() ==
                                expectedPopupOrigin(pointer, popup->geometry.size(), m_workArea);
        },
        windowTimeoutMilliseconds);
    return popup;
}

TextWindow E2ETavrel::startTargetWindow(const QString& fileName, QPoint topLeft) {
    QProcess* process =
        m_desktop->start(m_programs.target, {m_user->filePath(fileName)}, m_user->environment());
    if (!process)
        return {};
    TextWindow target{process->processId(), 0};
    std::ignore = QTest::qWaitFor(
        [&] {
            target.window = Desktop::windows(target.pid, targetClass, true).value(0);
            return target.window != 0;
        },
        windowTimeoutMilliseconds);
    if (target.window)
        Desktop::moveWindow(target.window, topLeft);
    return target;
}

bool E2ETavrel::startTarget() {
    m_target = startTargetWindow(QStringLiteral("target.txt"), QPoint(760, 120));
    return m_target.window != 0;
}

qsizetype E2ETavrel::targetMenuCount() const {
    qsizetype count = 0;
    for (const Desktop::WindowId id : Desktop::windows(m_target.pid, targetClass, true)) {
        const std::optional<Desktop::Window> window = Desktop::window(id);
        count += window && window->isOverrideRedirect ? 1 : 0;
    }
    return count;
}

bool E2ETavrel::clickTargetWindow() const {
    const std::optional<Desktop::Window> target = Desktop::window(m_target.window);
    if (!target)
        return false;
    Desktop::click(target->geometry.center());
    return true;
}

QString E2ETavrel::fieldText(const QString& fileName) const {
    QFile file(m_user->filePath(fileName));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void E2ETavrel::screenshot(const QString& name, const QList<QRect>& windows) const {
    if (m_programs.screenshots.isEmpty() || !QDir().mkpath(m_programs.screenshots))
        return;
    QRect area;
    for (const QRect& window : windows)
        area |= window.adjusted(-screenshotMargin, -screenshotMargin, screenshotMargin, screenshotMargin);
    Desktop::screenshot(QDir(m_programs.screenshots).filePath(name), area & QRect(QPoint(), m_screen));
}

// Anything Tavrel were to take from the clipboard at its start it would have recorded before the
// first copy after it.
void E2ETavrel::textOnClipboardAtStartIsNotRecorded() {
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("First copy after the start")));
    QCOMPARE(m_user->history(), QStringList{"First copy after the start"});
}

void E2ETavrel::historyIsPrivateToTheUser() {
    const QFileDevice::Permissions othersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Only for this user")));
    const QString folder = m_user->filePath(QStringLiteral("data/Tavrel"));
    QCOMPARE(QFile::permissions(folder) & othersMay, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(folder + QStringLiteral("/history.json")) & othersMay,
             QFileDevice::Permissions());
}

void E2ETavrel::copiedTextIsRecorded_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("Hello, Tavrel");
    QTest::newRow("two lines") << QStringLiteral("first line\nsecond line");
    QTest::newRow("beyond ASCII") << QStringLiteral("Grüße, 日本語 and 🙂");
}

void E2ETavrel::copiedTextIsRecorded() {
    QFETCH(QString, text);
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Recorded before")));
    QVERIFY2(copyAndWaitUntilRecorded(text), qPrintable(m_user->history().join(QLatin1Char('|'))));
    QCOMPARE(m_user->history(), (QStringList{text, "Recorded before"}));
}

// Once Tavrel has asked the image's owner what it offers, it has looked at the copy; a text it
// took from it would be recorded before the next copy.
void E2ETavrel::imageOnlyCopyRecordsNothing() {
    auto* image = new WatchedMimeData;
    image->setData(QStringLiteral("image/png"), pngImage());
    const std::shared_ptr<const QStringList> asked = image->asked();
    QGuiApplication::clipboard()->setMimeData(image, QClipboard::Clipboard);
    QVERIFY2(QTest::qWaitFor([&] { return !asked->isEmpty(); }, recordTimeoutMilliseconds),
             "Tavrel did not look at the image");
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("After the image")));
    QCOMPARE(m_user->history(), QStringList{"After the image"});
}

void E2ETavrel::secretCopyIsNotRecorded() {
    auto* secret = new WatchedMimeData;
    secret->setText(QStringLiteral("correct horse battery staple"));
    secret->setData(secretHint, "secret");
    const std::shared_ptr<const QStringList> asked = secret->asked();
    QGuiApplication::clipboard()->setMimeData(secret, QClipboard::Clipboard);
    QVERIFY2(QTest::qWaitFor([&] { return asked->contains(secretHint); }, recordTimeoutMilliseconds),
             "Tavrel did not look at the secret copy");
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("After the secret")));
    QCOMPARE(m_user->history(), QStringList{"After the secret"});
}

void E2ETavrel::copyingAgainMovesTextToFront() {
    QVERIFY(copyAndWaitUntilRecorded(QStringList{"Third newest", "Second newest", "Newest"}));
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Third newest")));
    QCOMPARE(m_user->history(), (QStringList{"Third newest", "Newest", "Second newest"}));
}

void E2ETavrel::shortcutOpensPopupBesidePointer_data() {
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("isAlreadyOpen");
    QTest::newRow("first press") << QPoint(400, 300) << false;
    QTest::newRow("again, near the bottom right corner") << QPoint(1275, 1018) << true;
    QTest::newRow("again, near the top left corner") << QPoint(3, 3) << true;
}

void E2ETavrel::shortcutOpensPopupBesidePointer() {
    QFETCH(QPoint, pointer);
    QFETCH(bool, isAlreadyOpen);
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("An entry to show")));
    if (isAlreadyOpen)
        QVERIFY(openPopupAt(QPoint(400, 300)));
    QCOMPARE(tavrelWindows(WindowKind::popup).size(), isAlreadyOpen ? 1 : 0);

    const std::optional<Desktop::Window> popup = openPopupAt(pointer);
    QVERIFY2(popup, "the popup did not open beside the pointer");
    QCOMPARE(popup->geometry.size(), popupSizeWithEntries);
    QCOMPARE(popup->geometry.topLeft(), expectedPopupOrigin(pointer, popupSizeWithEntries, m_workArea));
    QCOMPARE(tavrelWindows(WindowKind::popup).size(), 1);
}

void E2ETavrel::clickInsidePopupKeepsItOpen() {
    const std::optional<Desktop::Window> popup = openPopupAt(QPoint(400, 300));
    QVERIFY(popup);
    // The header beside the title: nothing to press there.
    Desktop::click(popup->geometry.topLeft() + QPoint(40, popupInset + headerHeight / 2));
    QVERIFY(passSentinel());
    QVERIFY2(!tavrelWindows(WindowKind::popup).isEmpty(), "a click into the popup closed it");
}

void E2ETavrel::clickInAnotherWindowClosesPopup_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("left") << leftButton;
    QTest::newRow("right") << rightButton;
}

void E2ETavrel::clickInAnotherWindowClosesPopup() {
    QFETCH(int, button);
    QVERIFY2(startTarget(), "the target window did not appear");
    const std::optional<Desktop::Window> popup = openPopupAt(QPoint(400, 300));
    QVERIFY(popup);
    const std::optional<Desktop::Window> target = Desktop::window(m_target.window);
    QVERIFY(target);
    QVERIFY(!target->geometry.intersects(popup->geometry));
    Desktop::click(target->geometry.center(), button);
    QVERIFY2(waitUntilGone(WindowKind::popup), "a click into another window left the popup open");
    if (button == rightButton) {
        // The text field opened its own menu.
        QVERIFY(QTest::qWaitFor([this] { return targetMenuCount() > 0; }, windowTimeoutMilliseconds));
        Desktop::key(QStringLiteral("Escape"));
        QVERIFY(QTest::qWaitFor([this] { return targetMenuCount() == 0; }, windowTimeoutMilliseconds));
    }
}

void E2ETavrel::copyButtonPutsTextOnClipboardWithoutRecording() {
    QVERIFY2(startTarget(), "the target window did not appear");
    QVERIFY(copyAndWaitUntilRecorded(QStringList{"Third newest", "Second newest", "Newest"}));
    const QStringList before = m_user->history();
    const std::optional<Desktop::Window> popup = openPopupAt(QPoint(400, 300));
    QVERIFY(popup);
    const int row = 2;
    Desktop::click(rowButtonCentre(*popup, row, copyButtonCentreX));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(Desktop::clipboardText()), before.at(row),
                              recordTimeoutMilliseconds);
    QVERIFY2(!tavrelWindows(WindowKind::popup).isEmpty(), "copying closed the popup");

    // Once a later copy is recorded, the monitor has been past the copy button's write.
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("After the copy button")));
    QCOMPARE(m_user->history(), QStringList{"After the copy button"} + before);
    QVERIFY(clickTargetWindow());
    QVERIFY(waitUntilGone(WindowKind::popup));
}

void E2ETavrel::pasteFromPopupReachesTargetWindow() {
    QVERIFY2(startTarget(), "the target window did not appear");
    QVERIFY(copyAndWaitUntilRecorded(QStringList{"Older", "Newer"}));
    QCOMPARE(fieldText(QStringLiteral("target.txt")), QString());
    const std::optional<Desktop::Window> target = Desktop::window(m_target.window);
    QVERIFY(target);
    Desktop::activate(m_target.window);
    QVERIFY(clickTargetWindow());
    QTRY_COMPARE(Desktop::activeWindow().value_or(0), m_target.window);

    const QStringList before = m_user->history();
    const std::optional<Desktop::Window> popup = openPopupAt(QPoint(300, 420));
    QVERIFY(popup);
    QVERIFY(!target->geometry.intersects(popup->geometry));
    screenshot(QStringLiteral("desktop-popup.png"), {popup->geometry, target->geometry});
    // Another window comes to the front while the popup is open (without a click, which would
    // close it): the paste still goes where the popup was opened from.
    const TextWindow bystander = startTargetWindow(QStringLiteral("bystander.txt"), QPoint(760, 300));
    QVERIFY2(bystander.window, "the second text window did not appear");
    Desktop::activate(bystander.window);
    QTRY_COMPARE(Desktop::activeWindow().value_or(0), bystander.window);

    const int row = 1;
    Desktop::click(rowButtonCentre(*popup, row, pasteButtonCentreX));
    QVERIFY2(waitUntilGone(WindowKind::popup), "pasting left the popup open");
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(QStringLiteral("target.txt")), before.at(row),
                              pasteTimeoutMilliseconds);
    QCOMPARE(Desktop::activeWindow().value_or(0), m_target.window);
    QCOMPARE(fieldText(QStringLiteral("bystander.txt")), QString());
    QStringList expected = before;
    expected.move(row, 0);
    QCOMPARE(m_user->history(), expected);
}

void E2ETavrel::typingInThePopupFiltersAndEnterPastes() {
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Straße nach Köln")));
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Something newer")));
    const TextWindow field = startTargetWindow(QStringLiteral("typed.txt"), QPoint(760, 300));
    QVERIFY2(field.window, "the text window did not appear");
    Desktop::activate(field.window);
    QTRY_COMPARE(Desktop::activeWindow().value_or(0), field.window);

    const std::optional<Desktop::Window> popup = openPopupAt(QPoint(300, 420));
    QVERIFY(popup);
    // The popup takes the keyboard as a menu does, and keeps it when it is rebuilt: by a copy, and
    // by the shortcut pressed again. The text window stays the active one and receives nothing.
    QVERIFY(copyAndWaitUntilRecorded(QStringLiteral("Copied while open")));
    QVERIFY(waitForPopupAt(QPoint(300, 420)));
    Desktop::key(QStringLiteral("super+shift+v"));
    QVERIFY(waitForPopupAt(QPoint(300, 420)));
    Desktop::run(QStringLiteral("xdotool"), {"type", "--delay", "40", "KOLN"});
    QCOMPARE(Desktop::activeWindow().value_or(0), field.window);
    Desktop::key(QStringLiteral("Return"));
    QVERIFY2(waitUntilGone(WindowKind::popup), "Enter left the popup open");
    QTRY_COMPARE_WITH_TIMEOUT(fieldText(QStringLiteral("typed.txt")), QStringLiteral("Straße nach Köln"),
                              pasteTimeoutMilliseconds);
    QCOMPARE(Desktop::activeWindow().value_or(0), field.window);
}

void E2ETavrel::trayIconIsEmbeddedAndOpensMenu() {
    QVERIFY(copyAndWaitUntilRecorded(QStringList{"Older", "Newer"}));
    const std::optional<Desktop::Window> icon = trayIcon();
    QVERIFY(icon);
    const std::optional<Desktop::Window> panel = Desktop::window(m_trayPanel);
    QVERIFY(panel);
    QVERIFY(panel->geometry.contains(icon->geometry));

    const std::optional<Desktop::Window> menu = openMenu();
    QVERIFY2(menu, "clicking the tray icon opened no menu");
    QVERIFY(menu->isOverrideRedirect);
    QVERIFY(QRect(QPoint(), m_screen).contains(menu->geometry));
    QCOMPARE(menu->geometry.height(), m_mirror.menu(historyEntries(), isProcessTrusted).size.height());
    screenshot(QStringLiteral("desktop-menu.png"), {menu->geometry, panel->geometry});
    Desktop::key(QStringLiteral("Escape"));
    QVERIFY2(waitUntilGone(WindowKind::menu), "Escape left the menu open");
}

void E2ETavrel::pasteArrivesOnceInEditors_data() {
    QTest::addColumn<bool>("accessibilityBus");
    QTest::addColumn<PasteSource>("source");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("text");

    const QList<std::pair<const char*, QString>> texts = {
        {"CJK and emoji", QStringLiteral("漢字かな 😀👍🏽 end")},
        {"lines", QStringLiteral("first line\n第二行 😀\n\nlast")},
    };
    for (const bool bus : {false, true}) {
        for (const PasteSource source : {PasteSource::popup, PasteSource::menu}) {
            for (const EditorProgram& editor : editorPrograms) {
                for (const auto& [textName, text] : texts) {
                    QTest::addRow("%s, %s, %s, %s", bus ? "accessibility bus" : "no accessibility bus",
                                  source == PasteSource::popup ? "popup" : "menu", qPrintable(editor.name),
                                  textName)
                        << bus << source << editor.name << text;
                }
            }
        }
    }
}

// The text arrives whole and once, through the accessibility bus where the editor is on it, else
// through one paste keystroke.
void E2ETavrel::pasteArrivesOnceInEditors() {
    QFETCH(bool, accessibilityBus);
    QFETCH(PasteSource, source);
    QFETCH(QString, editor);
    QFETCH(QString, text);
    for (const EditorProgram& program : editorPrograms)
        QVERIFY2(Desktop::hasProgram(program.name),
                 qPrintable(program.name + QStringLiteral(" is not installed")));
    QVERIFY(m_editors.run(accessibilityBus, m_editorsUser.environment()));
    const Editor target = m_editors.editor(editor);
    const std::optional<qint64> offset = m_editors.ready(target);
    QVERIFY(offset);
    QVERIFY(copyAndWaitUntilRecorded(text));
    const qsizetype keystrokesBefore = m_editors.pasteKeystrokes();

    const qsizetype pastesBefore = m_pasteLog->outcomes().size();
    QVERIFY(pasteNewestFrom(source));
    QVERIFY2(Editors::waitForArrival(target, *offset, text), qPrintable(Editors::fileText(target, *offset)));
    QCOMPARE(Desktop::activeWindow().value_or(0), target.window);
    // The text shows before the paste puts the caret behind it: typing waits for the paste's end.
    QTRY_VERIFY_WITH_TIMEOUT(m_pasteLog->outcomes().size() > pastesBefore, 10000);
    Desktop::type(sentinel);
    QVERIFY2(Editors::waitForFile(target, *offset,
                                  [](const QString& content) { return content.endsWith(sentinel); }),
             qPrintable(Editors::fileText(target, *offset)));
    QCOMPARE(Editors::fileText(target, *offset), text + sentinel);
    const bool throughAccessibility = accessibilityBus && target.program->joinsAccessibilityBus;
    QVERIFY2(m_pasteLog->tookRoad(throughAccessibility), qPrintable(m_pasteLog->text()));
    QVERIFY(m_editors.pasteKeystrokes() - keystrokesBefore <= m_pasteLog->keystrokesAllowed());
}

bool E2ETavrel::pasteNewestFrom(PasteSource source) {
    if (source == PasteSource::popup) {
        const std::optional<Desktop::Window> popup = openPopupAt(pastePopupPointer);
        if (!popup)
            return false;
        Desktop::click(rowButtonCentre(*popup, 0, pasteButtonCentreX));
        return waitUntilGone(WindowKind::popup);
    }
    const std::optional<Desktop::Window> menu = openMenu();
    const QList<QRect> rows = m_mirror.menu(historyEntries(), isProcessTrusted).historyRows;
    if (!menu || rows.isEmpty())
        return false;
    // The row's paste button lies under its label, left of the symbol buttons.
    Desktop::click(menu->geometry.topLeft() + QPoint(rows.first().left() + 40, rows.first().center().y()));
    return waitUntilGone(WindowKind::menu);
}

void E2ETavrel::clickOnTrayIconKeepsPopupOpen() {
    QVERIFY2(startTarget(), "the target window did not appear");
    QVERIFY(openPopupAt(QPoint(400, 300)));
    QVERIFY2(openMenu(), "clicking the tray icon opened no menu");
    // Recording the sentinel closes the open menu to rebuild it, and rebuilds an open popup.
    QVERIFY(passSentinel());
    QVERIFY2(!tavrelWindows(WindowKind::popup).isEmpty(),
             "a click on Tavrel's own tray icon closed the popup");
    QVERIFY(waitUntilGone(WindowKind::menu));
    QVERIFY(clickTargetWindow());
    QVERIFY(waitUntilGone(WindowKind::popup));
}

void E2ETavrel::shortcutRecordedInPreferencesOpensPopup() {
    QVERIFY2(startTarget(), "the target window did not appear");
    const std::optional<Desktop::Window> menu = openMenu();
    QVERIFY(menu);
    const ViewMirror::MenuLayout layout = m_mirror.menu(historyEntries(), isProcessTrusted);
    QCOMPARE(menu->geometry.height(), layout.size.height());
    QVERIFY(!layout.preferencesItem.isEmpty());
    Desktop::click(menu->geometry.topLeft() + layout.preferencesItem.center());
    const std::optional<Desktop::Window> preferences = waitForWindow(WindowKind::preferences);
    QVERIFY2(preferences, "the menu's preferences item opened no window");
    QCOMPARE(preferences->geometry.size(), QSize(460, 270));
    screenshot(QStringLiteral("desktop-preferences.png"), {preferences->geometry});

    Desktop::click(preferences->geometry.topLeft() + m_mirror.shortcutRecorder().center());
    Desktop::key(QStringLiteral("ctrl+alt+k"));
    QTRY_COMPARE_WITH_TIMEOUT(
        storedShortcut(), QJsonObject({{"keyCode", 40}, {"carbonModifiers", 0x1800}, {"keyEquivalent", "K"}}),
        recordTimeoutMilliseconds);

    const QPoint pointer(400, 300);
    Desktop::moveTo(pointer);
    Desktop::key(QStringLiteral("ctrl+alt+k"));
    QVERIFY2(waitForPopupAt(pointer), "the recorded shortcut did not open the popup");

    QVERIFY(clickTargetWindow());
    QVERIFY(waitUntilGone(WindowKind::popup));
    Desktop::key(QStringLiteral("super+shift+v"));
    QVERIFY(passSentinel());
    QVERIFY2(tavrelWindows(WindowKind::popup).isEmpty(), "the replaced shortcut still opens the popup");
}

void E2ETavrel::popupIsReadableOverTheAccessibilityBus() {
    QVERIFY(Editors::switchAccessibilityBus(true));
    const AccessibleTree tree;
    QVERIFY2(tree.isConnected(), "the accessibility bus could not be reached");
    QVERIFY(joinsAccessibilityBus(tree));
    QVERIFY(copyAndWaitUntilRecorded(QStringList{"Third newest", "Second newest", "Newest"}));
    const QStringList rows = m_user->history();
    QVERIFY(openPopupAt(QPoint(400, 300)));

    const auto listOfRows = [&rows](const AccessibleTree::Node& node) {
        return node.role == AccessibleTree::list && node.childNames(AccessibleTree::listItem) == rows;
    };
    const auto rowFocused = [&listOfRows](int row) {
        return [&listOfRows, row](const AccessibleTree::Node& application) {
            const AccessibleTree::Node* list = application.find(listOfRows);
            return list && list->children.value(row).isFocused();
        };
    };
    AccessibleTree::Node application = waitForAccessibleTree(tree, rowFocused(0));
    const AccessibleTree::Node* list = application.find(listOfRows);
    QVERIFY2(list && list->children.first().isFocused(), qPrintable(application.describe()));
    for (const AccessibleTree::Node& row : list->children) {
        QCOMPARE(row.childNames(AccessibleTree::pushButton), (QStringList{"Copy", "Paste", "Delete"}));
        QCOMPARE(row.isFocused(), &row == &list->children.first());
    }

    Desktop::key(QStringLiteral("Down"));
    application = waitForAccessibleTree(tree, rowFocused(1));
    list = application.find(listOfRows);
    QVERIFY2(list && list->children.at(1).isFocused(), qPrintable(application.describe()));
    QVERIFY2(!list->children.first().isFocused(), qPrintable(application.describe()));
}

void E2ETavrel::preferencesAreReadableOverTheAccessibilityBus() {
    QVERIFY(Editors::switchAccessibilityBus(true));
    const AccessibleTree tree;
    QVERIFY2(tree.isConnected(), "the accessibility bus could not be reached");
    QVERIFY(joinsAccessibilityBus(tree));
    QVERIFY(m_desktop->start(m_programs.tavrel, {QStringLiteral("--preferences")}, tavrelEnvironment()));
    QVERIFY2(waitForWindow(WindowKind::preferences), "tavrel --preferences opened no window");

    const auto recorder = [](const AccessibleTree::Node& node) {
        // A button named by its label, which is a node of the same name beside it.
        return node.role == AccessibleTree::pushButton && node.name == QStringLiteral("Global Shortcut");
    };
    const auto dialogWithRecorder = [&recorder](const AccessibleTree::Node& node) {
        return node.role == AccessibleTree::dialog && node.name == QStringLiteral("Tavrel Settings") &&
               node.find(recorder);
    };
    const AccessibleTree::Node application = waitForAccessibleTree(
        tree, [&](const AccessibleTree::Node& node) { return node.find(dialogWithRecorder); });
    QVERIFY2(application.find(dialogWithRecorder), qPrintable(application.describe()));
}

bool E2ETavrel::joinsAccessibilityBus(const AccessibleTree& tree) {
    const qint64 pid = m_tavrel->processId();
    if (QTest::qWaitFor([&] { return (m_accessibleApplication = tree.application(pid)).has_value(); },
                        accessibleTimeoutMilliseconds))
        return true;
    qWarning("Tavrel is not among the applications on the accessibility bus: %s",
             qPrintable(tree.applicationNames().join(QStringLiteral(", "))));
    return false;
}

AccessibleTree::Node
E2ETavrel::waitForAccessibleTree(const AccessibleTree& tree,
                                 const std::function<bool(const AccessibleTree::Node&)>& test) {
    AccessibleTree::Node application;
    std::ignore = QTest::qWaitFor(
        [&] {
            application = tree.read(*m_accessibleApplication);
            return test(application);
        },
        accessibleTimeoutMilliseconds);
    return application;
}

QList<ClipboardEntry> E2ETavrel::historyEntries() const {
    QList<ClipboardEntry> entries;
    for (const QString& text : m_user->history())
        entries.append({text, 0});
    return entries;
}

QJsonObject E2ETavrel::storedShortcut() const {
    const QSettings settings(m_user->filePath(QStringLiteral("config/Tavrel/Tavrel.conf")),
                             QSettings::IniFormat);
    return QJsonDocument::fromJson(settings.value(QStringLiteral("keyboardShortcut")).toByteArray()).object();
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Programs programs;
    const QStringList testArguments = Desktop::takeOptions(
        QApplication::arguments(), {{QStringLiteral("--tavrel"), &programs.tavrel},
                                    {QStringLiteral("--target"), &programs.target},
                                    {QStringLiteral("--screenshots"), &programs.screenshots}});
    if (programs.tavrel.isEmpty() || programs.target.isEmpty()) {
        std::fputs(
            "usage: E2ETavrel --tavrel PROGRAM --target PROGRAM [--screenshots FOLDER] [QTest options]\n",
            stderr);
        return 2;
    }
    E2ETavrel test(programs);
    return QTest::qExec(&test, testArguments);
}

#include "E2ETavrel.moc"
