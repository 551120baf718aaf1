#include "model/TextFolding.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace {

constexpr char32_t firstHangulSyllable = 0xAC00;
constexpr char32_t lastHangulSyllable = 0xD7A3;
constexpr char32_t lastCodePoint = 0x10FFFF;
constexpr std::size_t bmpSize = 0x10000;
// In the table of BMP foldings: a character that folds to nothing, and one that takes the long road
// (a surrogate, or a folding of other than one unit). No character folds to a lone surrogate.
constexpr char16_t dropped = 0xDC00;
constexpr char16_t longRoad = 0xD800;

bool isMark(char32_t codePoint) {
    return (U_GET_GC_MASK(UChar32(codePoint)) & U_GC_M_MASK) != 0;
}

// Runs an ICU call that writes into a buffer, growing the buffer once if the call asks for it. A
// call that fails leaves the text as it was.
template <typename Call> QString icuResult(QStringView text, Call call) {
    QString out(std::max<qsizetype>(2 * text.size(), 32), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = call(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &status);
    }
    if (U_FAILURE(status))
        return text.toString();
    out.truncate(length);
    return out;
}

QString decomposed(const UNormalizer2* nfkd, QStringView text) {
    if (!nfkd)
        return text.toString();
    return icuResult(text, [&](UChar* out, int32_t capacity, UErrorCode* status) {
        return unorm2_normalize(nfkd, text.utf16(), int32_t(text.size()), out, capacity, status);
    });
}

QString caseFolded(QStringView text) {
    return icuResult(text, [&](UChar* out, int32_t capacity, UErrorCode* status) {
        return u_strFoldCase(out, capacity, text.utf16(), int32_t(text.size()), U_FOLD_CASE_DEFAULT, status);
    });
}

QString withoutMarks(QStringView text) {
    QString kept;
    for (const char32_t codePoint : text.toUcs4()) {
        if (!isMark(codePoint))
            kept += QString::fromUcs4(&codePoint, 1);
    }
    return kept;
}

// A Hangul syllable is kept whole: users type syllables, not the jamo they decompose into.
bool changesWhenFolded(char32_t codePoint) {
    if (codePoint >= firstHangulSyllable && codePoint <= lastHangulSyllable)
        return false;
    return u_hasBinaryProperty(UChar32(codePoint), UCHAR_CHANGES_WHEN_CASEFOLDED) || isMark(codePoint) ||
           u_getIntPropertyValue(UChar32(codePoint), UCHAR_DECOMPOSITION_TYPE) != U_DT_NONE;
}

// Decomposed before and after the case folding: "Ｅ" is only upper case once decomposed, and a
// folded character may decompose further.
QString foldedByIcu(const UNormalizer2* nfkd, char32_t codePoint) {
    const QString text = QString::fromUcs4(&codePoint, 1);
    return withoutMarks(decomposed(nfkd, caseFolded(decomposed(nfkd, text))));
}

// Every character's folding, found once: a search then costs a lookup per character.
struct Foldings {
    std::array<char16_t, bmpSize> single{};
    QHash<char32_t, QString> longer;

    // The folding of a code point; itself is its text, which is also its folding when it does not
    // change.
    QStringView of(char32_t codePoint, QStringView itself) const {
        if (codePoint < bmpSize && single[codePoint] != longRoad)
            return single[codePoint] == dropped ? QStringView() : QStringView(&single[codePoint], 1);
        const auto found = longer.constFind(codePoint);
        return found == longer.cend() ? itself : QStringView(*found);
    }
};

std::unique_ptr<const Foldings> builtFoldings() {
    auto foldings = std::make_unique<Foldings>();
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
    if (U_FAILURE(status))
        nfkd = nullptr;
    for (char32_t codePoint = 0; codePoint < bmpSize; ++codePoint)
        foldings->single[codePoint] = QChar::isSurrogate(codePoint) ? longRoad : char16_t(codePoint);
    for (char32_t codePoint = 0; codePoint <= lastCodePoint; ++codePoint) {
        if (QChar::isSurrogate(codePoint) || !changesWhenFolded(codePoint))
            continue;
        QString piece = foldedByIcu(nfkd, codePoint);
        if (codePoint < bmpSize && piece.size() <= 1) {
            foldings->single[codePoint] = piece.isEmpty() ? dropped : piece[0].unicode();
            continue;
        }
        if (codePoint < bmpSize)
            foldings->single[codePoint] = longRoad;
        foldings->longer.insert(codePoint, std::move(piece));
    }
    return foldings;
}

const Foldings& foldings() {
    static const std::unique_ptr<const Foldings> table = builtFoldings();
    return *table;
}

// The code point at index, and how many UTF-16 units it takes; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype index) {
    const QChar unit = text[index];
    if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text[index + 1]), 2};
    return {unit.unicode(), 1};
}

void appendFoldedWithOrigins(QStringView text, QString& folded, QList<qsizetype>& origins) {
    const Foldings& table = foldings();
    for (qsizetype index = 0; index < text.size();) {
        const auto [codePoint, units] = codePointAt(text, index);
        const QStringView piece = table.of(codePoint, text.sliced(index, units));
        folded += piece;
        origins.insert(origins.size(), piece.size(), index);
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
    const Foldings& table = foldings();
    qsizetype at = folded.size();
    // Folding seldom makes a character longer: the few that grow take the long road.
    folded.resize(at + text.size());
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype index = 0; index < text.size();) {
        if (const char16_t single = table.single[text[index].unicode()]; single != longRoad) {
            if (single != dropped)
                out[at++] = single;
            ++index;
            continue;
        }
        const auto [codePoint, units] = codePointAt(text, index);
        const QStringView piece = table.of(codePoint, text.sliced(index, units));
        index += units;
        // The rest of the text must still fit, a unit for a unit.
        if (const qsizetype needed = at + piece.size() + (text.size() - index); needed > folded.size()) {
            folded.resize(needed);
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
