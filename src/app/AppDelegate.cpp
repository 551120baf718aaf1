#include "app/AppDelegate.h"

#include "app/ShortcutController.h"
#include "model/AppLanguage.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "model/UnicodeText.h"
#include "model/UserNotice.h"
#include "platform/Platform.h"
#include "ui/AboutDialog.h"
#include "ui/HistoryPanel.h"
#include "ui/HistoryPopupView.h"
#include "ui/PopupPlacement.h"
#include "ui/PreferencesWindowController.h"
#include "ui/StatusItem.h"
#include "ui/StatusMenuBuilder.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

namespace {

// A callback that calls the controller's operation while the controller exists, and does nothing after.
template <typename... Args> auto weakly(AppDelegate* delegate, void (AppDelegate::*operation)(Args...)) {
    return [self = QPointer(delegate), operation](Args... args) {
        if (self)
            (self.data()->*operation)(args...);
    };
}

} // namespace

AppDelegate::AppDelegate(Platform& platform, DefaultsStore& defaults, const QString& historyFolder,
                         HistoryStore::Clock clock, AutoPaster::Delay delay, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_defaults(defaults)
    , m_pasteboard(*platform.pasteboard)
    , m_workspace(*platform.workspace)
    , m_mouseMonitor(*platform.mouseMonitor)
    , m_store(defaults, historyFolder, std::move(clock))
    , m_localizer(defaults)
    , m_autoPaster(*platform.accessibility, *platform.pasteKeystroke, *platform.beeper, std::move(delay))
    , m_changeCount(m_pasteboard.changeCount())
    , m_statusItem(std::make_unique<StatusItem>(TrayKind::xembed)) {
    QCoreApplication::installTranslator(&m_shortcutKeyNames);
    connect(m_statusItem.get(), &StatusItem::trayKindChanged, this, &AppDelegate::refreshMenu);
    connect(m_statusItem.get(), &StatusItem::exportedMenuWillOpen, this, &AppDelegate::menuWillOpen);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    m_statusItem->detectTrayKind(*m_platform.workspace);
    m_statusItem->trayIcon().show();
    m_shortcutController =
        std::make_unique<ShortcutController>(*m_platform.hotKeys, m_defaults, [self = QPointer(this)] {
            if (self)
                self->showHistoryPopup();
        });
    refreshMenu();
    startMonitoring();
    observeActiveApplications();
    QTimer::singleShot(trayWait, this, &AppDelegate::reportDesktop);
}

// Waiting for the desktop to tell of a change costs nothing while idle and records a copy at
// once; only a desktop that cannot tell is polled.
void AppDelegate::startMonitoring() {
    m_burstDelay.setSingleShot(true);
    connect(&m_burstDelay, &QTimer::timeout, this, &AppDelegate::scheduleTick);
    if (m_pasteboard.observeChanges([self = QPointer(this)] {
            if (self)
                self->clipboardChanged();
        }))
        return;
    m_timer.setInterval(monitorInterval);
    connect(&m_timer, &QTimer::timeout, this, &AppDelegate::scheduleTick);
    m_timer.start();
}

// A burst of changes is looked at no more often than the polling timer would: a program that
// keeps rewriting the clipboard, mirroring a selection being dragged say, leaves its last text
// rather than every step on the way.
void AppDelegate::clipboardChanged() {
    if (m_burstDelay.isActive())
        return;
    const std::chrono::milliseconds sinceLastLook{m_lastLook.isValid() ? m_lastLook.elapsed()
                                                                       : monitorInterval.count()};
    if (sinceLastLook >= monitorInterval)
        scheduleTick();
    else
        m_burstDelay.start(monitorInterval - sinceLastLook);
}

// The tick runs on a later turn of the loop, never inside the callback that asked for it.
void AppDelegate::scheduleTick() {
    m_lastLook.start();
    QMetaObject::invokeMethod(this, &AppDelegate::tick, Qt::QueuedConnection);
}

void AppDelegate::observeActiveApplications() {
    updateLastActiveApp(m_workspace.frontmostApplication());
    m_workspace.setActivationHandler([self = QPointer(this)](const std::shared_ptr<RunningApplication>& app) {
        if (!self || !app)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, weakApp = std::weak_ptr(app)] { self->applicationActivated(weakApp); },
            Qt::QueuedConnection);
    });
}

void AppDelegate::applicationActivated(const std::weak_ptr<RunningApplication>& app) {
    // An application that quit before this turn of the loop is not remembered.
    if (const std::shared_ptr<RunningApplication> running = app.lock())
        updateLastActiveApp(running);
}

void AppDelegate::tick() {
    const qint64 count = m_pasteboard.changeCount();
    if (count == m_changeCount)
        return;
    m_changeCount = count;
    m_pasteboard.readString([self = QPointer(this), count](const std::optional<QString>& text) {
        if (self)
            self->clipboardRead(count, text);
    });
}

void AppDelegate::clipboardRead(qint64 count, const std::optional<QString>& text) {
    if (count != m_changeCount || !text)
        return;
    if (m_ignoredClipboardText && UnicodeText::canonicallyEqual(*m_ignoredClipboardText, *text)) {
        m_ignoredClipboardText.reset();
        return;
    }
    m_store.add(*text);
    // Also after a blank text, which the store did not record.
    rebuildViews();
}

void AppDelegate::updateLastActiveApp(const std::shared_ptr<RunningApplication>& app) {
    if (app && app->processIdentifier() != m_workspace.currentProcessIdentifier())
        m_lastActiveApp = app;
}

void AppDelegate::quit() {
    QCoreApplication::quit();
}

void AppDelegate::copyTextWithoutRecording(const QString& text) {
    m_ignoredClipboardText = text;
    writePasteboard(text);
}

void AppDelegate::pasteText(const QString& text, bool forceAutoPaste) {
    writePasteboard(text);
    m_store.add(text);
    rebuildViews();
    if (!forceAutoPaste && !Preferences::autoPasteEnabled.valueIn(m_defaults))
        return;
    scheduleAutoPaste(pasteTarget(), text);
}

void AppDelegate::requestAccessibilityPermission() {
    m_platform.accessibility->requestTrust();
}

void AppDelegate::writePasteboard(const QString& text) {
    // Replaces the content in one step: clearing first would show other watchers an empty clipboard.
    m_pasteboard.setString(text);
    // Our own write is no change for the monitor.
    m_changeCount = m_pasteboard.changeCount();
}

std::shared_ptr<RunningApplication> AppDelegate::pasteTarget() const {
    if (std::shared_ptr<RunningApplication> target = m_targetApp.lock())
        return target;
    return m_lastActiveApp.lock();
}

void AppDelegate::scheduleAutoPaste(const std::shared_ptr<RunningApplication>& target, const QString& text) {
    // The target is fixed now, even if the menu or the popup picks another one meanwhile.
    QTimer::singleShot(AutoPaster::pasteDelay, this,
                       [this, target, text] { m_autoPaster.paste(target, text); });
}

void AppDelegate::refreshMenu() {
    // The one read of the language for this rebuild, and for the popup that follows it.
    m_localizer.reload();
    const StatusMenuBuilder builder = menuBuilder();
    const StatusMenuBuilder::Content content{m_store.entries(), m_platform.accessibility->isProcessTrusted(),
                                             currentShortcut(),
                                             m_shortcutController && m_shortcutController->isRefused(),
                                             m_store.keeping() != HistoryStore::Keeping::Saved};
    // Only a D-Bus tray shows the plain form.
    std::unique_ptr<QMenu> plainMenu;
    if (m_statusItem->trayKind() == TrayKind::statusNotifier)
        plainMenu = builder.plainMenu(content);
    m_statusItem->setMenus(builder.richMenu(content), std::move(plainMenu));
    Q_EMIT menuRefreshed();
}

StatusMenuBuilder AppDelegate::menuBuilder() {
    return StatusMenuBuilder(
        m_localizer,
        {weakly(this, &AppDelegate::copyTextWithoutRecording),
         [self = QPointer(this)](const QString& text) {
             if (self)
                 self->pasteText(text, false);
         },
         weakly(this, &AppDelegate::deleteText), weakly(this, &AppDelegate::showHistoryPopupFromMenu),
         weakly(this, &AppDelegate::requestAccessibilityPermission),
         weakly(this, &AppDelegate::openPreferences), weakly(this, &AppDelegate::setLanguage),
         weakly(this, &AppDelegate::clearHistory), weakly(this, &AppDelegate::showAbout),
         weakly(this, &AppDelegate::quit), weakly(this, &AppDelegate::menuWillOpen)});
}

KeyboardShortcut AppDelegate::currentShortcut() const {
    return m_shortcutController ? m_shortcutController->shortcut() : KeyboardShortcut::defaultShortcut();
}

void AppDelegate::menuWillOpen() {
    rememberTarget();
}

void AppDelegate::rememberTarget() {
    updateLastActiveApp(m_workspace.frontmostApplication());
    m_targetApp = m_lastActiveApp;
}

void AppDelegate::showHistoryPopup() {
    rememberTarget();
    if (!m_popupPanel)
        makePopupPanel();
    if (isPopupVisible())
        scheduleContentRebuild();
    else
        m_popupPanel->setContentView(popupContent());
    fitPopupSize();
    const QPoint pointer = m_mouseMonitor.pointerPosition();
    m_popupPanel->move(
        PopupPlacement::origin(pointer, m_popupPanel->size(), PopupPlacement::placementArea(pointer)));
    // Window managers drop the workspace choice of a hidden window: it is set again on every show.
    m_popupPanel->winId();
    if (QWindow* window = m_popupPanel->windowHandle()) {
        m_workspace.showOnAllWorkspaces(*window);
        m_workspace.keepOffTaskbar(*window);
    }
    // Shown without activation: the application in front keeps the focus to paste into.
    m_popupPanel->show();
    m_popupPanel->raise();
    Q_EMIT popupShown();
    installPopupCloseMonitor();
}

void AppDelegate::fitPopupSize() {
    // A fixed size also tells tiling compositors (sway) to float the popup rather than tile it.
    m_popupPanel->setFixedSize(m_store.entries().isEmpty() ? HistoryPanel::sizeWithoutEntries
                                                           : HistoryPanel::sizeWithEntries);
}

// Requests that come faster than the loop turns, a flood of hot key presses say, share one new
// content; each of them still places and raises the popup.
void AppDelegate::scheduleContentRebuild() {
    if (m_contentRebuildDue)
        return;
    m_contentRebuildDue = true;
    QMetaObject::invokeMethod(this, &AppDelegate::rebuildContent, Qt::QueuedConnection);
}

void AppDelegate::rebuildContent() {
    m_contentRebuildDue = false;
    // A hidden popup gets its content when it is shown again.
    if (isPopupVisible())
        m_popupPanel->setContentView(popupContent());
}

void AppDelegate::makePopupPanel() {
    m_popupPanel = std::make_unique<HistoryPanel>();
    // Where a click in another application may go unseen, the focus it takes closes the popup.
    if (!m_mouseMonitor.seesEveryPress())
        connect(m_popupPanel.get(), &HistoryPanel::deactivated, this, &AppDelegate::closePopup);
}

QWidget* AppDelegate::popupContent() {
    const HistoryRowView::Callbacks rowCallbacks{weakly(this, &AppDelegate::copyTextWithoutRecording),
                                                 [self = QPointer(this)](const QString& text) {
                                                     if (!self)
                                                         return;
                                                     self->closePopup();
                                                     self->pasteText(text, true);
                                                 },
                                                 weakly(this, &AppDelegate::deleteText)};
    auto* content = new HistoryPopupView(*m_platform.hotKeys, m_localizer, rowCallbacks,
                                         weakly(this, &AppDelegate::closePopup));
    const KeyboardShortcut shortcut = currentShortcut();
    content->build(m_store.entries(), shortcut.title());
    content->setShortcutAction(shortcut, weakly(this, &AppDelegate::showHistoryPopup));
    return content;
}

bool AppDelegate::isPopupVisible() const {
    return m_popupPanel && m_popupPanel->isVisible();
}

void AppDelegate::showHistoryPopupFromMenu() {
    cancelMenuTracking();
    showHistoryPopup();
}

void AppDelegate::cancelMenuTracking() {
    if (QMenu* menu = m_statusItem->menu())
        menu->close();
    Q_EMIT menuClosed();
}

void AppDelegate::installPopupCloseMonitor() {
    removePopupCloseMonitor();
    m_popupCloseMonitor = m_mouseMonitor.addMouseDownMonitor([self = QPointer(this)] {
        if (!self)
            return;
        // Where the press happened, taken now; whether it hit the popup is decided on a later turn.
        const QPoint pointer = self->m_mouseMonitor.pointerPosition();
        QMetaObject::invokeMethod(
            self.data(), [self, pointer] { self->closePopupIfOutside(pointer); }, Qt::QueuedConnection);
    });
}

void AppDelegate::closePopupIfOutside(QPoint point) {
    if (!popupFrame().contains(point))
        closePopup();
}

QRect AppDelegate::popupFrame() const {
    return m_popupPanel ? m_popupPanel->frameGeometry() : QRect();
}

void AppDelegate::closePopup() {
    if (m_popupPanel)
        m_popupPanel->hide();
    Q_EMIT popupClosed();
    removePopupCloseMonitor();
}

void AppDelegate::removePopupCloseMonitor() {
    if (m_popupCloseMonitor) {
        m_mouseMonitor.removeMonitor(*m_popupCloseMonitor);
        m_popupCloseMonitor.reset();
    }
}

void AppDelegate::openPreferences() {
    // Before start-up has made the hot key there is nothing to show.
    if (!m_preferencesWindowController && !m_shortcutController)
        return;
    if (!m_preferencesWindowController) {
        m_preferencesWindowController = std::make_unique<PreferencesWindowController>(
            *m_shortcutController, *m_platform.hotKeys, m_store, m_defaults, m_localizer,
            [&beeper = *m_platform.beeper] { beeper.beep(); }, weakly(this, &AppDelegate::rebuildViews));
    }
    m_preferencesWindowController->showWindow();
    Q_EMIT preferencesOpened();
}

void AppDelegate::clearHistory() {
    m_store.clear();
    rebuildViews();
}

void AppDelegate::deleteText(const QString& text) {
    m_store.deleteText(text);
    refreshMenu();
    // The popup stays where it is, so that the row taking the deleted one's place is under the
    // pointer.
    if (isPopupVisible()) {
        scheduleContentRebuild();
        fitPopupSize();
    }
}

void AppDelegate::setLanguage(const QString& rawValue) {
    const std::optional<AppLanguage> language = AppLanguages::fromRawValue(rawValue);
    if (!language)
        return;
    m_localizer.setLanguage(*language);
    rebuildViews();
    if (m_preferencesWindowController)
        m_preferencesWindowController->reload();
    Q_EMIT languageChanged();
}

void AppDelegate::showAbout() {
    if (!m_aboutDialog)
        m_aboutDialog = std::make_unique<AboutDialog>();
    const QStringList lines = localizedDesktopStatus().lines();
    m_aboutDialog->setInterfaceTexts(m_localizer.localized(LocalizedTextKey::versionLabel),
                                     m_localizer.localized(LocalizedTextKey::closeButton));
    m_aboutDialog->setDesktopSection(m_localizer.localized(LocalizedTextKey::thisDesktopTitle), lines);
    m_aboutDialog->show();
    m_aboutDialog->raise();
    Q_EMIT aboutShown();
}

QString AppDelegate::desktopStatus() {
    return localizedDesktopStatus().lines().join(u'\n');
}

// In the interface language as it is now, read afresh.
DesktopStatusText AppDelegate::localizedDesktopStatus() {
    m_localizer.reload();
    return desktopStatusText([this](LocalizedTextKey key) { return m_localizer.localized(key); });
}

DesktopStatusText AppDelegate::desktopStatusText(DesktopStatusText::Text text) const {
    return DesktopStatusText({DesktopReport::of(m_platform), m_store.keeping(), currentShortcut()},
                             std::move(text));
}

void AppDelegate::reportDesktop() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        UserNotice::say(
            QStringLiteral("no tray has appeared on this desktop; Tavrel still records every copy: "
                           "open the history with tavrel --show, the preferences with tavrel "
                           "--preferences, and quit with tavrel --quit"));
        m_workspace.notify(m_localizer.localized(LocalizedTextKey::noTrayTitle),
                           m_localizer.localized(LocalizedTextKey::noTrayBody));
    }
    const auto english = [](LocalizedTextKey key) {
        return Localizer::localizedIn(AppLanguage::english, key);
    };
    const QStringList unusual = desktopStatusText(english).unusualLines();
    if (!unusual.isEmpty())
        UserNotice::say(QStringLiteral("on this desktop: ") + unusual.join(QStringLiteral("; ")));
    Q_EMIT desktopReported();
}

void AppDelegate::rebuildViews() {
    refreshMenu();
    if (isPopupVisible())
        showHistoryPopup();
}
