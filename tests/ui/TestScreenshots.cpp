/*
 * Builds the status menu, the history popup and the preferences window once per data row and saves
 * pictures of them. A row supplies the language setting, a suffix for the file names and the
 * choice of a dark palette. The output folder is fixed once for the run, while the settings store
 * and the localizer are made anew for each row in a temporary folder. Within a row the palette and
 * the language setting come before the widgets are built; each widget is then shown, waited for
 * until it is exposed, and passed to save().
 */
#include "app/ShortcutController.h"
#include "i18n/Localizer.h"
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
#include <QKeyEvent>
#include <QMap>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The two-colour constructor takes the button and window colours and derives the other roles from
// them. The calls that follow replace some of the derived colours, so they have to come after it.
QPalette darkPalette() {
    QPalette palette(QColor(0x35, 0x35, 0x38), QColor(0x2b, 0x2b, 0x2e));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9c, 0x9c, 0xa3));
    // The calls above set their role for the disabled group too, so these greys must come later or
    // they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x86));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x86));
    return palette;
}

} // namespace

// Writes what a user sees, as PNG files, into the folder named by TAVREL_SCREENSHOT_DIR; skipped
// when it is not set. The pictures are for looking at, not for comparing.
class TestScreenshots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void screenshots_data();
    void screenshots();

private:
    void save(QWidget& widget, const QString& name) const;
    QList<ClipboardEntry> sampleEntries(const QString& language) const;

    QDir m_folder;
    // Declared in order of dependence: the store's file lies in the folder, and the localizer is
    // built on the store. Members are destroyed in reverse, the same order that cleanup() uses.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<Localizer> m_localizer;
};

void TestScreenshots::initTestCase() {
    const QString folder = qEnvironmentVariable("TAVREL_SCREENSHOT_DIR");
    // A skip in initTestCase() skips the test functions of the whole class, so no row runs without
    // a folder.
    if (folder.isEmpty())
        QSKIP("TAVREL_SCREENSHOT_DIR is not set");
    QDir().mkpath(folder);
    m_folder = QDir(folder);
}

// Qt Test calls this before each data row, so a language written by one row is not found by the
// next.
void TestScreenshots::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    m_localizer =
        std::make_unique<Localizer>(*m_defaults, [] { return QStringList{QStringLiteral("en-US")}; });
}

void TestScreenshots::cleanup() {
    m_localizer.reset();
    m_defaults.reset();
    m_dir.reset();
}

void TestScreenshots::save(QWidget& widget, const QString& name) const {
    // On a neutral desktop-like backdrop, so that see-through corners and borders show.
    const QPixmap shot = widget.grab();
    // The extra 48 is twice the offset of 24 used below, which leaves the same margin on all
    // sides: a grab of 200 by 300 gives a picture of 248 by 348.
    QPixmap picture(shot.size() + QSize(48, 48));
    picture.fill(QColor(0x6b, 0x7b, 0x8c));
    QPainter painter(&picture);
    painter.drawPixmap(24, 24, shot);
    painter.end();
    // A failed check returns from save() alone: the row is marked as failed, but screenshots()
    // goes on to its next picture.
    QVERIFY(picture.save(m_folder.filePath(name)));
}

// Expects the file suffix, such as "ja", and not the settings value "japanese". "ja" yields two
// Japanese texts followed by the eleven common ones; any other suffix yields the eleven alone.
QList<ClipboardEntry> TestScreenshots::sampleEntries(const QString& language) const {
    QStringList texts;
    if (language == QStringLiteral("ja"))
        texts << QStringLiteral("明日の会議は午後3時からです。資料を事前に確認してください。")
              << QStringLiteral("東京都千代田区丸の内1-1-1");
    // The mix covers quotes, line breaks, an entry of nothing but white space, and lengths from
    // two characters to a long query.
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

void TestScreenshots::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("dark");
    QTest::newRow("english") << QStringLiteral("english") << QStringLiteral("en") << false;
    QTest::newRow("japanese") << QStringLiteral("japanese") << QStringLiteral("ja") << false;
    QTest::newRow("chinese") << QStringLiteral("simplifiedChinese") << QStringLiteral("zh") << false;
    QTest::newRow("german") << QStringLiteral("german") << QStringLiteral("de") << false;
    // The suffix must differ from "en", or this row would overwrite the light pictures.
    QTest::newRow("english, dark") << QStringLiteral("english") << QStringLiteral("en-dark") << true;
}

void TestScreenshots::screenshots() {
    QFETCH(QString, language);
    QFETCH(QString, suffix);
    QFETCH(bool, dark);
    const QPalette lightPalette = QApplication::palette();
    // The palette belongs to the whole application, so the guard puts it back even when a failed
    // check returns early; otherwise the dark row could colour whatever runs after it.
    const auto restorePalette = qScopeGuard([&lightPalette] { QApplication::setPalette(lightPalette); });
    if (dark)
        QApplication::setPalette(darkPalette());
    // The value comes first and the key second.
    m_defaults->setString(language, Preferences::appLanguageKey);
    const QList<ClipboardEntry> entries = sampleEntries(suffix);
    const QString shortcutTitle = KeyboardShortcut::defaultShortcut().title();

    const StatusMenuBuilder builder(*m_localizer,
                                    {[](const QString&) {}, [](const QString&) {}, [](const QString&) {},
                                     [] {}, [] {}, [] {}, [](const QString&) {}, [] {}, [] {}, [] {}, [] {}});
    const auto menu = builder.richMenu({entries, false, KeyboardShortcut::defaultShortcut()});
    // popup() returns at once, unlike exec(), so the test can wait for the window and grab it
    // while it is open.
    menu->popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    save(*menu, QStringLiteral("menu-%1.png").arg(suffix));
    menu->close();

    // The first pass saves for example popup-en.png with the sample entries, the second
    // popup-empty-en.png with an empty list and the size meant for it.
    for (const bool empty : {false, true}) {
        HistoryPanel panel;
        auto* view = new HistoryPopupView(
            *m_localizer, {[](const QString&) {}, [](const QString&) {}, [](const QString&) {}}, [] {});
        view->build(empty ? QList<ClipboardEntry>() : entries, shortcutTitle);
        panel.setContentView(view);
        panel.resize(empty ? HistoryPanel::sizeWithoutEntries : HistoryPanel::sizeWithEntries);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        save(panel,
             (empty ? QStringLiteral("popup-empty-%1.png") : QStringLiteral("popup-%1.png")).arg(suffix));
    }

    // Typing filters the popup; a query in the language of the pictures.
    const QMap<QString, QString> queries{{QStringLiteral("en"), QStringLiteral("ann")},
                                         {QStringLiteral("ja"), QStringLiteral("の")}};
    // The whole suffix must match, so "en-dark", "zh" and "de" get no filter picture.
    if (queries.contains(suffix)) {
        HistoryPanel panel;
        auto* view = new HistoryPopupView(
            *m_localizer, {[](const QString&) {}, [](const QString&) {}, [](const QString&) {}}, [] {});
        view->build(entries, shortcutTitle);
        panel.setContentView(view);
        panel.resize(HistoryPanel::sizeWithEntries);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The event carries its query as text with no real key, so the three letters of "ann"
        // arrive in one press.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, queries.value(suffix));
        QApplication::sendEvent(view, &typed);
        // The view may still be working when sendEvent() returns; a grab before it is done could
        // show the unfiltered list.
        QTRY_VERIFY(!view->isBusy());
        save(panel, QStringLiteral("popup-filter-%1.png").arg(suffix));
    }

    // The window takes these objects by reference, so they are declared before it and outlive it.
    FakePlatform platform;
    HistoryStore store(*m_defaults, m_dir->filePath(QStringLiteral("data")));
    ShortcutController shortcutController(platform.hotKeys(), *m_defaults, Preferences::keyboardShortcutKey,
                                          [] {});
    PreferencesWindowController preferences(
        shortcutController, store, *m_defaults, *m_localizer, [] {}, [] {});
    preferences.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preferences));
    save(preferences, QStringLiteral("preferences-%1.png").arg(suffix));
}

QTEST_MAIN(TestScreenshots)
#include "TestScreenshots.moc"
