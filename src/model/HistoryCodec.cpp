#include "model/HistoryCodec.h"

#include "model/UnicodeText.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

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
        double number = 0;
        const auto [end, error] = std::from_chars(text, text + length, number);
        return error == std::errc() && end == text + length && takeNumber(number);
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
        if (m_skipDepth == 0 && m_member != Member::Other)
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

// Writes straight into the array that encode returns, with no second copy of what may be a
// hundred texts of any length.
class ByteArraySink {
public:
    using Ch = char;

    explicit ByteArraySink(qsizetype expected) { grow(expected); }

    void reserve(size_t count) {
        if (size_t(m_end - m_cursor) < count)
            grow(m_bytes.size() + qsizetype(count));
    }
    void putUnsafe(char c) { *m_cursor++ = c; }
    void Put(char c) {
        reserve(1);
        putUnsafe(c);
    }
    void Flush() {}

    QByteArray take() {
        m_bytes.truncate(m_cursor - m_bytes.constData());
        return std::move(m_bytes);
    }

private:
    void grow(qsizetype size) {
        const qsizetype used = m_cursor ? m_cursor - m_bytes.constData() : 0;
        m_bytes.resize(std::max(size, m_bytes.size() * 2));
        m_cursor = m_bytes.data() + used;
        m_end = m_bytes.data() + m_bytes.size();
    }

    QByteArray m_bytes;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
};

// The writer's hooks for streams that can reserve room, found by argument-dependent lookup.
void PutReserve(ByteArraySink& sink, size_t count) {
    sink.reserve(count);
}
void PutUnsafe(ByteArraySink& sink, char c) {
    sink.putUnsafe(c);
}

// Converts each text into one reused buffer rather than a fresh allocation per text.
class Utf8Converter {
public:
    QByteArrayView operator()(const QString& text) {
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        m_buffer.resize(encoder.requiredSpace(text.size()));
        const char* end = encoder.appendToBuffer(m_buffer.data(), text);
        if (!encoder.hasError())
            return QByteArrayView(m_buffer.constData(), end);
        m_buffer = UnicodeText::wellFormedUtf8(text);
        return m_buffer;
    }

private:
    QByteArray m_buffer;
};

} // namespace

namespace HistoryCodec {

QByteArray encode(const QList<ClipboardEntry>& entries) {
    qsizetype textLength = 0;
    qsizetype longest = 0;
    for (const ClipboardEntry& entry : entries) {
        textLength += entry.text.size();
        longest = std::max(longest, entry.text.size());
    }
    // Room for the usual file at once; the writer asks for six bytes per byte of a string.
    ByteArraySink sink(textLength + textLength / 4 + longest * 6 + entries.size() * 64 + 16);
    rapidjson::Writer<ByteArraySink> writer(sink);
    Utf8Converter utf8;
    writer.StartArray();
    for (const ClipboardEntry& entry : entries) {
        const QByteArrayView text = utf8(entry.text);
        writer.StartObject();
        writer.Key("text");
        writer.String(text.data(), rapidjson::SizeType(text.size()));
        writer.Key("createdAt");
        // JSON has no infinities and no NaN: such a time cannot be written.
        if (!writer.Double(entry.createdAt))
            return {};
        writer.EndObject();
    }
    writer.EndArray();
    return sink.take();
}

std::optional<QList<ClipboardEntry>> decode(QByteArrayView json) {
    // Some editors put a byte order mark in front of what they save; JSON readers may skip it.
    if (json.startsWith("\xef\xbb\xbf"))
        json = json.sliced(3);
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

} // namespace HistoryCodec
