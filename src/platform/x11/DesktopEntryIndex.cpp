/*
 * Builds a table from window class to application name out of the installed .desktop files and
 * answers lookups from it. The first lookup reads all the folders; later ones use the table as it
 * stands, so entries installed afterwards are not seen.
 */
#include "platform/x11/DesktopEntryIndex.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>

namespace {

// Resolves backslash escapes from left to right, each taking two characters: "a\sb" becomes "a b",
// while "\\s" becomes a backslash and an s. A lone backslash at the end is kept.
QString unescaped(const QString& value) {
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) != u'\\' || i + 1 == value.size()) {
            result += value.at(i);
            continue;
        }
        const QChar next = value.at(++i);
        result += next == u's'   ? QChar(u' ')
                  : next == u'n' ? QChar(u'\n')
                  : next == u't' ? QChar(u'\t')
                                 : next;
    }
    return result;
}

// The keys of the Name in the user's language, most specific first (Name[de_DE], Name[de], Name).
QStringList nameKeys() {
    const QString locale = QLocale::system().name();
    return {QStringLiteral("Name[%1]").arg(locale),
            QStringLiteral("Name[%1]").arg(locale.section(u'_', 0, 0)), QStringLiteral("Name")};
}

} // namespace

QString DesktopEntryIndex::nameForWindowClass(const QString& windowClass) {
    if (!m_loaded)
        load();
    return m_names.value(windowClass);
}

// Earlier folders take precedence, as the XDG rules say: the user's own entries first.
void DesktopEntryIndex::load() {
    m_loaded = true;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator entries(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            addEntry(entries.next());
    }
}

void DesktopEntryIndex::addEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QHash<QString, QString> values;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups can have a Name of their own, which would overwrite the application's.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without a key: those with no equals sign or with one at the very start.
        if (!inMainGroup || line.startsWith(u'#') || equals <= 0)
            continue;
        values.insert(line.left(equals).trimmed(), unescaped(line.mid(equals + 1).trimmed()));
    }
    const QString windowClass = values.value(QStringLiteral("StartupWMClass"));
    // The first entry for a class wins, which is what gives earlier folders their precedence.
    if (windowClass.isEmpty() || m_names.contains(windowClass))
        return;
    // An entry without a usable name adds nothing, leaving the class open to a later file.
    for (const QString& key : nameKeys()) {
        if (const QString name = values.value(key); !name.isEmpty()) {
            m_names.insert(windowClass, name);
            return;
        }
    }
}
