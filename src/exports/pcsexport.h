#pragma once
// The PCS export: an SQLite database quendal_pcs.db in a chosen folder, copied from the template quendal.pcs of the
// program folder, with ten pcs_ tables filled from the cost bearers of one exchange paragraph (§301 or §302), all
// hospitals and the links that apply to this site. A failing table step is told by number (93001 to 93010) and
// recorded in v5_fehlerberichte of the main database; a disk that is full or cannot be written is told as such.
// The database is built under a temporary name and replaces the one of the run before only once it is complete.
#include "directory/ownsite.h"
#include "platform/jobcontext.h"

#include <QString>
#include <QStringList>

struct PcsExportOptions {
    QString folder;                            // "Datenbank-Pfad:"
    QString teilprojekt = QStringLiteral("4"); // "4": §301, "5": §302
    OwnSite site;                              // the link filter of pcs_vkg
    QString rechnerguid;                       // for the error rows
    QString rechnername;
    QString templatePath; // empty: quendal.pcs in the program folder
};

class PcsExport {
public:
    static QString fileName() { return QStringLiteral("quendal_pcs.db"); }
    static QString templateName() { return QStringLiteral("quendal.pcs"); }

    // Writes the empty template: an SQLite database that carries the export's mark and no table.
    static void createTemplate(const QString &path);
    // The file is an SQLite database with the export's mark.
    static bool isTemplate(const QString &path);
    // The statements that make the ten tables, in their order (the three added columns of pcs_nebenst follow it).
    static QStringList createStatements();

    explicit PcsExport(const QString &connectionName);

    // The job "Export:PCS PatiDok-Format".
    job::End run(job::Context &context, const PcsExportOptions &options);

    // The number of the step that failed in the last run, 0 when none did.
    int failedWith = 0;

private:
    QString m_connection;
};
