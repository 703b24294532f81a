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

} // namespace adressenfilter
