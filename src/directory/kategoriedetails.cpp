/*
 * Builds the data of a detail tab from one key: a reader opens the main row, returns nothing when
 * there is none, and then collects the companion tables into a plain struct. One Query object is
 * reused for these statements, so a column of the main row has to be copied out before the next
 * open(). The small text functions turn stored codes and times into display texts, and the readers
 * call them while filling the struct.
 */
#include "directory/kategoriedetails.h"

#include "platform/query.h"

namespace kategoriedetails {

// Cuts both times at fixed positions, two characters for the hour and two for the minute: 800 and
// 1230 become 0800 and 1230, then "08.00 - 12.30".
QString oeffnungszeit(const QString &von, const QString &bis)
{
    // Just a length of three gets the zero; without it 800 would be cut into "80.0".
    auto vier = [](QString t) { return t.size() == 3 ? QLatin1Char('0') + t : t; };
    const QString v = vier(von), b = vier(bis);
    return v.left(2) + QLatin1Char('.') + v.mid(2, 2) + QStringLiteral(" - ") + b.left(2) + QLatin1Char('.') +
           b.mid(2, 2);
}

QString tagLabel(const QString &tag)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("MO"), QStringLiteral("lbl_ArztMontag")},
        {QStringLiteral("DI"), QStringLiteral("lbl_ArztDienstag")},
        {QStringLiteral("MI"), QStringLiteral("lbl_ArztMittwoch")},
        {QStringLiteral("DO"), QStringLiteral("lbl_ArztDonnerstag")},
        {QStringLiteral("FR"), QStringLiteral("lbl_ArztFreitag")},
        {QStringLiteral("SA"), QStringLiteral("lbl_ArztSamstag")},
        {QStringLiteral("SO"), QStringLiteral("lbl_ArztSonntag")},
    };
    // The register writes the day either in capitals or with a capital initial; nothing else is a day.
    const QString upper = tag.toUpper();
    // Compares with the two allowed spellings, so "MO" and "Mo" pass while "mo" and "mO" are
    // refused; looking up the upper-case form alone would accept all four.
    if (tag != upper && tag != upper.left(1) + upper.mid(1).toLower())
        return {};
    return labels.value(upper);
}

// The number is the position in the table, so the order of the texts is part of the mapping: 0 is
// the first entry, 9 the last.
QString abrechnungsbereichText(int bereich)
{
    static const char *const texts[] = {"Primärabrechnung",
                                        "Sozialversicherungsabkommen(SVA)",
                                        "Bundesversorgungsgesetz(BVG)",
                                        "Bundesentschädigungsgesetz(BEG)",
                                        "Grenzgänger(GG)",
                                        "Rheinschiffer(RHS)",
                                        "Sozialhilfeträger(SHT), ohne Asylstellen",
                                        "Bundesvertriebenengesetz(BVFG)",
                                        "Asylstelle(AS)",
                                        "Schwangerschaftsabbruch"};
    // The bounds must follow the length of the table, as an index outside it would read past the
    // array.
    if (bereich < 0 || bereich > 9)
        return {};
    return QString::fromUtf8(texts[bereich]);
}

QString krankenhausartText(const QString &institutionsart)
{
    // Keyed by number because the codes have gaps: 17 and 21 to 26 have no entry and give an empty
    // text.
    static const QHash<int, QString> texts = {
        {10, QStringLiteral("Krankenhaus nach § 107 (1) SGB V")},
        {11, QStringLiteral("Vorsorge-/Rehabilitationseinrichtung nach § 107 (2) SGB V")},
        {12, QStringLiteral("Einrichtung des Müttergenesungswerks (gehört zu Vorsorge-/Reha)")},
        {13, QStringLiteral("Stationäre Pflegeeinrichtung")},
        {14, QStringLiteral("dem Müttergenesungswerk gleichartige Einrichtung gemäß §§ 24, 41 SGB V")},
        {15, QStringLiteral("Betriebsstätte (als Teil einer Stationären Einrichtung)")},
        {16, QStringLiteral("Fachabteilung (als Teil einer Stationären Einrichtung)")},
        {18, QStringLiteral("(weitere) Kontoverbindung einer Stationären Einrichtung")},
        {19, QStringLiteral("Rechenzentrum mit Entschlüsselungsbefugnis, das für Stationäre Einrichtungen abrechnet "
                            "(§ 301 SGB V)")},
        {20, QStringLiteral("Rechenzentrum ohne Entschlüsselungsbefugnis, das für Stationäre Einrichtungen tätig ist "
                            "(§ 301 SGB V)")},
        {27, QStringLiteral("Hochschulambulanz nach § 117 SGB V")},
        {28, QStringLiteral("Psychiatrische Institutsambulanz nach § 118 SGB V")},
        {29, QStringLiteral("Sozialpädiatrisches Zentrum nach § 119 SGB V")},
        {99, QStringLiteral("Dummy")},
    };
    // Surrounding blanks are dropped first, so " 10 " finds the entry of 10. The flag separates a
    // failed conversion, which also yields 0, from a real number.
    bool ok = false;
    const int n = institutionsart.trimmed().toInt(&ok);
    return ok ? texts.value(n) : QString();
}

std::optional<ArztDetail> arzt(const QString &connection, const QString &anr)
{
    Query q(connection);
    // Should several rows share the anr, the one with the lowest id supplies the labels.
    q.open(QStringLiteral("SELECT * FROM v5_arzt WHERE anr = ? ORDER BY id"), {anr});
    if (q.isEmpty())
        return std::nullopt;
    ArztDetail d;
    // Holds q by reference and so reads from whichever statement was opened last; the same helper
    // serves the main row and the loops below.
    auto f = [&q](const char *column) { return q.field(QLatin1String(column)); };
    d.labels.insert(QStringLiteral("lbl_ArztTitel"), f("titel"));
    d.labels.insert(QStringLiteral("lbl_ArztName"), f("vorname") + QLatin1Char(' ') + f("nachname"));
    d.labels.insert(QStringLiteral("lbl_ArztStrasse"), f("strasse"));
    d.labels.insert(QStringLiteral("lbl_ArztOrt"), f("plz") + QLatin1Char(' ') + f("ort"));
    d.labels.insert(QStringLiteral("lbl_ArztTelefon1"), f("telefon1"));
    d.labels.insert(QStringLiteral("lbl_ArztTelefon2"), f("telefon2"));
    d.labels.insert(QStringLiteral("lbl_ArztTelefon3"), f("telefon3"));
    d.labels.insert(QStringLiteral("lbl_ArztFax"), f("telefax1"));
    d.labels.insert(QStringLiteral("lbl_ArztEMail"), f("email"));
    d.labels.insert(QStringLiteral("lbl_ArztANR"), anr);
    d.labels.insert(QStringLiteral("lbl_ArztTeilnahmeform"), f("teilnahmeform"));
    d.labels.insert(QStringLiteral("lbl_ArztHausarzt"), f("arzttyp"));
    d.labels.insert(QStringLiteral("lbl_LANR"), f("lanr"));
    d.labels.insert(QStringLiteral("lbl_BSNR"), f("bsnr"));
    d.labels.insert(QStringLiteral("lbl_NBSNR1"), f("nbsnr1"));
    d.labels.insert(QStringLiteral("lbl_NBSNR2"), f("nbsnr2"));
    d.labels.insert(QStringLiteral("lbl_NBSNR3"), f("nbsnr3"));
    d.labels.insert(QStringLiteral("lblArztPraxisArtText"), f("praxisart"));
    // Saved now because the free texts further down are keyed by enr, and q no longer holds this
    // row by then.
    const QString enr = f("enr");

    // One period after the other, in the order they were stored; a day with two periods lists both.
    q.open(QStringLiteral("SELECT tag, von, bis FROM v5_arztoeffnungszeiten WHERE anr = ? ORDER BY id"), {anr});
    for (q.first(); !q.eof(); q.next()) {
        const QString label = tagLabel(f("tag"));
        if (label.isEmpty())
            continue;
        // Appends to what the label already holds. The first period meets an empty text and
        // trimmed() removes the leading separator; a second one gives "08.00 - 12.30   14.00 -
        // 18.00".
        d.labels[label] = (d.labels.value(label) + QStringLiteral("   ") + oeffnungszeit(f("von"), f("bis"))).trimmed();
    }

    q.open(QStringLiteral("SELECT abkuerzung, schwerpunkt FROM v5_arztfachgebiete WHERE anr = ?"), {anr});
    // A second query, since the lookup runs inside the loop and reopening q would lose the rows
    // still to come.
    Query stamm(connection);
    for (q.first(); !q.eof(); q.next()) {
        const QString schwerpunkt = f("schwerpunkt");
        // A stored schwerpunkt replaces the specialty text altogether; the abbreviation is looked
        // up just for rows without one.
        if (!schwerpunkt.isEmpty()) {
            d.fachgebiete << FachgebieteTreeData{schwerpunkt};
            continue;
        }
        const QString abk = f("abkuerzung");
        stamm.open(QStringLiteral("SELECT bezeichnung FROM v5_arztfachgebietestamm WHERE abkuerzung = ?"), {abk});
        // An abbreviation missing from the master table still appears, in brackets with nothing
        // before them.
        const QString name = stamm.isEmpty() ? QString() : stamm.field(QStringLiteral("bezeichnung"));
        d.fachgebiete << FachgebieteTreeData{name + QLatin1Char('(') + abk + QLatin1Char(')')};
    }

    q.open(QStringLiteral("SELECT bezeichnung FROM v5_arztleistungen WHERE anr = ?"), {anr});
    for (q.first(); !q.eof(); q.next())
        d.leistungen << LeistungenTreeData{f("bezeichnung")};

    q.open(QStringLiteral("SELECT bezeichnung FROM v5_arzttexte WHERE enr = ? ORDER BY id"), {enr});
    for (q.first(); !q.eof(); q.next())
        d.texte << f("bezeichnung");
    return d;
}

std::optional<KbvDetail> kbv(const QString &connection, const QString &vknrKey)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT * FROM v5_kbvstamm WHERE vknr = ? ORDER BY id"), {vknrKey});
    if (q.isEmpty())
        return std::nullopt;
    auto f = [&q](const char *column) { return q.field(QLatin1String(column)); };
    KbvDetail d;
    d.kassenname = f("kassenname");
    d.vknr = f("vknr");
    d.hausStrasse = f("strasse");
    d.hausOrt = f("plz") + QLatin1Char(' ') + f("ort");
    d.postfach = f("postfach");
    d.postfachOrt = f("postfachplz") + QLatin1Char(' ') + f("postfachort");
    d.erstesQuartal = f("erstesquartal");
    d.letztesQuartal = f("letztesquartal");
    d.web = f("internet");
    d.mail = f("email");
    // Both numbers are needed after q has moved on to other tables.
    const QString folge = f("folgevknr");
    const QString vknr = d.vknr;

    // A blank number means there is no follow-on cost bearer, so the lookup is skipped.
    if (!folge.trimmed().isEmpty()) {
        q.open(QStringLiteral("SELECT vknr, kassenname FROM v5_kbvstamm WHERE vknr = ? ORDER BY id"), {folge});
        for (q.first(); !q.eof(); q.next())
            d.folge << VerweiseTreeData{f("vknr"), f("kassenname"), QStringLiteral("Folgekostenträger"), QString()};
    }
    q.open(QStringLiteral("SELECT ort FROM v5_kbvsuchnamen WHERE vknr = ?"), {vknr});
    for (q.first(); !q.eof(); q.next())
        d.suchorte << SuchorteTreeData{f("ort")};
    q.open(QStringLiteral("SELECT ik, erstesquartal, letztesquartal FROM v5_kbvik WHERE vknr = ?"), {vknr});
    for (q.first(); !q.eof(); q.next()) {
        const QString ik = f("ik");
        // A stored value gets "10" in front to make the full IK: 1234567 becomes 101234567. Values
        // beginning with "00" stay as stored.
        d.iks << IKTreeData{ik.startsWith(QLatin1String("00")) ? ik : QStringLiteral("10") + ik, f("erstesquartal"),
                            f("letztesquartal")};
    }
    q.open(QStringLiteral("SELECT abrechnungsbereich, kassenname, erstesquartal, letztesquartal FROM v5_kbvkt "
                          "WHERE vknr = ?"),
           {vknr});
    for (q.first(); !q.eof(); q.next()) {
        // A failed conversion yields 0, which is itself the code of "Primärabrechnung"; the flag
        // keeps the text of such a row empty.
        bool ok = false;
        const int bereich = f("abrechnungsbereich").toInt(&ok);
        d.abrechnungsbereiche << AbrechnungsbereichTreeData{ok ? abrechnungsbereichText(bereich) : QString(),
                                                            f("kassenname"), f("erstesquartal"), f("letztesquartal")};
    }
    return d;
}

std::optional<KrankenhausDetail> krankenhaus(const QString &connection, const QString &ik)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT * FROM v5_krankenhaus WHERE ik = ? ORDER BY id"), {ik});
    if (q.isEmpty())
        return std::nullopt;
    auto f = [&q](const char *column) { return q.field(QLatin1String(column)); };
    KrankenhausDetail d;
    d.ik = f("ik");
    d.gueltigab = f("gueltigab");
    d.gueltigbis = f("gueltigbis");
    d.web = f("internet");
    d.mail = f("email");
    d.art = krankenhausartText(f("institutionsart"));
    // Copied out here, as the contact entry is added after q has read addresses and names.
    const QString telefon = f("telefon");

    // A hospital without address or name rows still shows what its own row holds.
    q.open(QStringLiteral("SELECT anschriftsart, strasse, plz, ort, postfach FROM v5_krankenhausanschrift "
                          "WHERE ik = ?"),
           {ik});
    // The kind decides the target fields: 1 house address, 2 post-office box, 3 bulk-customer
    // place. Other kinds are ignored, and of two rows of one kind the later one wins.
    for (q.first(); !q.eof(); q.next()) {
        const QString art = f("anschriftsart");
        const QString ort = f("plz") + QLatin1Char(' ') + f("ort");
        if (art == QLatin1String("1")) {
            d.hausStrasse = f("strasse");
            d.hausOrt = ort;
        } else if (art == QLatin1String("2")) {
            d.postfach = f("postfach");
            d.postfachOrt = ort;
        } else if (art == QLatin1String("3")) {
            d.grosskundenOrt = ort;
        }
    }
    q.open(QStringLiteral("SELECT name1, name2, name3, name4 FROM v5_krankenhausname WHERE ik = ?"), {ik});
    // Each row overwrites the one before, so the last name row counts. Empty name parts still
    // contribute their separating blank.
    for (q.first(); !q.eof(); q.next())
        d.bezeichnung = QStringList{f("name1"), f("name2"), f("name3"), f("name4")}.join(QLatin1Char(' '));
    // The hospital's own number becomes the single contact; without one the list stays empty.
    if (!telefon.isEmpty())
        d.ansprechpartner << AnsprechpartnerTreeData{QStringLiteral("Zentrale"), QString(), telefon, QString(),
                                                     QString()};
    return d;
}

} // namespace kategoriedetails
