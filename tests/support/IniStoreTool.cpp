// The INI store's start-up rewrite from the command line, built from the clock's own rtl
// library: the real-window tests take from it what the clock must write back for random input,
// which no table of theirs can spell out.
//
//   tokei-ini-tool rewrite      the bytes UpdateFile writes back for the store's bytes on stdin

#include "rtl/IniFile.h"

#include <QByteArray>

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

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 2 || std::strcmp(Argv[1], "rewrite") != 0) {
        std::fputs("usage: tokei-ini-tool rewrite < FILE\n", stderr);
        return 2;
    }
    std::cin.sync_with_stdio(false);
    return Write(TIniFile::FromBytes(ReadInput()).Serialize());
}
