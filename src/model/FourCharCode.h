#pragma once

#include <QStringView>

// Packs a text into 32 bits, one byte per character, the last character lowest; longer texts
// keep their last four characters.
quint32 fourCharCode(QStringView text);
