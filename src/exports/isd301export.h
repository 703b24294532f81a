#pragma once
// The ISD301 export: the directory as fixed-width text files in Windows-1252 with CR LF. Three files of the
// hospitals in the target folder, and for each chosen exchange paragraph seven files of its cost bearers in the
// paragraph's subfolder (300, 301, 302). Every field is the value padded with blanks on the right and cut at its
// width; dates are YYYYMMDD and a blank. The files are written under temporary names and take their own names
// together once all are complete, so a failed or cancelled run leaves every file of the run before as it was.
#include "directory/ownsite.h"
#include "platform/jobcontext.h"

#include <QString>
#include <QStringList>

struct Isd301ExportOptions {
    QString folder;             // "Ziel-Verzeichnis:"
    bool krankenhaeuser = true; // "Krankenhäuser"
    bool p300 = true;           // "§300 - Apotheken"
    bool p301 = true;           // "§301 - Stationäre Einrichtungen"
    bool p302 = true;           // "§302 - Sonstige Leistungserbringer"
    OwnSite site;               // the link filter of the chain files
};

class Isd301Export {
public:
    explicit Isd301Export(const QString &connectionName);

    // The job "Export:ISD301-Format".
    job::End run(job::Context &context, const Isd301ExportOptions &options);

    // The value padded with blanks on the right and cut at width.
    static QString field(const QString &value, int width);
    // "DD.MM.YYYY" as "YYYYMMDD" and a blank; nine blanks for an empty date.
    static QString dateField(const QString &date);

    // The files the last run put in place, with their paths.
    QStringList written;

private:
    QString m_connection;
};
