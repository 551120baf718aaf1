#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <string_view>

// Two slips of other programs that write JSON, mended so that they cost no entry of a history: a
// number beyond the range of a double and an escaped lone UTF-16 surrogate.
namespace JsonRepair {

// The value of a JSON number. One beyond the range of a double reads as the nearest finite double
// of its sign: the largest one when too large, zero when too small. No value when the text is not
// a JSON number.
std::optional<double> number(std::string_view text);

// The JSON with every number outside strings written as the shortest text of its value (as read by
// number(), so that no reader refuses it) and every escaped lone surrogate as \uFFFD, the character
// Tavrel itself writes for one. Everything else is copied as it is.
QByteArray mended(QByteArrayView json);

} // namespace JsonRepair
