// The INI store from the command line, built from the clock's own rtl library, so that the
// real-window tests compute what the clock must write by the same rules it follows.
//
//   tokei-ini-tool rewrite                            the bytes UpdateFile writes back
//   tokei-ini-tool read SECTION IDENT                 the value, in UTF-8; status 1 when missing
//   tokei-ini-tool read-integer SECTION IDENT DEFAULT the integer ReadInteger gives, in decimal
//   tokei-ini-tool write-integer (SECTION IDENT VALUE)...
//                                                     the bytes after those WriteInteger calls
//
// Each reads the store's bytes from standard input. Names and values on the command line are
// UTF-8.

#include "rtl/IniFile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

namespace {

QByteArray ReadInput()
{
    const std::string Bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    return QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}

int Write(const QByteArray& Bytes)
{
    const auto Size = static_cast<std::size_t>(Bytes.size());
    return std::fwrite(Bytes.constData(), 1, Size, stdout) == Size && std::fflush(stdout) == 0 ? 0 : 2;
}

QString Arg(char** Argv, int I)
{
    return QString::fromUtf8(Argv[I]);
}

bool ToInt(const char* Text, int& Value)
{
    bool Ok = false;
    Value = QByteArray(Text).toInt(&Ok);
    return Ok;
}

int Usage()
{
    std::fputs("usage: tokei-ini-tool rewrite | read SECTION IDENT | read-integer SECTION IDENT DEFAULT"
               " | write-integer (SECTION IDENT VALUE)...  < FILE\n",
               stderr);
    return 2;
}

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc < 2)
        return Usage();
    std::cin.sync_with_stdio(false);
    const char* Command = Argv[1];
    if (std::strcmp(Command, "rewrite") == 0 && Argc == 2)
        return Write(TIniFile::FromBytes(ReadInput()).Serialize());
    if (std::strcmp(Command, "read") == 0 && Argc == 4) {
        // A default no value can equal tells a missing entry from one that holds its text.
        const QString Missing = QStringLiteral("\n<missing>\n");
        const QString Value = TIniFile::FromBytes(ReadInput()).ReadString(Arg(Argv, 2), Arg(Argv, 3), Missing);
        return Value == Missing ? 1 : Write(Value.toUtf8());
    }
    int Default = 0;
    if (std::strcmp(Command, "read-integer") == 0 && Argc == 5 && ToInt(Argv[4], Default))
        return Write(QByteArray::number(TIniFile::FromBytes(ReadInput()).ReadInteger(Arg(Argv, 2), Arg(Argv, 3), Default)));
    if (std::strcmp(Command, "write-integer") == 0 && Argc > 2 && (Argc - 2) % 3 == 0) {
        TIniFile Store = TIniFile::FromBytes(ReadInput());
        for (int I = 2; I < Argc; I += 3) {
            int Value = 0;
            if (!ToInt(Argv[I + 2], Value))
                return Usage();
            Store.WriteInteger(Arg(Argv, I), Arg(Argv, I + 1), Value);
        }
        return Write(Store.Serialize());
    }
    return Usage();
}
