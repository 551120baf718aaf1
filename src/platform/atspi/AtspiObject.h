#pragma once

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QList>
#include <QMetaType>
#include <QString>

// An accessible object on the accessibility bus: the bus name of its application and its path, as
// AT-SPI passes references around ("(so)").
struct AtspiObject {
    QString service;
    QDBusObjectPath path;
    friend bool operator==(const AtspiObject&, const AtspiObject&) = default;
};
Q_DECLARE_METATYPE(AtspiObject)

QDBusArgument& operator<<(QDBusArgument& argument, const AtspiObject& object);
const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiObject& object);
