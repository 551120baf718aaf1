#include "model/UnicodeText.h"

#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Below U+00C0 no character has a canonical decomposition or a combining class.
constexpr char16_t firstDecomposable = 0x00C0;

bool isSpaceOrLineBreak(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 0x0009 && u <= 0x000D) || u == 0x0085)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool hasLoneSurrogate(const QString& text) {
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (!data[i].isSurrogate())
            continue;
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate())
            ++i;
        else
            return true;
    }
    return false;
}

QString withLoneSurrogatesReplaced(const QString& text) {
    QString result;
    result.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            result.append(c);
            result.append(text.at(++i));
        } else {
            result.append(c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c);
        }
    }
    return result;
}

// The code point at index, which moves past it; a lone surrogate stands for itself.
inline char32_t nextCodePoint(QStringView text, qsizetype& index) {
    const QChar c = text[index++];
    if (c.isHighSurrogate() && index < text.size() && text[index].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[index++]);
    return c.unicode();
}

// What decomposing needs to know of a code point in one byte: its combining class, or that it
// has a canonical decomposition (no combining class reaches 255).
constexpr std::uint8_t decomposes = 0xFF;

std::uint8_t lookUpCanonicalProperty(char32_t c) {
    return QChar::decompositionTag(c) == QChar::Canonical ? decomposes : QChar::combiningClass(c);
}

// Qt answers with two calls into the library per code point; a table of the BMP, made once,
// answers with one load, which keeps long non-Latin texts cheap.
class CanonicalProperties {
public:
    CanonicalProperties() {
        for (char32_t c = 0; c < m_bmp.size(); ++c)
            m_bmp[c] = lookUpCanonicalProperty(c);
    }

    std::uint8_t of(char32_t c) const { return c < m_bmp.size() ? m_bmp[c] : lookUpCanonicalProperty(c); }

private:
    std::array<std::uint8_t, 0x10000> m_bmp;
};

const CanonicalProperties& canonicalProperties() {
    static const CanonicalProperties properties;
    return properties;
}

// True when decomposing and reordering would change nothing.
bool isDecomposed(QStringView text) {
    // Most texts are done after this quick scan.
    const auto other =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= firstDecomposable; });
    text = text.sliced(other - text.cbegin());
    const CanonicalProperties& properties = canonicalProperties();
    std::uint8_t previousClass = 0;
    for (qsizetype i = 0; i < text.size();) {
        const std::uint8_t property = properties.of(nextCodePoint(text, i));
        if (property == decomposes || (property != 0 && property < previousClass))
            return false;
        previousClass = property;
    }
    return true;
}

// Hangul syllables decompose by arithmetic into two or three jamo.
namespace Hangul {
constexpr char32_t syllableBase = 0xAC00;
constexpr char32_t leadingBase = 0x1100;
constexpr char32_t vowelBase = 0x1161;
constexpr char32_t trailingBase = 0x11A7;
constexpr char32_t vowelCount = 21;
constexpr char32_t trailingCount = 28;
constexpr char32_t syllableCount = 19 * vowelCount * trailingCount;
} // namespace Hangul

// Builds the decomposition of a text that is not decomposed yet. Stretches that stay as they are
// are copied whole; marks wait until the next starter, so each run of them is sorted once: a
// long run costs n log n, never the n squared of moving marks one by one.
class Decomposer {
public:
    explicit Decomposer(QStringView text)
        : m_text(text) {
        m_result.resize(text.size() + text.size() / 4 + 4);
    }

    QString decompose() {
        for (qsizetype i = 0; i < m_text.size();) {
            const qsizetype start = i;
            const char32_t c = nextCodePoint(m_text, i);
            const std::uint8_t property = m_properties.of(c);
            if (property == 0) {
                appendMarks();
                continue;
            }
            append(m_text.sliced(m_unchangedStart, start - m_unchangedStart));
            m_unchangedStart = i;
            add(c, property);
        }
        appendMarks();
        append(m_text.sliced(m_unchangedStart));
        m_result.truncate(m_size);
        return std::move(m_result);
    }

private:
    struct Mark {
        std::uint8_t combiningClass;
        char32_t codePoint;
    };

    void add(char32_t c, std::uint8_t property) {
        if (property == decomposes)
            addDecomposition(c);
        else if (property != 0)
            m_marks.push_back({property, c});
        else
            appendStarter(c);
    }

    void addDecomposition(char32_t c) {
        const char32_t syllable = c - Hangul::syllableBase;
        if (syllable < Hangul::syllableCount) {
            appendStarter(Hangul::leadingBase + syllable / (Hangul::vowelCount * Hangul::trailingCount));
            appendStarter(Hangul::vowelBase +
                          syllable % (Hangul::vowelCount * Hangul::trailingCount) / Hangul::trailingCount);
            if (syllable % Hangul::trailingCount != 0)
                appendStarter(Hangul::trailingBase + syllable % Hangul::trailingCount);
            return;
        }
        const QString& parts = fullDecompositionOf(c);
        for (qsizetype i = 0; i < parts.size();) {
            const char32_t part = nextCodePoint(parts, i);
            add(part, m_properties.of(part));
        }
    }

    // Texts repeat the same few accented letters: each one's decomposition is made once.
    const QString& fullDecompositionOf(char32_t c) {
        auto& [codePoint, parts] = m_decompositions[c % m_decompositions.size()];
        if (parts.isEmpty() || codePoint != c) {
            codePoint = c;
            parts.clear();
            appendFullDecomposition(c, parts);
        }
        return parts;
    }

    // Qt gives one step; U+212B, for one, becomes U+00C5, which decomposes again.
    void appendFullDecomposition(char32_t c, QString& parts) const {
        if (m_properties.of(c) != decomposes) {
            parts.append(QChar::fromUcs4(c));
            return;
        }
        const QString step = QChar::decomposition(c);
        for (qsizetype i = 0; i < step.size();)
            appendFullDecomposition(nextCodePoint(step, i), parts);
    }

    void appendStarter(char32_t c) {
        appendMarks();
        append(c);
    }

    // Every starter ends a run of marks; most runs are empty.
    void appendMarks() {
        if (!m_marks.empty())
            appendMarkRun();
    }

    void appendMarkRun() {
        const auto byClass = [](const Mark& a, const Mark& b) { return a.combiningClass < b.combiningClass; };
        // Stable: marks of the same class keep their order, which tells texts apart.
        if (!std::is_sorted(m_marks.begin(), m_marks.end(), byClass))
            std::stable_sort(m_marks.begin(), m_marks.end(), byClass);
        for (const Mark& mark : m_marks)
            append(mark.codePoint);
        m_marks.clear();
    }

    void append(char32_t c) {
        if (QChar::requiresSurrogates(c)) {
            const char16_t pair[] = {QChar::highSurrogate(c), QChar::lowSurrogate(c)};
            append(QStringView(pair, 2));
        } else {
            const char16_t unit = char16_t(c);
            append(QStringView(&unit, 1));
        }
    }

    // Writes into spare room instead of appending: QString::append is a library call per letter.
    void append(QStringView units) {
        if (m_size + units.size() > m_result.size())
            m_result.resize(std::max(m_result.size() * 3 / 2, m_size + units.size()));
        std::copy(units.cbegin(), units.cend(), m_result.data() + m_size);
        m_size += units.size();
    }

    const CanonicalProperties& m_properties = canonicalProperties();
    QStringView m_text;
    // Where the stretch of starters that nothing changes began; they are copied at once.
    qsizetype m_unchangedStart = 0;
    QString m_result;
    qsizetype m_size = 0;
    std::vector<Mark> m_marks;
    std::array<std::pair<char32_t, QString>, 64> m_decompositions;
};

// Where the texts first differ, never inside a surrogate pair; a lone high surrogate before the
// difference is a character of its own.
qsizetype firstDifference(QStringView a, QStringView b) {
    qsizetype i = std::mismatch(a.cbegin(), a.cend(), b.cbegin(), b.cend()).first - a.cbegin();
    const auto lowSurrogateAt = [&i](QStringView text) {
        return i < text.size() && text[i].isLowSurrogate();
    };
    if (i > 0 && a[i - 1].isHighSurrogate() && (lowSurrogateAt(a) || lowSurrogateAt(b)))
        --i;
    return i;
}

// True when the decomposition of the code point begins with one of combining class 0: nothing
// after it reorders with anything before it, so a text can be decomposed in pieces cut there.
bool beginsWithStarter(char32_t c) {
    const std::uint8_t property = canonicalProperties().of(c);
    if (property != decomposes)
        return property == 0;
    if (c - Hangul::syllableBase < Hangul::syllableCount)
        return true;
    const QString step = QChar::decomposition(c);
    qsizetype i = 0;
    return !step.isEmpty() && beginsWithStarter(nextCodePoint(step, i));
}

bool isBoundary(QStringView text, qsizetype index) {
    return index >= text.size() || beginsWithStarter(nextCodePoint(text, index));
}

// The last index at or before the first difference that is a boundary in both texts.
qsizetype lastBoundaryBeforeDifference(QStringView a, QStringView b) {
    qsizetype index = firstDifference(a, b);
    if (isBoundary(a, index) && isBoundary(b, index))
        return index;
    while (index > 0) {
        --index;
        if (a[index].isLowSurrogate() && index > 0 && a[index - 1].isHighSurrogate())
            --index;
        if (isBoundary(a, index))
            return index;
    }
    return 0;
}

// A text's decomposition handed out a piece at a time, each cut at a boundary, so that comparing
// two texts stops at their first difference: no whole decomposition is ever held.
class DecompositionPieces {
public:
    DecompositionPieces(QStringView text, qsizetype start)
        : m_text(text)
        , m_position(start) {}

    // What is left of the current piece; empty once the whole text has been handed out.
    QStringView rest() {
        while (m_offset == m_piece.size() && m_position < m_text.size())
            nextPiece();
        return m_piece.sliced(m_offset);
    }
    void consume(qsizetype length) { m_offset += length; }

private:
    static constexpr qsizetype pieceLength = 4096;

    void nextPiece() {
        qsizetype end = std::min(m_text.size(), m_position + pieceLength);
        if (end < m_text.size() && m_text[end].isLowSurrogate() && m_text[end - 1].isHighSurrogate())
            ++end;
        while (!isBoundary(m_text, end))
            nextCodePoint(m_text, end);
        const QStringView piece = m_text.sliced(m_position, end - m_position);
        if (isDecomposed(piece)) {
            m_piece = piece;
        } else {
            m_storage = UnicodeText::canonicalDecomposition(piece);
            m_piece = m_storage;
        }
        m_position = end;
        m_offset = 0;
    }

    QStringView m_text;
    qsizetype m_position;
    QString m_storage;
    QStringView m_piece;
    qsizetype m_offset = 0;
};

} // namespace

namespace UnicodeText {

bool canonicallyEqual(QStringView a, QStringView b) {
    if (a == b)
        return true;
    if (!mayBeCanonicallyEqual(a, b))
        return false;
    // The common beginning decomposes alike in both: comparing starts at the last boundary in it.
    const qsizetype start = lastBoundaryBeforeDifference(a, b);
    DecompositionPieces left(a, start);
    DecompositionPieces right(b, start);
    for (;;) {
        const QStringView leftRest = left.rest();
        const QStringView rightRest = right.rest();
        if (leftRest.isEmpty() || rightRest.isEmpty())
            return leftRest.isEmpty() && rightRest.isEmpty();
        const qsizetype length = std::min(leftRest.size(), rightRest.size());
        if (leftRest.first(length) != rightRest.first(length))
            return false;
        left.consume(length);
        right.consume(length);
    }
}

bool mayBeCanonicallyEqual(QStringView a, QStringView b) {
    qsizetype i = firstDifference(a, b);
    if (i == a.size() && i == b.size())
        return true;
    // Every code point decomposes into one or more: a proper prefix has a shorter decomposition.
    if (i == a.size() || i == b.size())
        return false;
    // Decomposition leaves a code point without decomposition or combining class where it is,
    // and nothing moves across it: two different ones there mean different decompositions.
    const CanonicalProperties& properties = canonicalProperties();
    qsizetype inB = i;
    return properties.of(nextCodePoint(a, i)) != 0 || properties.of(nextCodePoint(b, inB)) != 0;
}

QString canonicalDecomposition(QStringView text) {
    // Equivalence needs no composition: two texts are equivalent exactly when their
    // decompositions are equal.
    if (isDecomposed(text))
        return text.toString();
    return Decomposer(text).decompose();
}

bool isBlank(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), isSpaceOrLineBreak);
}

QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrLineBreak(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrLineBreak(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString upperCased(const QString& text) {
    return text.toUpper();
}

QByteArray wellFormedUtf8(const QString& text) {
    // Qt writes "?" for a lone surrogate; U+FFFD at least says that something was lost.
    return hasLoneSurrogate(text) ? withLoneSurrogatesReplaced(text).toUtf8() : text.toUtf8();
}

std::optional<QString> fromStrictUtf8(QByteArrayView utf8) {
    // Keeps a leading U+FEFF: it belongs to the text, it is no byte order mark here.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace UnicodeText
