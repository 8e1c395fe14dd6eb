#include "rtl/IniFile.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace {

/// The placement file exactly as the program writes it.
QByteArray PlacementFile()
{
    TIniFile Ini = TIniFile::FromBytes({});
    Ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), 0);
    Ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("Y"), 0);
    Ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("W"), 200);
    Ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("H"), 160);
    return Ini.Serialize();
}

/// A UTF-8 file of at least MinBytes in the written format: sections of twenty entries each,
/// a blank line after each section, every name distinct. What it parses to serializes to the
/// same bytes.
QByteArray LargeFile(qsizetype MinBytes)
{
    QByteArray Bytes("\xEF\xBB\xBF");
    Bytes.reserve(MinBytes + 1024);
    for (int Section = 0; Bytes.size() < MinBytes; ++Section) {
        Bytes += "[Section" + QByteArray::number(Section) + "]\n";
        for (int Entry = 0; Entry < 20; ++Entry) {
            Bytes += "Key" + QByteArray::number(Entry) + "=value " + QByteArray::number(Section) + "." +
                     QByteArray::number(Entry) + " of the large file\n";
        }
        Bytes += "\n";
    }
    return Bytes;
}

QByteArray FileFor(const benchmark::State& State)
{
    return State.range(0) == 0 ? PlacementFile() : LargeFile(State.range(0));
}

void FileArgs(benchmark::internal::Benchmark* B)
{
    // 0 is the four-entry placement file; the other is the least size of the generated file.
    B->ArgName("min_bytes")->Arg(0)->Arg(1 << 20);
}

void BM_IniParse(benchmark::State& State)
{
    const QByteArray Bytes = FileFor(State);
    for (auto _ : State) {
        TIniFile Ini = TIniFile::FromBytes(Bytes);
        benchmark::DoNotOptimize(Ini);
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * Bytes.size());
    State.counters["file_bytes"] = static_cast<double>(Bytes.size());
}
BENCHMARK(BM_IniParse)->Apply(FileArgs);

void BM_IniSerialize(benchmark::State& State)
{
    const TIniFile Ini = TIniFile::FromBytes(FileFor(State));
    qsizetype Size = 0;
    for (auto _ : State) {
        const QByteArray Out = Ini.Serialize();
        Size = Out.size();
        benchmark::DoNotOptimize(Out.constData());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * Size);
    State.counters["file_bytes"] = static_cast<double>(Size);
}
BENCHMARK(BM_IniSerialize)->Apply(FileArgs);

} // namespace
