#include "platform/generic/GenericWorkspace.h"

#include <QCoreApplication>
#include <QDesktopServices>

qint64 GenericWorkspace::currentProcessIdentifier() const {
    return QCoreApplication::applicationPid();
}

void GenericWorkspace::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
