#include "model/TextFolding.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

namespace {

constexpr std::size_t bmpSize = 0x10000;
// In the table of BMP foldings: a character that folds to nothing, and one that takes the long road
// (a surrogate, or a folding of other than one unit). No character folds to a lone surrogate.
constexpr char16_t dropped = 0xDC00;
constexpr char16_t longRoad = 0xD800;

bool isMark(char32_t codePoint) {
    return (U_GET_GC_MASK(UChar32(codePoint)) & U_GC_M_MASK) != 0;
}

// A single character's folding is at most a few dozen units long ("ﷺ" decomposes into 18).
using Units = std::array<UChar, 256>;

// The text without its marks.
QString withoutMarks(const Units& units, int32_t length) {
    QString kept;
    for (int32_t index = 0; index < length;) {
        const int32_t start = index;
        UChar32 codePoint = 0;
        U16_NEXT(units.data(), index, length, codePoint);
        if (!isMark(char32_t(codePoint)))
            kept += QStringView(units.data() + start, index - start);
    }
    return kept;
}

// The characters whose folding is not themselves: those that case folding changes, those that
// decompose and the marks. A Hangul syllable is kept whole: users type syllables, not the jamo
// they decompose into.
std::unique_ptr<USet, void (*)(USet*)> changingCharacters() {
    UErrorCode status = U_ZERO_ERROR;
    USet* set = uset_openPattern(
        u"[[:Changes_When_Casefolded:][:^Decomposition_Type=None:][:M:]-[\\uAC00-\\uD7A3]]", -1, &status);
    if (U_FAILURE(status)) {
        uset_close(set);
        set = uset_openEmpty();
    }
    return {set, uset_close};
}

// Decomposed before and after the case folding: "Ｅ" is only upper case once decomposed, and a
// folded character may decompose further. Should ICU fail, the character stays as it is.
QString foldedByIcu(const UNormalizer2* nfkd, char32_t codePoint) {
    Units text{};
    Units other{};
    int32_t length = 0;
    U16_APPEND_UNSAFE(text.data(), length, UChar32(codePoint));
    UErrorCode status = nfkd ? U_ZERO_ERROR : U_UNSUPPORTED_ERROR;
    length = unorm2_normalize(nfkd, text.data(), length, other.data(), other.size(), &status);
    length = u_strFoldCase(text.data(), text.size(), other.data(), length, U_FOLD_CASE_DEFAULT, &status);
    length = unorm2_normalize(nfkd, text.data(), length, other.data(), other.size(), &status);
    return U_SUCCESS(status) ? withoutMarks(other, length)
                             : QStringView(QChar::fromUcs4(codePoint)).toString();
}

// Every character's folding, found once: a search then costs a lookup per character.
struct Foldings {
    std::array<char16_t, bmpSize> single{};
    QHash<char32_t, QString> longer;

    void add(char32_t codePoint, const QString& piece) {
        if (codePoint < bmpSize && piece.size() <= 1) {
            single[codePoint] = piece.isEmpty() ? dropped : piece[0].unicode();
            return;
        }
        if (codePoint < bmpSize)
            single[codePoint] = longRoad;
        longer.insert(codePoint, piece);
    }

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
    for (char32_t codePoint = 0; codePoint < bmpSize; ++codePoint)
        foldings->single[codePoint] = QChar::isSurrogate(codePoint) ? longRoad : char16_t(codePoint);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
    if (U_FAILURE(status))
        nfkd = nullptr;
    const auto changing = changingCharacters();
    for (int32_t item = 0; item < uset_getItemCount(changing.get()); ++item) {
        UChar32 first = 0;
        UChar32 last = -1;
        status = U_ZERO_ERROR;
        uset_getItem(changing.get(), item, &first, &last, nullptr, 0, &status);
        for (UChar32 codePoint = first; codePoint <= last; ++codePoint)
            foldings->add(char32_t(codePoint), foldedByIcu(nfkd, char32_t(codePoint)));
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
