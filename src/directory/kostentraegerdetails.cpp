/*
 * Collects the details of a cost bearer or one of its branch offices, starting from the row id of
 * a list or tree node. institution() and baumknoten() both go through lesen(), whose baum flag
 * selects the tree's way of naming; branch offices have a table of their own and a separate
 * reader. An id that is no number or finds no row gives nothing. In lesen() one Query is reopened
 * for table after table, so values of the main row are copied before it moves on, while the links
 * are read with their own queries.
 */
#include "directory/kostentraegerdetails.h"

#include "directory/dircodes.h"
#include "platform/query.h"

#include <QSet>

namespace kostentraegerdetails {
namespace {

// Reads the columns from the current row and joins them in the given order; an empty one still
// adds its blank.
QString joinNames(const Query &q, const QStringList &columns)
{
    QStringList parts;
    for (const QString &c : columns)
        parts << q.field(c);
    return parts.join(QLatin1Char(' '));
}

// The short name of an IK, from its row in the section when it has one there.
QString kurzname(Query &q, const QString &ik, const QString &teilprojekt)
{
    // Fetches the rows of the IK in every section, because a partner without a row in the wanted
    // one is still to be named.
    q.open(QStringLiteral("SELECT kurzname, teilprojekt FROM v5_institutionen WHERE ik = ?"), {ik});
    QString first;
    bool haveFirst = false;
    for (q.first(); !q.eof(); q.next()) {
        if (q.field(QStringLiteral("teilprojekt")) == teilprojekt)
            return q.field(QStringLiteral("kurzname"));
        // A flag instead of a test for an empty text, so that a first row with an empty short name
        // still counts as the first.
        if (!haveFirst) {
            first = q.field(QStringLiteral("kurzname"));
            haveFirst = true;
        }
    }
    return first;
}

// The short name of the first row of an IK, whatever its section.
QString ersterKurzname(Query &q, const QString &ik)
{
    // The order makes the choice repeatable: the lowest id wins.
    q.open(QStringLiteral("SELECT kurzname FROM v5_institutionen WHERE ik = ? ORDER BY id"), {ik});
    return q.isEmpty() ? QString() : q.field(QStringLiteral("kurzname"));
}

// The institution tree names the digitised data by the section they go to, without the medium.
QString baumDatenartText(const QString &datenart, const QString &teilprojekt)
{
    const QString art = datenart.trimmed();
    // Kind 07 is decided by the section alone: "5" gives the §302 text, and a section other than
    // 3, 5 or 6 gives none rather than falling through to the general text.
    if (art == QLatin1String("07")) {
        const QString tp = teilprojekt.trimmed();
        if (tp == QLatin1String("3"))
            return QStringLiteral("Digitalisierte Daten nach §300");
        if (tp == QLatin1String("5"))
            return QStringLiteral("Digitalisierte Daten nach §302");
        if (tp == QLatin1String("6"))
            return QStringLiteral("Digitalisierte Daten nach §105");
        return {};
    }
    if (art == QLatin1String("08"))
        return QStringLiteral("Digitalisierte Daten nach §301");
    return dircodes::datenartText(datenart, QString(), teilprojekt);
}

QList<VerweiseTreeData> verweiseLesen(const QString &connection, const OwnSite &site, const QString &ik,
                                      const QString &teilprojekt, bool baum);

} // namespace

QList<VerweiseTreeData> verweise(const QString &connection, const OwnSite &site, const QString &ik,
                                 const QString &teilprojekt)
{
    return verweiseLesen(connection, site, ik, teilprojekt, false);
}

QList<VerweiseTreeData> baumVerweise(const QString &connection, const OwnSite &site, const QString &ik,
                                     const QString &teilprojekt)
{
    return verweiseLesen(connection, site, ik, teilprojekt, true);
}

namespace {

QList<VerweiseTreeData> verweiseLesen(const QString &connection, const OwnSite &site, const QString &ik,
                                      const QString &teilprojekt, bool baum)
{
    QVariantList values{ik};
    // The placeholders are bound by position. condition() receives the list while the text is
    // built, so teilprojekt, whose placeholder comes last, may be appended only after that call.
    const QString sql = QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE ik = ? AND ") +
                        ownsite::condition(site, values) + QStringLiteral(" AND teilprojekt = ?");
    values << teilprojekt;
    Query q(connection);
    q.open(sql, values);
    Query partner(connection);
    QList<VerweiseTreeData> out;
    QSet<QString> seen;
    for (q.first(); !q.eof(); q.next()) {
        // Rows that agree in these four columns are shown once. The separator keeps neighbouring
        // values distinct, as "1" and "23" would otherwise equal "12" and "3". uemart is not part
        // of the key, so of rows differing just there the first one remains.
        const QString key = QStringList{q.field(QStringLiteral("ik")), q.field(QStringLiteral("vkgart")),
                                        q.field(QStringLiteral("vkgpartnerik")), q.field(QStringLiteral("datenart"))}
                                .join(QChar(0x1f));
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QString partnerIk = q.field(QStringLiteral("vkgpartnerik"));
        const QString datenart = q.field(QStringLiteral("datenart"));
        out << VerweiseTreeData{
            partnerIk, baum ? ersterKurzname(partner, partnerIk) : kurzname(partner, partnerIk, teilprojekt),
            dircodes::verknuepfungsartText(q.field(QStringLiteral("vkgart"))),
            baum ? baumDatenartText(datenart, teilprojekt)
                 : dircodes::datenartText(datenart, q.field(QStringLiteral("uemart")), teilprojekt)};
    }
    return out;
}

} // namespace

namespace {

// The details of the v5_institutionen row `id`; the companion rows are read by `ik`. The institution tree joins the
// name lines without the empty ones and names link partners and data kinds in its own way.
std::optional<KostentraegerDetail> lesen(const QString &connection, const OwnSite &site, const QString &teilprojekt,
                                         const QString &idText, const QString &ikVorgabe, const QString &vkartenIK,
                                         bool baum)
{
    // The node carries its id as text; a failed conversion ends here, before the database is
    // asked.
    bool ok = false;
    const qlonglong id = idText.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    Query q(connection);
    q.open(QStringLiteral("SELECT * FROM v5_institutionen WHERE id = ?"), {id});
    if (q.isEmpty())
        return std::nullopt;

    KostentraegerDetail d;
    // Null, not merely empty, means that the caller gave no IK; then the row's own one selects the
    // companion rows.
    const QString ik = ikVorgabe.isNull() ? q.field(QStringLiteral("ik")) : ikVorgabe;
    d.vkartenIK = vkartenIK;
    // Kept for the last step, when q no longer holds this row.
    const QString erw = q.field(QStringLiteral("erw_institutionsart"));
    d.gueltigab = q.field(QStringLiteral("gueltigab"));
    d.gueltigbis = q.field(QStringLiteral("gueltigbis"));
    d.bank << BankverbindungenTreeData{q.field(QStringLiteral("bankbezeichnung")),
                                       q.field(QStringLiteral("bankleitzahl")), q.field(QStringLiteral("kontonummer")),
                                       q.field(QStringLiteral("kontoinhaber"))};
    d.btsGueltigAb = q.field(QStringLiteral("bts_gueltigab"));
    d.btsAllgemein = q.field(QStringLiteral("bts_allgemein"));
    d.btsErhoeht = q.field(QStringLiteral("bts_erhoeht"));
    d.btsErmaessigt = q.field(QStringLiteral("bts_ermaessigt"));
    d.web = q.field(QStringLiteral("internet"));
    d.mail = q.field(QStringLiteral("email"));

    // Shared by the companion tables that are kept per section; v5_institutionstelefon and
    // v5_kbvik are asked by IK alone.
    const QVariantList ikTp{ik, teilprojekt};
    q.open(QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ik = ? AND teilprojekt = ?"), ikTp);
    for (q.first(); !q.eof(); q.next()) {
        const QString art = q.field(QStringLiteral("anschriftsart"));
        const QString ort = q.field(QStringLiteral("plz")) + QLatin1Char(' ') + q.field(QStringLiteral("ort"));
        // Kind 1 fills the house address, 2 the post-office box, 3 the bulk-customer place; a
        // later row of the same kind overwrites the place of an earlier one.
        if (art == QLatin1String("1")) {
            d.hausStrasse = q.field(QStringLiteral("strasse"));
            d.hausOrt = ort;
        } else if (art == QLatin1String("2")) {
            const QString pf = q.field(QStringLiteral("postfach"));
            // A row without a box number leaves the text as it is instead of passing an empty
            // value to postfachText(); the place is set regardless.
            if (!pf.isEmpty())
                d.postfach = dircodes::postfachText(pf);
            d.postfachOrt = ort;
        } else if (art == QLatin1String("3")) {
            d.grosskundenOrt = ort;
        }
    }

    q.open(QStringLiteral("SELECT * FROM v5_institutionsansprechpartner WHERE ik = ? AND teilprojekt = ?"), ikTp);
    for (q.first(); !q.eof(); q.next())
        d.ansprechpartner << AnsprechpartnerTreeData{
            q.field(QStringLiteral("name")), q.field(QStringLiteral("arbeitsgebiet")),
            q.field(QStringLiteral("telefon")), q.field(QStringLiteral("telefax")), QString()};
    q.open(QStringLiteral("SELECT * FROM v5_institutionstelefon WHERE ik = ?"), {ik});
    for (q.first(); !q.eof(); q.next())
        d.ansprechpartner << AnsprechpartnerTreeData{
            q.field(QStringLiteral("ansprechpartner")), q.field(QStringLiteral("abteilung")),
            q.field(QStringLiteral("telefon")), q.field(QStringLiteral("telefax")), QString()};

    q.open(QStringLiteral("SELECT * FROM v5_institutionsname WHERE ik = ? AND teilprojekt = ?"), ikTp);
    // The first row alone supplies the name, so there is no loop.
    if (!q.isEmpty()) {
        const QStringList lines{QStringLiteral("name1"), QStringLiteral("name2"), QStringLiteral("name3"),
                                QStringLiteral("name4")};
        if (baum) {
            d.bezeichnung = q.field(lines[0]);
            // Skips lines that are NULL: "A", NULL, "B", NULL becomes "A B". A stored empty string
            // is not NULL and still adds a blank.
            for (int i = 1; i < lines.size(); ++i)
                if (!q.isNull(lines[i]))
                    d.bezeichnung += QLatin1Char(' ') + q.field(lines[i]);
        } else {
            d.bezeichnung = joinNames(q, lines);
        }
    }

    q.open(QStringLiteral("SELECT * FROM v5_institutionsdfue WHERE ik = ? AND teilprojekt = ?"), ikTp);
    for (q.first(); !q.eof(); q.next())
        d.dfue << UebermittlungdurchDatenfernuebertragungTreeData{
            dircodes::protokollText(q.field(QStringLiteral("uebertragungsprotokoll"))),
            q.field(QStringLiteral("kommunikationskanal")),
            q.field(QStringLiteral("benutzerkennung")),
            dircodes::tageText(q.field(QStringLiteral("uebertragungstage"))),
            q.field(QStringLiteral("uebertragungvon")),
            q.field(QStringLiteral("uebertragungbis"))};

    q.open(QStringLiteral("SELECT * FROM v5_institutionsuebermittlungsmedium WHERE ik = ? AND teilprojekt = ?"), ikTp);
    for (q.first(); !q.eof(); q.next())
        d.medien << UebermittlungsmedienTreeData{dircodes::mediumText(q.field(QStringLiteral("mediumart"))),
                                                 q.field(QStringLiteral("parameter")),
                                                 q.field(QStringLiteral("zeichensatz"))};

    d.verweise = verweiseLesen(connection, site, ik, teilprojekt, baum);

    // This table is asked with the seven characters after the first two: 101234567 is looked up as
    // 1234567. kategoriedetails::kbv() puts a leading "10" back when it reads the same column.
    q.open(QStringLiteral("SELECT vknr FROM v5_kbvik WHERE ik = ?"), {ik.mid(2, 7)});
    if (!q.isEmpty())
        d.vknr = q.field(QStringLiteral("vknr"));

    d.art = dircodes::institutionsartText(erw);
    return d;
}

} // namespace

std::optional<KostentraegerDetail> institution(const QString &connection, const OwnSite &site,
                                               const QString &teilprojekt, const AdressenTreeData &node)
{
    // The null QString makes lesen() take the IK from the row, while the node's FIK is merely
    // passed through as vkartenIK.
    return lesen(connection, site, teilprojekt, node.FID, QString(), node.FIK, false);
}

std::optional<KostentraegerDetail> baumknoten(const QString &connection, const OwnSite &site,
                                              const QString &teilprojekt, const BaumstrukturTreeData &node)
{
    // The IK is cut out of the label: nine characters after the first one, so "(101234567) Name"
    // gives 101234567. trimmed() removes blanks where the number is shorter.
    const QString ik = node.FBezeichnung.mid(1, 9).trimmed();
    return lesen(connection, site, teilprojekt, node.FID, ik, ik, true);
}

std::optional<KostentraegerDetail> geschaeftsstelle(const QString &connection, const AdressenTreeData &node,
                                                    const QList<TrusvikIK> &trusvikIKs)
{
    bool listed = false;
    // One entry has to match the node in all five fields before its id is used; the IK alone could
    // not tell apart several entries with the same HauptIK.
    for (const TrusvikIK &t : trusvikIKs)
        if (t.HauptIK == node.FIK && t.Kurzname == node.FKurzname && t.PLZ == node.FPLZ && t.Ort == node.FOrt &&
            t.Anschrift == node.FAnschrift) {
            listed = true;
            break;
        }
    if (!listed)
        return std::nullopt;
    return geschaeftsstelleNachId(connection, node.FID);
}

std::optional<KostentraegerDetail> geschaeftsstelleNachId(const QString &connection, const QString &idText)
{
    bool ok = false;
    const qlonglong id = idText.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    Query q(connection);
    q.open(QStringLiteral("SELECT * FROM v5_institutionsgeschaeftsstellen WHERE id = ?"), {id});
    if (q.isEmpty())
        return std::nullopt;

    KostentraegerDetail d;
    d.vkartenIK = q.field(QStringLiteral("geschaeftsik"));
    d.art = QStringLiteral("Geschäftsstelle");
    d.gueltigbis = q.field(QStringLiteral("gueltigbis"));
    // No account holder is read for a branch office, so that field stays empty.
    d.bank << BankverbindungenTreeData{q.field(QStringLiteral("bank")), q.field(QStringLiteral("blz")),
                                       q.field(QStringLiteral("konto")), QString()};
    d.hausStrasse = q.field(QStringLiteral("strasse"));
    d.web = q.field(QStringLiteral("internet"));
    d.mail = q.field(QStringLiteral("email"));
    d.hausOrt = q.field(QStringLiteral("plz")) + QLatin1Char(' ') + q.field(QStringLiteral("ort"));
    d.ansprechpartner << AnsprechpartnerTreeData{QStringLiteral("Zentrale"), QString(),
                                                 q.field(QStringLiteral("telefon")), q.field(QStringLiteral("fax")),
                                                 QString()};
    // The box has its own postcode but shares ort with the house address. With ppostfach NULL both
    // box fields stay empty.
    if (!q.isNull(QStringLiteral("ppostfach"))) {
        d.postfach = dircodes::postfachText(q.field(QStringLiteral("ppostfach")));
        d.postfachOrt = q.field(QStringLiteral("pplz")) + QLatin1Char(' ') + q.field(QStringLiteral("ort"));
    }
    // name1 is left out of the branch's name.
    d.bezeichnung = joinNames(q, {QStringLiteral("name2"), QStringLiteral("name3"), QStringLiteral("name4")});
    // Saved before q is reopened, since the link needs it for the query and for its own entry.
    const QString hauptik = q.field(QStringLiteral("hauptik"));
    q.open(QStringLiteral("SELECT kurzname FROM v5_institutionen WHERE ik = ?"), {hauptik});
    // Without a matching main cost bearer the branch is shown with no link.
    if (!q.isEmpty())
        d.verweise << VerweiseTreeData{hauptik, q.field(QStringLiteral("kurzname")),
                                       QStringLiteral("Hauptkostenträger (von GS)"), QString()};
    return d;
}

} // namespace kostentraegerdetails
