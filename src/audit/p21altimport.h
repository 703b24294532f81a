#pragma once
// The older layout of the §21 files read into the case tables (v5_ecat...), with "quelle" "p21": a case already
// stored is replaced, the old row and its codes kept in the history tables; codes get their catalogue text; the
// hospital's files append their rows (a hospital already stored is kept). All files are read in one transaction:
// a faulty line or a cancel leaves the case tables as they were. Nothing in the program starts it; it is kept for
// the files of the older case store.
#include "platform/jobcontext.h"

#include <QString>

namespace audit {

class P21AltImport {
public:
    // audit: the audit database; katalog: the database of the catalogue tables (v5_icdstamm..., v5_opsstamm...).
    P21AltImport(const QString &audit, const QString &katalog, const QString &ordner);

    job::End run(job::Context &ctx);
    QString fehler;

    // The catalogue table of a code version: the kind's table of that year for four characters other than
    // "2004", else that of 2005.
    static QString katalogTabelle(const QString &stamm, const QString &version);

private:
    QString m_audit;
    QString m_katalog;
    QString m_ordner;
};

} // namespace audit
