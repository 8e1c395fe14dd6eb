#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

/// How the text of an INI file is encoded on disk. A file read with a UTF-16 byte-order mark
/// is written back in that encoding; everything else is written as UTF-8.
enum class TIniEncoding {
    Utf8,
    Utf16LE,
    Utf16BE,
};

/// The parsed text of an INI file, kept in file order so that it can be written back whole.
/// Parsing never fails: every input, however malformed, gives some content.
class TIniContent {
public:
    /// Decodes Bytes by their byte-order mark (UTF-8 without one) and parses the text.
    static TIniContent Parse(const QByteArray& Bytes);

    /// The content in the written format, byte-order mark first.
    QByteArray Serialize() const;

    /// The value of the first entry named Ident in the first section named Section, both
    /// compared without regard to case; nullptr when either is missing.
    const QString* Find(const QString& Section, const QString& Ident) const;

    /// Sets the value of the entry Find would return; when there is none, appends the entry to
    /// the first section named Section, appending that section after the last when missing.
    void Set(const QString& Section, const QString& Ident, const QString& Value);

    TIniEncoding Encoding() const { return FEncoding; }

private:
    struct TLine {
        QString Name; // an entry's name, or the whole text of a line without '='
        QString Value;
        bool IsEntry = false;
    };

    struct TSection {
        QString Name;
        std::vector<TLine> Lines;
        QHash<QString, qsizetype> FirstEntry; // case-folded name -> index in Lines
    };

    void AddLine(QStringView Line);
    TSection& AppendSection(const QString& Name);
    static void AppendEntry(TSection& Section, const QString& Name, const QString& Value);

    TIniEncoding FEncoding = TIniEncoding::Utf8;
    std::vector<TSection> FSections;
    QHash<QString, qsizetype> FFirstSection; // case-folded name -> index in FSections
};
