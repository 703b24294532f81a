#pragma once
// Everything the detail tabs show about one cost bearer or branch office of a section, read without a window.
#include "app/noderecords.h"
#include "directory/adressensuche.h"
#include "directory/ownsite.h"

#include <QList>
#include <QString>
#include <optional>

struct KostentraegerDetail {
    QString bezeichnung; // full name, four lines joined by blanks
    QString art;         // kind text, or "Geschäftsstelle"
    QString vkartenIK;
    QString vknr;
    QString gueltigab, gueltigbis;
    QString hausStrasse, hausOrt;
    QString postfach, postfachOrt;
    QString grosskundenOrt;
    QString web, mail;
    QString btsGueltigAb, btsAllgemein, btsErhoeht, btsErmaessigt;
    QList<AnsprechpartnerTreeData> ansprechpartner;
    QList<BankverbindungenTreeData> bank;
    QList<UebermittlungsmedienTreeData> medien;
    QList<UebermittlungdurchDatenfernuebertragungTreeData> dfue;
    QList<VerweiseTreeData> verweise;
};

namespace kostentraegerdetails {

// The cost bearer of a list row (its FID is the v5_institutionen id) in section `teilprojekt` ("3" to "6");
// nothing when that row is gone. Codes that are no number have no text. Throws DbError.
std::optional<KostentraegerDetail> institution(const QString &connection, const OwnSite &site,
                                               const QString &teilprojekt, const AdressenTreeData &node);
// A node of the institution tree: the v5_institutionen row by its FID, the companion rows by the IK its text
// begins with ("[IK] name").
std::optional<KostentraegerDetail> baumknoten(const QString &connection, const OwnSite &site,
                                              const QString &teilprojekt, const BaumstrukturTreeData &node);
// A branch-office row (FID is the v5_institutionsgeschaeftsstellen id); nothing when the last search's list
// no longer holds it.
std::optional<KostentraegerDetail> geschaeftsstelle(const QString &connection, const AdressenTreeData &node,
                                                    const QList<TrusvikIK> &trusvikIKs);
// A branch office by the id of its v5_institutionsgeschaeftsstellen row (a row reached by following a link).
std::optional<KostentraegerDetail> geschaeftsstelleNachId(const QString &connection, const QString &id);
// The links of an IK in a section that apply to this site, each (ik, kind, partner, data kind) once, with the
// partner's short name and the texts of kind and data.
QList<VerweiseTreeData> verweise(const QString &connection, const OwnSite &site, const QString &ik,
                                 const QString &teilprojekt);
// The same links as the institution tree lists them: the partner's first short name in any section, the
// digitised data named by the section they go to.
QList<VerweiseTreeData> baumVerweise(const QString &connection, const OwnSite &site, const QString &ik,
                                     const QString &teilprojekt);

} // namespace kostentraegerdetails
