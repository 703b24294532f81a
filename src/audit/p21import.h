#pragma once
// The job "P21Import": replaces the ten audit tables with the §21 files of the import folder. The folder is checked
// before anything changes, every file is read in one transaction with one prepared insert per table, and a faulty
// line (a date that is none, a number field with text, a line shifted by a ";" in a value) or a cancel rolls all
// of it back, so the tables stay as they were.
#include "platform/jobcontext.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace audit {

struct P21Vorpruefung;

class P21Import {
public:
    // connection: the audit database; eigeneVerbindung: the body opens a connection of its own to it (a body on a
    // worker thread).
    P21Import(const QString &connection, const QString &ordner, bool eigeneVerbindung = false);

    job::End run(job::Context &ctx);

    // What the last run reported when it failed; empty after a success or a cancel.
    QString fehler;
    // Rows stored per table by the last successful run.
    QList<QPair<QString, int>> gespeichert;

    // The path of a data-set file in the folder, its name matched without regard to case; empty when missing.
    static QString dateiPfad(const QString &ordner, const QString &name);

private:
    // faelle: the case keys of fall.csv; a row of a per-case file whose case is not among them is refused.
    int leseDatei(const QString &connection, const P21Vorpruefung &v, const QHash<QString, int> &faelle,
                  job::Context &ctx, bool &abgebrochen);

    QString m_connection;
    QString m_ordner;
    bool m_eigeneVerbindung;
    QByteArray m_puffer; // the bytes of the file being read
};

} // namespace audit
