#include "directory/adressenfilter.h"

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

int compareNodes(const AdressenTreeData &a, const AdressenTreeData &b, int column)
{
    static constexpr QString AdressenTreeData::*spalten[] = {
        &AdressenTreeData::FIK,        &AdressenTreeData::FKurzname,  &AdressenTreeData::FPLZ,
        &AdressenTreeData::FOrt,       &AdressenTreeData::FAnschrift, &AdressenTreeData::FGueltigvon,
        &AdressenTreeData::FGueltigbis};
    // The row id and a click beside the columns leave every row equal.
    if (column < 0 || column > 6)
        return 0;
    const QString *x = &(a.*spalten[column]), *y = &(b.*spalten[column]);
    // Only A to Z are folded; umlauts and every other character compare by their codes.
    const qsizetype n = qMin(x->size(), y->size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = x->at(i).unicode(), d = y->at(i).unicode();
        if (c >= 'a' && c <= 'z')
            c = char16_t(c - 'a' + 'A');
        if (d >= 'a' && d <= 'z')
            d = char16_t(d - 'a' + 'A');
        if (c != d)
            return c < d ? -1 : 1;
    }
    return x->size() == y->size() ? 0 : (x->size() < y->size() ? -1 : 1);
}

} // namespace adressenfilter
