#include "app/AppDelegate.h"

#include "app/ShortcutController.h"
#include "i18n/AppLanguage.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "model/UnicodeText.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QPointer>

AppDelegate::AppDelegate(Platform& platform, DefaultsStore& defaults, const QString& historyFolder,
                         HistoryStore::Clock clock, AutoPaster::Wait wait, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_defaults(defaults)
    , m_pasteboard(*platform.pasteboard)
    , m_workspace(*platform.workspace)
    , m_mouseMonitor(*platform.mouseMonitor)
    , m_store(defaults, historyFolder, std::move(clock))
    , m_localizer(defaults)
    , m_autoPaster(*platform.accessibility, *platform.pasteKeystroke, *platform.beeper, std::move(wait))
    , m_changeCount(m_pasteboard.changeCount()) {
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    m_shortcutController = std::make_unique<ShortcutController>(
        *m_platform.hotKeys, m_defaults, Preferences::keyboardShortcutKey, [self = QPointer(this)] {
            if (self)
                self->showHistoryPopup();
        });
    refreshMenu();
    startMonitoring();
    observeActiveApplications();
}

void AppDelegate::startMonitoring() {
    m_timer.setInterval(monitorInterval);
    // The tick runs on a later turn of the loop, never inside the timer's own callback.
    connect(&m_timer, &QTimer::timeout, this,
            [this] { QMetaObject::invokeMethod(this, &AppDelegate::tick, Qt::QueuedConnection); });
    m_timer.start();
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
    const std::optional<QString> text = m_pasteboard.string();
    if (!text)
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
    if (!forceAutoPaste && !Preferences(m_defaults).autoPasteEnabled())
        return;
    scheduleAutoPaste(pasteTarget(), text);
}

void AppDelegate::requestAccessibilityPermission() {
    m_platform.accessibility->requestTrust();
    const QUrl settings = m_platform.accessibility->settingsUrl();
    if (!settings.isEmpty())
        m_workspace.openUrl(settings);
}

void AppDelegate::writePasteboard(const QString& text) {
    m_pasteboard.clearContents();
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
    Q_EMIT menuRefreshed();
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
    m_popupVisible = true;
    Q_EMIT popupShown();
    installPopupCloseMonitor();
}

void AppDelegate::showHistoryPopupFromMenu() {
    cancelMenuTracking();
    showHistoryPopup();
}

void AppDelegate::cancelMenuTracking() {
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
    // No panel exists until the popup's views are wired in, so no press lands inside it.
    return {};
}

void AppDelegate::closePopup() {
    m_popupVisible = false;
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
    Q_EMIT preferencesOpened();
}

void AppDelegate::clearHistory() {
    m_store.clear();
    rebuildViews();
}

void AppDelegate::deleteText(const QString& text) {
    m_store.deleteText(text);
    rebuildViews();
}

void AppDelegate::setLanguage(const QString& rawValue) {
    const std::optional<AppLanguage> language = AppLanguages::fromRawValue(rawValue);
    if (!language)
        return;
    m_localizer.setLanguage(*language);
    rebuildViews();
    Q_EMIT languageChanged();
}

void AppDelegate::showAbout() {
    Q_EMIT aboutShown();
}

void AppDelegate::rebuildViews() {
    refreshMenu();
    if (isPopupVisible())
        showHistoryPopup();
}
