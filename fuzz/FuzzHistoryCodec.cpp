#include "model/HistoryCodec.h"

#include <cstdint>
#include <cstdlib>

// Whatever the file holds, the reader must not crash, and what it accepts must survive a
// write and a second read unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto json = QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<ClipboardEntry>> entries = HistoryCodec::decode(json);
    if (!entries)
        return 0;
    const std::optional<QList<ClipboardEntry>> again = HistoryCodec::decode(HistoryCodec::encode(*entries));
    if (!again || again->size() != entries->size())
        std::abort();
    for (qsizetype i = 0; i < entries->size(); ++i) {
        if (again->at(i).text != entries->at(i).text || again->at(i).createdAt != entries->at(i).createdAt)
            std::abort();
    }
    return 0;
}
