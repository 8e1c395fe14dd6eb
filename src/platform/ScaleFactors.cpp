#include "platform/ScaleFactors.h"

#include "platform/DisplayNames.h"

#include <QList>
#include <QString>

#include <cmath>
#include <unistd.h>

namespace {

void Refuse(const QByteArray& ProgramName, const char* Variable)
{
    const QString Value = DisplayNames::Printable(qEnvironmentVariable(Variable));
    qunsetenv(Variable);
    const QByteArray Line = DisplayNames::FailureLine(
        ProgramName, QStringLiteral("%1=\"%2\" is ignored: a scale factor is a number from %3 to %4")
                         .arg(QLatin1String(Variable), Value, QString::number(ScaleFactors::Smallest),
                              QString::number(ScaleFactors::Largest)));
    [[maybe_unused]] const auto Written = ::write(STDERR_FILENO, Line.constData(), static_cast<size_t>(Line.size()));
}

} // namespace

namespace ScaleFactors {

bool Usable(const QByteArray& Text)
{
    bool Ok = false;
    // As Qt reads it: surrounding blanks are passed over.
    const double Factor = Text.toDouble(&Ok);
    return Ok && std::isfinite(Factor) && Factor >= Smallest && Factor <= Largest;
}

bool UsableList(const QByteArray& List)
{
    for (const QByteArray& Entry : List.split(';')) {
        if (Entry.isEmpty())
            continue;
        // As Qt splits "name=factor": at the last '=', where a name comes before it.
        const qsizetype Equals = Entry.lastIndexOf('=');
        if (!Usable(Equals > 0 ? Entry.mid(Equals + 1) : Entry))
            return false;
    }
    return true;
}

void RefuseUnusable(const QByteArray& ProgramName)
{
    // An empty value is no factor, for Qt too.
    if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR") && !Usable(qgetenv("QT_SCALE_FACTOR")))
        Refuse(ProgramName, "QT_SCALE_FACTOR");
    if (!qEnvironmentVariableIsEmpty("QT_SCREEN_SCALE_FACTORS") && !UsableList(qgetenv("QT_SCREEN_SCALE_FACTORS")))
        Refuse(ProgramName, "QT_SCREEN_SCALE_FACTORS");
}

} // namespace ScaleFactors
