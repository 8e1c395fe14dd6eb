/*
 * Turns the bytes of an INI file into sections of lines and back. Parse picks the encoding, cuts
 * the decoded text into lines and hands each to AddLine, which adds to the section opened last.
 * Beside the ordered lists, hash indexes keyed by folded names record the first section and first
 * entry of each name; Find and Set go through them, so whatever appends must keep list and index
 * in step. Serialize walks the lists alone, so repeated names are written out too.
 */
#include "rtl/IniContent.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr QByteArrayView Utf8Mark("\xEF\xBB\xBF");
constexpr QByteArrayView Utf16LEMark("\xFF\xFE");
constexpr QByteArrayView Utf16BEMark("\xFE\xFF");

QStringConverter::Encoding ConverterEncoding(TIniEncoding Encoding)
{
    switch (Encoding) {
    case TIniEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TIniEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    case TIniEncoding::Utf8:
        break;
    }
    return QStringConverter::Utf8;
}

QByteArrayView Mark(TIniEncoding Encoding)
{
    switch (Encoding) {
    case TIniEncoding::Utf16LE:
        return Utf16LEMark;
    case TIniEncoding::Utf16BE:
        return Utf16BEMark;
    case TIniEncoding::Utf8:
        break;
    }
    return Utf8Mark;
}

// Spaces and every control character count as blanks, as in the file's own rules;
// QStringView::trimmed() would also take Unicode spaces such as U+00A0.
QStringView Strip(QStringView Text)
{
    qsizetype Begin = 0;
    qsizetype End = Text.size();
    while (Begin < End && Text[Begin].unicode() <= 0x20)
        ++Begin;
    while (End > Begin && Text[End - 1].unicode() <= 0x20)
        --End;
    return Text.sliced(Begin, End - Begin);
}

// Both the index keys and the names looked up pass through here, so they match only while both
// sides fold alike. The spelling that gets written out is stored apart.
QString FoldCase(const QString& Name)
{
    return Name.toCaseFolded();
}

} // namespace

TIniContent TIniContent::Parse(const QByteArray& Bytes)
{
    TIniContent Content;
    QByteArrayView Body(Bytes);
    if (Body.startsWith(Utf16LEMark)) {
        Content.FEncoding = TIniEncoding::Utf16LE;
        Body = Body.sliced(Utf16LEMark.size());
    } else if (Body.startsWith(Utf16BEMark)) {
        Content.FEncoding = TIniEncoding::Utf16BE;
        Body = Body.sliced(Utf16BEMark.size());
    } else if (Body.startsWith(Utf8Mark)) {
        Body = Body.sliced(Utf8Mark.size());
    }

    // Stateless: a sequence cut off at the end (an odd byte of UTF-16) becomes U+FFFD like any
    // invalid one. ConvertInitialBom: only the mark taken off above is not text; a second one is.
    QStringDecoder Decoder(ConverterEncoding(Content.FEncoding),
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString Text = Decoder.decode(Body);

    const QChar* Data = Text.constData();
    const qsizetype Size = Text.size();
    qsizetype LineStart = 0;
    for (qsizetype I = 0; I <= Size; ++I) {
        if (I < Size && Data[I] != u'\n' && Data[I] != u'\r')
            continue;
        Content.AddLine(QStringView(Data + LineStart, I - LineStart));
        // Skips the LF of a CR LF pair, which would otherwise end a second, empty line.
        if (I + 1 < Size && Data[I] == u'\r' && Data[I + 1] == u'\n')
            ++I;
        LineStart = I + 1;
    }
    return Content;
}

void TIniContent::AddLine(QStringView RawLine)
{
    const QStringView Line = Strip(RawLine);
    // Blank lines and lines starting with a semicolon are not stored, so Serialize does not write
    // them.
    if (Line.isEmpty() || Line.front() == u';')
        return;
    // Tested before the equals sign is looked for: "[a]=[b]" opens a section named "a]=[b", while
    // "[a]=b" is an entry.
    if (Line.size() >= 2 && Line.front() == u'[' && Line.back() == u']') {
        AppendSection(Strip(Line.sliced(1, Line.size() - 2)).toString());
        return;
    }
    if (FSections.empty())
        return; // text before the first section belongs to none and is not kept
    TSection& Section = FSections.back();
    // The first equals sign divides the line, so "a = b = c" gives the name "a" and the value "b =
    // c".
    const qsizetype Equals = Line.indexOf(u'=');
    if (Equals < 0) {
        // Kept for writing back but left out of FirstEntry, so Find does not see it.
        Section.Lines.push_back({Line.toString(), {}, false});
        return;
    }
    AppendEntry(Section, Strip(Line.first(Equals)).toString(), Strip(Line.sliced(Equals + 1)).toString());
}

TIniContent::TSection& TIniContent::AppendSection(const QString& Name)
{
    // A repeated name opens a section of its own; lookups keep finding the first.
    const QString Key = FoldCase(Name);
    // The size before the push is the index the new section is about to get.
    if (!FFirstSection.contains(Key))
        FFirstSection.insert(Key, static_cast<qsizetype>(FSections.size()));
    FSections.push_back({Name, {}, {}});
    // The reference holds only until the next section is appended, since the vector may then move
    // its elements.
    return FSections.back();
}

void TIniContent::AppendEntry(TSection& Section, const QString& Name, const QString& Value)
{
    const QString Key = FoldCase(Name);
    // A repeated name keeps its line, but the index stays on the first one.
    if (!Section.FirstEntry.contains(Key))
        Section.FirstEntry.insert(Key, static_cast<qsizetype>(Section.Lines.size()));
    Section.Lines.push_back({Name, Value, true});
}

const QString* TIniContent::Find(const QString& Section, const QString& Ident) const
{
    const auto SectionIt = FFirstSection.constFind(FoldCase(Section));
    if (SectionIt == FFirstSection.constEnd())
        return nullptr;
    const TSection& Found = FSections[static_cast<size_t>(*SectionIt)];
    const auto EntryIt = Found.FirstEntry.constFind(FoldCase(Ident));
    if (EntryIt == Found.FirstEntry.constEnd())
        return nullptr;
    // Points into the stored line: a later Set can change the text behind it, or move the lines by
    // appending one.
    return &Found.Lines[static_cast<size_t>(*EntryIt)].Value;
}

void TIniContent::Set(const QString& Section, const QString& Ident, const QString& Value)
{
    const auto SectionIt = FFirstSection.constFind(FoldCase(Section));
    // Both branches yield a reference to the stored section, so the changes below reach the
    // content itself.
    TSection& Target = SectionIt == FFirstSection.constEnd() ? AppendSection(Section)
                                                             : FSections[static_cast<size_t>(*SectionIt)];
    const auto EntryIt = Target.FirstEntry.constFind(FoldCase(Ident));
    if (EntryIt == Target.FirstEntry.constEnd()) {
        AppendEntry(Target, Ident, Value);
        return;
    }
    // The entry keeps its own spelling of the name.
    Target.Lines[static_cast<size_t>(*EntryIt)].Value = Value;
}

QByteArray TIniContent::Serialize() const
{
    QString Text;
    for (const TSection& Section : FSections) {
        Text += u'[';
        Text += Section.Name;
        Text += u"]\n";
        for (const TLine& Line : Section.Lines) {
            Text += Line.Name;
            if (Line.IsEntry) {
                Text += u'=';
                Text += Line.Value;
            }
            Text += u'\n';
        }
        // The blank line between sections is dropped again by AddLine, so repeated reading and
        // writing does not pile them up.
        Text += u'\n';
    }

    QStringEncoder Encoder(ConverterEncoding(FEncoding), QStringConverter::Flag::Stateless);
    // The encoder is not asked for a byte-order mark, so it is put in front here, for UTF-8 as
    // well.
    QByteArray Bytes = Mark(FEncoding).toByteArray();
    Bytes += Encoder.encode(Text);
    return Bytes;
}
