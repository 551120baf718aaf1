#include "IcuResult.h"
#include "model/UnicodeText.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

// Tavrel's canonical equivalence against ICU's NFD: two texts are equal in Tavrel exactly when their
// NFD forms are, and a text is equal to its NFC and NFD forms. Texts are short: ICU's normalization
// is quadratic on long runs of marks, which is why Tavrel has code of its own.
namespace {

constexpr qsizetype longestText = 64;

QString normalized(const UNormalizer2* normalizer, QStringView text) {
    return icuResult([&](UChar* out, int32_t capacity, UErrorCode* error) {
        return unorm2_normalize(normalizer, text.utf16(), int32_t(text.size()), out, capacity, error);
    });
}

QString nfd(QStringView text) {
    UErrorCode status = U_ZERO_ERROR;
    return normalized(unorm2_getNFDInstance(&status), text);
}

QString nfc(QStringView text) {
    UErrorCode status = U_ZERO_ERROR;
    return normalized(unorm2_getNFCInstance(&status), text);
}

// Qt's Unicode tables may be a version behind ICU's: a character only ICU knows is not compared.
bool bothKnowEveryCharacter(QStringView text) {
    for (qsizetype index = 0; index < text.size();) {
        UChar32 codePoint = 0;
        U16_NEXT(text.utf16(), index, text.size(), codePoint);
        if (u_isdefined(codePoint) && QChar::unicodeVersion(char32_t(codePoint)) == QChar::Unicode_Unassigned)
            return false;
    }
    return true;
}

void expectEqual(QStringView a, QStringView b, bool equal) {
    if (UnicodeText::canonicallyEqual(a, b) != equal || UnicodeText::canonicallyEqual(b, a) != equal)
        std::abort();
    if (equal && !UnicodeText::mayBeCanonicallyEqual(a, b))
        std::abort();
}

} // namespace

// The input is two texts in UTF-16: the first byte says how many units the first one has.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype units = qsizetype((size - 1) / 2);
    QString texts(std::min(units, 2 * longestText), Qt::Uninitialized);
    std::memcpy(texts.data(), data + 1, std::size_t(texts.size()) * 2);
    const qsizetype split = std::min<qsizetype>(data[0] % (longestText + 1), texts.size());
    const QStringView a = QStringView(texts).first(split);
    const QStringView b = QStringView(texts).sliced(split);
    if (!bothKnowEveryCharacter(texts))
        return 0;
    const QString decomposed = nfd(a);
    if (UnicodeText::canonicalDecomposition(a) != decomposed)
        std::abort();
    expectEqual(a, decomposed, true);
    expectEqual(a, nfc(a), true);
    expectEqual(a, b, decomposed == nfd(b));
    return 0;
}
