#pragma once

#include <QByteArray>
#include <QString>

// history.json as Tavrel finds it at start: where a chain of links from it ends, what kind of file
// is there, and what it holds. Nothing but a regular file is ever opened, so a FIFO, a socket or a
// device in its place neither holds up the start nor is read from.
struct HistoryFile {
    enum class Kind {
        // Nothing there yet, or a link to nothing yet.
        Missing,
        // A regular file, read whole into content.
        Read,
        // Something that cannot be looked at, opened or read.
        Unreadable,
        // A FIFO, a socket, a device or a folder.
        NotRegular,
    };

    Kind kind = Kind::Missing;
    // The path itself, or the end of the chain of links that starts there.
    QString target;
    bool isLink = false;
    QByteArray content;

    static HistoryFile read(const QString& path);
};
