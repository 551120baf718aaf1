#include "model/JsonRepair.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNumberCharacter(char c) {
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

std::string_view::size_type skipDigits(std::string_view text, std::string_view::size_type at) {
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, as JSON has it.
bool isJsonNumber(std::string_view text) {
    std::string_view::size_type at = !text.empty() && text[0] == '-' ? 1 : 0;
    if (at == text.size() || !isDigit(text[at]))
        return false;
    at = text[at] == '0' ? at + 1 : skipDigits(text, at);
    if (at < text.size() && text[at] == '.') {
        const auto digits = at + 1;
        at = skipDigits(text, digits);
        if (at == digits)
            return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        auto digits = at + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
            ++digits;
        at = skipDigits(text, digits);
        if (at == digits)
            return false;
    }
    return at == text.size();
}

// Whether a number with at least one non-zero digit is 1 or more in magnitude: the count of its
// digits before the point from the first non-zero one (or minus the zeros after the point before
// it), plus the exponent, is then positive.
bool isAtLeastOne(std::string_view text) {
    long long order = 0;
    bool significant = false;
    bool afterPoint = false;
    std::string_view::size_type at = text[0] == '-' ? 1 : 0;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            afterPoint = true;
            continue;
        }
        significant = significant || text[at] != '0';
        if (!afterPoint && significant)
            ++order;
        else if (afterPoint && !significant)
            --order;
    }
    if (at < text.size()) {
        const bool negative = text[++at] == '-';
        if (text[at] == '+' || text[at] == '-')
            ++at;
        // Saturated: an exponent beyond a billion decides alone.
        long long exponent = 0;
        for (; at < text.size(); ++at)
            exponent = std::min(exponent * 10 + (text[at] - '0'), 1000000000LL);
        order += negative ? -exponent : exponent;
    }
    return order > 0;
}

int escapedUnit(QByteArrayView json, qsizetype at) {
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u')
        return -1;
    int unit = 0;
    const auto [end, error] = std::from_chars(json.data() + at + 2, json.data() + at + 6, unit, 16);
    return error == std::errc() && end == json.data() + at + 6 ? unit : -1;
}

bool isSurrogate(int unit) {
    return unit >= 0xd800 && unit <= 0xdfff;
}

// Copies a string from its opening quote through its closing one; returns where it ended.
qsizetype copyString(QByteArrayView json, qsizetype at, QByteArray& out) {
    qsizetype run = at;
    for (++at; at < json.size() && json[at] != '"';) {
        if (json[at] != '\\') {
            ++at;
            continue;
        }
        // A high and a low surrogate in a row make one character; any other surrogate is alone.
        const int unit = escapedUnit(json, at);
        const int next = escapedUnit(json, at + 6);
        if (unit >= 0xd800 && unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
            at += 12;
        } else if (isSurrogate(unit)) {
            out.append(json.sliced(run, at - run));
            out.append("\\uFFFD");
            at += 6;
            run = at;
        } else {
            at = std::min(at + 2, json.size());
        }
    }
    at = std::min(at + 1, json.size());
    out.append(json.sliced(run, at - run));
    return at;
}

qsizetype copyNumber(QByteArrayView json, qsizetype at, QByteArray& out) {
    qsizetype end = at;
    while (end < json.size() && isNumberCharacter(json[end]))
        ++end;
    const QByteArrayView token = json.sliced(at, end - at);
    const std::optional<double> value = JsonRepair::number(std::string_view(token.data(), token.size()));
    if (!value) {
        out.append(token);
        return end;
    }
    // The shortest text that reads back as the same double, always a JSON number.
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, *value);
    out.append(QByteArrayView(shortest, written.ptr));
    return end;
}

} // namespace

namespace JsonRepair {

std::optional<double> number(std::string_view text) {
    if (!isJsonNumber(text))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc())
        return value;
    const double nearest = isAtLeastOne(text) ? std::numeric_limits<double>::max() : 0.0;
    return text[0] == '-' ? -nearest : nearest;
}

QByteArray mended(QByteArrayView json) {
    QByteArray out;
    out.reserve(json.size());
    qsizetype run = 0;
    qsizetype at = 0;
    while (at < json.size()) {
        const char c = json[at];
        if (c != '"' && c != '-' && !isDigit(c)) {
            ++at;
            continue;
        }
        out.append(json.sliced(run, at - run));
        at = c == '"' ? copyString(json, at, out) : copyNumber(json, at, out);
        run = at;
    }
    out.append(json.sliced(run));
    return out;
}

} // namespace JsonRepair
