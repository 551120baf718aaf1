/*
 * Checks one history row widget on its own: where its buttons and text area sit, how a stored text
 * is shortened for the label and the tooltip, and what its callbacks receive. Before each test
 * function and each of its data rows, QTest runs init, which sets up settings in a temporary
 * directory with a localizer on top; makeRow then builds a row on that localizer. Child widgets
 * are found by object name, so renaming one in the row breaks these tests. Tests that change the
 * language write the setting, reload the localizer and only then make the row.
 */
#include "ui/HistoryRowView.h"

#include "i18n/Localizer.h"
#include "model/DefaultsStore.h"
#include "model/Preferences.h"
#include "ui/ElidedLabel.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <memory>

class TestHistoryRowView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void geometry_data();
    void geometry();
    void displayText_data();
    void displayText();
    void untitledFollowsTheLanguage();
    void hugeTextsAreReadOnlyAsFarAsShown();
    void toolTipShowsTheStoredTextAsPlainText();
    void aToolTipLineWrapsOnlyBetweenItsPieces();
    void hugeToolTipsAreCutWithAnEllipsis_data();
    void hugeToolTipsAreCutWithAnEllipsis();
    void toolTipsWrapAtTheirWidth_data();
    void toolTipsWrapAtTheirWidth();
    void widerRowMovesItsButtonsToTheRightEdge();
    void everyButtonReportsTheFullStoredText();
    void symbolButtonsAreLabelledInTheInterfaceLanguage_data();
    void symbolButtonsAreLabelledInTheInterfaceLanguage();

private:
    std::unique_ptr<HistoryRowView> makeRow(const QString& text, int width = HistoryRowView::popupRowWidth);

    // Each of these three is built from the one before it, so they are created in this order and
    // released in reverse.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<Localizer> m_localizer;
    // One entry per callback run, as "name:text", in the order the callbacks ran.
    QStringList m_calls;
};

void TestHistoryRowView::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("Tavrel.conf")));
    // The fixed language list keeps the expected English texts independent of the locale the tests
    // run under.
    m_localizer =
        std::make_unique<Localizer>(*m_defaults, [] { return QStringList{QStringLiteral("en-US")}; });
    // QTest uses one object for all test functions, so entries from an earlier test would
    // otherwise still be here.
    m_calls.clear();
}

void TestHistoryRowView::cleanup() {
    // The localizer was built on the defaults, so it goes first; the directory goes last because
    // its destructor deletes the files in it.
    m_localizer.reset();
    m_defaults.reset();
    m_dir.reset();
}

std::unique_ptr<HistoryRowView> TestHistoryRowView::makeRow(const QString& text, int width) {
    // The outer lambda fixes a name and the inner one is what the row calls. The inner one copies
    // the name, since the outer call is long over when a button is clicked.
    const auto call = [this](const QString& name) {
        return [this, name](const QString& reported) { m_calls << name + QLatin1Char(':') + reported; };
    };
    // The callbacks are filled by position. All three lambdas have one type, so a swapped order
    // would still compile and show only as wrong names in m_calls.
    return std::make_unique<HistoryRowView>(*m_localizer, text, width,
                                            HistoryRowView::Callbacks{call(QStringLiteral("copy")),
                                                                      call(QStringLiteral("paste")),
                                                                      call(QStringLiteral("delete"))});
}

void TestHistoryRowView::geometry_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("popup") << 400;
    QTest::newRow("menu") << 370;
}

void TestHistoryRowView::geometry() {
    QFETCH(int, width);
    const auto row = makeRow(QStringLiteral("hello"), width);
    // In a height of 34, a 28 px button at y 3 leaves 3 px above and below.
    QCOMPARE(row->size(), QSize(width, 34));
    // From the right: 8 px margin, three 28 px buttons 4 px apart, 8 px gap, then the text area.
    QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("deleteButton"))->geometry(),
             QRect(width - 36, 3, 28, 28));
    QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("pasteButton"))->geometry(),
             QRect(width - 68, 3, 28, 28));
    QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("copyButton"))->geometry(),
             QRect(width - 100, 3, 28, 28));
    // At width 400 the area is 284 px wide and ends at x 292, 8 px before the copy button at 300.
    // The row button and the label fill this same rectangle.
    const QRect textArea(8, 0, width - 116, 34);
    QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("rowButton"))->geometry(), textArea);
    QCOMPARE(row->findChild<ElidedLabel*>(QStringLiteral("label"))->geometry(), textArea);
}

void TestHistoryRowView::displayText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two lines") << QStringLiteral("first\nsecond") << QStringLiteral("first second");
    QTest::newRow("tab inside") << QStringLiteral("a\tb") << QStringLiteral("a b");
    // Only the ends are trimmed: the double space after "inner" is kept.
    QTest::newRow("outer white space")
        << QStringLiteral(" \t\n  inner  runs stay \r\n\t ") << QStringLiteral("inner  runs stay");
    // Trimming goes by Unicode white space, so U+00A0 and U+2028 go too, as does the ideographic
    // space U+3000 below.
    QTest::newRow("no-break space trimmed") << QStringLiteral("\u00A0word\u2028") << QStringLiteral("word");
    QTest::newRow("empty") << QString() << QStringLiteral("Untitled");
    QTest::newRow("blank") << QStringLiteral(" \n\t\u3000") << QStringLiteral("Untitled");
    // The blanks alone are longer than a shown text may be (400), so they must be skipped before
    // the cut; cutting first would leave nothing but blanks and give "Untitled".
    QTest::newRow("long leading blank run")
        << QString(5000, QLatin1Char(' ')) + QStringLiteral("late") << QStringLiteral("late");
    QTest::newRow("long blank text") << QString(5000, QLatin1Char('\n')) << QStringLiteral("Untitled");
}

void TestHistoryRowView::displayText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // Here the fallback is passed in; the row on the next line takes its own from the localizer,
    // which must give the same word in English.
    QCOMPARE(HistoryRowView::displayText(text, QStringLiteral("Untitled")), shown);
    QCOMPARE(makeRow(text)->findChild<ElidedLabel*>(QStringLiteral("label"))->text(), shown);
}

void TestHistoryRowView::untitledFollowsTheLanguage() {
    m_defaults->setString(QStringLiteral("german"), Preferences::appLanguage.key);
    // The localizer was built in init, before the setting was written, so it has to read it again
    // before the row asks for its text.
    m_localizer->reload();
    QCOMPARE(makeRow(QStringLiteral("  "))->findChild<ElidedLabel*>(QStringLiteral("label"))->text(),
             QStringLiteral("Ohne Titel"));
}

void TestHistoryRowView::hugeTextsAreReadOnlyAsFarAsShown() {
    const QString huge = QStringLiteral("start ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
    const QString shown = HistoryRowView::displayText(huge, QStringLiteral("Untitled"));
    QVERIFY(shown.startsWith(QStringLiteral("start x")));
    QVERIFY(shown.size() <= 400);

    // A cut never leaves half of a surrogate pair at the end.
    const QString emoji = QString(399, QLatin1Char('a')) + QStringLiteral("\U0001F600 tail");
    // The 399 letters put the emoji's high surrogate at index 399 and its low one at 400, so a
    // plain cut at 400 units would split the pair.
    QVERIFY(!HistoryRowView::displayText(emoji, QString()).back().isHighSurrogate());

    const auto row = makeRow(huge, HistoryRowView::menuRowWidth);
    const QString painted = row->findChild<ElidedLabel*>(QStringLiteral("label"))->shownText();
    QVERIFY(painted.endsWith(QChar(0x2026)));
}

void TestHistoryRowView::toolTipShowsTheStoredTextAsPlainText() {
    const QString text = QStringLiteral("<b>first</b> & co\nsecond");
    const auto row = makeRow(text);
    const QString toolTip = row->findChild<QToolButton*>(QStringLiteral("rowButton"))->toolTip();
    QTextDocument document;
    // Reading the HTML back gives what a user sees. Unescaped, the "<b>" would vanish as a tag;
    // without a real line break, the two lines would run together.
    document.setHtml(toolTip);
    QCOMPARE(document.toPlainText(), QStringLiteral("<b>first</b> & co\nsecond"));
}

void TestHistoryRowView::aToolTipLineWrapsOnlyBetweenItsPieces() {
    const auto row = makeRow(QStringLiteral("text"));
    row->addToolTipLine(QStringLiteral("Enter fügt ein · <b> & Entf löscht"));
    const QString toolTip = row->findChild<QToolButton*>(QStringLiteral("rowButton"))->toolTip();
    // The line is split at the middle dot and each piece is escaped and then wrapped in its own
    // nobr, so the dot is the only place to wrap. The rule sets it apart from the text above.
    QVERIFY(toolTip.endsWith(
        QStringLiteral("<hr><nobr>Enter fügt ein</nobr> · <nobr>&lt;b&gt; &amp; Entf löscht</nobr>")));
}

void TestHistoryRowView::hugeToolTipsAreCutWithAnEllipsis_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plainStart");
    QTest::newRow("one long line") << QString(qsizetype(10) * 1024 * 1024, QLatin1Char('y'))
                                   << QString(1000, QLatin1Char('y'));
    QString lines;
    for (int line = 0; line < 100; ++line)
        lines += QStringLiteral("line\n");
    // These 500 characters are within the 1000 kept above, so the line count cuts here: twenty
    // lines stay, the last without its break.
    QTest::newRow("many lines") << lines << QStringLiteral("line\n").repeated(19) + QStringLiteral("line");
}

void TestHistoryRowView::hugeToolTipsAreCutWithAnEllipsis() {
    QFETCH(QString, text);
    QFETCH(QString, plainStart);
    QTextDocument document;
    document.setHtml(HistoryRowView::toolTipText(text));
    // Line breaks where a long line wraps aside.
    QCOMPARE(document.toPlainText().remove(u'\n'), plainStart.remove(u'\n') + QChar(0x2026));
}

void TestHistoryRowView::toolTipsWrapAtTheirWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minimumWidth");
    QTest::addColumn<int>("maximumWidth");
    const int wrapWidth = HistoryRowView::toolTipWidth;
    // Half the wrap width as upper bound shows that a short text does not stretch the tooltip to
    // its full width.
    QTest::newRow("short line keeps its width") << QStringLiteral("short") << 1 << wrapWidth / 2;
    QTest::newRow("long line of words")
        << QStringLiteral("a long line of words ").repeated(30) << wrapWidth - 40 << wrapWidth + 40;
    // With no space to break at, the word itself has to be broken to stay within the width.
    QTest::newRow("one long word") << QString(600, QLatin1Char('y')) << wrapWidth - 40 << wrapWidth + 40;
    // The indentation has to survive as well: the test compares the text with only its line breaks
    // removed.
    QTest::newRow("indented lines") << QStringLiteral("    first\n        second") << 1 << wrapWidth / 2;
}

// The tooltip Qt shows for the text: its label's width.
void TestHistoryRowView::toolTipsWrapAtTheirWidth() {
    QFETCH(QString, text);
    QFETCH(int, minimumWidth);
    QFETCH(int, maximumWidth);
    const auto row = makeRow(text, HistoryRowView::menuRowWidth);
    row->show();
    QToolTip::showText(QPoint(100, 100), HistoryRowView::toolTipText(text), row.get());
    QLabel* tip = nullptr;
    // QToolTip does not hand out its label, so it is looked up by the object name Qt gives it,
    // skipping one that is already hidden.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("qtooltip_label") && widget->isVisible())
            tip = qobject_cast<QLabel*>(widget);
    }
    QVERIFY(tip);
    QVERIFY2(tip->width() >= minimumWidth && tip->width() <= maximumWidth,
             qPrintable(QString::number(tip->width())));
    QTextDocument document;
    document.setHtml(tip->text());
    QCOMPARE(document.toPlainText().remove(u'\n'), QString(text).remove(u'\n'));
    QToolTip::hideText();
}

void TestHistoryRowView::widerRowMovesItsButtonsToTheRightEdge() {
    const auto row = makeRow(QStringLiteral("hello"), HistoryRowView::menuRowWidth);
    // Qt holds back the resize event of a hidden widget until it is shown, so the row is shown
    // first and the new layout is in place when the positions are read.
    row->show();
    row->resize(411, HistoryRowView::rowHeight);
    QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("deleteButton"))->geometry(),
             QRect(411 - 36, 3, 28, 28));
    QCOMPARE(row->findChild<QToolButton*>(QStringLiteral("rowButton"))->geometry(),
             QRect(8, 0, 411 - 116, 34));
}

void TestHistoryRowView::everyButtonReportsTheFullStoredText() {
    // The blanks at the ends, the line break and the length are all things the label's text loses,
    // so a callback given the shown text would fail here.
    const QString stored = QStringLiteral("  \tline one\nline two  ") + QString(100000, QLatin1Char('z'));
    const auto row = makeRow(stored);
    for (const char* name : {"rowButton", "copyButton", "pasteButton", "deleteButton"})
        QTest::mouseClick(row->findChild<QToolButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    // The clicks follow the list of names above. The row button pastes, as the paste button does,
    // so "paste" comes first and appears twice.
    QCOMPARE(m_calls, QStringList({QStringLiteral("paste:") + stored, QStringLiteral("copy:") + stored,
                                   QStringLiteral("paste:") + stored, QStringLiteral("delete:") + stored}));
}

void TestHistoryRowView::symbolButtonsAreLabelledInTheInterfaceLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("english") << QStringLiteral("english")
                             << QStringList{QStringLiteral("Copy"), QStringLiteral("Paste"),
                                            QStringLiteral("Delete")};
    QTest::newRow("japanese") << QStringLiteral("japanese")
                              << QStringList{QStringLiteral("コピー"), QStringLiteral("貼り付け"),
                                             QStringLiteral("削除")};
}

void TestHistoryRowView::symbolButtonsAreLabelledInTheInterfaceLanguage() {
    QFETCH(QString, language);
    QFETCH(QStringList, labels);
    m_defaults->setString(language, Preferences::appLanguage.key);
    m_localizer->reload();
    const auto row = makeRow(QStringLiteral("text"));
    // Same order as the labels in the data rows, since both lists are read with one index.
    const QStringList names{QStringLiteral("copyButton"), QStringLiteral("pasteButton"),
                            QStringLiteral("deleteButton")};
    for (int index = 0; index < names.size(); ++index) {
        const auto* button = row->findChild<QToolButton*>(names[index]);
        QCOMPARE(button->toolTip(), labels[index]);
        // The label has to be in both places: the tooltip for the eye, the accessible name for
        // screen readers.
        QCOMPARE(button->accessibleName(), labels[index]);
        QVERIFY(!button->icon().isNull());
    }
}

// Creates the application object that widgets need. The class is declared in a .cpp file, so its
// moc output has to be included here.
QTEST_MAIN(TestHistoryRowView)
#include "TestHistoryRowView.moc"
