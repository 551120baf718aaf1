#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <memory>
#include <optional>

class QSettings;

// The per-user settings store (an INI file through QSettings). Every read asks the store
// afresh; nothing is cached here, and every write is persisted at once. Only a regular file is
// ever opened: while the path holds anything else (a FIFO would block the reader for ever), the
// store reads as empty, keeps what is set for this run only, and says so once on stderr.
class DefaultsStore {
public:
    // Opens the store at the given INI file; defaultFilePath() is the user's real one.
    explicit DefaultsStore(const QString& filePath = defaultFilePath());
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // $XDG_CONFIG_HOME/Tavrel/Tavrel.conf (~/.config when unset).
    static QString defaultFilePath();
    QString filePath() const;

    // 0 when the key is missing or holds no number.
    qint64 integerForKey(const QString& key) const;
    void setInteger(qint64 value, const QString& key);

    // True exactly when something is stored under the key.
    bool hasObject(const QString& key) const;

    // The stored value read as a boolean: true, yes and non-zero numbers are true; missing is false.
    bool boolForKey(const QString& key) const;
    void setBool(bool value, const QString& key);

    // No value when the key is missing or holds data rather than a string.
    std::optional<QString> stringForKey(const QString& key) const;
    void setString(const QString& value, const QString& key);

    // No value when the key is missing or holds anything but data.
    std::optional<QByteArray> dataForKey(const QString& key) const;
    void setData(const QByteArray& value, const QString& key);

    void removeObject(const QString& key);

    // Names on stderr a stored value that is passed over and what is used instead: once for
    // each value stored, since every read would otherwise repeat the line.
    void tellPassedOver(const QString& key, const char* reason, const QString& instead) const;

private:
    QVariant storedValue(const QString& key) const;
    void store(const QString& key, const QVariant& value);
    void persist();
    // Made on first use, since making it reads the file.
    QSettings& settings() const;

    // Size, modification time and inode of the file; all zero while it does not exist. No value
    // while the path holds something other than a regular file.
    using FileStamp = std::array<qint64, 4>;
    std::optional<FileStamp> fileStamp() const;

    QString m_filePath;
    mutable std::unique_ptr<QSettings> m_settings;
    mutable FileStamp m_lastSeen{-1, -1, -1, -1};
    // What was set while the file could not be used: kept for this run, never written.
    QVariantMap m_unsaved;
    mutable bool m_toldUnusable = false;
    mutable QVariantMap m_toldAbout;
};
