// The INI store under arbitrary bytes: whatever it parses, it must read the window's four keys,
// take new values for them, and write bytes that read back as exactly what was written.

#include "rtl/IniFile.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct TKey {
    const char16_t* Upper;
    const char16_t* Lower;
    int Default;
};

// The keys and defaults the window reads at start-up.
constexpr std::array<TKey, 4> Keys{{
    {u"X", u"x", 0},
    {u"Y", u"y", 0},
    {u"W", u"w", 200},
    {u"H", u"h", 160},
}};

const QString Form = QStringLiteral("Form");

struct TRead {
    std::array<int, Keys.size()> Integers{};
    std::array<QString, Keys.size()> Strings;
    std::array<bool, Keys.size()> Present{};
};

[[noreturn]] void Fail(const char* What)
{
    std::fprintf(stderr, "ini_fuzz: %s\n", What);
    std::abort();
}

void Check(bool Holds, const char* What)
{
    if (!Holds)
        Fail(What);
}

// A default no value can equal tells a missing entry from one that holds the default's text.
const QString Missing = QStringLiteral("\n<missing>\n");

TRead ReadKeys(const TIniFile& Store)
{
    TRead Read;
    for (std::size_t I = 0; I < Keys.size(); ++I) {
        const QString Ident = QString::fromUtf16(Keys[I].Upper);
        Read.Integers[I] = Store.ReadInteger(Form, Ident, Keys[I].Default);
        const QString Value = Store.ReadString(Form, Ident, Missing);
        Read.Present[I] = Value != Missing;
        Read.Strings[I] = Read.Present[I] ? Value : QString();
        // An entry that is missing reads as the default, whatever the integer rules say.
        if (!Read.Present[I])
            Check(Read.Integers[I] == Keys[I].Default, "a missing key did not read as its default");
    }
    return Read;
}

bool operator==(const TRead& A, const TRead& B)
{
    return A.Integers == B.Integers && A.Strings == B.Strings && A.Present == B.Present;
}

// Wraps instead of overflowing: the fuzzer reaches INT_MAX and INT_MIN.
int Shifted(int Value, std::uint32_t By)
{
    return static_cast<int>(static_cast<std::uint32_t>(Value) + By);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const QByteArray In(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));

    // Reading is stable: what was read, written unchanged, reads the same and writes the same.
    TIniFile Store = TIniFile::FromBytes(In);
    const TRead First = ReadKeys(Store);
    const QByteArray Unchanged = Store.Serialize();
    const TIniFile Reread = TIniFile::FromBytes(Unchanged);
    Check(ReadKeys(Reread) == First, "the written bytes read back other values than the input");
    Check(Reread.Serialize() == Unchanged, "serialising what was read back gave other bytes");
    Check(TIniFile::FromBytes(In).Serialize() == Unchanged, "parsing the same bytes twice differed");

    // Write values derived from what was read: an entry found is updated in place, a missing one
    // appended. The first byte picks the spelling of each name, so writes also find entries by
    // another case than their own.
    const std::uint8_t Spelling = Size > 0 ? Data[0] : 0;
    const QString FormSpelled = (Spelling & 1) ? QStringLiteral("fORM") : Form;
    std::array<int, Keys.size()> Written{};
    for (std::size_t I = 0; I < Keys.size(); ++I) {
        const bool Lower = (Spelling >> (I + 1)) & 1;
        const QString Ident = QString::fromUtf16(Lower ? Keys[I].Lower : Keys[I].Upper);
        Written[I] = Shifted(First.Integers[I], static_cast<std::uint32_t>(I * 0x10001u + Size));
        Store.WriteInteger(FormSpelled, Ident, Written[I]);
    }

    const TRead AfterWrite = ReadKeys(Store);
    const QByteArray Saved = Store.Serialize();
    const TIniFile Loaded = TIniFile::FromBytes(Saved);
    const TRead Back = ReadKeys(Loaded);
    for (std::size_t I = 0; I < Keys.size(); ++I) {
        const QString Text = QString::number(Written[I]);
        Check(AfterWrite.Integers[I] == Written[I] && AfterWrite.Strings[I] == Text,
              "the store did not read what was just written to it");
        Check(Back.Integers[I] == Written[I], "the saved bytes read back another integer than was written");
        Check(Back.Present[I] && Back.Strings[I] == Text, "the saved bytes read back another text than was written");
    }
    Check(Loaded.Serialize() == Saved, "serialising the saved bytes again gave other bytes");
    return 0;
}
