#include "platform/generic/GenericMouseMonitor.h"

#include <QCursor>

QPoint GenericMouseMonitor::pointerPosition() const {
    return QCursor::pos();
}
