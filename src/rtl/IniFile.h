#pragma once

#include "rtl/IniContent.h"

#include <QByteArray>
#include <QString>

/// An INI file held whole in memory: read when the store is made, written back whole by
/// UpdateFile. Section and key names compare without regard to case.
class TIniFile {
public:
    /// Reads and parses FileName if it exists; an absent file starts empty and is not created.
    /// A file that exists but cannot be read (no permission, a directory or anything else that
    /// is not a regular file in its place, a read error) is never written over, and neither is
    /// anything when FileName is empty.
    explicit TIniFile(const QString& FileName);
    /// The same, except that an absent file starts from the content of Seed, which UpdateFile
    /// then writes to FileName.
    TIniFile(const QString& FileName, const QByteArray& Seed);

    /// A store parsed from Bytes and bound to no file: UpdateFile always fails.
    static TIniFile FromBytes(const QByteArray& Bytes);

    /// The integer in the first entry named Ident of the first section named Section: decimal
    /// within the 32-bit range, or after an optional sign "$", "x" or "0x" (either case) and
    /// 1 to 8 hex digits read as a 32-bit pattern. Default when either name is missing or the
    /// value is anything else, the empty value included.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;

    /// Stores Value in decimal, as WriteString does.
    void WriteInteger(const QString& Section, const QString& Ident, int Value);

    /// The value of the first entry named Ident of the first section named Section, or Default.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;

    /// Replaces the value of the entry ReadString would read, keeping its spelling of the name;
    /// without one, appends the entry to that section, or a new section after the last one.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);

    /// Writes the whole content to the file, changed or not, creating it when absent. The old
    /// file is replaced in one step or not at all: false, with the old file whole, on any
    /// failure, and always for a store that read nothing it may write over. Nothing else
    /// writes the file; destroying the store does not.
    [[nodiscard]] bool UpdateFile();

    /// The exact bytes UpdateFile writes.
    QByteArray Serialize() const;

private:
    TIniFile() = default;

    QString FFileName;
    bool FMayWrite = false;
    TIniContent FContent;
};
