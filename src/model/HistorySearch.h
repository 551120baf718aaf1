#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The texts that hold every word of a query, without case or accents, found in slices of bounded
// work so that a caller on the GUI thread lets keys in between. Each text is folded once, on first
// need, and kept; a query that only grows searches among what the shorter one found.
class HistorySearch {
public:
    explicit HistorySearch(QStringList texts);

    void setQuery(const QString& query);
    const QString& query() const { return m_query; }
    const QStringList& words() const { return m_words; }

    // Folds and searches about this many characters; true once the result is whole.
    bool advance(qsizetype budget);
    // Folds about this many characters of texts not yet folded, ahead of a query that will need
    // them; true once every text is folded.
    bool foldAhead(qsizetype budget);
    bool isDone() const { return m_next >= m_candidates.size(); }
    // The indices of the matching texts, in order: every text for a query without words. Whole
    // once isDone().
    const QList<qsizetype>& result() const { return m_result; }

private:
    // Folds more of the text within the budget; the characters read.
    qsizetype foldSome(qsizetype text, qsizetype budget);
    // Looks for the current word in the next stretch of the text; the characters read.
    qsizetype searchSome(qsizetype text, qsizetype budget);
    // The current candidate holds every word.
    void takeCandidate();
    void nextCandidate();

    QStringList m_texts;
    QList<QString> m_folded;
    QList<qsizetype> m_foldedUpTo;
    // Every text before this one is folded whole.
    qsizetype m_firstUnfolded = 0;
    QString m_query;
    QStringList m_words;
    QList<qsizetype> m_candidates;
    qsizetype m_next = 0;
    qsizetype m_word = 0;
    qsizetype m_from = 0;
    QList<qsizetype> m_result;
};
