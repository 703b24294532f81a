#pragma once
// The physician text export: the physician register of the main database into five tab-separated text files
// (Arzt.txt, Arztfachgebiete.txt, Arztleistungen.txt, Arztöffnungszeiten.txt, Arzttexte.txt) for other programs.
#include "platform/jobcontext.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace arzttext {

struct Datei {
    QString name;
    QString tabelle;
    QStringList spalten;
    QString schritt; // the step text while the file is written
};
// The files in the order they are written.
const QList<Datei> &dateien();

// The whole job, into `ordner`; the folder must exist.
job::End exportieren(const QString &connection, const QString &ordner, job::Context &ctx);

} // namespace arzttext
