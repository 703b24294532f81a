#pragma once
// The job "AuditExport": writes the ten §21 files from the audit tables into the export folder, with the hospital's
// values or, where the auditor reviews them, the auditor's. A value that holds the separator or a line break would
// shift its line: the export stops there and names file, line and field, and that file is not written.
#include "platform/jobcontext.h"

#include <QString>

namespace audit {

class P21Export {
public:
    P21Export(const QString &connection, const QString &ordner, bool auditWerte, bool eigeneVerbindung = false);

    job::End run(job::Context &ctx);

    // What the last run reported when it failed; empty after a success or a cancel.
    QString fehler;

private:
    QString m_connection;
    QString m_ordner;
    bool m_auditWerte;
    bool m_eigeneVerbindung;
};

} // namespace audit
