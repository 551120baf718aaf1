#include "ui/MnemonicText.h"

#include <QAction>
#include <QTest>

namespace {

// What a D-Bus tray shows for an action's text: Qt exports the first "&" (unless it ends the
// text) as "_", and the tray shows "__" as "_" and drops every other "_" as a mnemonic mark.
QString shownByDBusTray(const QString& actionText) {
    QString exported = actionText;
    if (const qsizetype first = exported.indexOf(u'&'); first >= 0 && first < exported.size() - 1)
        exported[first] = u'_';
    QString shown;
    for (qsizetype index = 0; index < exported.size(); ++index) {
        if (exported[index] == u'_' && index + 1 < exported.size())
            ++index;
        shown += exported[index];
    }
    return shown;
}

} // namespace

class TestMnemonicText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labelsShowTextsAsWritten_data();
    void labelsShowTextsAsWritten();
};

void TestMnemonicText::labelsShowTextsAsWritten_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("first copy");
    QTest::newRow("ampersand key") << QStringLiteral("Alt-Shift-&");
    QTest::newRow("ampersand first") << QStringLiteral("&lt;");
    QTest::newRow("two ampersands") << QStringLiteral("Tom & Jerry & Spike");
    QTest::newRow("doubled ampersand") << QStringLiteral("a && b");
    QTest::newRow("underscores") << QStringLiteral("snake_case __init__");
    QTest::newRow("both") << QStringLiteral("_&_&");
}

void TestMnemonicText::labelsShowTextsAsWritten() {
    QFETCH(QString, text);
    // An action without an icon text shows its text without mnemonic marks.
    QAction action(MnemonicText::literal(text));
    QCOMPARE(action.iconText(), text);
    QCOMPARE(shownByDBusTray(MnemonicText::literalForDBusMenu(text)), text);
}

QTEST_MAIN(TestMnemonicText)
#include "TestMnemonicText.moc"
