/*
 * Gives GoogleTest quoted text for failed comparisons; control bytes in a QByteArray show as
 * percent codes, NUL as %00.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& Text, std::ostream* Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& Bytes, std::ostream* Out)
{
    *Out << '"' << Bytes.toPercentEncoding(" =[];").toStdString() << '"';
}
