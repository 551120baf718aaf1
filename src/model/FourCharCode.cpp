/*
 * Shifts in whole code points, so "ab" gives 0x6162.
 */
#include "model/FourCharCode.h"

#include <QList>

quint32 fourCharCode(QStringView text) {
    quint32 code = 0;
    for (const char32_t scalar : text.toUcs4())
        code = (code << 8) + scalar;
    return code;
}
