/*
 * Finds the texts that hold every word of a query, comparing folded forms, in slices so that the
 * work need not be done in one go. setQuery splits the query into folded words and either starts
 * afresh or narrows what is already known; advance then spends a budget on the candidates in index
 * order and lists those that match. A candidate remembers which word it looks for, where to look
 * and where its last word ended, so a lengthened query can carry on from there.
 */
#include "model/HistorySearch.h"

#include "model/TextFolding.h"

#include <algorithm>
#include <numeric>

namespace {

QList<qsizetype> allIndices(qsizetype count) {
    QList<qsizetype> indices(count);
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

// The UTF-16 units of the code point at index: a surrogate pair is folded whole.
qsizetype codePointWidth(QStringView text, qsizetype index) {
    return text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate() ? 2
                                                                                                        : 1;
}

// The UTF-16 units of the code point that ends at index.
qsizetype codePointWidthBefore(QStringView text, qsizetype index) {
    return index >= 2 && text[index - 1].isLowSurrogate() && text[index - 2].isHighSurrogate() ? 2 : 1;
}

} // namespace

// Until a query is set every text is a result, just as for a query without words.
HistorySearch::HistorySearch(QStringList texts, Fold fold)
    : m_texts(std::move(texts))
    , m_fold(std::move(fold))
    , m_result(allIndices(m_texts.size())) {
}

HistorySearch::Fold HistorySearch::defaultFold() {
    return [](QStringView text, QString& folded) { TextFolding::appendFolded(text, folded); };
}

// From "ab" to "abc" only "c" is folded and the candidates are narrowed; a deletion or a change
// further in clears the words and searches every text again.
void HistorySearch::setQuery(const QString& query) {
    // A high surrogate at the end may pair with the first typed unit: the query is folded anew.
    const bool endsInHalfAPair = !m_query.isEmpty() && m_query.back().isHighSurrogate();
    const bool grows = !endsInHalfAPair && query.startsWith(m_query);
    // Both sizes are taken before appendToWords changes the words: narrow works out from them what
    // was added.
    const qsizetype oldCount = grows ? m_words.size() : 0;
    const qsizetype oldLastLength = oldCount > 0 ? m_words.back().size() : 0;
    const QStringView typed = grows ? QStringView(query).sliced(m_query.size()) : QStringView(query);
    if (!grows) {
        m_words.clear();
        m_inWord = false;
        m_lastWordListed = false;
    }
    m_query = query;
    appendToWords(typed);
    if (oldCount > 0)
        narrow(oldCount, oldLastLength);
    else
        restart();
}

// m_inWord and m_lastWordListed outlast the call, so a word typed in pieces stays one entry: after
// "ab", typing "c" gives "abc", while " c" adds a second word.
void HistorySearch::appendToWords(QStringView typed) {
    qsizetype start = 0;
    while (start < typed.size()) {
        if (typed[start].isSpace()) {
            m_inWord = false;
            ++start;
            continue;
        }
        qsizetype end = start;
        while (end < typed.size() && !typed[end].isSpace())
            ++end;
        QString piece;
        m_fold(typed.sliced(start, end - start), piece);
        if (!m_inWord)
            m_lastWordListed = false;
        m_inWord = true;
        // A word of marks alone folds to nothing, and nothing is in every text.
        if (!piece.isEmpty() && m_lastWordListed) {
            m_words.back() += piece;
        } else if (!piece.isEmpty()) {
            m_words.append(piece);
            m_lastWordListed = true;
        }
        start = end;
    }
}

void HistorySearch::narrow(qsizetype oldCount, qsizetype oldLastLength) {
    const qsizetype lastLength = m_words[oldCount - 1].size();
    // Typing a space, or a mark that folds to nothing, leaves the words as they were, so progress
    // and results stand.
    if (lastLength == oldLastLength && oldCount == m_words.size())
        return;
    const QStringView lengthening = QStringView(m_words[oldCount - 1]).sliced(oldLastLength);
    // Whatever holds every word of the longer query holds every word of the shorter one.
    QList<Candidate> candidates = m_found + m_candidates.mid(m_next);
    for (Candidate& candidate : candidates) {
        // One still looking for the last word looks on from where it is: an occurrence of the
        // longer word is one of the shorter word.
        if (candidate.word < oldCount)
            continue;
        // Here all old words were found. If the last occurrence goes on with the added units, only
        // new words remain, and those may stand anywhere in the text.
        if (lengthening.isEmpty() || continuesWith(m_texts[candidate.text], candidate.lastEnd, lengthening)) {
            candidate.from = 0;
        } else {
            // Another occurrence may still fit the longer word; windows before this one did not
            // hold even the shorter word.
            candidate.word = oldCount - 1;
            candidate.from = candidate.lastWindow;
        }
    }
    m_candidates = std::move(candidates);
    m_next = 0;
    // Texts already found are candidates again, ahead of the rest, so advance lists them anew in
    // the same order.
    m_found.clear();
    m_result.clear();
}

void HistorySearch::restart() {
    m_next = 0;
    m_found.clear();
    m_candidates.clear();
    // Without words every text matches, and no candidates are left to search.
    if (m_words.isEmpty()) {
        m_result = allIndices(m_texts.size());
        return;
    }
    m_result.clear();
    m_candidates.reserve(m_texts.size());
    for (qsizetype text = 0; text < m_texts.size(); ++text) {
        Candidate candidate;
        candidate.text = text;
        m_candidates.append(candidate);
    }
}

// The budget is checked before each window, not within it, so a call can overrun it by part of a
// window.
bool HistorySearch::advance(qsizetype budget) {
    while (!isDone() && budget > 0) {
        Candidate& candidate = m_candidates[m_next];
        if (candidate.word < m_words.size()) {
            budget -= searchWindow(candidate);
            continue;
        }
        m_found.append(candidate);
        m_result.append(candidate.text);
        ++m_next;
    }
    return isDone();
}

qsizetype HistorySearch::searchWindow(Candidate& candidate) {
    const QString& text = m_texts[candidate.text];
    const QString& word = m_words[candidate.word];
    const qsizetype from = candidate.from;
    const qsizetype end = foldWindow(text, from, word.size());
    if (const qsizetype at = m_window.indexOf(word); at >= 0) {
        candidate.lastWindow = from;
        // The end is kept as the window's start plus a count of folded units, since folding may
        // change lengths.
        candidate.lastEnd = {from, at + word.size()};
        ++candidate.word;
        candidate.from = 0;
    } else if (end >= text.size()) {
        // The text ended without this word, so the candidate is passed over unlisted.
        ++m_next;
    } else {
        // The next window goes back far enough to hold an occurrence that this one cut off.
        candidate.from = overlapStart(text, end, word.size() - 1);
    }
    // Counts at least 1, so that empty texts use up budget too.
    return std::max<qsizetype>(end - from, 1);
}

qsizetype HistorySearch::foldWindow(const QString& text, qsizetype from, qsizetype wordLength) {
    // Twice the word is more than the word.size() - 1 units that the next window goes back over.
    const qsizetype wanted = std::max(window, 2 * wordLength);
    m_window.resize(0);
    qsizetype end = from;
    // Folding can shrink a stretch, so more is taken until the window is full or the text ends.
    while (end < text.size() && m_window.size() < wanted) {
        qsizetype to = std::min(text.size(), end + wanted);
        if (to < text.size() && text[to - 1].isHighSurrogate())
            ++to;
        m_fold(QStringView(text).sliced(end, to - end), m_window);
        end = to;
    }
    return end;
}

// For a word of 4 units this steps back until the code points passed fold to at least 3, or the
// text begins.
qsizetype HistorySearch::overlapStart(const QString& text, qsizetype end, qsizetype units) const {
    qsizetype start = end;
    qsizetype folded = 0;
    QString piece;
    while (folded < units && start > 0) {
        const qsizetype width = codePointWidthBefore(text, start);
        start -= width;
        piece.resize(0);
        m_fold(QStringView(text).sliced(start, width), piece);
        folded += piece.size();
    }
    return start;
}

// Folds on from place one code point at a time; place moves only on a match.
bool HistorySearch::continuesWith(const QString& text, Place& place, QStringView units) const {
    const qsizetype needed = place.skip + units.size();
    QString folded;
    qsizetype index = place.index;
    qsizetype lastStart = index;
    qsizetype unitsBeforeLast = 0;
    while (folded.size() < needed && index < text.size()) {
        lastStart = index;
        unitsBeforeLast = folded.size();
        const qsizetype width = codePointWidth(text, index);
        m_fold(QStringView(text).sliced(index, width), folded);
        index += width;
    }
    if (folded.size() < needed || QStringView(folded).sliced(place.skip, units.size()) != units)
        return false;
    // An end inside a code point's fold keeps that code point: if it folds to two units and only
    // the first is needed, skip becomes 1.
    place = folded.size() == needed ? Place{index, 0} : Place{lastStart, needed - unitsBeforeLast};
    return true;
}
