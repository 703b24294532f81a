#pragma once
#include <QString>

namespace text {

// Every character a decimal digit 0-9; false for "".
bool isinteger(const QString &input);
// "6.00.01" -> "60001": character 1 and characters 3-4 and 6-7.
QString versionDigits(const QString &version);
// Numbers with "." whatever the locale.
QString number(double value, int decimals);

} // namespace text

inline bool isinteger(const QString &input)
{
    return text::isinteger(input);
}
