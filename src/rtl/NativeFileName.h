#pragma once

#include <QByteArray>
#include <QString>

/// A file's path kept as the bytes the file system knows, handed to Qt's file classes (which
/// take text) under a name that leads to the same file. Where the path survives decoding it is
/// that path itself. Where a folder in it does not (a name in Latin-1, as old archives have
/// them), the folder is opened and the file is named inside it through the descriptor,
/// /proc/self/fd/N/NAME, which opens, creates and renames beside it as the path would. The
/// folder stays open while this object lives.
class TNativeFileName {
public:
    explicit TNativeFileName(const QByteArray& Path);
    ~TNativeFileName();
    TNativeFileName(const TNativeFileName&) = delete;
    TNativeFileName& operator=(const TNativeFileName&) = delete;

    /// The name to give Qt; empty when there is none: an empty path, a folder that cannot be
    /// opened, or a file name of its own that is not text.
    const QString& FileName() const { return FFileName; }

private:
    int FFolder = -1;
    QString FFileName;
};

/// Path as text for a person to read: printable characters as they are, a backslash doubled,
/// and every other byte (control characters, bytes that are not UTF-8) as \xNN.
QString EscapedPath(const QByteArray& Path);
