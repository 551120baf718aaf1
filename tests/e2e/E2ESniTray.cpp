// Tavrel under a StatusNotifierItem tray (xfce4-panel): the menu the tray shows is read over D-Bus
// the way the tray reads it (com.canonical.dbusmenu), and its items are clicked the way the tray
// clicks them.

#include "Desktop.h"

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
        : m_programs(std::move(programs)) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void emptyMenuShowsCommandsWithHintsAndSeparators();
    void copiesAppearInTheMenuAsWritten();
    void deleteItemRemovesTheRow();
    void copyItemPutsTextOnClipboard();
    void pasteItemPutsTextOnClipboard();
    void clearHistoryEmptiesTheMenu();
    void layoutUpdated(uint revision, int parent);

private:
    QProcessEnvironment freshUserEnvironment() const;
    QStringList history() const;
    bool copyAndWaitUntilRecorded(const QString& text);
    // Tavrel's item as the watcher lists it: its bus name and object path.
    std::optional<std::pair<QString, QString>> registeredItem() const;
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments) const;
    // The whole exported menu, fetched as a tray fetches it before showing it.
    std::optional<MenuItem> layout() const;
    bool waitForLayout(const std::function<bool(const MenuItem&)>& isExpected, MenuItem* shown = nullptr);
    // Clicks the item the way a tray does: the menu opens, then the item is clicked.
    bool click(int id) const;
    void screenshotOfPanelMenu(const QString& name);

    Programs m_programs;
    QTemporaryDir m_user;
    Desktop m_desktop;
    QProcess* m_tavrel = nullptr;
    QString m_itemService;
    QString m_menuPath;
    uint m_revision = 0;
};

void E2ESniTray::initTestCase() {
    for (const char* tool : {"xclip", "xdotool", "import"})
        QVERIFY2(Desktop::hasProgram(tool), qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(m_user.isValid());
    for (const char* folder : {"config", "data", "cache", "runtime"})
        QVERIFY(QDir(m_user.path()).mkpath(folder));
    QVERIFY(QFile::setPermissions(m_user.filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    m_tavrel = m_desktop.start(m_programs.tavrel, {}, freshUserEnvironment());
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
    const QDBusMessage menu = call(item->second, propertiesInterface, QStringLiteral("Get"),
                                   {itemInterface, QStringLiteral("Menu")});
    QCOMPARE(menu.type(), QDBusMessage::ReplyMessage);
    m_menuPath = menu.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    QVERIFY2(m_menuPath.startsWith(u'/') && m_menuPath != QStringLiteral("/NO_DBUSMENU"),
             qPrintable(m_menuPath));
    QVERIFY(QDBusConnection::sessionBus().connect(m_itemService, m_menuPath, menuInterface,
                                                  QStringLiteral("LayoutUpdated"), this,
                                                  SLOT(layoutUpdated(uint, int))));
}

void E2ESniTray::cleanupTestCase() {
    m_desktop.stopAll();
}

void E2ESniTray::layoutUpdated(uint revision, int) {
    m_revision = std::max(m_revision, revision);
}

QProcessEnvironment E2ESniTray::freshUserEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_user.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_user.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_user.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_user.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_user.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QStringList E2ESniTray::history() const {
    QFile file(m_user.filePath(QStringLiteral("data/Tavrel/history.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    for (const QJsonValue entry : QJsonDocument::fromJson(file.readAll()).array())
        texts.append(entry.toObject().value(QStringLiteral("text")).toString());
    return texts;
}

bool E2ESniTray::copyAndWaitUntilRecorded(const QString& text) {
    if (!m_desktop.copy(text.toUtf8()))
        return false;
    return QTest::qWaitFor([&] { return history().value(0) == text; }, menuTimeoutMilliseconds);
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
void E2ESniTray::screenshotOfPanelMenu(const QString& name) {
    if (m_programs.screenshots.isEmpty() || !QDir().mkpath(m_programs.screenshots))
        return;
    const QSize screen = Desktop::screenSize();
    const QRect icon(screen.width() - 32, screen.height() - 32, 32, 32);
    Desktop::click(icon.center(), 3);
    std::optional<Desktop::Window> menu;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const Desktop::WindowId id :
                 Desktop::windowsOfClass(QStringLiteral("Wrapper-2.0"), QStringLiteral("wrapper-2.0"))) {
                menu = Desktop::window(id);
                if (menu && menu->isViewable && menu->isOverrideRedirect)
                    return true;
            }
            return false;
        },
        menuTimeoutMilliseconds);
    if (shown)
        Desktop::screenshot(QDir(m_programs.screenshots).filePath(name), menu->geometry.united(icon));
    Desktop::key(QStringLiteral("Escape"));
}

void E2ESniTray::emptyMenuShowsCommandsWithHintsAndSeparators() {
    MenuItem menu;
    QVERIFY(
        waitForLayout([](const MenuItem& shown) { return labels(shown).contains(emptyHistoryText); }, &menu));
    QCOMPARE(labels(menu).count(QStringLiteral("--")), 3);
    // Qt names keys as QKeySequence does; GTK trays read only some of these names.
    const MenuItem* preferences = menu.child(QStringLiteral("Preferences..."));
    QVERIFY(preferences);
    QCOMPARE(preferences->shortcut, QList<QStringList>({{QStringLiteral("Control"), QStringLiteral(",")}}));
    const MenuItem* quit = menu.child(QStringLiteral("Quit Tavrel"));
    QVERIFY(quit);
    QCOMPARE(quit->shortcut, QList<QStringList>({{QStringLiteral("Control"), QStringLiteral("Q")}}));
    const MenuItem* clear = menu.child(QStringLiteral("Clear History"));
    QVERIFY(clear);
    QVERIFY(!clear->isEnabled);
}

void E2ESniTray::copiesAppearInTheMenuAsWritten() {
    const uint revisionBefore = m_revision;
    for (const char* text : {"first copy", "Fish & Chips", "third_copy"})
        QVERIFY(copyAndWaitUntilRecorded(QString::fromUtf8(text)));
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
            return history() == QStringList({QStringLiteral("third_copy"), QStringLiteral("first copy")});
        },
        menuTimeoutMilliseconds));
}

void E2ESniTray::copyItemPutsTextOnClipboard() {
    std::optional<MenuItem> menu = layout();
    QVERIFY(menu);
    const MenuItem* row = menu->child(QStringLiteral("first copy"));
    QVERIFY(row);
    QVERIFY(click(row->child(QStringLiteral("Copy"))->id));
    QVERIFY(
        QTest::qWaitFor([] { return Desktop::clipboardText() == "first copy"; }, menuTimeoutMilliseconds));
}

void E2ESniTray::pasteItemPutsTextOnClipboard() {
    std::optional<MenuItem> menu = layout();
    QVERIFY(menu);
    const MenuItem* row = menu->child(QStringLiteral("third_copy"));
    QVERIFY(row);
    QVERIFY(click(row->child(QStringLiteral("Paste"))->id));
    QVERIFY(
        QTest::qWaitFor([] { return Desktop::clipboardText() == "third_copy"; }, menuTimeoutMilliseconds));
}

void E2ESniTray::clearHistoryEmptiesTheMenu() {
    std::optional<MenuItem> menu = layout();
    QVERIFY(menu);
    const MenuItem* clear = menu->child(QStringLiteral("Clear History"));
    QVERIFY(clear);
    QVERIFY(click(clear->id));
    MenuItem cleared;
    QVERIFY(waitForLayout([](const MenuItem& shown) { return labels(shown).contains(emptyHistoryText); },
                          &cleared));
    QVERIFY(rowLabels(cleared).isEmpty());
    QVERIFY(QTest::qWaitFor([this] { return history().isEmpty(); }, menuTimeoutMilliseconds));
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
