#pragma once
// The older layout of the §21 files, written from the case tables (v5_ecat...): the cases, their diagnoses and
// procedures, then the hospital's own files for the hospital of the last case written. The extended format adds the
// auditor's columns to fall.csv (44 fields), icd.csv (14) and ops.csv (15). Nothing in the program starts it; it is
// kept for the files of the older case store.
#include "platform/jobcontext.h"

#include <QString>
#include <QStringList>

namespace audit {

class P21AltExport {
public:
    P21AltExport(const QString &connection, const QString &ordner, bool erweitert);

    job::End run(job::Context &ctx);
    QString fehler;

    // The header line of a file in the standard or the extended format.
    static QString kopfzeile(const QString &datei, bool erweitert);
    // The cases written: those of the P21 and HL7 imports, in the extended format also the auditor's own ("aud").
    static QStringList quellen(bool erweitert);

private:
    QString m_connection;
    QString m_ordner;
    bool m_erweitert;
};

} // namespace audit
