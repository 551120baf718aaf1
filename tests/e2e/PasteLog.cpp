/*
 * Starts Tavrel with its standard error appended to a file and works out from that text how its
 * pastes ended. The file is read anew for each question, so the answers follow Tavrel while it
 * runs.
 */
#include "PasteLog.h"

#include "Desktop.h"

#include <QFile>

QProcess* PasteLog::startTavrel(Desktop& desktop, const QString& tavrel,
                                QProcessEnvironment environment) const {
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrel.paste.info=true"));
    return desktop.start(QStringLiteral("sh"), {"-c", "exec \"$0\" 2>>\"$1\"", tavrel, m_path}, environment);
}

QStringList PasteLog::outcomes() const {
    const QString ended = QStringLiteral("Paste ended: ");
    QStringList found;
    for (const QString& line : text().split(u'\n')) {
        // Whatever precedes the marker on the line, such as a logging category, is dropped.
        if (const qsizetype at = line.indexOf(ended); at >= 0)
            found << line.mid(at + ended.size());
    }
    return found;
}

bool PasteLog::hasTimedOut() const {
    return text().contains(QStringLiteral("Paste step ran out of time"));
}

QString PasteLog::text() const {
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool PasteLog::tookRoad(bool throughAccessibility) const {
    const QStringList ended = outcomes();
    if (ended.isEmpty())
        return false;
    if (ended.constLast() == inserted)
        return throughAccessibility;
    // Another ending fits an editor off the bus; for one on it, a timeout anywhere in the log is
    // needed as the excuse.
    return !throughAccessibility || hasTimedOut();
}

int PasteLog::keystrokesAllowed() const {
    const QStringList ended = outcomes();
    return !ended.isEmpty() && ended.constLast() == inserted ? 0 : 1;
}
