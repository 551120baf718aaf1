#pragma once

#include <QFile>
#include <QString>

// Replaces the file at one name in one folder, every step relative to a descriptor of that folder:
// the content goes to a new private file (0600) beside the name, which then takes the name in one
// rename. A rename replaces a link itself, never the file it leads to, so a link put at the name
// after the last look harms nothing; and the last look refuses a name that holds anything but a
// regular file. Until commit() the old file stays as it was; a replacement never committed leaves
// nothing behind.
class AtomicReplacement {
public:
    enum class Outcome {
        Replaced,
        // A link, a folder, a FIFO or the like has the name: left as it is.
        NameTaken,
        Failed,
    };

    explicit AtomicReplacement(const QString& path);
    ~AtomicReplacement();

    AtomicReplacement(const AtomicReplacement&) = delete;
    AtomicReplacement& operator=(const AtomicReplacement&) = delete;

    // True when something other than a regular file, or nothing, has the name.
    bool nameIsTaken() const;
    // The new file to write the content to, unbuffered so that every failed write is seen; null
    // when it cannot be made.
    QIODevice* open();
    // Gives the old file another name in the same folder, unless something has that name already;
    // a missing old file counts as moved.
    enum class Aside { Moved, NameInUse, Failed };
    Aside moveOldFileTo(const QString& name);
    // Puts the content on the disk and gives it the name.
    Outcome commit();
    QString errorString() const { return m_error; }

private:
    void fail(const QString& what);

    QString m_name;
    int m_folder = -1;
    QString m_temporaryName;
    QFile m_file;
    QString m_error;
};
