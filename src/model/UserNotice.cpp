#include "model/UserNotice.h"

#include <QByteArray>

#include <cstdio>

namespace UserNotice {

void say(const QString& message) {
    QByteArray line = "Tavrel: " + message.toLocal8Bit();
    // A file name may hold a line break; the notice stays one line.
    line.replace('\n', ' ');
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace UserNotice
