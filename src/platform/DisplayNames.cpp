/*
 * Builds the pieces of a one-line error message: the display's name is read from the environment,
 * escaped by Printable and quoted, and FailureLine puts the program's name before the text.
 */
#include "platform/DisplayNames.h"

#include <QtGlobal>

namespace DisplayNames {

QString Printable(const QString& Text)
{
    QString Result;
    Result.reserve(Text.size());
    for (const QChar C : Text) {
        // U+2028 and U+2029 break lines but are not in the control category, so they are tested by
        // code.
        const char16_t Code = C.unicode();
        // Escaping the backslash itself keeps a typed "\n" distinct from a real newline.
        if (Code == u'\\')
            Result += QLatin1String("\\\\");
        else if (Code == u'\n')
            Result += QLatin1String("\\n");
        else if (Code == u'\r')
            Result += QLatin1String("\\r");
        else if (Code == u'\t')
            Result += QLatin1String("\\t");
        else if (Code < 0x20 || Code == 0x7f)
            Result += QStringLiteral("\\x%1").arg(Code, 2, 16, QLatin1Char('0'));
        else if (C.category() == QChar::Other_Control || Code == 0x2028 || Code == 0x2029)
            Result += QStringLiteral("\\u%1").arg(Code, 4, 16, QLatin1Char('0'));
        else
            Result += C;
    }
    return Result;
}

QString XDisplay()
{
    return QStringLiteral("the X display \"%1\"").arg(Printable(qEnvironmentVariable("DISPLAY")));
}

QString WaylandDisplay()
{
    // The fallback applies when the variable is unset; one set to an empty string gives an empty
    // name.
    const QString Name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    return QStringLiteral("the Wayland display \"%1\"").arg(Printable(Name));
}

QByteArray FailureLine(const QByteArray& Program, const QString& What)
{
    // Nothing is escaped here, so What must already be a single line.
    return Program + ": " + What.toLocal8Bit() + '\n';
}

} // namespace DisplayNames
