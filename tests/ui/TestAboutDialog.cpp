/*
 * Builds the real dialog and reads its labels by object name, so the dialog must keep those names.
 */
#include "ui/AboutDialog.h"

#include "model/AppVersion.h"

#include <QLabel>
#include <QTest>

class TestAboutDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsNameVersionAndCredits();
};

void TestAboutDialog::showsNameVersionAndCredits() {
    AboutDialog dialog;
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("name"))->text(), QStringLiteral("Tavrel"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("version"))->text(),
             QStringLiteral("Version %1").arg(appVersion));
    const QString credits = dialog.findChild<QLabel*>(QStringLiteral("credits"))->text();
    QVERIFY(credits.startsWith(
        QStringLiteral("Clipboard history, quick paste, configurable shortcuts, and multilingual UI.\n\n")));
    // Both line breaks belong to the prefix above, so what follows is one unbroken line.
    QCOMPARE(credits.count(QLatin1Char('\n')), 2);
    // The prefix has 78 characters, so at least three more must follow.
    QVERIFY(credits.size() > 80);
}

QTEST_MAIN(TestAboutDialog)
#include "TestAboutDialog.moc"
