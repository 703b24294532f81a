#pragma once
// What the detail tabs show about a physician, a KBV entry or a hospital of the result list, read without a
// window. Each reader starts from the key a list row carries in its IK column: the physician's `anr`, the KBV
// `vknr`, the hospital's `ik`.
#include "app/noderecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ArztDetail {
    // Texts of the physician labels, by the label's name ("lbl_ArztName", "lbl_ArztMontag", "lbl_LANR", ...).
    QHash<QString, QString> labels;
    QList<FachgebieteTreeData> fachgebiete;
    QList<LeistungenTreeData> leistungen;
    QStringList texte; // lines of the free-text box
};

struct KbvDetail {
    QString kassenname, vknr;
    QString hausStrasse, hausOrt, postfach, postfachOrt;
    QString erstesQuartal, letztesQuartal;
    QString web, mail;
    QList<VerweiseTreeData> folge; // the follow-on cost bearer
    QList<SuchorteTreeData> suchorte;
    QList<IKTreeData> iks;
    QList<AbrechnungsbereichTreeData> abrechnungsbereiche;
};

struct KrankenhausDetail {
    QString ik, gueltigab, gueltigbis, web, mail;
    QString hausStrasse, hausOrt, postfach, postfachOrt, grosskundenOrt;
    QString bezeichnung, art;
    QList<AnsprechpartnerTreeData> ansprechpartner;
};

namespace kategoriedetails {

// Nothing when the physician, KBV entry or hospital is gone. Throw DbError.
std::optional<ArztDetail> arzt(const QString &connection, const QString &anr);
std::optional<KbvDetail> kbv(const QString &connection, const QString &vknr);
std::optional<KrankenhausDetail> krankenhaus(const QString &connection, const QString &ik);

// "08.00 - 12.30" from the stored 0800 and 1230 (a three-digit time gets its leading zero).
QString oeffnungszeit(const QString &von, const QString &bis);
// The label of a day code ("MO"/"Mo" ... "SO"/"So"), or empty for another code.
QString tagLabel(const QString &tag);
// Text of a KBV billing area (0 to 9), empty for another number.
QString abrechnungsbereichText(int bereich);
// Text of a hospital's `institutionsart`, empty for a number without one or a value that is no number.
QString krankenhausartText(const QString &institutionsart);

} // namespace kategoriedetails
