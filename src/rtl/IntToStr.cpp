/*
 * Converts an int to decimal text with QString::number, whatever the locale.
 */
#include "rtl/IntToStr.h"

QString IntToStr(int Value)
{
    return QString::number(Value);
}
