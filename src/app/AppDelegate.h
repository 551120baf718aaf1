#pragma once

#include "app/AutoPaster.h"
#include "i18n/Localizer.h"
#include "i18n/ShortcutKeyNames.h"
#include "model/HistoryStore.h"
#include "platform/MouseMonitor.h"
#include "ui/DesktopStatusText.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class AboutDialog;
class DefaultsStore;
class HistoryPanel;
class Pasteboard;
class PreferencesWindowController;
class RunningApplication;
class ShortcutController;
class StatusItem;
class StatusMenuBuilder;
class Workspace;
struct KeyboardShortcut;
struct Platform;

// The application controller. It owns every long-lived object, follows the clipboard into the
// history, follows which application to paste into, and carries out the copy and paste actions.
// The views call the public operations below; the signals mark where each view is rebuilt.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds monitorInterval{500};
    // How long a tray has to appear after start before the user is told how to reach Tavrel.
    static constexpr std::chrono::seconds trayWait{5};

    // Loads the history and takes the clipboard's change count, so that whatever is on the
    // clipboard at start is never recorded.
    AppDelegate(Platform& platform, DefaultsStore& defaults,
                const QString& historyFolder = HistoryStore::defaultFolderPath(),
                HistoryStore::Clock clock = &ClipboardEntry::currentTime,
                AutoPaster::Delay delay = &AutoPaster::timerDelay, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Runs once, when the event loop has started: hot key, first menu, clipboard monitoring and
    // activation tracking.
    void applicationDidFinishLaunching();
    // One look at the clipboard; queued for every change the desktop tells of, or else for every
    // firing of the polling timer. A new text is recorded when its read has answered.
    void tick();
    // Remembers the application unless it is Tavrel itself.
    void updateLastActiveApp(const std::shared_ptr<RunningApplication>& app);
    void quit();

    // Puts the text on the clipboard without touching the history; the monitor skips it once.
    void copyTextWithoutRecording(const QString& text);
    // Puts the text on the clipboard and at the front of the history, then pastes it into the
    // target application when forced or when automatic pasting is on.
    void pasteText(const QString& text, bool forceAutoPaste);
    void requestAccessibilityPermission();

    void refreshMenu();
    void menuWillOpen();
    void showHistoryPopup();
    void showHistoryPopupFromMenu();
    void closePopup();
    bool isPopupVisible() const;
    void openPreferences();
    void clearHistory();
    void deleteText(const QString& text);
    // The raw value of a language; anything else does nothing.
    void setLanguage(const QString& rawValue);
    void showAbout();
    // What works on this desktop, one fact a line, in the interface language.
    QString desktopStatus();

    HistoryStore& store() { return m_store; }
    const AutoPaster& autoPaster() const { return m_autoPaster; }
    Localizer& localizer() { return m_localizer; }
    DefaultsStore& defaults() { return m_defaults; }
    Platform& platform() { return m_platform; }
    ShortcutController* shortcutController() const { return m_shortcutController.get(); }
    const QTimer& timer() const { return m_timer; }
    StatusItem& statusItem() const { return *m_statusItem; }
    HistoryPanel* popupPanel() const { return m_popupPanel.get(); }
    PreferencesWindowController* preferencesWindowController() const {
        return m_preferencesWindowController.get();
    }
    std::shared_ptr<RunningApplication> targetApp() const { return m_targetApp.lock(); }
    std::shared_ptr<RunningApplication> lastActiveApp() const { return m_lastActiveApp.lock(); }

Q_SIGNALS:
    void menuRefreshed();
    void menuClosed();
    void popupShown();
    void popupClosed();
    void preferencesOpened();
    void languageChanged();
    void aboutShown();
    // Start-up's report on what works here is done.
    void desktopReported();

private:
    void startMonitoring();
    void clipboardChanged();
    void scheduleTick();
    // The text of the change the tick saw; dropped when a newer change or Tavrel's own write
    // came while it was read.
    void clipboardRead(qint64 count, const std::optional<QString>& text);
    void observeActiveApplications();
    void applicationActivated(const std::weak_ptr<RunningApplication>& app);
    // Makes the application in front, unless it is Tavrel, the target of the next paste.
    void rememberTarget();
    std::shared_ptr<RunningApplication> pasteTarget() const;
    void writePasteboard(const QString& text);
    void scheduleAutoPaste(const std::shared_ptr<RunningApplication>& target, const QString& text);
    // After every change of the history or a setting: the menu, then the popup when it is shown.
    void rebuildViews();
    void cancelMenuTracking();
    void installPopupCloseMonitor();
    void removePopupCloseMonitor();
    void closePopupIfOutside(QPoint point);
    QRect popupFrame() const;
    // The stored shortcut, or the default one before the hot key exists.
    KeyboardShortcut currentShortcut() const;
    StatusMenuBuilder menuBuilder();
    void fitPopupSize();
    void scheduleContentRebuild();
    void rebuildContent();
    void makePopupPanel();
    QWidget* popupContent();
    DesktopStatusText desktopStatusText(DesktopStatusText::Text text) const;
    DesktopStatusText localizedDesktopStatus();
    // Tells once, a while after start, what is missing here: a tray, and what the status says
    // is not the ordinary case.
    void reportDesktop();

    Platform& m_platform;
    DefaultsStore& m_defaults;
    Pasteboard& m_pasteboard;
    Workspace& m_workspace;
    MouseMonitor& m_mouseMonitor;
    HistoryStore m_store;
    Localizer m_localizer;
    ShortcutKeyNames m_shortcutKeyNames{m_localizer};
    AutoPaster m_autoPaster;
    qint64 m_changeCount;
    std::optional<QString> m_ignoredClipboardText;
    QTimer m_timer;
    // Holds back the look at a change that follows the last one too closely.
    QTimer m_burstDelay;
    QElapsedTimer m_lastLook;
    std::weak_ptr<RunningApplication> m_targetApp;
    std::weak_ptr<RunningApplication> m_lastActiveApp;
    std::unique_ptr<ShortcutController> m_shortcutController;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<HistoryPanel> m_popupPanel;
    std::unique_ptr<PreferencesWindowController> m_preferencesWindowController;
    std::unique_ptr<AboutDialog> m_aboutDialog;
    std::optional<MouseMonitor::Token> m_popupCloseMonitor;
    bool m_contentRebuildDue = false;
};
