#include "model/UnicodeText.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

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

} // namespace

namespace UnicodeText {

bool canonicallyEqual(const QString& a, const QString& b) {
    return a == b || nfc(a) == nfc(b);
}

QString nfc(const QString& text) {
    // Below U+0300 every character is its own normal form and composes with nothing before it:
    // most texts are done after one quick scan.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; }))
        return text;
    return text.normalized(QString::NormalizationForm_C);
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
