#include "directory/adressenfilter.h"

#include <QDate>

#include <optional>

namespace adressenfilter {

QStringList begriffe(const QString &text)
{
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text.at(i).unicode() <= ' ') {
            ++i;
            continue;
        }
        QString term;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        term += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                term += text.at(i++);
            }
        } else {
            const qsizetype start = i;
            while (i < n && text.at(i).unicode() > ' ')
                ++i;
            term = text.mid(start, i - start);
        }
        if (!term.isEmpty())
            out << term;
    }
    return out;
}

bool adressDataIncludesSearchValue(const AdressenTreeData &data, const QString &text, int searchType)
{
    const bool alle = searchType == AlleBegriffe;
    bool result = alle;
    const QString *fields[] = {&data.FKurzname, &data.FIK, &data.FPLZ, &data.FOrt, &data.FAnschrift};
    for (const QString &term : begriffe(text)) {
        if (!alle && result)
            break;
        if (alle && !result)
            break;
        bool found = false;
        for (const QString *f : fields) {
            if (f->contains(term, Qt::CaseSensitive)) {
                found = true;
                break;
            }
        }
        result = found;
    }
    return result;
}

namespace {

// Only A to Z are folded; umlauts and every other character compare by their codes.
int textVergleich(const QString &x, const QString &y)
{
    const qsizetype n = qMin(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = x.at(i).unicode(), d = y.at(i).unicode();
        if (c >= 'a' && c <= 'z')
            c = char16_t(c - 'a' + 'A');
        if (d >= 'a' && d <= 'z')
            d = char16_t(d - 'a' + 'A');
        if (c != d)
            return c < d ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// The day a validity cell stands for: a date "dd.MM.yyyy" or the first day of a quarter "QYYYY"; none for other
// text.
// Read straight from the digits: a header click sorts tens of thousands of rows, and each comparison reads two cells.
std::optional<qint64> tag(const QString &text)
{
    const QStringView t = QStringView(text).trimmed();
    const auto zahl = [&t](qsizetype von, qsizetype n) {
        int v = 0;
        for (qsizetype i = von; i < von + n; ++i) {
            const char16_t c = t.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    if (t.size() == 10 && t.at(2) == u'.' && t.at(5) == u'.') {
        const int tagNr = zahl(0, 2), monat = zahl(3, 2), jahr = zahl(6, 4);
        if (tagNr >= 0 && monat >= 0 && jahr >= 0 && QDate::isValid(jahr, monat, tagNr))
            return QDate(jahr, monat, tagNr).toJulianDay();
    }
    if (t.size() == 5 && t.at(0) >= QLatin1Char('1') && t.at(0) <= QLatin1Char('4')) {
        bool ok = false;
        const int jahr = t.mid(1).toInt(&ok);
        if (ok && jahr > 0)
            return QDate(jahr, (t.at(0).unicode() - '1') * 3 + 1, 1).toJulianDay();
    }
    return std::nullopt;
}

int zeitVergleich(const QString &x, const QString &y)
{
    // Empty cells, then the days in time, then other text: one order over every mix of rows.
    const auto rang = [](const QString &s, const std::optional<qint64> &t) { return s.isEmpty() ? 0 : t ? 1 : 2; };
    const std::optional<qint64> tx = tag(x), ty = tag(y);
    const int rx = rang(x, tx), ry = rang(y, ty);
    if (rx != ry)
        return rx < ry ? -1 : 1;
    if (rx == 1)
        return *tx == *ty ? 0 : (*tx < *ty ? -1 : 1);
    return textVergleich(x, y);
}

} // namespace

int compareNodes(const AdressenTreeData &a, const AdressenTreeData &b, int column)
{
    static constexpr QString AdressenTreeData::*spalten[] = {
        &AdressenTreeData::FIK,        &AdressenTreeData::FKurzname,  &AdressenTreeData::FPLZ,
        &AdressenTreeData::FOrt,       &AdressenTreeData::FAnschrift, &AdressenTreeData::FGueltigvon,
        &AdressenTreeData::FGueltigbis};
    // The row id and a click beside the columns leave every row equal.
    if (column < 0 || column > 6)
        return 0;
    const QString &x = a.*spalten[column], &y = b.*spalten[column];
    return column >= 5 ? zeitVergleich(x, y) : textVergleich(x, y);
}

} // namespace adressenfilter
