// Renders what a user sees, as PNG files, into a folder (docs/ for the README): the tray menu, the
// popup (with entries, empty, filtered) and the preferences, in several languages and a dark
// palette. The pictures are for looking at, not for comparing.
// Usage: tavrel-screenshots FOLDER
#include "app/ShortcutController.h"
#include "i18n/Localizer.h"
#include "i18n/ShortcutKeyNames.h"
#include "model/DefaultsStore.h"
#include "model/HistoryStore.h"
#include "model/Preferences.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakePlatform.h"
#include "ui/HistoryPanel.h"
#include "ui/HistoryPopupView.h"
#include "ui/PreferencesWindowController.h"
#include "ui/StatusMenuBuilder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The constructor derives the whole palette from the button and window colours. The calls after it
// set the text and input colours that need a definite contrast.
QPalette darkPalette() {
    QPalette palette(QColor(0x35, 0x35, 0x38), QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9c, 0x9c, 0xa3));
    // Set for the disabled group alone, after the general colours, because a call without a group
    // writes to all groups and would overwrite it.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x86));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x86));
    return palette;
}

// One set of pictures: the value stored as the language setting, the ending of the file names and
// whether the dark palette is used. The suffix also selects sample texts and queries, so it must
// stay unique.
struct Look {
    QString language;
    QString suffix;
    bool dark;
};

// English as a new user sees it: the system's language, followed.
const QList<Look> looks{{QStringLiteral("system"), QStringLiteral("en"), false},
                        {QStringLiteral("japanese"), QStringLiteral("ja"), false},
                        {QStringLiteral("simplifiedChinese"), QStringLiteral("zh"), false},
                        {QStringLiteral("german"), QStringLiteral("de"), false},
                        {QStringLiteral("system"), QStringLiteral("en-dark"), true}};

QList<ClipboardEntry> sampleEntries(const QString& suffix) {
    QStringList texts;
    if (suffix == QStringLiteral("ja"))
        texts << QStringLiteral("明日の会議は午後3時からです。資料を事前に確認してください。")
              << QStringLiteral("東京都千代田区丸の内1-1-1");
    // Eleven texts, one more than the ten rows of the tray menu, so the overflow item is in the
    // picture. Among them are a text of several lines and one of nothing but white space.
    texts << QStringLiteral("https://example.org/docs/getting-started#install")
          << QStringLiteral("git commit -m \"Fix the tooltip of long entries\"")
          << QStringLiteral("Dear Anna,\n\nthank you for the quick reply. The draft looks good to me.")
          << QStringLiteral("anna.schmidt@example.com") << QStringLiteral("   \n\t ")
          << QStringLiteral(
                 "SELECT name, created_at FROM entries WHERE created_at > now() - interval '1 day';")
          << QStringLiteral("42") << QStringLiteral("+49 30 1234567") << QStringLiteral("ssh deploy@build-03")
          << QStringLiteral("The quick brown fox jumps over the lazy dog")
          << QStringLiteral("rgba(24, 119, 242, 0.85)");
    QList<ClipboardEntry> entries;
    for (const QString& text : texts)
        entries.append({text, 0});
    return entries;
}

class ScreenshotRenderer {
public:
    explicit ScreenshotRenderer(const QDir& folder)
        : m_folder(folder) {
        // Needs an existing QApplication, so the renderer is created after it, and as a later
        // local it is also destroyed before it.
        QCoreApplication::installTranslator(&m_shortcutKeyNames);
    }

    void render(const Look& look);
    int failures() const { return m_failures; }

private:
    // A window that the window manager would frame gets a thin frame of its own.
    void save(QWidget& widget, const QString& name, bool framed = false);
    bool shown(QWidget& widget, const QString& name);
    void renderMenu(const QList<ClipboardEntry>& entries, const QString& suffix);
    void renderPopups(const QList<ClipboardEntry>& entries, const QString& suffix);
    void renderFilteredPopup(const QList<ClipboardEntry>& entries, const QString& suffix);
    void renderPreferences(const QString& suffix);

    QDir m_folder;
    // The order of these members matters: each initialiser uses the one before, from the folder to
    // the store, the Localizer and the key names. The temporary folder keeps the user's own
    // settings out of it.
    QTemporaryDir m_dir;
    DefaultsStore m_defaults{m_dir.filePath(QStringLiteral("Tavrel.conf"))};
    Localizer m_localizer{m_defaults, [] { return QStringList{QStringLiteral("en-US")}; }};
    ShortcutKeyNames m_shortcutKeyNames{m_localizer};
    FakePlatform m_platform;
    int m_failures = 0;
};

void ScreenshotRenderer::render(const Look& look) {
    const QPalette lightPalette = QApplication::palette();
    // Puts the old palette back on any way out, so a look that follows a dark one starts light
    // again.
    const auto restorePalette = qScopeGuard([&lightPalette] { QApplication::setPalette(lightPalette); });
    if (look.dark)
        QApplication::setPalette(darkPalette());
    // Language and palette have to be in place before any widget is built. The Localizer lives
    // through all looks, so it must read the store again after each change.
    m_defaults.setString(look.language, Preferences::appLanguage.key);
    m_localizer.reload();
    const QList<ClipboardEntry> entries = sampleEntries(look.suffix);
    renderMenu(entries, look.suffix);
    renderPopups(entries, look.suffix);
    renderFilteredPopup(entries, look.suffix);
    renderPreferences(look.suffix);
}

bool ScreenshotRenderer::shown(QWidget& widget, const QString& name) {
    // Waits, for a limited time, until the window is really on screen; grabbing earlier could
    // catch an unfinished layout.
    if (QTest::qWaitForWindowExposed(&widget))
        return true;
    std::fprintf(stderr, "tavrel-screenshots: %s was never shown\n", qPrintable(name));
    ++m_failures;
    return false;
}

void ScreenshotRenderer::save(QWidget& widget, const QString& name, bool framed) {
    if (!shown(widget, name))
        return;
    // On a neutral desktop-like backdrop, so that see-through corners and borders show.
    const QPixmap shot = widget.grab();
    // 24 pixels of backdrop on each side: a shot of 400 by 300 gives a picture of 448 by 348.
    QPixmap picture(shot.size() + QSize(48, 48));
    picture.fill(QColor(0x6b, 0x7b, 0x8c));
    QPainter painter(&picture);
    painter.drawPixmap(24, 24, shot);
    if (framed) {
        painter.setPen(widget.palette().color(QPalette::Dark));
        // The line runs just outside the shot: a shot 400 wide covers columns 24 to 423, and the
        // frame is drawn in columns 23 and 424.
        painter.drawRect(QRect(QPoint(23, 23), shot.size() + QSize(1, 1)));
    }
    // Painting has to be finished before the pixmap is written out.
    painter.end();
    const QString path = m_folder.filePath(name);
    if (picture.save(path))
        return;
    std::fprintf(stderr, "tavrel-screenshots: cannot write %s\n", qPrintable(path));
    ++m_failures;
}

void ScreenshotRenderer::renderMenu(const QList<ClipboardEntry>& entries, const QString& suffix) {
    // Nothing is clicked here, so the callbacks are empty, but each place in the list has to be
    // filled with the right signature.
    const StatusMenuBuilder builder(m_localizer,
                                    {[](const QString&) {}, [](const QString&) {}, [](const QString&) {},
                                     [] {}, [] {}, [] {}, [](const QString&) {}, [] {}, [] {}, [] {}, [] {}});
    // Without the paste permission, the menu shows the item that asks for it.
    const auto menu = builder.richMenu({entries, false, KeyboardShortcut::defaultShortcut()});
    menu->popup(QPoint(40, 40));
    save(*menu, QStringLiteral("menu-%1.png").arg(suffix));
    menu->close();
}

void ScreenshotRenderer::renderPopups(const QList<ClipboardEntry>& entries, const QString& suffix) {
    for (const bool empty : {false, true}) {
        // A new panel and view for each state, so nothing of the filled popup is left in the empty
        // one.
        HistoryPanel panel;
        auto* view = new HistoryPopupView(
            m_platform.hotKeys(), m_localizer,
            {[](const QString&) {}, [](const QString&) {}, [](const QString&) {}}, [] {});
        view->build(empty ? QList<ClipboardEntry>() : entries, KeyboardShortcut::defaultShortcut().title());
        panel.setContentView(view);
        panel.resize(empty ? HistoryPanel::sizeWithoutEntries : HistoryPanel::sizeWithEntries);
        panel.show();
        save(panel,
             (empty ? QStringLiteral("popup-empty-%1.png") : QStringLiteral("popup-%1.png")).arg(suffix));
    }
}

// Typing filters the popup; a query in the language of the pictures.
void ScreenshotRenderer::renderFilteredPopup(const QList<ClipboardEntry>& entries, const QString& suffix) {
    const QMap<QString, QString> queries{{QStringLiteral("en"), QStringLiteral("ann")},
                                         {QStringLiteral("ja"), QStringLiteral("の")}};
    // Looks without a query, the dark one included, get no filtered picture; this is not counted
    // as a failure.
    if (!queries.contains(suffix))
        return;
    HistoryPanel panel;
    auto* view =
        new HistoryPopupView(m_platform.hotKeys(), m_localizer,
                             {[](const QString&) {}, [](const QString&) {}, [](const QString&) {}}, [] {});
    view->build(entries, KeyboardShortcut::defaultShortcut().title());
    panel.setContentView(view);
    panel.resize(HistoryPanel::sizeWithEntries);
    panel.show();
    const QString name = QStringLiteral("popup-filter-%1.png").arg(suffix);
    // The popup must be on screen before the key is sent. shown() has already reported and counted
    // the failure.
    if (!shown(panel, name))
        return;
    // The text of the event carries the query, so a character such as "の", found in both Japanese
    // samples, needs no key code of its own.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, queries.value(suffix));
    QApplication::sendEvent(view, &typed);
    // At least one turn, for the header's new layout.
    const QDeadlineTimer deadline(5000);
    // Filtering goes on after the key event returns, so events are handled until the view is no
    // longer busy. After five seconds the picture is taken as it stands.
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    while (view->isBusy() && !deadline.hasExpired());
    save(panel, name);
}

void ScreenshotRenderer::renderPreferences(const QString& suffix) {
    // The history gets a folder inside the temporary one. The controller below is given references
    // to the store and the shortcut controller, so it is declared last and destroyed first.
    HistoryStore store(m_defaults, m_dir.filePath(QStringLiteral("data")));
    ShortcutController shortcutController(m_platform.hotKeys(), m_defaults, [] {});
    PreferencesWindowController preferences(
        shortcutController, m_platform.hotKeys(), store, m_defaults, m_localizer, [] {}, [] {});
    preferences.show();
    // The preferences are an ordinary window, hence the drawn frame.
    save(preferences, QStringLiteral("preferences-%1.png").arg(suffix), true);
}

} // namespace

int main(int argc, char* argv[]) {
    // The same pictures whatever the desktop: no window manager's frames or theme.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // The program's own name counts as the first argument. Wrong usage returns 2, to tell it apart
    // from 1 for a failed run.
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: tavrel-screenshots FOLDER\n");
        return 2;
    }
    // Creates missing parent folders as well and succeeds if the folder is already there.
    if (!QDir().mkpath(arguments.at(1))) {
        std::fprintf(stderr, "tavrel-screenshots: cannot make %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    ScreenshotRenderer renderer{QDir(arguments.at(1))};
    for (const Look& look : looks)
        renderer.render(look);
    // All looks are tried before the result is decided, so one run reports every picture that
    // failed.
    return renderer.failures() == 0 ? 0 : 1;
}
