/*
 * Small helpers that test, cut and write text without keeping any state between calls.
 */
#include "platform/text.h"

#include <QLocale>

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
    // Fixed positions, so the first part must be a single digit; mid() past the end adds nothing,
    // and "6.00" gives "600".
    return version.mid(0, 1) + version.mid(2, 2) + version.mid(5, 2);
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString count(qint64 n)
{
    return QLocale(QLocale::German).toString(n);
}

QStringView stripped(QStringView s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s.at(a).unicode() <= 0x20)
        ++a;
    while (b > a && s.at(b - 1).unicode() <= 0x20)
        --b;
    // A view into the caller's characters, valid as long as they are; a text of blanks alone gives
    // an empty one.
    return s.mid(a, b - a);
}

qsizetype controlCharacter(QStringView s)
{
    const QChar *p = s.data();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = p[i].unicode();
        if ((c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f))
            return i;
    }
    return -1;
}

} // namespace text
