// A Wayland client of the tests' own for what a headless compositor's seat lacks and the
// standard tools cannot do: a keyboard, and a copy marked as a password manager marks it.
//   tavrel-wayland-peer keyboard           a keyboard on the seat until standard input ends
//   tavrel-wayland-peer copy TEXT          copies the text
//   tavrel-wayland-peer copy-secret TEXT   copies the text with the password manager's hint
//   tavrel-wayland-peer copy-many TEXT     copies the text among 10,000 other types
// The keyboard prints "ready" once the seat has it, then takes one line at a time, "type CHORD..."
// pressing each chord ("Down", "Return", "ctrl+shift+v") or "write TEXT" typing the text, and
// answers each with "done" once the compositor has the keys, or "failed".
// A copy prints "offered" once it holds the clipboard, "sent TYPE" for each read, and ends with
// "replaced" when another copy takes the clipboard.

#include "ClipboardOffer.h"
#include "VirtualKeyboard.h"

#include "platform/wayland/WaylandConnection.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

namespace {

constexpr std::chrono::milliseconds compositorTimeout{5000};

const QList<QByteArray> textTypes = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT",
                                     "STRING"};

int fail(const char* message) {
    std::fprintf(stderr, "tavrel-wayland-peer: %s\n", message);
    return 1;
}

void say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool typeLine(VirtualKeyboard& keyboard, const QString& line) {
    const QString command = line.section(u' ', 0, 0);
    const QString rest = line.section(u' ', 1);
    if (command == QLatin1String("write"))
        return keyboard.write(rest);
    if (command != QLatin1String("type") || rest.isEmpty())
        return false;
    return keyboard.pressChords(rest.split(u' ', Qt::SkipEmptyParts));
}

// A keyboard made and dropped for each command would be gone before the clients had bound
// theirs: the seat keeps this one as long as the test needs it.
int runKeyboard(WaylandConnection& connection) {
    const std::unique_ptr<VirtualKeyboard> keyboard = VirtualKeyboard::create(connection);
    if (!keyboard)
        return fail("the compositor offers no virtual keyboard");
    if (!connection.roundTrip(compositorTimeout))
        return fail("the compositor did not take the keyboard");
    say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        const bool typed = typeLine(*keyboard, QString::fromStdString(line));
        say(typed && connection.roundTrip(compositorTimeout) ? "done" : "failed");
    }
    return 0;
}

enum class Extra { none, secretHint, manyTypes };

int copy(WaylandConnection& connection, const QString& text, Extra extra) {
    const std::unique_ptr<ClipboardOffer> offer = ClipboardOffer::create(connection);
    if (!offer)
        return fail("the compositor offers no clipboard-manager protocol");
    QList<ClipboardOffer::Representation> representations;
    for (const QByteArray& type : textTypes)
        representations.append(ClipboardOffer::Representation(type, text.toUtf8()));
    if (extra == Extra::secretHint)
        representations.append(ClipboardOffer::Representation("x-kde-passwordManagerHint", "secret"));
    // Long names, so that no reader keeps up with what the compositor sends of them.
    const QByteArray longName = "application/x-tavrel-" + QByteArray(200, 'x') + '-';
    for (int type = 0; extra == Extra::manyTypes && type < 10000; ++type)
        representations.append(ClipboardOffer::Representation(longName + QByteArray::number(type), {}));
    QObject::connect(offer.get(), &ClipboardOffer::sent, [](const QByteArray& type) { say("sent " + type); });
    QObject::connect(offer.get(), &ClipboardOffer::replaced, [] {
        say("replaced");
        QCoreApplication::exit(0);
    });
    QObject::connect(&connection, &WaylandConnection::broken, [] { QCoreApplication::exit(1); });
    offer->offer(representations);
    if (!connection.roundTrip(compositorTimeout))
        return fail("the compositor did not take the copy");
    say("offered");
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // A reader that goes away mid-read must not end the copy.
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    const std::map<QString, Extra> copies{{QStringLiteral("copy"), Extra::none},
                                          {QStringLiteral("copy-secret"), Extra::secretHint},
                                          {QStringLiteral("copy-many"), Extra::manyTypes}};
    const bool isCopy = copies.contains(command);
    if (isCopy ? rest.size() != 1 : command != QLatin1String("keyboard") || !rest.isEmpty()) {
        std::fputs("usage: tavrel-wayland-peer keyboard | copy TEXT | copy-secret TEXT | copy-many TEXT\n",
                   stderr);
        return 2;
    }
    const std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(compositorTimeout);
    if (!connection)
        return fail("no Wayland compositor answers (WAYLAND_DISPLAY)");
    if (isCopy)
        return copy(*connection, rest.first(), copies.at(command));
    return runKeyboard(*connection);
}
