#include "X11TestSupport.h"
#include "platform/x11/X11Platform.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include <signal.h>

using namespace X11TestSupport;

namespace {

// The other application of the tests: a Qt text field that reports each change of its text.
int runField(int argc, char** argv) {
    QApplication application(argc, argv);
    QLineEdit field(QStringLiteral("abcdef"));
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    field.setCursorPosition(2);
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (field.hasFocus()) {
            ready.stop();
            std::puts("ready");
            std::fflush(stdout);
        }
    });
    ready.start(50);
    return application.exec();
}

// Starts the field as another application and waits until it has the focus.
OwnedProcess startField() {
    OwnedProcess field(new QProcess);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    field->setProcessEnvironment(environment);
    field->start(QCoreApplication::applicationFilePath(), {"--field"});
    field->waitForReadyRead(10000);
    field->readLine();
    return field;
}

bool isBusEnabled() {
    QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                          QStringLiteral("org.a11y.Status"));
    return status.property("IsEnabled").toBool();
}

} // namespace

class X11TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void trustedWhereXtestIsOffered();
    void noElementWithoutAccessibilityBus();
    void requestingTrustEnablesAccessibilityBus();
    void editsFocusedFieldOfAnotherApplication();
    void hungApplicationGivesNoElement();

private:
    Accessibility& accessibility() { return *m_platform->accessibility; }

    std::unique_ptr<Platform> m_platform;
};

void X11TestAccessibility::initTestCase() {
    qunsetenv("XDG_CURRENT_DESKTOP");
    m_platform = X11Platform::create();
    QVERIFY(m_platform);
    QVERIFY(m_platform->accessibility);
}

void X11TestAccessibility::trustedWhereXtestIsOffered() {
    QVERIFY(accessibility().isProcessTrusted());
    QVERIFY(accessibility().settingsUrl().isEmpty());
}

void X11TestAccessibility::noElementWithoutAccessibilityBus() {
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")))
        QSKIP("The accessibility bus was started before this test");
    QVERIFY(!accessibility().focusedElement());
}

void X11TestAccessibility::requestingTrustEnablesAccessibilityBus() {
    accessibility().requestTrust();
    QTRY_VERIFY(isBusEnabled());
}

void X11TestAccessibility::editsFocusedFieldOfAnotherApplication() {
    OwnedProcess field = startField();
    QVERIFY(field->state() == QProcess::Running);

    std::unique_ptr<AccessibleElement> element;
    QTRY_VERIFY_WITH_TIMEOUT((element = accessibility().focusedElement()) != nullptr, 10000);
    QCOMPARE(element->value().value_or("<none>"), QStringLiteral("abcdef"));
    QCOMPARE(element->selectedTextRange(), TextRange({2, 0}));

    // Inserted at the caret, which then stands behind the text.
    QVERIFY(element->setSelectedText(QStringLiteral("XY")));
    QTRY_COMPARE(element->value().value_or("<none>"), QStringLiteral("abXYcdef"));
    QCOMPARE(element->selectedTextRange(), TextRange({4, 0}));

    QVERIFY(element->setValue(QStringLiteral("a😀b")));
    QTRY_COMPARE(element->value().value_or("<none>"), QStringLiteral("a😀b"));
    QVERIFY(element->setSelectedTextRange({3, 0}));
    QCOMPARE(element->selectedTextRange(), TextRange({3, 0}));
    QVERIFY(element->setSelectedTextRange({1, 2}));
    QCOMPARE(element->selectedTextRange(), TextRange({1, 2}));
    QVERIFY(element->setSelectedText(QStringLiteral("z")));
    QTRY_COMPARE(element->value().value_or("<none>"), QStringLiteral("azb"));
    // The field itself says so too.
    QByteArray output;
    QTRY_VERIFY((output += field->readAllStandardOutput()).contains("text azb"));
}

void X11TestAccessibility::hungApplicationGivesNoElement() {
    OwnedProcess field = startField();
    QTRY_VERIFY_WITH_TIMEOUT(accessibility().focusedElement() != nullptr, 10000);
    ::kill(pid_t(field->processId()), SIGSTOP);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!accessibility().focusedElement());
    // The alternative to giving up is waiting for good, so a generous bound is enough here.
    QVERIFY(elapsed.elapsed() < 3000);
    ::kill(pid_t(field->processId()), SIGCONT);
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--field") == 0)
        return runField(argc, argv);
    QApplication application(argc, argv);
    X11TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "X11TestAccessibility.moc"
