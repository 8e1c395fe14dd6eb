#pragma once

#include "support/QtPrinters.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

/// The bytes of a string literal, embedded NULs included.
template <std::size_t N>
QByteArray Bytes(const char (&Literal)[N])
{
    return QByteArray(Literal, static_cast<qsizetype>(N - 1));
}

/// Text encoded as UTF-16 code unit by code unit, so that expected bytes do not come from the
/// codecs under test.
inline QByteArray Utf16(const QString& Text, bool BigEndian)
{
    QByteArray Out;
    for (const QChar Unit : Text) {
        const char High = static_cast<char>(Unit.unicode() >> 8);
        const char Low = static_cast<char>(Unit.unicode() & 0xFF);
        Out += BigEndian ? High : Low;
        Out += BigEndian ? Low : High;
    }
    return Out;
}

// Each test file keeps its table rows in its own unnamed namespace, which this one joins: a
// failing row is then shown by its name instead of as raw bytes.
namespace {

template <typename Row>
    requires requires(const Row& R) { std::string(R.Name); }
void PrintTo(const Row& Value, std::ostream* Out)
{
    *Out << Value.Name;
}

} // namespace
