#include "model/TextFolding.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <memory>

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

constexpr std::size_t bmpSize = 0x10000;
// In the table of BMP foldings: a character that folds to nothing, and one that takes the long road
// (a surrogate, or a folding of more than one unit). U+0000 and U+FFFF are never looked up there.
constexpr char16_t dropped = 0x0000;
constexpr char16_t longRoad = 0xFFFF;

char16_t asciiFolded(char16_t unit) {
    return unit >= 'A' && unit <= 'Z' ? char16_t(unit + ('a' - 'A')) : unit;
}

// Each BMP character's folding in one unit, found once: a search then costs a lookup per character.
const std::array<char16_t, bmpSize>& bmpFoldings() {
    static const std::unique_ptr<const std::array<char16_t, bmpSize>> table = [] {
        auto foldings = std::make_unique<std::array<char16_t, bmpSize>>();
        for (char32_t codePoint = 0x80; codePoint < bmpSize; ++codePoint) {
            QString piece;
            if (!QChar::isSurrogate(codePoint))
                appendFoldedCodePoint(codePoint, piece);
            (*foldings)[codePoint] =
                QChar::isSurrogate(codePoint) || piece.size() > 1 || piece == QChar(longRoad) ? longRoad
                : piece.isEmpty()                                                             ? dropped
                                  : piece[0].unicode();
        }
        return foldings;
    }();
    return *table;
}

void appendFoldedWithOrigins(QStringView text, QString& folded, QList<qsizetype>& origins) {
    for (qsizetype index = 0; index < text.size();) {
        const auto [codePoint, units] = codePointAt(text, index);
        const qsizetype appended = appendFoldedCodePoint(codePoint, folded);
        origins.insert(origins.size(), appended, index);
        index += units;
    }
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
    if (origins) {
        appendFoldedWithOrigins(text, folded, *origins);
        return;
    }
    const std::array<char16_t, bmpSize>& foldings = bmpFoldings();
    qsizetype at = folded.size();
    // Folding never makes a character longer, but for a few that take the long road.
    folded.resize(at + text.size());
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype index = 0; index < text.size();) {
        const char16_t unit = text[index].unicode();
        if (unit < 0x80) {
            out[at++] = asciiFolded(unit);
            ++index;
            continue;
        }
        if (const char16_t single = foldings[unit]; single != longRoad) {
            if (single != dropped)
                out[at++] = single;
            ++index;
            continue;
        }
        const auto [codePoint, units] = codePointAt(text, index);
        QString piece;
        appendFoldedCodePoint(codePoint, piece);
        index += units;
        if (at + piece.size() > folded.size()) {
            folded.resize(at + piece.size() + (text.size() - index));
            out = reinterpret_cast<char16_t*>(folded.data());
        }
        std::copy(piece.utf16(), piece.utf16() + piece.size(), out + at);
        at += piece.size();
    }
    folded.truncate(at);
}

QString folded(QStringView text) {
    QString result;
    appendFolded(text, result);
    return result;
}

QList<Range> occurrences(QStringView text, const QStringList& words) {
    QString foldedText;
    QList<qsizetype> origins;
    appendFolded(text, foldedText, &origins);
    QList<Range> found;
    for (const QString& word : words) {
        for (qsizetype at = foldedText.indexOf(word); at >= 0;
             at = foldedText.indexOf(word, at + word.size())) {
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
