#include "model/KeyboardShortcut.h"

#include "model/UnicodeText.h"

#include <QStringList>

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

namespace {

struct ModifierWord {
    quint32 mask;
    const char16_t* word;
};

// The order of the words in a title, whatever order the keys were pressed in. The words are the
// keys' names on a PC keyboard: Command is held as Super and Option as Alt.
constexpr ModifierWord modifierWords[] = {
    {CarbonModifier::controlKey, u"Control"},
    {CarbonModifier::optionKey, u"Alt"},
    {CarbonModifier::shiftKey, u"Shift"},
    {CarbonModifier::cmdKey, u"Super"},
};

// A whole number from 0 to 4294967295, written as an integer or as a number like 9.0 or 1e3.
std::optional<quint32> unsigned32(const rapidjson::Value& value) {
    if (value.IsUint())
        return value.GetUint();
    if (!value.IsDouble())
        return std::nullopt;
    const double number = value.GetDouble();
    if (number < 0 || number > 4294967295.0 || std::trunc(number) != number)
        return std::nullopt;
    return quint32(number);
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

} // namespace

KeyboardShortcut KeyboardShortcut::defaultShortcut() {
    return {9, CarbonModifier::cmdKey | CarbonModifier::shiftKey, QStringLiteral("V")};
}

QString KeyboardShortcut::title() const {
    QStringList parts;
    for (const ModifierWord& modifier : modifierWords) {
        if (carbonModifiers & modifier.mask)
            parts.append(QString::fromUtf16(modifier.word));
    }
    parts.append(UnicodeText::upperCased(keyEquivalent));
    return parts.join(u'-');
}

QByteArray KeyboardShortcut::encoded() const {
    const QByteArray key = UnicodeText::wellFormedUtf8(keyEquivalent);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("keyCode");
    writer.Uint(keyCode);
    writer.Key("carbonModifiers");
    writer.Uint(carbonModifiers);
    writer.Key("keyEquivalent");
    writer.String(key.constData(), rapidjson::SizeType(key.size()));
    writer.EndObject();
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

std::optional<KeyboardShortcut> KeyboardShortcut::decoded(QByteArrayView json) {
    rapidjson::MemoryStream stream(json.data(), size_t(json.size()));
    rapidjson::Document document;
    // Default precision is exact for every whole number in range, and unlike the full-precision
    // conversion of RapidJSON 1.1 it reads 0e5 as 0. The iterative parser keeps its nesting on
    // the heap: a setting nested thousands deep must not overflow the stack.
    document.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    // The reader takes a zero byte for the end of the input; anything after it is not JSON.
    if (document.HasParseError() || stream.Tell() != size_t(json.size()) || !document.IsObject())
        return std::nullopt;
    const rapidjson::Value* keyCode = member(document, "keyCode");
    const rapidjson::Value* modifiers = member(document, "carbonModifiers");
    const rapidjson::Value* key = member(document, "keyEquivalent");
    if (!keyCode || !modifiers || !key || !key->IsString())
        return std::nullopt;
    const std::optional<quint32> code = unsigned32(*keyCode);
    const std::optional<quint32> mask = unsigned32(*modifiers);
    const std::optional<QString> text =
        UnicodeText::fromStrictUtf8(QByteArrayView(key->GetString(), key->GetStringLength()));
    if (!code || !mask || !text)
        return std::nullopt;
    return KeyboardShortcut{*code, *mask, *text};
}

bool operator==(const KeyboardShortcut& a, const KeyboardShortcut& b) {
    return a.keyCode == b.keyCode && a.carbonModifiers == b.carbonModifiers &&
           UnicodeText::canonicallyEqual(a.keyEquivalent, b.keyEquivalent);
}
