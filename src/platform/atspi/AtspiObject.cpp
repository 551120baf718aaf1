/*
 * Reads and writes an object reference as a D-Bus structure. Both operators must keep service
 * before path to match the "(so)" signature.
 */
#include "platform/atspi/AtspiObject.h"

QDBusArgument& operator<<(QDBusArgument& argument, const AtspiObject& object) {
    argument.beginStructure();
    argument << object.service << object.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiObject& object) {
    argument.beginStructure();
    argument >> object.service >> object.path;
    argument.endStructure();
    return argument;
}
