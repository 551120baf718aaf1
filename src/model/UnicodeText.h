#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Text rules shared by every layer: canonical equivalence, Unicode trimming and upper-casing.
namespace UnicodeText {

// True when both texts have the same canonical decomposition, in time linear in their length (n log n
// at worst) and without holding either decomposition whole: the texts are decomposed piece by
// piece from the first difference, up to the first piece that differs.
bool canonicallyEqual(QStringView a, QStringView b);

// False when the texts are certainly not canonically equivalent, found without decomposing them:
// they first differ at characters that decomposition leaves alone, or one is a prefix of the other.
// Costs a comparison of the common beginning.
bool mayBeCanonicallyEqual(QStringView a, QStringView b);

// The canonical decomposition (NFD) of a text, in time linear in its length, n log n at worst;
// canonically equivalent texts have equal ones. Lone surrogates are kept as they are.
QString canonicalDecomposition(QStringView text);

// True when the text is empty or holds only Unicode white space and line breaks
// (U+0009 to U+000D, U+0085, U+2028, U+2029 and every Zs character).
bool isBlank(const QString& text);

// The text with Unicode white space and line breaks removed from both ends.
QString trimmed(const QString& text);

// Locale-independent full Unicode upper-casing: the sharp s becomes SS.
QString upperCased(const QString& text);

// UTF-8 that every JSON reader accepts: a lone UTF-16 surrogate becomes U+FFFD.
QByteArray wellFormedUtf8(const QString& text);

// No value when the bytes are not well-formed UTF-8; a leading U+FEFF is kept.
std::optional<QString> fromStrictUtf8(QByteArrayView utf8);

} // namespace UnicodeText
