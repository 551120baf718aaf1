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
        setEntries(std::move(*decoded));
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
    std::optional<QString> canonical = removeEqualTexts(text);
    m_entries.prepend(ClipboardEntry{text, m_clock()});
    m_canonicalTexts.prepend(std::move(canonical));
    trimToCapacity();
    save();
}

void HistoryStore::deleteText(const QString& text) {
    removeEqualTexts(text);
    save();
}

void HistoryStore::trimToCapacity() {
    const qsizetype capacity = Preferences(m_defaults).historyCapacity();
    if (m_entries.size() > capacity) {
        m_entries.resize(capacity);
        m_canonicalTexts.resize(capacity);
    }
}

void HistoryStore::clear() {
    setEntries({});
    save();
}

void HistoryStore::save() {
    // A copy of the list shares it and its texts: this costs the same for any size of history.
    m_writer.write(m_entries);
}

void HistoryStore::waitForSaves() {
    m_writer.waitForWrites();
}

void HistoryStore::setEntries(QList<ClipboardEntry> entries) {
    m_entries = std::move(entries);
    m_canonicalTexts = QList<std::optional<QString>>(m_entries.size());
}

std::optional<QString> HistoryStore::removeEqualTexts(const QString& text) {
    std::optional<QString> canonical;
    const auto decomposedText = [&]() -> const QString& {
        if (!canonical)
            canonical = UnicodeText::canonicalDecomposition(text);
        return *canonical;
    };
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const QString& entryText = m_entries.at(i).text;
        // Most texts differ where no decomposition can hide it: neither is decomposed then.
        if (entryText == text ||
            (UnicodeText::mayBeCanonicallyEqual(entryText, text) && canonicalText(i) == decomposedText())) {
            m_entries.removeAt(i);
            m_canonicalTexts.removeAt(i);
        }
    }
    return canonical;
}

const QString& HistoryStore::canonicalText(qsizetype index) {
    // Decomposing a long text costs a pass over it: each entry pays that once, not on every add.
    std::optional<QString>& canonical = m_canonicalTexts[index];
    if (!canonical)
        canonical = UnicodeText::canonicalDecomposition(m_entries.at(index).text);
    return *canonical;
}
