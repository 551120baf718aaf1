/*
 * Takes the process identifier from Qt instead of a system call.
 */
#include "platform/generic/GenericWorkspace.h"

#include <QCoreApplication>

qint64 GenericWorkspace::currentProcessIdentifier() const {
    return QCoreApplication::applicationPid();
}
