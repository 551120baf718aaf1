#include "model/HistoryCodec.h"

#include "model/JsonRepair.h"
#include "model/UnicodeText.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

#include <QBuffer>
#include <QIODevice>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Values inside extra members may nest this deep; the reader recurses once per level, and a
// deeper file (Tavrel writes no nesting at all) is not read, whatever the stack can take.
constexpr int maxSkippedDepth = 500;

// Builds the entries while the reader walks the file, so the text is copied once and no
// document tree is kept. Any value out of place stops the reader and fails the whole file.
class EntryListHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, EntryListHandler> {
public:
    QList<ClipboardEntry> entries;

    bool StartArray() {
        if (m_skipDepth > 0 || inMemberValue())
            return enterSkipped();
        if (m_level != Level::Top)
            return false;
        m_level = Level::Array;
        return true;
    }

    bool EndArray(rapidjson::SizeType) {
        if (m_skipDepth > 0)
            return leaveSkipped();
        m_level = Level::Done;
        return true;
    }

    bool StartObject() {
        if (m_skipDepth > 0 || inMemberValue())
            return enterSkipped();
        if (m_level != Level::Array)
            return false;
        m_level = Level::Object;
        m_hasText = false;
        m_hasTime = false;
        return true;
    }

    bool Key(const char* name, rapidjson::SizeType length, bool) {
        if (m_skipDepth > 0)
            return true;
        m_member = isName(name, length, "text")        ? Member::Text
                   : isName(name, length, "createdAt") ? Member::CreatedAt
                                                       : Member::Other;
        return true;
    }

    bool EndObject(rapidjson::SizeType) {
        if (m_skipDepth > 0)
            return leaveSkipped();
        if (!m_hasText || !m_hasTime)
            return false;
        entries.append(m_entry);
        m_level = Level::Array;
        return true;
    }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (!inMemberValue())
            return inSkippedValue();
        if (m_member != Member::Text)
            return m_member == Member::Other;
        std::optional<QString> decoded = UnicodeText::fromStrictUtf8(QByteArrayView(text, length));
        if (!decoded)
            return false;
        m_entry.text = std::move(*decoded);
        m_hasText = true;
        return true;
    }

    // Numbers arrive as their text and are converted here: RapidJSON 1.1's full-precision
    // conversion reads 0e202 as 5e58, while from_chars rounds every number correctly.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const std::optional<double> number = JsonRepair::number(std::string_view(text, length));
        return number && takeNumber(*number);
    }

    // Null and booleans are only ever welcome inside members that are skipped.
    bool Default() { return inMemberValue() ? m_member == Member::Other : inSkippedValue(); }

private:
    enum class Level { Top, Array, Object, Done };
    enum class Member { None, Text, CreatedAt, Other };

    static bool isName(const char* name, rapidjson::SizeType length, const char* expected) {
        return length == std::strlen(expected) && std::memcmp(name, expected, length) == 0;
    }

    bool inMemberValue() const { return m_skipDepth == 0 && m_level == Level::Object; }
    bool inSkippedValue() const { return m_skipDepth > 0; }

    bool takeNumber(double number) {
        if (!inMemberValue())
            return inSkippedValue();
        if (m_member == Member::Text)
            return false;
        if (m_member == Member::CreatedAt) {
            m_entry.createdAt = number;
            m_hasTime = true;
        }
        return true;
    }

    // An object or array is welcome only deep inside, or as the value of an extra member.
    bool enterSkipped() {
        if ((m_skipDepth == 0 && m_member != Member::Other) || m_skipDepth == maxSkippedDepth)
            return false;
        ++m_skipDepth;
        return true;
    }

    bool leaveSkipped() {
        --m_skipDepth;
        return true;
    }

    Level m_level = Level::Top;
    Member m_member = Member::None;
    int m_skipDepth = 0;
    bool m_hasText = false;
    bool m_hasTime = false;
    ClipboardEntry m_entry;
};

// Hands what the writer puts out to a device in chunks through one small reused buffer: the whole
// encoded history never sits in memory, and no page of a hundred-megabyte buffer has to be
// touched first.
class DeviceStream {
public:
    using Ch = char;
    static constexpr std::size_t chunkSize = 1 << 20;

    explicit DeviceStream(QIODevice& device)
        : m_device(device)
        , m_buffer(chunkSize) {}

    void Put(char c) {
        if (m_used == chunkSize)
            Flush();
        m_buffer[m_used++] = c;
    }

    void Flush() {
        if (m_ok && m_used > 0)
            m_ok = m_device.write(m_buffer.data(), qint64(m_used)) == qint64(m_used);
        m_used = 0;
    }

    bool isOk() const { return m_ok; }

private:
    QIODevice& m_device;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    bool m_ok = true;
};

// RapidJSON's transcoder finds this by argument-dependent lookup.
void PutUnsafe(DeviceStream& stream, char c) {
    stream.Put(c);
}

// Texts go in as Qt holds them, UTF-16, and come out as UTF-8: no text needs a UTF-8 copy.
using JsonWriter = rapidjson::Writer<DeviceStream, rapidjson::UTF16<char16_t>, rapidjson::UTF8<>>;

bool writeText(JsonWriter& writer, const QString& text) {
    // A lone surrogate cannot be written as UTF-8: such a rare text is written with U+FFFD.
    const QString wellFormed =
        text.isValidUtf16() ? text : QString::fromUtf8(UnicodeText::wellFormedUtf8(text));
    return writer.String(reinterpret_cast<const char16_t*>(wellFormed.utf16()),
                         rapidjson::SizeType(wellFormed.size()));
}

bool writeNumber(JsonWriter& writer, const QByteArray& number) {
    const std::u16string text(number.begin(), number.end());
    return writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

// The file exactly as RapidJSON and the handler take it.
std::optional<QList<ClipboardEntry>> decodeStrictly(QByteArrayView json) {
    rapidjson::MemoryStream stream(json.data(), size_t(json.size()));
    EntryListHandler handler;
    rapidjson::Reader reader;
    if (!reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, handler))
        return std::nullopt;
    // The reader takes a zero byte for the end of the input; anything after it is not JSON.
    if (stream.Tell() != size_t(json.size()))
        return std::nullopt;
    return std::move(handler.entries);
}

// The shortest text that reads back as the very same double, in the notation the file has always
// used: whole numbers of up to 21 digits keep ".0", fractions down to 0.000001 are written out,
// anything else is d.ddde-x, without a plus sign or leading zeros in the exponent.
QByteArray timeText(double time) {
    if (time == 0)
        return std::signbit(time) ? "-0.0" : "0.0";
    char buffer[32];
    const char* end =
        std::to_chars(std::begin(buffer), std::end(buffer), std::abs(time), std::chars_format::scientific)
            .ptr;
    const std::string_view scientific(buffer, end);
    const std::size_t mark = scientific.find('e');
    QByteArray digits(buffer, 1);
    if (mark > 2)
        digits.append(buffer + 2, qsizetype(mark - 2));
    const std::string_view exponentText = scientific.substr(mark + (scientific[mark + 1] == '+' ? 2 : 1));
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    const auto length = int(digits.size());
    const int pointAt = exponent + 1;
    QByteArray text = time < 0 ? "-" : "";
    if (pointAt >= length && pointAt <= 21)
        return text + digits + QByteArray(pointAt - length, '0') + ".0";
    if (pointAt > 0 && pointAt <= 21)
        return text + digits.left(pointAt) + '.' + digits.mid(pointAt);
    if (pointAt > -6 && pointAt <= 0)
        return text + "0." + QByteArray(-pointAt, '0') + digits;
    text += digits.left(1);
    if (length > 1)
        text += '.' + digits.mid(1);
    return text + 'e' + QByteArray::number(exponent);
}

} // namespace

namespace HistoryCodec {

bool encode(const QList<ClipboardEntry>& entries, QIODevice& device) {
    DeviceStream stream(device);
    JsonWriter writer(stream);
    bool ok = writer.StartArray();
    for (const ClipboardEntry& entry : entries) {
        // JSON has no infinities and no NaN: such a time cannot be written.
        if (!std::isfinite(entry.createdAt))
            return false;
        ok = ok && writer.StartObject() && writer.Key(u"text") && writeText(writer, entry.text) &&
             writer.Key(u"createdAt") && writeNumber(writer, timeText(entry.createdAt)) && writer.EndObject();
    }
    return ok && writer.EndArray() && stream.isOk();
}

QByteArray encode(const QList<ClipboardEntry>& entries) {
    QByteArray json;
    QBuffer buffer(&json);
    buffer.open(QIODevice::WriteOnly);
    return encode(entries, buffer) ? json : QByteArray();
}

std::optional<QList<ClipboardEntry>> decode(QByteArrayView json) {
    // Some editors put a byte order mark in front of what they save; JSON readers may skip it.
    if (json.startsWith("\xef\xbb\xbf"))
        json = json.sliced(3);
    if (std::optional<QList<ClipboardEntry>> entries = decodeStrictly(json))
        return entries;
    // Only a file that failed pays for the mending, and a second read of what it gives.
    return decodeStrictly(JsonRepair::mended(json));
}

} // namespace HistoryCodec
