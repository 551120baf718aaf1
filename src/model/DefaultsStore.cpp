/*
 * Keeps typed settings by key in one INI file, through a QSettings made on first use. Reads go
 * through storedValue(), which syncs only when the file's stamp differs from m_lastSeen, and the
 * getters then convert what they get. The setters go through store(), which syncs at once by way
 * of persist(). When something other than a regular file has the path, fileStamp() gives no value,
 * and reads and writes use m_unsaved in memory instead.
 */
#include "model/DefaultsStore.h"

#include "model/AppName.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include <sys/stat.h>

namespace {

// Off by default: failures are silent to the user, but a developer can switch this on.
Q_LOGGING_CATEGORY(lcSettings, "tavrel.settings", QtCriticalMsg)

// Within one process QSettings hands back the types that were written; another process reads
// every plain value from the INI file as a string. Reading through the string form gives the
// same answer in both cases.
std::optional<QString> plainText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    // Lists, byte arrays and missing values end here, so the callers fall back to 0, false or no
    // value.
    default:
        return std::nullopt;
    }
}

qint64 integerFromText(const QString& text) {
    bool ok = false;
    // Whole numbers go first because a double holds integers exactly only up to 2^53. "12.7" fails
    // here, is read as a double below and becomes 12; "-12.7" becomes -12.
    const qint64 integer = text.trimmed().toLongLong(&ok);
    if (ok)
        return integer;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 0;
    // The integer part, held within range like a saturating cast.
    constexpr double limit = 9223372036854775807.0;
    // As a double the limit rounds up to 2^63, one more than the largest qint64, so >= keeps that
    // value out of the cast, where it would overflow: "1e30" gives the largest qint64.
    return number >= limit    ? std::numeric_limits<qint64>::max()
           : number <= -limit ? std::numeric_limits<qint64>::min()
                              : qint64(number);
}

bool boolFromText(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == u"true" || word == u"yes")
        return true;
    // Any other number than 0 counts as true, so "1" and "-2" do; "no" and "false" are not
    // numbers, read as 0 and give false.
    return integerFromText(word) != 0;
}

} // namespace

DefaultsStore::DefaultsStore(const QString& filePath)
    : m_filePath(QFileInfo(filePath).absoluteFilePath()) {
}

DefaultsStore::~DefaultsStore() = default;

QString DefaultsStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + appName + u'/' +
           appName + QStringLiteral(".conf");
}

QString DefaultsStore::filePath() const {
    return m_filePath;
}

// A missing key and a stored 0 look the same here; hasObject() tells them apart.
qint64 DefaultsStore::integerForKey(const QString& key) const {
    const std::optional<QString> text = plainText(storedValue(key));
    return text ? integerFromText(*text) : 0;
}

void DefaultsStore::setInteger(qint64 value, const QString& key) {
    store(key, value);
}

bool DefaultsStore::hasObject(const QString& key) const {
    return storedValue(key).isValid();
}

bool DefaultsStore::boolForKey(const QString& key) const {
    const std::optional<QString> text = plainText(storedValue(key));
    return text && boolFromText(*text);
}

void DefaultsStore::setBool(bool value, const QString& key) {
    store(key, value);
}

std::optional<QString> DefaultsStore::stringForKey(const QString& key) const {
    return plainText(storedValue(key));
}

void DefaultsStore::setString(const QString& value, const QString& key) {
    store(key, value);
}

std::optional<QByteArray> DefaultsStore::dataForKey(const QString& key) const {
    const QVariant value = storedValue(key);
    // The stored type is taken as it is: a string under the key gives no value, not its bytes.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void DefaultsStore::setData(const QByteArray& value, const QString& key) {
    store(key, value);
}

void DefaultsStore::removeObject(const QString& key) {
    if (!fileStamp()) {
        m_unsaved.remove(key);
        return;
    }
    settings().remove(key);
    persist();
}

void DefaultsStore::tellPassedOver(const QString& key, const char* reason, const QString& instead) const {
    const QVariant stored = storedValue(key);
    // The same value is reported once, a changed one again. A key with nothing stored equals the
    // invalid default of the lookup, so it is not reported.
    if (m_toldAbout.value(key) == stored)
        return;
    m_toldAbout.insert(key, stored);
    std::fprintf(stderr, "Tavrel: the %s setting in %s %s; %s is used instead\n", qPrintable(key),
                 qPrintable(m_filePath), reason, qPrintable(instead));
}

QVariant DefaultsStore::storedValue(const QString& key) const {
    const std::optional<FileStamp> stamp = fileStamp();
    if (!stamp)
        return m_unsaved.value(key);
    // QSettings keeps a copy in memory; syncing picks up what another instance wrote. A sync
    // takes a lock file each time, so it is skipped while the file is the one last seen.
    if (*stamp != m_lastSeen) {
        settings().sync();
        // This stamp was taken before the sync, so a write that lands between the two still shows
        // as a difference and the next read syncs again.
        m_lastSeen = *stamp;
    }
    return settings().value(key);
}

void DefaultsStore::store(const QString& key, const QVariant& value) {
    if (!fileStamp()) {
        m_unsaved.insert(key, value);
        return;
    }
    settings().setValue(key, value);
    persist();
}

QSettings& DefaultsStore::settings() const {
    // Callers look at fileStamp() first, so no QSettings is made for a path that holds something
    // else than a regular file.
    if (!m_settings)
        m_settings = std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
    return *m_settings;
}

std::optional<DefaultsStore::FileStamp> DefaultsStore::fileStamp() const {
    struct stat info {};
    // A failed stat, as for a file not made yet, gives a default stamp and not "no value", so that
    // the first write still goes to QSettings. Links are followed, so a link to a regular file is
    // usable.
    if (::stat(QFile::encodeName(m_filePath).constData(), &info) != 0)
        return FileStamp{};
    // The inode shows a file replaced by a rename even when its size and time are the same.
    if (S_ISREG(info.st_mode))
        return FileStamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec),
                         qint64(info.st_ino)};
    if (!m_toldUnusable) {
        m_toldUnusable = true;
        std::fprintf(
            stderr,
            "Tavrel: %s is not a regular file; the default settings are used and no change is saved\n",
            qPrintable(m_filePath));
    }
    return std::nullopt;
}

void DefaultsStore::persist() {
    settings().sync();
    // The stamp is taken after the sync, so that the next read does not sync again for this
    // store's own write.
    m_lastSeen = fileStamp().value_or(FileStamp{});
    if (settings().status() != QSettings::NoError)
        qCWarning(lcSettings) << "Could not write the settings to" << m_filePath;
}
