#pragma once
// What the detail tabs of the catalogue page show for one ICD or OPS key, read without any window: the texts of
// the labels and the lines of the note lists, by the names of their controls, and the transition list.
#include "app/noderecords.h"
#include "catalogue/katalogsuche.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct KatalogDetail {
    QHash<QString, QString> felder;     // label name -> text
    QHash<QString, QStringList> listen; // note list name (re_ExklusivaKapitel ...) -> lines in order
    QList<ICDOPSUeberleitungsTreeData> ueberleitung;

    QString feld(const QString &name) const { return felder.value(name); }
    QStringList liste(const QString &name) const { return listen.value(name); }
    bool leer() const { return felder.isEmpty() && listen.isEmpty() && ueberleitung.isEmpty(); }
};

namespace katalogdetails {

// The labels the detail routines fill, and the twelve note lists; the page clears them all.
QStringList feldnamen();
QStringList listennamen();

// The texts the page shows for an ICD key's codes, which its print shows as well: an age limit ("9999":
// "irrelevant", "j018": "j018 Jahr(e)"), the kind of an age or sex error ("K": "Kann-Fehler") and the sex
// ("9": "kein Geschlechtsbezug"). A code of none of these forms gives an empty text.
QString alterText(const QString &code);
QString fehlerartText(const QString &code);
QString geschlechtText(const QString &code);

// The key and title of a systematic tree node's text "[key] title"; empty key when the text has no brackets.
void baumText(const QString &text, QString *schluessel, QString *titel);

// Details of an ICD key: from the alphabetical list (`ausBaum` false, the key is a Code) or from an ICD tree (the
// key is a NormCode). What is read before a failing statement stays in `d`. Throws DbError.
void ICDDetails(const Tumod_ICDOPSSuche &suche, const QString &connection, const Katalogjahr &jahr,
                const QString &schluessel, const QString &titel, bool ausBaum, KatalogDetail &d);
// Details of an OPS key, from the list or a tree alike. Throws DbError.
void OPSDetails(const QString &connection, const Katalogjahr &jahr, const QString &schluessel, KatalogDetail &d);

} // namespace katalogdetails
