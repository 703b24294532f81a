#pragma once
#include <QString>

namespace text {

// Every character a decimal digit 0-9; false for "".
bool isinteger(const QString &input);
// "6.00.01" -> "60001": character 1 and characters 3-4 and 6-7.
QString versionDigits(const QString &version);
// Numbers with "." whatever the locale.
QString number(double value, int decimals);
// A count as German text, its thousands set apart by "." ("38.887"): how the pages, the job window and the prints
// all write how many entries or pages there are.
QString count(qint64 n);
// Without the blanks and control characters (up to U+0020) at either end; files of other systems pad with both.
QStringView stripped(QStringView s);
inline QString stripped(const QString &s)
{
    return stripped(QStringView(s)).toString();
}
// Where s holds a control character other than TAB (U+0000 to U+001F, U+007F, U+0080 to U+009F); -1 when none.
qsizetype controlCharacter(QStringView s);

} // namespace text

inline bool isinteger(const QString &input)
{
    return text::isinteger(input);
}
