// The INI reading and writing rules on bytes alone: what a store reads from given bytes, and
// the exact bytes it writes back.

#include "rtl/IniFile.h"

#include "rtl/TestBytes.h"

#include <QString>

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

// The UTF-8 mark. The rows expect it at the start of all output except that of stores read from
// marked UTF-16, even when the input had no mark or no section survived.
const QByteArray Bom = Bytes("\xEF\xBB\xBF");

// Rows spell names and values as UTF-8 char literals, some of them non-ASCII such as "時計", so
// converting them as Latin-1 would break those lookups.
QString Str(const char* Utf8)
{
    return QString::fromUtf8(Utf8);
}

// Names each case after its row, for any row type that has a Name. GoogleTest needs these names to
// be unique within an instantiation and free of spaces and punctuation, so a new row's Name has to
// keep to that.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& Info)
{
    return Info.param.Name;
}

// --- Bytes in, values read ------------------------------------------------------------------

struct TReadRow {
    const char* Name;
    // A QByteArray rather than a C string, since UTF-16 input has a zero byte in each ASCII
    // character.
    QByteArray In;
    // Section and Ident are looked up as spelled here, which may differ in case from the spelling
    // in In.
    const char* Section;
    const char* Ident;
    // Optional because an empty string is a valid result: "X=" reads as "", not as the default.
    std::optional<const char*> Expected; // nullopt: no such entry, the default is read
};

class IniRead : public ::testing::TestWithParam<TReadRow> {};

TEST_P(IniRead, FindsTheValueOrGivesTheDefault)
{
    const TReadRow& Row = GetParam();
    // A text that no row stores, so getting it back shows that no entry was found. An empty
    // default could not be told from an empty value.
    const QString Default = QStringLiteral("<default>");
    const QString Expected = Row.Expected ? Str(*Row.Expected) : Default;
    // The first bytes settle the encoding: FF FE or FE FF means UTF-16, anything else is read as
    // UTF-8. One mark is skipped. A second one is text in front of the "[", so that line is no
    // header and its section is not found. UTF-16 without its mark is read as UTF-8, which leaves
    // a zero character between the letters of each name, and the lookup fails.
    EXPECT_EQ(TIniFile::FromBytes(Row.In).ReadString(Str(Row.Section), Str(Row.Ident), Default), Expected);
}

// A line is stripped of spaces and control characters below them, then tested as a header, and
// only then split at its first "=". So "[X=1]" opens a section named "X=1", and "X = a = b" gives
// "a = b". A lookup takes the first section that matches and the first matching entry in it, and
// does not go on to a later section of the same name. Literals are broken after some escapes, as
// in "\x7F" "1", because a hex escape takes in all hex digits that follow it.
INSTANTIATE_TEST_SUITE_P(Rules, IniRead, ::testing::Values(
    TReadRow{"Plain", Bytes("[Form]\nX=10\n"), "Form", "X", "10"},
    TReadRow{"Utf8Mark", Bytes("\xEF\xBB\xBF[Form]\nX=10\n"), "Form", "X", "10"},
    TReadRow{"NoFinalLineBreak", Bytes("[Form]\nX=10"), "Form", "X", "10"},
    TReadRow{"CrLf", Bytes("[Form]\r\nX=1\r\nY=2\r\n"), "Form", "Y", "2"},
    TReadRow{"CrOnly", Bytes("[Form]\rX=1\rY=2"), "Form", "Y", "2"},
    TReadRow{"LfCrIsTwoBreaks", Bytes("[Form]\n\rX=1"), "Form", "X", "1"},
    TReadRow{"LowerCaseNamesFound", Bytes("[form]\nx=5\n"), "Form", "X", "5"},
    TReadRow{"MixedCaseLookup", Bytes("[Form]\nX=5\n"), "fORM", "x", "5"},
    TReadRow{"NonAsciiNamesFoldCase", Bytes("[\xC3\x84pfel]\n\xC3\x9C" "ber=1\n"), "\xC3\xA4PFEL", "\xC3\xBC" "BER", "1"},
    TReadRow{"SpacesAroundEverything", Bytes("  [ Form ]  \n  X  =  7  \n"), "Form", "X", "7"},
    TReadRow{"ControlCharactersStripped", Bytes("\t[Form]\x01\n\x1FX\t=\x7F" "1\x0B\n"), "Form", "X", "\x7F" "1"},
    TReadRow{"NoBreakSpaceIsNotStripped", Bytes("[Form]\nX=\xC2\xA0" "1\n"), "Form", "X", "\xC2\xA0" "1"},
    TReadRow{"NulStripped", Bytes("[Form]\nX=1\0\n"), "Form", "X", "1"},
    TReadRow{"InnerSpacesKept", Bytes("[Form]\nX= a  b \n"), "Form", "X", "a  b"},
    TReadRow{"SplitAtFirstEquals", Bytes("[Form]\nX = a = b\n"), "Form", "X", "a = b"},
    TReadRow{"EmptyValueIsAValue", Bytes("[Form]\nX=\n"), "Form", "X", ""},
    TReadRow{"EmptyName", Bytes("[Form]\n=5\n"), "Form", "", "5"},
    TReadRow{"CommentDropped", Bytes("[Form]\n;X=1\nX=2\n"), "Form", "X", "2"},
    TReadRow{"IndentedCommentDropped", Bytes("[Form]\n   ;X=1\n"), "Form", "X", std::nullopt},
    TReadRow{"SemicolonInsideValue", Bytes("[Form]\nX=1;2\n"), "Form", "X", "1;2"},
    TReadRow{"TextBeforeFirstSectionDropped", Bytes("X=1\n[Form]\nY=2\n"), "Form", "X", std::nullopt},
    TReadRow{"TextBeforeFirstSectionInNoSection", Bytes("X=1\n[Form]\n"), "", "X", std::nullopt},
    TReadRow{"FirstEntryWins", Bytes("[Form]\nX=1\nX=2\n"), "Form", "X", "1"},
    TReadRow{"FirstEntryWinsWhateverTheCase", Bytes("[Form]\nX=1\nx=2\n"), "Form", "x", "1"},
    TReadRow{"FirstSectionWins", Bytes("[Form]\nX=1\n[form]\nX=2\n"), "Form", "X", "1"},
    TReadRow{"SecondSectionNotSearched", Bytes("[Form]\nY=1\n[Form]\nX=2\n"), "Form", "X", std::nullopt},
    TReadRow{"LineWithoutEqualsIsNoEntry", Bytes("[Form]\nX\n"), "Form", "X", std::nullopt},
    TReadRow{"UnclosedHeaderIsAPlainLine", Bytes("[A]\n[Form\nX=1\n"), "A", "X", "1"},
    TReadRow{"UnclosedHeaderOpensNothing", Bytes("[A]\n[Form\nX=1\n"), "[Form", "X", std::nullopt},
    TReadRow{"LoneBracketIsNoHeader", Bytes("[A]\n[\nX=1\n"), "A", "X", "1"},
    TReadRow{"EmptySectionName", Bytes("[]\nX=1\n"), "", "X", "1"},
    TReadRow{"BracketsInsideHeaderKept", Bytes("[[a]]\nX=1\n"), "[a]", "X", "1"},
    TReadRow{"HeaderBeatsEntry", Bytes("[A]\n[X=1]\nX=2\n"), "X=1", "X", "2"},
    TReadRow{"Utf16LE", Bytes("\xFF\xFE") + Utf16(QStringLiteral("[Form]\r\nX=3\r\n"), false), "Form", "X", "3"},
    TReadRow{"Utf16BE", Bytes("\xFE\xFF") + Utf16(QStringLiteral("[Form]\nX=3\n"), true), "Form", "X", "3"},
    TReadRow{"Utf16NonAscii", Bytes("\xFF\xFE") + Utf16(Str("[時計]\n名=値\n"), false), "時計", "名", "値"},
    TReadRow{"Utf16OfOddLength", Bytes("\xFF\xFE") + Utf16(QStringLiteral("[Form]\nX=1"), false) + Bytes("2"), "Form", "X", "1\uFFFD"},
    TReadRow{"Utf8WithoutMark", Bytes("[時計]\n名=値\n"), "時計", "名", "値"},
    TReadRow{"InvalidUtf8BecomesReplacement", Bytes("[Form]\nX=\xFF" "1\xC3\n"), "Form", "X", "\uFFFD" "1\uFFFD"},
    // A sequence cut short is replaced byte by byte, not as one.
    TReadRow{"TruncatedUtf8IsOneReplacementPerByte", Bytes("[Form]\nX=\xE6\x99z"), "Form", "X", "\uFFFD\uFFFDz"},
    TReadRow{"Utf16TextWithoutItsMarkIsUtf8", Utf16(QStringLiteral("[Form]\nX=1\n"), false), "Form", "X", std::nullopt},
    TReadRow{"SecondMarkIsText", Bytes("\xEF\xBB\xBF\xEF\xBB\xBF[Form]\nX=1\n"), "Form", "X", std::nullopt},
    TReadRow{"EmptyInput", Bytes(""), "Form", "X", std::nullopt},
    TReadRow{"MarkOnly", Bytes("\xFE\xFF"), "Form", "X", std::nullopt}),
    RowName<TReadRow>);

// --- Integers -------------------------------------------------------------------------------

struct TIntegerRow {
    const char* Name;
    // May hold text that no parsed file could deliver, such as " 1" or "1\n".
    const char* Value;
    std::optional<int> Expected; // nullopt: rejected, the default is read
};

class IniInteger : public ::testing::TestWithParam<TIntegerRow> {};

// The value is stored with WriteString, so it reaches ReadInteger exactly as given, unstripped.
TEST_P(IniInteger, AcceptsOnlyTheIntegerForms)
{
    const TIntegerRow& Row = GetParam();
    // Two defaults, because a rejected value that came back as some fixed number could match a
    // single default by chance. No accepted row expects either of them.
    for (const int Default : {-77, 4242}) {
        SCOPED_TRACE(Default);
        // Starts from an empty store each time, so WriteString has to create both the section and
        // the entry.
        TIniFile Store = TIniFile::FromBytes({});
        Store.WriteString(QStringLiteral("S"), QStringLiteral("K"), Str(Row.Value));
        EXPECT_EQ(Store.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), Default), Row.Expected.value_or(Default));
    }
}

// Hex takes an optional sign, a prefix of $, x or 0x in either case, and one to eight digits. The
// digits are read as 32 bits in two's complement and the sign is applied afterwards: $FFFFFFFF is
// -1, so -xFFFFFFFF is 1. Negating $80000000 gives 2147483648, which does not fit an int and wraps
// back to INT_MIN.
INSTANTIATE_TEST_SUITE_P(Accepted, IniInteger, ::testing::Values(
    TIntegerRow{"Zero", "0", 0},
    TIntegerRow{"Positive", "7", 7},
    TIntegerRow{"PlusSign", "+7", 7},
    TIntegerRow{"Negative", "-7", -7},
    TIntegerRow{"MinusZero", "-0", 0},
    TIntegerRow{"LeadingZeros", "007", 7},
    TIntegerRow{"Max", "2147483647", INT_MAX},
    TIntegerRow{"Min", "-2147483648", INT_MIN},
    TIntegerRow{"MaxWithManyLeadingZeros", "+000000000002147483647", INT_MAX},
    TIntegerRow{"Dollar", "$20", 32},
    TIntegerRow{"LowerX", "x20", 32},
    TIntegerRow{"UpperX", "X20", 32},
    TIntegerRow{"ZeroLowerX", "0x20", 32},
    TIntegerRow{"ZeroUpperX", "0X20", 32},
    TIntegerRow{"HexDigitsEitherCase", "$aBcD", 0xABCD},
    TIntegerRow{"HexZero", "x0", 0},
    TIntegerRow{"NegativeHex", "-$20", -32},
    TIntegerRow{"PlusHex", "+0x20", 32},
    TIntegerRow{"EightHexDigits", "$00000001", 1},
    TIntegerRow{"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
    TIntegerRow{"HexTopBitIsMin", "0x80000000", INT_MIN},
    TIntegerRow{"HexMax", "$7FFFFFFF", INT_MAX},
    TIntegerRow{"NegatedHexMin", "-$80000000", INT_MIN},
    TIntegerRow{"NegatedHexAllOnes", "-xFFFFFFFF", 1}),
    RowName<TIntegerRow>);

// A decimal number has to fit an int, so 2147483648 is refused although $80000000, the same 32
// bits, is accepted. Hex is limited by its count of digits, leading zeros included: 0x000000001
// has nine and is refused, while decimal may carry many zeros. Nothing may stand before the sign
// or after the digits, not even a line break. Only ASCII digits count, so a Unicode-wide digit
// test would wrongly let the Arabic-Indic and full-width rows through.
INSTANTIATE_TEST_SUITE_P(Rejected, IniInteger, ::testing::Values(
    TIntegerRow{"Empty", "", std::nullopt},
    TIntegerRow{"Letters", "abc", std::nullopt},
    TIntegerRow{"Space", " ", std::nullopt},
    TIntegerRow{"LeadingSpace", " 1", std::nullopt},
    TIntegerRow{"TrailingSpace", "1 ", std::nullopt},
    TIntegerRow{"InnerSpace", "1 2", std::nullopt},
    TIntegerRow{"SpaceAfterSign", "- 1", std::nullopt},
    TIntegerRow{"TrailingLetter", "12a", std::nullopt},
    TIntegerRow{"SignOnly", "+", std::nullopt},
    TIntegerRow{"MinusOnly", "-", std::nullopt},
    TIntegerRow{"TwoSigns", "+-1", std::nullopt},
    TIntegerRow{"DoubleMinus", "--1", std::nullopt},
    TIntegerRow{"AboveMax", "2147483648", std::nullopt},
    TIntegerRow{"BelowMin", "-2147483649", std::nullopt},
    TIntegerRow{"TwoTo32", "4294967296", std::nullopt},
    TIntegerRow{"FarOutOfRange", "99999999999999999999999", std::nullopt},
    TIntegerRow{"Decimals", "1.0", std::nullopt},
    TIntegerRow{"Exponent", "1e3", std::nullopt},
    TIntegerRow{"BinaryPrefix", "0b1", std::nullopt},
    TIntegerRow{"DollarOnly", "$", std::nullopt},
    TIntegerRow{"XOnly", "x", std::nullopt},
    TIntegerRow{"ZeroXOnly", "0x", std::nullopt},
    TIntegerRow{"SignedDollarOnly", "-$", std::nullopt},
    TIntegerRow{"NineHexDigits", "$123456789", std::nullopt},
    TIntegerRow{"NineHexDigitsWithLeadingZero", "0x000000001", std::nullopt},
    TIntegerRow{"NotAHexDigit", "$G", std::nullopt},
    TIntegerRow{"HexThenLetter", "0x1G", std::nullopt},
    TIntegerRow{"SignAfterDollar", "$-1", std::nullopt},
    TIntegerRow{"SignAfterZeroX", "0x+1", std::nullopt},
    TIntegerRow{"SpaceAfterX", "x 1", std::nullopt},
    TIntegerRow{"DoubledPrefix", "$0x1", std::nullopt},
    TIntegerRow{"ZeroBeforeZeroX", "00x1", std::nullopt},
    TIntegerRow{"ArabicIndicDigit", "\xD9\xA1", std::nullopt},
    TIntegerRow{"FullWidthDigit", "\xEF\xBC\x91", std::nullopt},
    TIntegerRow{"LineBreak", "1\n", std::nullopt}),
    RowName<TIntegerRow>);

// --- The placement keys as the window reads them ---------------------------------------------

struct TBoundsRow {
    const char* Name;
    QByteArray In;
    // The values expected from the four reads. Where a key is missing or its text is no integer,
    // the row lists the default passed by the test: 0, 0, 200 or 160.
    int X, Y, W, H;
};

class IniBounds : public ::testing::TestWithParam<TBoundsRow> {};

// One bad key must not spoil the others: "W=abc" with "H=90" gives the default width of 200 but
// keeps the height of 90.
TEST_P(IniBounds, ReadsEachKeyOnItsOwn)
{
    const TBoundsRow& Row = GetParam();
    const TIniFile Store = TIniFile::FromBytes(Row.In);
    const QString Form = QStringLiteral("Form");
    EXPECT_EQ(Store.ReadInteger(Form, QStringLiteral("X"), 0), Row.X);
    EXPECT_EQ(Store.ReadInteger(Form, QStringLiteral("Y"), 0), Row.Y);
    EXPECT_EQ(Store.ReadInteger(Form, QStringLiteral("W"), 200), Row.W);
    EXPECT_EQ(Store.ReadInteger(Form, QStringLiteral("H"), 160), Row.H);
}

// In AtAndBeyondTheLimits, X and Y lie exactly on the int limits and are kept. W and H lie one
// past them and fall back to 200 and 160, neither clamped nor wrapped.
INSTANTIATE_TEST_SUITE_P(Placement, IniBounds, ::testing::Values(
    TBoundsRow{"NothingStored", Bytes(""), 0, 0, 200, 160},
    TBoundsRow{"AllStored", Bytes("\xEF\xBB\xBF[Form]\nX=10\nY=20\nW=300\nH=400\n\n"), 10, 20, 300, 400},
    TBoundsRow{"LowerCaseHeaderAndKeys", Bytes("[form]\nx=5\ny=6\nw=300\nh=400\n"), 5, 6, 300, 400},
    TBoundsRow{"XZeroXHex", Bytes("[Form]\nX=0x20\n"), 32, 0, 200, 160},
    TBoundsRow{"XDollarHex", Bytes("[Form]\nX=$20\n"), 32, 0, 200, 160},
    TBoundsRow{"WNotANumber", Bytes("[Form]\nW=abc\nH=90\n"), 0, 0, 200, 90},
    TBoundsRow{"WEmpty", Bytes("[Form]\nX=1\nW=\nH=90\n"), 1, 0, 200, 90},
    TBoundsRow{"NegativeCoordinates", Bytes("[Form]\nX=-100\nY=-50\n"), -100, -50, 200, 160},
    TBoundsRow{"AtAndBeyondTheLimits", Bytes("[Form]\nX=2147483647\nY=-2147483648\nW=2147483648\nH=-2147483649\n"),
               INT_MAX, INT_MIN, 200, 160},
    TBoundsRow{"OtherSectionIgnored", Bytes("[Other]\nX=1\n[Form]\nY=2\n"), 0, 2, 200, 160}),
    RowName<TBoundsRow>);

// --- Bytes in, bytes written ----------------------------------------------------------------

struct TWriteRow {
    const char* Name;
    QByteArray In;
    // What Serialize has to give: straight after reading in IniRewrite, and after the four
    // placement keys are written in IniWriteBounds.
    QByteArray Expected;
};

// Writing what was read again must give the same bytes: the written format is a fixed point.
void ExpectWrittenFormatStable(const QByteArray& Written)
{
    // Takes the output, not the original input, since the first pass may drop comments and spaces.
    // A second pass must find nothing more to change, or a file would keep changing on each save
    // even with no new values.
    EXPECT_EQ(TIniFile::FromBytes(Written).Serialize(), Written) << "written bytes do not read back the same";
}

class IniRewrite : public ::testing::TestWithParam<TWriteRow> {};

// Nothing is written to the store between reading and Serialize, so each difference between In and
// Expected comes from parsing and the output layout alone.
TEST_P(IniRewrite, WritesBackWhatWasRead)
{
    const TWriteRow& Row = GetParam();
    // Decoding is where content can be lost: an invalid UTF-8 byte FF becomes U+FFFD and is
    // written as EF BF BD. A lone UTF-16 surrogate such as D800 has to pass through unchanged
    // instead.
    const QByteArray Written = TIniFile::FromBytes(Row.In).Serialize();
    EXPECT_EQ(Written, Row.Expected);
    ExpectWrittenFormatStable(Written);
}

// The output is the mark, then for each section its header, its lines and one blank line, all
// ended by LF. An empty section still gets its blank line, so "[A]\n[B]\n" becomes
// "[A]\n\n[B]\n\n". Comments, blank lines and text ahead of the first header are dropped, but a
// line without "=" inside a section stays, stripped. Duplicates stay too, although lookups reach
// only the first. UTF-16 input keeps its byte order.
INSTANTIATE_TEST_SUITE_P(Rules, IniRewrite, ::testing::Values(
    TWriteRow{"EmptyInputIsJustTheMark", Bytes(""), Bom},
    TWriteRow{"NoSectionIsJustTheMark", Bytes("; only a comment\nX=1\n\n"), Bom},
    TWriteRow{"WrittenFormatKept", Bytes("\xEF\xBB\xBF[Form]\nX=1\nY=2\nW=3\nH=4\n\n"),
              Bytes("\xEF\xBB\xBF[Form]\nX=1\nY=2\nW=3\nH=4\n\n")},
    TWriteRow{"MarkAdded", Bytes("[Form]\nX=1\n"), Bytes("\xEF\xBB\xBF[Form]\nX=1\n\n")},
    TWriteRow{"CommentsBlanksLeadingTextAndSpacesGo",
              Bytes("leading text\n; comment\n\n  [ Form ]  \n\n X = 1 \n;X=9\n\t\n[Other]\n  key  =  some value  \n"),
              Bytes("\xEF\xBB\xBF[Form]\nX=1\n\n[Other]\nkey=some value\n\n")},
    TWriteRow{"LineWithoutEqualsKeptStripped", Bytes("[A]\n  some text  \nk=v\n"), Bytes("\xEF\xBB\xBF[A]\nsome text\nk=v\n\n")},
    TWriteRow{"SpellingOfNamesKept", Bytes("[fOrM]\nxX=1\n"), Bytes("\xEF\xBB\xBF[fOrM]\nxX=1\n\n")},
    TWriteRow{"DuplicateSectionsAndEntriesKept", Bytes("[Form]\nX=1\nX=2\n[A]\n[form]\nX=3\n"),
              Bytes("\xEF\xBB\xBF[Form]\nX=1\nX=2\n\n[A]\n\n[form]\nX=3\n\n")},
    TWriteRow{"EmptySectionsKept", Bytes("[A]\n[B]\n[]\n"), Bytes("\xEF\xBB\xBF[A]\n\n[B]\n\n[]\n\n")},
    TWriteRow{"CrLfBecomesLf", Bytes("[A]\r\nk=v\r\n\r\n"), Bytes("\xEF\xBB\xBF[A]\nk=v\n\n")},
    TWriteRow{"CrBecomesLf", Bytes("[A]\rk=v\r"), Bytes("\xEF\xBB\xBF[A]\nk=v\n\n")},
    TWriteRow{"EmptyNameAndValue", Bytes("[A]\n=\n"), Bytes("\xEF\xBB\xBF[A]\n=\n\n")},
    TWriteRow{"Utf16LEKept", Bytes("\xFF\xFE") + Utf16(Str("; c\r\n[時計]\r\n X = 1 \r\n"), false),
              Bytes("\xFF\xFE") + Utf16(Str("[時計]\nX=1\n\n"), false)},
    TWriteRow{"Utf16BEKept", Bytes("\xFE\xFF") + Utf16(Str("[時計]\rX=1"), true),
              Bytes("\xFE\xFF") + Utf16(Str("[時計]\nX=1\n\n"), true)},
    TWriteRow{"Utf16WithNoSectionIsJustItsMark", Bytes("\xFE\xFF"), Bytes("\xFE\xFF")},
    TWriteRow{"Utf8NonAsciiKept", Bytes("[時計]\n名=値\n"), Bytes("\xEF\xBB\xBF[時計]\n名=値\n\n")},
    TWriteRow{"InvalidUtf8WrittenAsReplacement", Bytes("[A]\nk=\xFF\n"), Bytes("\xEF\xBB\xBF[A]\nk=\xEF\xBF\xBD\n\n")},
    TWriteRow{"LoneSurrogateInUtf16Kept", Bytes("\xFF\xFE[\0A\0]\0\n\0k\0=\0\x00\xD8"),
              Bytes("\xFF\xFE[\0A\0]\0\n\0k\0=\0\x00\xD8\n\0\n\0")}),
    RowName<TWriteRow>);

// --- Bytes in, the four placement keys written, bytes out -------------------------------------

class IniWriteBounds : public ::testing::TestWithParam<TWriteRow> {};

// A write finds its entry by the same rules as a read: the case of names is ignored and the first
// match is taken. A match gets a new value but keeps its place and spelling. A key without a match
// is added at the end of its section, and a missing section after the last one.
TEST_P(IniWriteBounds, UpdatesInPlaceOrAppends)
{
    const TWriteRow& Row = GetParam();
    TIniFile Store = TIniFile::FromBytes(Row.In);
    const QString Form = QStringLiteral("Form");
    Store.WriteInteger(Form, QStringLiteral("X"), -12);
    Store.WriteInteger(Form, QStringLiteral("Y"), 34);
    Store.WriteInteger(Form, QStringLiteral("W"), 640);
    // INT_MIN is the longest text an int can have, 11 characters, and the one value whose negation
    // overflows, so code that formats by dropping the sign first would fail here.
    Store.WriteInteger(Form, QStringLiteral("H"), INT_MIN);
    const QByteArray Written = Store.Serialize();
    EXPECT_EQ(Written, Row.Expected);
    ExpectWrittenFormatStable(Written);
}

// In EntriesKeepTheirPlaceAndSpelling the section holds h, w, other and x. Writing X changes x=4
// to x=-12 where it stands, Y has no entry and goes below it, and W and H then land in w and h, so
// only one line is new. A plain line "X" is no entry: it stays, and X=-12 is added after it. An
// "X=1" ahead of the first header was dropped on reading, so the write cannot bring it back.
INSTANTIATE_TEST_SUITE_P(Placement, IniWriteBounds, ::testing::Values(
    TWriteRow{"EmptyStore", Bytes(""), Bytes("\xEF\xBB\xBF[Form]\nX=-12\nY=34\nW=640\nH=-2147483648\n\n")},
    TWriteRow{"ValuesReplaced", Bytes("\xEF\xBB\xBF[Form]\nX=1\nY=2\nW=3\nH=4\n\n"),
              Bytes("\xEF\xBB\xBF[Form]\nX=-12\nY=34\nW=640\nH=-2147483648\n\n")},
    TWriteRow{"EntriesKeepTheirPlaceAndSpelling", Bytes("[form]\nh=1\nw=2\nother=3\nx=4\n"),
              Bytes("\xEF\xBB\xBF[form]\nh=-2147483648\nw=640\nother=3\nx=-12\nY=34\n\n")},
    TWriteRow{"SectionAppendedAfterTheLast", Bytes("[A]\nk=v\n[B]\n"),
              Bytes("\xEF\xBB\xBF[A]\nk=v\n\n[B]\n\n[Form]\nX=-12\nY=34\nW=640\nH=-2147483648\n\n")},
    TWriteRow{"AppendedToTheEndOfTheSection", Bytes("[Form]\nkeep=1\n[B]\nk=v\n"),
              Bytes("\xEF\xBB\xBF[Form]\nkeep=1\nX=-12\nY=34\nW=640\nH=-2147483648\n\n[B]\nk=v\n\n")},
    TWriteRow{"FirstOfDuplicateSectionsWritten", Bytes("[Form]\nX=1\n[Form]\nY=2\n"),
              Bytes("\xEF\xBB\xBF[Form]\nX=-12\nY=34\nW=640\nH=-2147483648\n\n[Form]\nY=2\n\n")},
    TWriteRow{"FirstOfDuplicateEntriesWritten", Bytes("[Form]\nX=1\nX=2\n"),
              Bytes("\xEF\xBB\xBF[Form]\nX=-12\nX=2\nY=34\nW=640\nH=-2147483648\n\n")},
    TWriteRow{"PlainLineNamedLikeAKeyStays", Bytes("[Form]\nX\n"),
              Bytes("\xEF\xBB\xBF[Form]\nX\nX=-12\nY=34\nW=640\nH=-2147483648\n\n")},
    TWriteRow{"EntryBeforeTheFirstSectionNotRevived", Bytes("X=1\n[A]\n"),
              Bytes("\xEF\xBB\xBF[A]\n\n[Form]\nX=-12\nY=34\nW=640\nH=-2147483648\n\n")},
    TWriteRow{"Utf16LEKept", Bytes("\xFF\xFE") + Utf16(QStringLiteral("[Form]\r\nX=1\r\n"), false),
              Bytes("\xFF\xFE") + Utf16(QStringLiteral("[Form]\nX=-12\nY=34\nW=640\nH=-2147483648\n\n"), false)},
    TWriteRow{"Utf16BEKept", Bytes("\xFE\xFF"),
              Bytes("\xFE\xFF") + Utf16(QStringLiteral("[Form]\nX=-12\nY=34\nW=640\nH=-2147483648\n\n"), true)}),
    RowName<TWriteRow>);

// --- Round trips ------------------------------------------------------------------------------

TEST(IniRoundTrip, KeepsOtherSectionsAndEntries)
{
    // Mixes what a rewrite drops, the comment and the spaces around "=", with what has to survive:
    // the plain line "note", the extra key and the sections on either side of [Form].
    TIniFile First = TIniFile::FromBytes(Bytes("; mine\n[Before]\na = 1\nnote\n[Form]\nX=5\nextra=yes\n[After]\nb=$10\n"));
    // Found despite the different case, so the entry becomes X=99 and keeps its capital. H has no
    // entry and goes after "extra=yes", while the section New is appended after [After].
    First.WriteInteger(QStringLiteral("form"), QStringLiteral("x"), 99);
    First.WriteInteger(QStringLiteral("Form"), QStringLiteral("H"), 120);
    First.WriteString(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v"));

    // Reads back from the written bytes, not from First, so that the checks below cover writing
    // and parsing together.
    const TIniFile Second = TIniFile::FromBytes(First.Serialize());
    const QString Missing = QStringLiteral("<missing>");
    EXPECT_EQ(Second.ReadString(QStringLiteral("Before"), QStringLiteral("a"), Missing), QStringLiteral("1"));
    EXPECT_EQ(Second.ReadString(QStringLiteral("Form"), QStringLiteral("extra"), Missing), QStringLiteral("yes"));
    // "$10" is hex and reads as 16, yet reading must not reformat it: the byte comparison at the
    // end still expects "b=$10".
    EXPECT_EQ(Second.ReadInteger(QStringLiteral("After"), QStringLiteral("b"), 0), 16);
    EXPECT_EQ(Second.ReadString(QStringLiteral("New"), QStringLiteral("k"), Missing), QStringLiteral("v"));
    EXPECT_EQ(Second.ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), 0), 99);
    EXPECT_EQ(Second.ReadInteger(QStringLiteral("Form"), QStringLiteral("H"), 0), 120);
    EXPECT_EQ(Second.Serialize(), First.Serialize());
    // The reads above cannot show order, spacing or the plain line, so the exact bytes are
    // compared as well.
    EXPECT_EQ(Second.Serialize(), Bytes("\xEF\xBB\xBF[Before]\na=1\nnote\n\n[Form]\nX=99\nextra=yes\nH=120\n\n[After]\nb=$10\n\n[New]\nk=v\n\n"));
}

TEST(IniRoundTrip, WriteThenReadEveryIntegerForm)
{
    // One store serves all the values. The first round adds X and the later ones have to replace
    // it: if they added another entry instead, the first would win and each read would still give
    // 0.
    TIniFile Store = TIniFile::FromBytes({});
    for (const int Value : {0, 1, -1, 32, 200, -32768, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(Value);
        Store.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), Value);
        // The stored text has to be plain decimal, without a plus sign, padding or a hex prefix.
        EXPECT_EQ(Store.ReadString(QStringLiteral("Form"), QStringLiteral("X"), {}), QString::number(Value));
        // The default 7 is not among the values, so a text that ReadInteger refused would show.
        EXPECT_EQ(TIniFile::FromBytes(Store.Serialize()).ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), 7), Value);
    }
}

// Hundreds of thousands of lines: many sections, and one section with many entries. A lookup
// or a copy per line would make this crawl, not fail, so the rows also check the content.
TEST(IniLargeInput, ReadsAndWritesAllOfIt)
{
    constexpr int Count = 150000;
    // The input is built in the exact format that Serialize writes, mark and blank lines included,
    // so that it can be compared with the output byte for byte.
    QByteArray In = Bom;
    for (int I = 0; I < Count; ++I)
        In += "[S" + QByteArray::number(I) + "]\nk=" + QByteArray::number(I) + "\n\n";
    QByteArray Expected = In;
    In += "[Big]\n";
    Expected += "[Big]\n";
    for (int I = 0; I < Count; ++I) {
        In += "k" + QByteArray::number(I) + "=" + QByteArray::number(I) + "\n";
        Expected += "k" + QByteArray::number(I) + "=" + QByteArray::number(-I) + "\n";
    }
    In += "\n";
    Expected += "\n";
    // A floor of 1 MiB, so that lowering Count too far fails instead of quietly making the test
    // pointless.
    ASSERT_GT(In.size(), 1 << 20);

    TIniFile Store = TIniFile::FromBytes(In);
    // Asks for the last section, the furthest a search from the front has to go, in a different
    // case from the stored "S149999" and "k".
    EXPECT_EQ(Store.ReadInteger(QStringLiteral("s149999"), QStringLiteral("K"), -1), Count - 1);
    EXPECT_EQ(Store.ReadInteger(QStringLiteral("Big"), QStringLiteral("k149999"), -1), Count - 1);
    // EXPECT_TRUE on a comparison, because EXPECT_EQ would print both arrays, each over a
    // megabyte, when it fails.
    EXPECT_TRUE(Store.Serialize() == In) << "the written format did not read back the same";

    // Writes as "K" to entries spelled "k", so each write has to match without case and leave the
    // name alone. If each one scanned the section from its start, the loop would compare about 11
    // billion names (150000 squared, halved).
    for (int I = 0; I < Count; ++I)
        Store.WriteInteger(QStringLiteral("Big"), QStringLiteral("K") + QString::number(I), -I);
    // The last entry must read -149999. The default 0 differs from that, so a lost entry would
    // show too.
    EXPECT_EQ(Store.ReadInteger(QStringLiteral("Big"), QStringLiteral("k149999"), 0), -(Count - 1));
    EXPECT_TRUE(Store.Serialize() == Expected) << "the entries of [Big] were not updated in place";
}

} // namespace
