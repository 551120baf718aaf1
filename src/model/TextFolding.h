#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Text compared as a user who types a few letters expects: without case, accents or typographic
// variants, so that "creme" finds "Crème", "strasse" finds "Straße", "file" finds "ﬁle" and "abc"
// finds "ＡＢＣ". Each character is split by its compatibility decomposition, folded by the full
// Unicode case folding, decomposed again, and its marks are dropped. Hangul syllables stay whole.
namespace TextFolding {

struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// Appends the folded form of text to folded. When origins is given, it gets, for each character
// appended, the index in text of the character it comes from.
void appendFolded(QStringView text, QString& folded, QList<qsizetype>* origins = nullptr);
QString folded(QStringView text);

// The stretches of text in which a word occurs, in order and merged where they touch; a stretch
// takes in the marks that follow its last letter.
QList<Range> occurrences(QStringView text, const QStringList& words);

} // namespace TextFolding
