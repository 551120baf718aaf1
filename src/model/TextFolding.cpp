#include "model/TextFolding.h"

#include <QChar>

#include <algorithm>

namespace {

constexpr char32_t firstHangulSyllable = 0xAC00;
constexpr char32_t lastHangulSyllable = 0xD7A3;

bool isMark(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool splitsFromMarks(char32_t codePoint) {
    return QChar::decompositionTag(codePoint) == QChar::Canonical &&
           (codePoint < firstHangulSyllable || codePoint > lastHangulSyllable);
}

void appendCodePoint(char32_t codePoint, QString& folded) {
    if (QChar::requiresSurrogates(codePoint)) {
        folded += QChar(QChar::highSurrogate(codePoint));
        folded += QChar(QChar::lowSurrogate(codePoint));
    } else {
        folded += QChar(char16_t(codePoint));
    }
}

// Appends the folded code point; the count of characters appended.
qsizetype appendFoldedCodePoint(char32_t codePoint, QString& folded) {
    if (codePoint < 0x80) {
        folded += QChar(char16_t(codePoint >= 'A' && codePoint <= 'Z' ? codePoint + ('a' - 'A') : codePoint));
        return 1;
    }
    if (isMark(codePoint))
        return 0;
    if (splitsFromMarks(codePoint)) {
        qsizetype appended = 0;
        for (const char32_t part : QChar::decomposition(codePoint).toUcs4())
            appended += appendFoldedCodePoint(part, folded);
        return appended;
    }
    const qsizetype before = folded.size();
    appendCodePoint(QChar::toCaseFolded(codePoint), folded);
    return folded.size() - before;
}

// The code point at index, and how many UTF-16 units it takes; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype index) {
    const QChar unit = text[index];
    if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text[index + 1]), 2};
    return {unit.unicode(), 1};
}

qsizetype endOfCharacterWithMarks(QStringView text, qsizetype index) {
    qsizetype end = index + codePointAt(text, index).second;
    while (end < text.size()) {
        const auto [codePoint, units] = codePointAt(text, end);
        if (!isMark(codePoint))
            break;
        end += units;
    }
    return end;
}

} // namespace

namespace TextFolding {

void appendFolded(QStringView text, QString& folded, QList<qsizetype>* origins) {
    folded.reserve(folded.size() + text.size());
    for (qsizetype index = 0; index < text.size();) {
        const char16_t unit = text[index].unicode();
        // Most text is ASCII: no table is consulted for it.
        if (unit < 0x80 && !origins) {
            folded += QChar(char16_t(unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit));
            ++index;
            continue;
        }
        const auto [codePoint, units] = codePointAt(text, index);
        const qsizetype appended = appendFoldedCodePoint(codePoint, folded);
        if (origins)
            origins->insert(origins->size(), appended, index);
        index += units;
    }
}

QString folded(QStringView text) {
    QString result;
    appendFolded(text, result);
    return result;
}

QStringList words(QStringView query) {
    QStringList result;
    qsizetype start = -1;
    for (qsizetype index = 0; index <= query.size(); ++index) {
        const bool separates = index == query.size() || query[index].isSpace();
        if (!separates) {
            start = start < 0 ? index : start;
            continue;
        }
        if (start >= 0) {
            // A word of marks alone folds to nothing, and nothing is in every text.
            if (QString word = folded(query.sliced(start, index - start)); !word.isEmpty())
                result.append(std::move(word));
            start = -1;
        }
    }
    return result;
}

QList<Range> occurrences(QStringView text, const QStringList& words) {
    QString foldedText;
    QList<qsizetype> origins;
    appendFolded(text, foldedText, &origins);
    QList<Range> found;
    for (const QString& word : words) {
        for (qsizetype at = foldedText.indexOf(word); at >= 0; at = foldedText.indexOf(word, at + word.size())) {
            const qsizetype start = origins[at];
            const qsizetype end = endOfCharacterWithMarks(text, origins[at + word.size() - 1]);
            found.append({start, end - start});
        }
    }
    std::sort(found.begin(), found.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    QList<Range> merged;
    for (const Range& range : found) {
        if (!merged.isEmpty() && range.start <= merged.back().start + merged.back().length) {
            Range& last = merged.back();
            last.length = std::max(last.start + last.length, range.start + range.length) - last.start;
        } else {
            merged.append(range);
        }
    }
    return merged;
}

} // namespace TextFolding
