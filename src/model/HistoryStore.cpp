#include "model/HistoryStore.h"

#include "model/AppName.h"
#include "model/HistoryCodec.h"
#include "model/Preferences.h"
#include "model/UnicodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

void createPrivateFolder(const QString& folderPath) {
    if (QDir(folderPath).exists())
        return;
    const QFileInfo folder(folderPath);
    if (!QDir().mkpath(folder.absolutePath()) ||
        !QDir().mkdir(folderPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qCWarning(lcHistory) << "Could not create the history folder" << folderPath;
}

} // namespace

HistoryStore::HistoryStore(const DefaultsStore& defaults, const QString& folderPath, Clock clock)
    : m_defaults(defaults)
    , m_clock(std::move(clock))
    , m_fileURL(folderPath + QStringLiteral("/history.json"))
    , m_writer(m_fileURL) {
    createPrivateFolder(folderPath);
    QFile file(m_fileURL);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcHistory) << "No history read from" << m_fileURL << file.errorString();
        return;
    }
    const QByteArray content = file.readAll();
    std::optional<QList<ClipboardEntry>> decoded = HistoryCodec::decode(content);
    if (decoded) {
        m_entries = std::move(*decoded);
    } else {
        qCWarning(lcHistory) << "The history file does not decode; starting empty" << m_fileURL;
        m_writer.keepUnreadableFile();
    }
    trimToCapacity();
}

QString HistoryStore::defaultFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + appName;
}

void HistoryStore::add(const QString& text) {
    if (UnicodeText::isBlank(text))
        return;
    removeEqualTexts(text);
    m_entries.prepend(ClipboardEntry{text, m_clock()});
    trimToCapacity();
    save();
}

void HistoryStore::deleteText(const QString& text) {
    removeEqualTexts(text);
    save();
}

void HistoryStore::trimToCapacity() {
    const qsizetype capacity = Preferences(m_defaults).historyCapacity();
    if (m_entries.size() > capacity)
        m_entries.resize(capacity);
}

void HistoryStore::clear() {
    m_entries.clear();
    save();
}

void HistoryStore::save() {
    // A copy of the list shares it and its texts: this costs the same for any size of history.
    m_writer.write(m_entries);
}

void HistoryStore::waitForSaves() {
    m_writer.waitForWrites();
}

void HistoryStore::removeEqualTexts(const QString& text) {
    m_entries.removeIf(
        [&text](const ClipboardEntry& entry) { return UnicodeText::canonicallyEqual(entry.text, text); });
}
