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

} // namespace

HistorySearch::HistorySearch(QStringList texts)
    : m_texts(std::move(texts))
    , m_folded(m_texts.size())
    , m_foldedUpTo(m_texts.size(), 0)
    , m_result(allIndices(m_texts.size())) {
}

void HistorySearch::setQuery(const QString& query) {
    // Whatever holds every word of the longer query holds every word of the shorter one.
    const bool narrows = !m_words.isEmpty() && query.startsWith(m_query);
    QList<qsizetype> candidates = narrows ? m_result + m_candidates.mid(m_next) : allIndices(m_texts.size());
    m_query = query;
    m_words = TextFolding::words(query);
    m_next = 0;
    m_word = 0;
    m_from = 0;
    if (m_words.isEmpty()) {
        m_candidates.clear();
        m_result = allIndices(m_texts.size());
        return;
    }
    m_candidates = std::move(candidates);
    m_result.clear();
}

bool HistorySearch::advance(qsizetype budget) {
    while (!isDone() && budget > 0) {
        const qsizetype text = m_candidates[m_next];
        if (m_foldedUpTo[text] < m_texts[text].size())
            budget -= foldSome(text, budget);
        else if (m_word < m_words.size())
            budget -= searchSome(text, budget);
        else
            takeCandidate();
    }
    return isDone();
}

bool HistorySearch::foldAhead(qsizetype budget) {
    while (m_firstUnfolded < m_texts.size() && budget > 0) {
        if (m_foldedUpTo[m_firstUnfolded] < m_texts[m_firstUnfolded].size())
            budget -= foldSome(m_firstUnfolded, budget);
        else
            ++m_firstUnfolded;
    }
    return m_firstUnfolded == m_texts.size();
}

qsizetype HistorySearch::foldSome(qsizetype text, qsizetype budget) {
    const QString& original = m_texts[text];
    const qsizetype from = m_foldedUpTo[text];
    qsizetype to = std::min(original.size(), from + budget);
    // A surrogate pair is folded whole.
    if (to < original.size() && original[to - 1].isHighSurrogate())
        to = to - 1 > from ? to - 1 : to + 1;
    TextFolding::appendFolded(QStringView(original).sliced(from, to - from), m_folded[text]);
    m_foldedUpTo[text] = to;
    return to - from;
}

qsizetype HistorySearch::searchSome(qsizetype text, qsizetype budget) {
    const QString& word = m_words[m_word];
    const QString& folded = m_folded[text];
    // Stretches overlap by the word's length less one, so no occurrence falls between them.
    const qsizetype length = std::min(folded.size() - m_from, budget + word.size() - 1);
    if (length >= word.size() && QStringView(folded).sliced(m_from, length).contains(word)) {
        ++m_word;
        m_from = 0;
    } else if (m_from + length >= folded.size()) {
        nextCandidate();
    } else {
        m_from += length - word.size() + 1;
    }
    return std::max<qsizetype>(length, 1);
}

void HistorySearch::takeCandidate() {
    m_result.append(m_candidates[m_next]);
    nextCandidate();
}

void HistorySearch::nextCandidate() {
    ++m_next;
    m_word = 0;
    m_from = 0;
}
