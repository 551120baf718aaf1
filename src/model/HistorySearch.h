#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

// The texts that hold every word of a query, without case or accents, found in slices of bounded
// work so that a caller on the GUI thread lets keys in between. A text is folded a window at a
// time while it is searched, and nothing folded is kept: a query that only grows folds just the
// typed characters, and searches among what the shorter one found, from where its last word was.
class HistorySearch {
public:
    // Appends the folded form of a piece of text; folding goes code point by code point.
    using Fold = std::function<void(QStringView text, QString& folded)>;

    // The characters of a text folded in one piece, unless a longer word needs more.
    static constexpr qsizetype window = 4096;

    explicit HistorySearch(QStringList texts, Fold fold = defaultFold());

    void setQuery(const QString& query);
    const QString& query() const { return m_query; }
    const QStringList& words() const { return m_words; }

    // Folds and searches about this many characters; true once the result is whole.
    bool advance(qsizetype budget);
    bool isDone() const { return m_next >= m_candidates.size(); }
    // The indices of the matching texts, in order: every text for a query without words. Whole
    // once isDone().
    const QList<qsizetype>& result() const { return m_result; }

private:
    // Where a search goes on: the text folded from this index on, less its first skip units.
    struct Place {
        qsizetype index = 0;
        qsizetype skip = 0;
    };
    struct Candidate {
        qsizetype text = 0;
        // The word looked for, and where; the earlier words are found.
        qsizetype word = 0;
        qsizetype from = 0;
        // Where the window began in which the last word was found, and the end of that occurrence.
        qsizetype lastWindow = 0;
        Place lastEnd;
    };

    static Fold defaultFold();
    // Folds the typed characters onto the words: they lengthen the last word or add new ones.
    void appendToWords(QStringView typed);
    // After a query that grew: every candidate keeps what the shorter query found of it.
    void narrow(qsizetype oldCount, qsizetype oldLastLength);
    void restart();
    // Looks for the candidate's word in one window of its text; the characters folded.
    qsizetype searchWindow(Candidate& candidate);
    // Folds the text from the index on until the window holds the word twice or the text ends;
    // the end of what was folded.
    qsizetype foldWindow(const QString& text, qsizetype from, qsizetype wordLength);
    // The start of the shortest end of text[..end) that folds to at least this many units.
    qsizetype overlapStart(const QString& text, qsizetype end, qsizetype units) const;
    // True when the folded text at the place goes on with these units; the place moves past them.
    bool continuesWith(const QString& text, Place& place, QStringView units) const;

    QStringList m_texts;
    Fold m_fold;
    QString m_query;
    QStringList m_words;
    // The query ends inside a word, and that word is the last of m_words (it may fold to nothing).
    bool m_inWord = false;
    bool m_lastWordListed = false;
    QList<Candidate> m_candidates;
    qsizetype m_next = 0;
    QList<Candidate> m_found;
    QList<qsizetype> m_result;
    QString m_window;
};
