#include "rtl/IniFile.h"

#include "rtl/IntToStr.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdint>
#include <optional>

namespace {

std::optional<std::uint32_t> HexDigit(QChar Char)
{
    const char16_t C = Char.unicode();
    if (C >= u'0' && C <= u'9')
        return C - u'0';
    if (C >= u'a' && C <= u'f')
        return C - u'a' + 10;
    if (C >= u'A' && C <= u'F')
        return C - u'A' + 10;
    return std::nullopt;
}

/// 1 to 8 hex digits as a 32-bit pattern.
std::optional<std::uint32_t> ParseHex(QStringView Digits)
{
    if (Digits.isEmpty() || Digits.size() > 8)
        return std::nullopt;
    std::uint32_t Pattern = 0;
    for (const QChar Char : Digits) {
        const auto Digit = HexDigit(Char);
        if (!Digit)
            return std::nullopt;
        Pattern = (Pattern << 4) | *Digit;
    }
    return Pattern;
}

/// Decimal digits as a magnitude, nullopt once it passes 2^31 (the largest any int needs).
std::optional<std::uint32_t> ParseDecimal(QStringView Digits)
{
    constexpr std::uint64_t Limit = 0x80000000u;
    if (Digits.isEmpty())
        return std::nullopt;
    // 64 bits hold Limit * 10 + 9, so the check after each digit comes before any wrap.
    std::uint64_t Magnitude = 0;
    for (const QChar Char : Digits) {
        const char16_t C = Char.unicode();
        if (C < u'0' || C > u'9')
            return std::nullopt;
        Magnitude = Magnitude * 10 + (C - u'0');
        if (Magnitude > Limit)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(Magnitude);
}

std::optional<int> ParseInteger(QStringView Text)
{
    bool Negative = false;
    if (!Text.isEmpty() && (Text.front() == u'+' || Text.front() == u'-')) {
        Negative = Text.front() == u'-';
        Text = Text.sliced(1);
    }

    const bool Hex = Text.startsWith(u'$') || Text.startsWith(u'x', Qt::CaseInsensitive);
    const bool ZeroXHex = Text.startsWith(u"0x", Qt::CaseInsensitive);
    if (Hex || ZeroXHex) {
        const auto Pattern = ParseHex(Text.sliced(ZeroXHex ? 2 : 1));
        if (!Pattern)
            return std::nullopt;
        // Unsigned arithmetic wraps where negating INT_MIN would overflow.
        return static_cast<int>(Negative ? 0u - *Pattern : *Pattern);
    }

    const auto Magnitude = ParseDecimal(Text);
    if (!Magnitude || (!Negative && *Magnitude > 0x7FFFFFFFu))
        return std::nullopt;
    return static_cast<int>(Negative ? 0u - *Magnitude : *Magnitude);
}

} // namespace

TIniFile::TIniFile(const QString& FileName)
    : TIniFile(FileName, QByteArray())
{
}

TIniFile::TIniFile(const QString& FileName, const QByteArray& Seed)
    : FFileName(FileName)
{
    if (FileName.isEmpty())
        return;
    const QFileInfo Info(FileName);
    if (!Info.exists()) {
        // A dangling link is something in the file's place that saving would replace.
        FMayWrite = !Info.isSymLink();
        if (FMayWrite)
            FContent = TIniContent::Parse(Seed);
        return;
    }
    // Directories, pipes and devices are not ours to read or to replace.
    if (!Info.isFile())
        return;
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return;
    const QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError)
        return;
    FContent = TIniContent::Parse(Bytes);
    FMayWrite = true;
}

TIniFile TIniFile::FromBytes(const QByteArray& Bytes)
{
    TIniFile Store;
    Store.FContent = TIniContent::Parse(Bytes);
    return Store;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const
{
    const QString* Value = FContent.Find(Section, Ident);
    if (!Value)
        return Default;
    return ParseInteger(*Value).value_or(Default);
}

void TIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    WriteString(Section, Ident, IntToStr(Value));
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const
{
    const QString* Value = FContent.Find(Section, Ident);
    return Value ? *Value : Default;
}

void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    FContent.Set(Section, Ident, Value);
}

QByteArray TIniFile::Serialize() const
{
    return FContent.Serialize();
}

bool TIniFile::UpdateFile()
{
    if (!FMayWrite)
        return false;
    const QByteArray Bytes = Serialize();

    // QSaveFile writes a temporary file beside the old one and renames it over it on commit,
    // keeping the old file's permissions. Its writes are buffered: only the explicit flush
    // reports a full disk for certain, and commit() must not run after any failure.
    QSaveFile Out(FFileName);
    if (!Out.open(QIODevice::WriteOnly))
        return false;
    if (Out.write(Bytes) != Bytes.size() || !Out.flush()) {
        Out.cancelWriting();
        return false;
    }
    return Out.commit();
}
