#pragma once

#include "model/ClipboardEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

class QIODevice;

// The history file's JSON form: a compact array of {"text": ..., "createdAt": ...} objects.
namespace HistoryCodec {

// Compact UTF-8 JSON, members "text" then "createdAt". Lone UTF-16 surrogates are written as
// U+FFFD so that one odd text never makes the file unreadable.
QByteArray encode(const QList<ClipboardEntry>& entries);
// The same, streamed to a device in chunks; false when a time cannot be written or the device
// refuses the bytes.
bool encode(const QList<ClipboardEntry>& entries, QIODevice& device);

// Any valid JSON of the file's shape; no value at all when anything does not fit, or when a value
// of an extra member nests more than 500 levels deep. Two slips of other writers are mended
// instead (see JsonRepair): a time beyond the double range reads as the nearest finite double, an
// escaped lone surrogate as U+FFFD.
std::optional<QList<ClipboardEntry>> decode(QByteArrayView json);

} // namespace HistoryCodec
