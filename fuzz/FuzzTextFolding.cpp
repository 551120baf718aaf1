#include "IcuResult.h"
#include "model/TextFolding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

// Tavrel folds character by character through a table. Whole texts folded by ICU are the
// reference: NFKD, full case folding, NFKD again, marks dropped, Hangul syllables kept whole. Each
// text must fold to the reference's very units, so that two texts fold equal in Tavrel exactly when
// they do in ICU; the origins must lead back into the text, in order. Texts are short: ICU's
// normalization is slow on long runs of marks.
namespace {

constexpr qsizetype longestText = 64;

QString decomposed(QStringView text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
    return icuResult([&](UChar* out, int32_t capacity, UErrorCode* error) {
        return unorm2_normalize(nfkd, text.utf16(), int32_t(text.size()), out, capacity, error);
    });
}

QString caseFolded(QStringView text) {
    return icuResult([&](UChar* out, int32_t capacity, UErrorCode* error) {
        return u_strFoldCase(out, capacity, text.utf16(), int32_t(text.size()), U_FOLD_CASE_DEFAULT, error);
    });
}

QString withoutMarks(QStringView text) {
    QString kept;
    for (qsizetype index = 0; index < text.size();) {
        const qsizetype start = index;
        UChar32 codePoint = 0;
        U16_NEXT(text.utf16(), index, text.size(), codePoint);
        if ((U_GET_GC_MASK(codePoint) & U_GC_M_MASK) == 0)
            kept += text.sliced(start, index - start);
    }
    return kept;
}

bool isHangulSyllable(QChar unit) {
    return unit.unicode() >= 0xAC00 && unit.unicode() <= 0xD7A3;
}

// A Hangul syllable is a starter: the text around it normalizes on its own.
QString reference(QStringView text) {
    QString folded;
    for (qsizetype start = 0; start < text.size();) {
        if (isHangulSyllable(text[start])) {
            folded += text[start++];
            continue;
        }
        qsizetype end = start;
        while (end < text.size() && !isHangulSyllable(text[end]))
            ++end;
        folded += withoutMarks(decomposed(caseFolded(decomposed(text.sliced(start, end - start)))));
        start = end;
    }
    return folded;
}

void checkOrigins(QStringView text) {
    QString folded;
    QList<qsizetype> origins;
    TextFolding::appendFolded(text, folded, &origins);
    if (folded != TextFolding::folded(text) || origins.size() != folded.size())
        std::abort();
    qsizetype previous = 0;
    for (const qsizetype origin : origins) {
        const bool insidePair =
            origin > 0 && text[origin].isLowSurrogate() && text[origin - 1].isHighSurrogate();
        if (origin < previous || origin >= text.size() || insidePair)
            std::abort();
        previous = origin;
    }
}

} // namespace

// The input is a text in UTF-16.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString text(qsizetype(std::min<size_t>(size / 2, longestText)), Qt::Uninitialized);
    std::memcpy(text.data(), data, std::size_t(text.size()) * 2);
    checkOrigins(text);
    if (TextFolding::folded(text) != reference(text))
        std::abort();
    return 0;
}
