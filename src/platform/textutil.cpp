/*
 * Small stateless helpers for digits and numbers; versionDigits() cuts at fixed positions and so
 * needs a first part of a single digit.
 */
#include "platform/textutil.h"

namespace text {

bool isinteger(const QString &input)
{
    if (input.isEmpty())
        return false;
    for (QChar c : input)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString versionDigits(const QString &version)
{
    return version.mid(0, 1) + version.mid(2, 2) + version.mid(5, 2);
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace text
