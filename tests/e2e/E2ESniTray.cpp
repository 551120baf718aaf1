// Tavrel under a StatusNotifierItem tray (xfce4-panel): the menu the tray shows is read over D-Bus
// the way the tray reads it (com.canonical.dbusmenu), and its items are clicked the way the tray
// clicks them. Pastes go through the panel's own menu into editors of other toolkits.

#include "Desktop.h"
#include "Editors.h"
#include "FreshUser.h"
#include "PasteLog.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

namespace {

constexpr int callTimeoutMilliseconds = 3000;
constexpr int registrationTimeoutMilliseconds = 10000;
constexpr int menuTimeoutMilliseconds = 5000;
// The history the menu cases start from, oldest first.
const QStringList copies = {QStringLiteral("first copy"), QStringLiteral("Fish & Chips"),
                            QStringLiteral("third_copy")};

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

const QString emptyHistoryText = QStringLiteral("No clipboard history yet");

// One item of an exported menu, with the properties a tray draws it from.
struct MenuItem {
    int id = 0;
    QString label;
    bool isSeparator = false;
    bool isEnabled = true;
    // Each key of the shortcut: its modifiers and key names, such as {"Control", "Q"}.
    QList<QStringList> shortcut;
    QList<MenuItem> children;

    const MenuItem* child(const QString& childLabel) const {
        for (const MenuItem& item : children) {
            if (item.label == childLabel)
                return &item;
        }
        return nullptr;
    }
};

QList<QStringList> shortcutOf(const QVariant& value) {
    QList<QStringList> keys;
    if (!value.canConvert<QDBusArgument>())
        return keys;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QStringList key;
        argument >> key;
        keys.append(key);
    }
    argument.endArray();
    return keys;
}

// A label as a tray shows it: "_" marks the next character as the mnemonic, "__" is a "_".
QString shownLabel(const QString& label) {
    QString shown;
    for (qsizetype index = 0; index < label.size(); ++index) {
        if (label[index] == u'_' && index + 1 < label.size())
            ++index;
        shown += label[index];
    }
    return shown;
}

// A layout node: (id, properties, children as variants of nodes).
MenuItem menuItemOf(const QDBusArgument& argument) {
    MenuItem item;
    QVariantMap properties;
    argument.beginStructure();
    argument >> item.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children.append(menuItemOf(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    item.label = shownLabel(properties.value(QStringLiteral("label")).toString());
    item.isSeparator = properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
    item.isEnabled = properties.value(QStringLiteral("enabled"), true).toBool();
    item.shortcut = shortcutOf(properties.value(QStringLiteral("shortcut")));
    return item;
}

// The newest history row of a menu, the first item that opens a submenu with a Paste item.
const MenuItem* newestRow(const MenuItem& menu) {
    for (const MenuItem& item : menu.children) {
        if (item.child(QStringLiteral("Paste")))
            return &item;
    }
    return nullptr;
}

// The history rows of a menu: its items that open a submenu with a Copy item.
QStringList rowLabels(const MenuItem& menu) {
    QStringList labels;
    for (const MenuItem& item : menu.children) {
        if (item.child(QStringLiteral("Copy")))
            labels.append(item.label);
    }
    return labels;
}

QStringList labels(const MenuItem& menu) {
    QStringList shown;
    for (const MenuItem& item : menu.children)
        shown.append(item.isSeparator ? QStringLiteral("--") : item.label);
    return shown;
}

struct Programs {
    QString tavrel;
    QString screenshots;
};

} // namespace

class E2ESniTray : public QObject {
    Q_OBJECT

public:
    explicit E2ESniTray(Programs programs)
        : m_programs(std::move(programs))
        , m_editors(m_editorsDesktop, m_editorsUser.path()) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void emptyMenuShowsCommandsWithoutShortcutsAndSeparators();
    void copiesAppearInTheMenuAsWritten();
    void deleteItemRemovesTheRow();
    void rowItemPutsTextOnClipboard_data();
    void rowItemPutsTextOnClipboard();
    void clearHistoryEmptiesTheMenu();
    void pasteArrivesOnceInEditors_data();
    void pasteArrivesOnceInEditors();
    void layoutUpdated(uint revision, int parent);

private:
    bool copyAndWaitUntilRecorded(const QString& text);
    bool copyAndWaitUntilRecorded(const QStringList& texts);
    // Tavrel's item as the watcher lists it: its bus name and object path.
    std::optional<std::pair<QString, QString>> registeredItem() const;
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments) const;
    // The whole exported menu, fetched as a tray fetches it before showing it.
    std::optional<MenuItem> layout() const;
    bool waitForLayout(const std::function<bool(const MenuItem&)>& isExpected, MenuItem* shown = nullptr);
    // Clicks the item the way a tray does: the menu opens, then the item is clicked.
    bool click(int id) const;
    std::optional<Desktop::Window> openPanelMenu() const;
    // The panel's menu while it is shown.
    static std::optional<Desktop::Window> panelMenu();
    static QRect panelIcon();
    void screenshotOfPanelMenu(const QString& name);
    bool pasteNewestThroughPanelMenu() const;

    Programs m_programs;
    // The editors run for the whole test, for a user of their own.
    FreshUser m_editorsUser;
    Desktop m_editorsDesktop;
    Editors m_editors;
    // Each case has a fresh user and Tavrel: one that fails leaves nothing behind for the next.
    std::unique_ptr<FreshUser> m_user;
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<PasteLog> m_pasteLog;
    QProcess* m_tavrel = nullptr;
    QString m_itemService;
    QString m_menuPath;
    uint m_revision = 0;
};

void E2ESniTray::initTestCase() {
    for (const char* tool : {"xclip", "xdotool", "import"})
        QVERIFY2(Desktop::hasProgram(tool), qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(m_editorsUser.make());
    QVERIFY(m_editors.installKeystrokeNoter());
}

void E2ESniTray::init() {
    m_user = std::make_unique<FreshUser>();
    QVERIFY(m_user->make());
    m_desktop = std::make_unique<Desktop>();
    m_revision = 0;
    // Tavrel finds the editors' noting xdotool first on its PATH.
    QProcessEnvironment environment = m_user->environment();
    environment.insert(QStringLiteral("PATH"), m_editorsUser.filePath(QStringLiteral("bin")) + u':' +
                                                   environment.value(QStringLiteral("PATH")));
    m_pasteLog = std::make_unique<PasteLog>(m_user->filePath(QStringLiteral("paste.log")));
    m_tavrel = m_pasteLog->startTavrel(*m_desktop, m_programs.tavrel, environment);
    QVERIFY(m_tavrel);
    std::optional<std::pair<QString, QString>> item;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     item = registeredItem();
                     return item.has_value();
                 },
                 registrationTimeoutMilliseconds),
             "Tavrel did not register a StatusNotifierItem with the panel");
    m_itemService = item->first;
    // The item shows before Tavrel knows the tray speaks D-Bus; its menu follows, announced to the
    // tray by NewMenu.
    const bool hasMenu = QTest::qWaitFor(
        [&] {
            const QDBusMessage menu = call(item->second, propertiesInterface, QStringLiteral("Get"),
                                           {itemInterface, QStringLiteral("Menu")});
            m_menuPath =
                menu.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
            return m_menuPath.startsWith(u'/') && m_menuPath != QStringLiteral("/NO_DBUSMENU");
        },
        registrationTimeoutMilliseconds);
    QVERIFY2(hasMenu, qPrintable(m_menuPath));
    QVERIFY(QDBusConnection::sessionBus().connect(m_itemService, m_menuPath, menuInterface,
                                                  QStringLiteral("LayoutUpdated"), this,
                                                  SLOT(layoutUpdated(uint, int))));
}

void E2ESniTray::cleanup() {
    if (!m_itemService.isEmpty())
        QDBusConnection::sessionBus().disconnect(m_itemService, m_menuPath, menuInterface,
                                                 QStringLiteral("LayoutUpdated"), this,
                                                 SLOT(layoutUpdated(uint, int)));
    if (QTest::currentTestFailed())
        qInfo("history: %s", qPrintable(m_user->history().join(QStringLiteral(" | "))));
    m_desktop.reset();
    m_tavrel = nullptr;
    m_itemService.clear();
    m_menuPath.clear();
    m_user.reset();
}

void E2ESniTray::cleanupTestCase() {
    m_editorsDesktop.stopAll();
}

void E2ESniTray::layoutUpdated(uint revision, int) {
    m_revision = std::max(m_revision, revision);
}

bool E2ESniTray::copyAndWaitUntilRecorded(const QString& text) {
    if (!m_desktop->copy(text.toUtf8()))
        return false;
    return QTest::qWaitFor([&] { return m_user->history().value(0) == text; }, menuTimeoutMilliseconds);
}

bool E2ESniTray::copyAndWaitUntilRecorded(const QStringList& texts) {
    return std::all_of(texts.begin(), texts.end(),
                       [this](const QString& text) { return copyAndWaitUntilRecorded(text); });
}

std::optional<std::pair<QString, QString>> E2ESniTray::registeredItem() const {
    QDBusMessage request = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"), propertiesInterface, QStringLiteral("Get"));
    request << watcherService << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(request, QDBus::Block, callTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    for (const QString& entry : reply.arguments().value(0).value<QDBusVariant>().variant().toStringList()) {
        // A bus name, then the object path where one is given.
        const qsizetype slash = entry.indexOf(u'/');
        const QString service = slash < 0 ? entry : entry.left(slash);
        const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash);
        if (QDBusConnection::sessionBus().interface()->servicePid(service).value() == m_tavrel->processId())
            return std::pair(service, path);
    }
    return std::nullopt;
}

QDBusMessage E2ESniTray::call(const QString& path, const QString& interface, const QString& method,
                              const QVariantList& arguments) const {
    QDBusMessage request = QDBusMessage::createMethodCall(m_itemService, path, interface, method);
    request.setArguments(arguments);
    return QDBusConnection::sessionBus().call(request, QDBus::Block, callTimeoutMilliseconds);
}

std::optional<MenuItem> E2ESniTray::layout() const {
    const QDBusMessage reply =
        call(m_menuPath, menuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    return menuItemOf(reply.arguments().at(1).value<QDBusArgument>());
}

bool E2ESniTray::waitForLayout(const std::function<bool(const MenuItem&)>& isExpected, MenuItem* shown) {
    std::optional<MenuItem> menu;
    const bool found = QTest::qWaitFor(
        [&] {
            call(m_menuPath, menuInterface, QStringLiteral("AboutToShow"), {0});
            menu = layout();
            return menu && isExpected(*menu);
        },
        menuTimeoutMilliseconds);
    if (shown && menu)
        *shown = *menu;
    if (!found && menu)
        std::fprintf(stderr, "menu shown: %s\n", qPrintable(labels(*menu).join(QStringLiteral(" | "))));
    return found;
}

bool E2ESniTray::click(int id) const {
    call(m_menuPath, menuInterface, QStringLiteral("AboutToShow"), {0});
    const QDBusMessage reply =
        call(m_menuPath, menuInterface, QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The panel's own drawing of the menu: a right click on the icon at the panel's right end opens it
// in a window of the panel's notification area, which runs as a plugin process of its own.
std::optional<Desktop::Window> E2ESniTray::openPanelMenu() const {
    // Off the icon first: xdotool waits long for a move that does not come where the pointer
    // already rests on it since the last click.
    Desktop::moveTo(panelIcon().topLeft() - QPoint(8, 8));
    Desktop::click(panelIcon().center(), 3);
    std::optional<Desktop::Window> menu;
    const bool shown =
        QTest::qWaitFor([&] { return (menu = panelMenu()).has_value(); }, menuTimeoutMilliseconds);
    return shown ? menu : std::nullopt;
}

std::optional<Desktop::Window> E2ESniTray::panelMenu() {
    for (const Desktop::WindowId id :
         Desktop::windowsOfClass(QStringLiteral("Wrapper-2.0"), QStringLiteral("wrapper-2.0"))) {
        const std::optional<Desktop::Window> menu = Desktop::window(id);
        if (menu && menu->isViewable && menu->isOverrideRedirect)
            return menu;
    }
    return std::nullopt;
}

QRect E2ESniTray::panelIcon() {
    const QSize screen = Desktop::screenSize();
    return {screen.width() - 32, screen.height() - 32, 32, 32};
}

void E2ESniTray::screenshotOfPanelMenu(const QString& name) {
    if (m_programs.screenshots.isEmpty() || !QDir().mkpath(m_programs.screenshots))
        return;
    if (const std::optional<Desktop::Window> menu = openPanelMenu())
        Desktop::screenshot(QDir(m_programs.screenshots).filePath(name), menu->geometry.united(panelIcon()));
    Desktop::key(QStringLiteral("Escape"));
}

// Through the panel's menu by keys, as a user may: the first row (the newest) opens its submenu of
// Copy, Paste and Delete, and Return on Paste closes the menu and clicks it.
bool E2ESniTray::pasteNewestThroughPanelMenu() const {
    if (!openPanelMenu())
        return false;
    for (const char* key : {"Down", "Right", "Down", "Return"})
        Desktop::key(QString::fromLatin1(key));

    return QTest::qWaitFor([] { return !panelMenu(); }, menuTimeoutMilliseconds);
}

void E2ESniTray::emptyMenuShowsCommandsWithoutShortcutsAndSeparators() {
    MenuItem menu;
    QVERIFY(
        waitForLayout([](const MenuItem& shown) { return labels(shown).contains(emptyHistoryText); }, &menu));
    QCOMPARE(labels(menu).count(QStringLiteral("--")), 3);
    // The panel draws the menu and would not act on a shortcut: none is shown.
    const MenuItem* preferences = menu.child(QStringLiteral("Preferences..."));
    QVERIFY(preferences);
    QVERIFY(preferences->shortcut.isEmpty());
    const MenuItem* quit = menu.child(QStringLiteral("Quit Tavrel"));
    QVERIFY(quit);
    QVERIFY(quit->shortcut.isEmpty());
    const MenuItem* clear = menu.child(QStringLiteral("Clear History"));
    QVERIFY(clear);
    QVERIFY(!clear->isEnabled);
}

void E2ESniTray::copiesAppearInTheMenuAsWritten() {
    const uint revisionBefore = m_revision;
    QVERIFY(copyAndWaitUntilRecorded(copies));
    MenuItem menu;
    QVERIFY(waitForLayout(
        [](const MenuItem& shown) {
            return rowLabels(shown) ==
                   QStringList({QStringLiteral("third_copy"), QStringLiteral("Fish & Chips"),
                                QStringLiteral("first copy")});
        },
        &menu));
    QVERIFY(!labels(menu).contains(emptyHistoryText));
    QVERIFY(menu.child(QStringLiteral("Clear History"))->isEnabled);
    // The tray is told to fetch the menu again.
    QVERIFY(QTest::qWaitFor([&] { return m_revision > revisionBefore; }, menuTimeoutMilliseconds));
    screenshotOfPanelMenu(QStringLiteral("sni-tray-menu.png"));
}

void E2ESniTray::deleteItemRemovesTheRow() {
    QVERIFY(copyAndWaitUntilRecorded(copies));
    std::optional<MenuItem> menu = layout();
    QVERIFY(menu);
    const MenuItem* row = menu->child(QStringLiteral("Fish & Chips"));
    QVERIFY(row);
    QVERIFY(click(row->child(QStringLiteral("Delete"))->id));
    QVERIFY(waitForLayout([](const MenuItem& shown) {
        return rowLabels(shown) == QStringList({QStringLiteral("third_copy"), QStringLiteral("first copy")});
    }));
    QVERIFY(QTest::qWaitFor(
        [this] {
            return m_user->history() ==
                   QStringList({QStringLiteral("third_copy"), QStringLiteral("first copy")});
        },
        menuTimeoutMilliseconds));
}

void E2ESniTray::rowItemPutsTextOnClipboard_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("item");
    QTest::newRow("Copy") << QStringLiteral("first copy") << QStringLiteral("Copy");
    QTest::newRow("Paste") << QStringLiteral("third_copy") << QStringLiteral("Paste");
}

void E2ESniTray::rowItemPutsTextOnClipboard() {
    QFETCH(QString, row);
    QFETCH(QString, item);
    QVERIFY(copyAndWaitUntilRecorded(copies));
    std::optional<MenuItem> menu = layout();
    QVERIFY(menu);
    const MenuItem* rowItem = menu->child(row);
    QVERIFY(rowItem);
    QVERIFY(click(rowItem->child(item)->id));
    QVERIFY(
        QTest::qWaitFor([&] { return Desktop::clipboardText() == row.toUtf8(); }, menuTimeoutMilliseconds));
}

void E2ESniTray::clearHistoryEmptiesTheMenu() {
    QVERIFY(copyAndWaitUntilRecorded(copies));
    std::optional<MenuItem> menu = layout();
    QVERIFY(menu);
    const MenuItem* clear = menu->child(QStringLiteral("Clear History"));
    QVERIFY(clear);
    QVERIFY(click(clear->id));
    MenuItem cleared;
    QVERIFY(waitForLayout([](const MenuItem& shown) { return labels(shown).contains(emptyHistoryText); },
                          &cleared));
    QVERIFY(rowLabels(cleared).isEmpty());
    QVERIFY(QTest::qWaitFor([this] { return m_user->history().isEmpty(); }, menuTimeoutMilliseconds));
}

void E2ESniTray::pasteArrivesOnceInEditors_data() {
    QTest::addColumn<bool>("accessibilityBus");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("text");

    const QList<std::pair<const char*, QString>> texts = {
        {"CJK and emoji", QStringLiteral("漢字かな 😀👍🏽 end")},
        {"lines", QStringLiteral("first line\n第二行 😀\n\nlast")},
    };
    for (const bool bus : {false, true}) {
        for (const EditorProgram& editor : editorPrograms) {
            for (const auto& [textName, text] : texts) {
                QTest::addRow("%s, %s, %s", bus ? "accessibility bus" : "no accessibility bus",
                              qPrintable(editor.name), textName)
                    << bus << editor.name << text;
            }
        }
    }
}

// The menu's Paste item brings the text whole and once into the window that was active when the
// menu was opened: through the accessibility bus where the editor is on it, else through one
// paste keystroke.
void E2ESniTray::pasteArrivesOnceInEditors() {
    QFETCH(bool, accessibilityBus);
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
    // The texts differ in their first characters, which start the row's title.
    QVERIFY(waitForLayout([&text](const MenuItem& shown) {
        const MenuItem* row = newestRow(shown);
        return row && row->label.startsWith(text.left(5));
    }));
    const qsizetype keystrokesBefore = m_editors.pasteKeystrokes();

    const qsizetype pastesBefore = m_pasteLog->outcomes().size();
    QVERIFY2(pasteNewestThroughPanelMenu(), "the panel's menu did not open, or stayed open");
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

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Programs programs;
    const QStringList rest = Desktop::takeOptions(application.arguments(),
                                                  {{QStringLiteral("--tavrel"), &programs.tavrel},
                                                   {QStringLiteral("--screenshots"), &programs.screenshots}});
    if (programs.tavrel.isEmpty()) {
        std::fprintf(stderr, "usage: E2ESniTray --tavrel PROGRAM [--screenshots FOLDER] [QTest options]\n");
        return 2;
    }
    E2ESniTray test(std::move(programs));
    return QTest::qExec(&test, rest);
}

#include "E2ESniTray.moc"
