#pragma once

#include "platform/Accessibility.h"
#include "platform/atspi/AtspiObject.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>
#include <utility>

class QDBusMessage;

// A text element of another application, through AT-SPI's Text and EditableText interfaces on the
// accessibility bus. Each of its calls waits AtspiCall::timeoutMs at most; answers that arrive
// after the element is gone are dropped.
class AtspiElement : public AccessibleElement {
public:
    // AT-SPI counts offsets in characters and the length of an inserted text in UTF-8 bytes, but
    // Qt applications count UTF-16 code units for both.
    enum class OffsetUnit { Character, Utf16 };

    AtspiElement(QDBusConnection bus, AtspiObject object, OffsetUnit unit);

    void setSelectedText(const QString& text, Answer<bool> done) override;
    void value(Answer<std::optional<QString>> done) const override;
    void setValue(const QString& value, Answer<bool> done) override;
    void selectedTextRange(Answer<std::optional<TextRange>> done) const override;
    void setSelectedTextRange(TextRange range, Answer<bool> done) override;

private:
    using Selection = std::pair<int, int>;

    void call(const QString& interface, const QString& member, const QVariantList& arguments,
              std::function<void(const QDBusMessage&)> done) const;
    void property(const QString& name, std::function<void(const QDBusMessage&)> done) const;
    // Whether the reply says the call was done.
    static bool succeeded(const QDBusMessage& reply);
    // The selection in the element's own offsets, or the caret as an empty one.
    void nativeSelection(Answer<std::optional<Selection>> done) const;
    void insert(const QString& text, int offset, Answer<bool> done);
    void placeSelection(int start, int end, Answer<bool> done);
    qsizetype utf16Offset(const QString& text, int native) const;
    int nativeOffset(const QString& text, qsizetype utf16) const;
    int nativeLength(QStringView text) const;

    QDBusConnection m_bus;
    AtspiObject m_object;
    OffsetUnit m_unit;
    // Owns the calls under way, so that their answers go with the element.
    std::unique_ptr<QObject> m_calls = std::make_unique<QObject>();
};
