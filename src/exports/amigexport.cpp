/*
 * Exports the head offices of one section and the branch offices linked to them as four
 * semicolon-separated files. run() opens a transaction on the work table v5_amig and a file set,
 * calls AmigExportZentrale() and then AmigExportFiliale(), and commits both at the end. The first
 * step fills v5_amig and the list AmigZentralen, resolves physical partners and writes three
 * files; the second walks that list, reads the branches through their 01 links and names head
 * offices by the short names of the first, so the order is fixed. AmigZaehler runs through both
 * steps and numbers the short names.
 */
#include "exports/amigexport.h"

#include "exports/ansisavefile.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

namespace amig {

const QList<Verband> &verbaende()
{
    static const QList<Verband> list{{"aok", "AOK"}, {"bkk", "BKK"}, {"bkn", "BKN"}, {"ikk", "IKK"}, {"lkk", "LKK"},
                                     {"see", "SEE"}, {"skt", "SKT"}, {"uvt", "UVT"}, {"vda", "VDAK"}};
    return list;
}

// The code is lowered first, so "AOK" and "aok" both give "1". A code missing from the table falls
// back to "5", the group of skt.
QString kkGruppe(const QString &verband)
{
    static const QHash<QString, QString> table{
        {"aok", "1"}, {"vda", "2"},  {"bkk", "3"},  {"lkk", "4"},  {"skt", "5"},  {"pkv", "6"},  {"ikk", "8"},
        {"bkn", "9"}, {"see", "10"}, {"bgs", "15"}, {"uvt", "26"}, {"lva", "27"}, {"bfa", "28"},
    };
    return table.value(verband.toLower(), QStringLiteral("5"));
}

// Takes the group kkGruppe() returned, not the association: pkv gives "6" and so "8", uvt gives
// "26" and so "2", the remaining groups give "1".
QString kassenart(const QString &gruppe)
{
    if (gruppe == QLatin1String("6"))
        return QStringLiteral("8");
    if (gruppe == QLatin1String("26"))
        return QStringLiteral("2");
    return QStringLiteral("1");
}

QString prefix(const QString &teilprojekt)
{
    if (teilprojekt == QLatin1String("4"))
        return QStringLiteral("P301");
    if (teilprojekt == QLatin1String("5"))
        return QStringLiteral("P302");
    return QStringLiteral("P105");
}

// Pads the counter by putting zeros in front and keeping the last four characters: section "5",
// "aok" and 7 give "P302AOK_00007". With a three-letter code that is 13 characters, within the 15
// kept on storing.
QString kurzbezeichnung(const QString &teilprojekt, const QString &verband, int zaehler)
{
    return prefix(teilprojekt) + verband.toUpper() + QStringLiteral("_0") +
           (QStringLiteral("0000") + QString::number(zaehler)).right(4);
}

// Splits at the last blank, so "Am Alten Markt 12" gives "Am Alten Markt" and "12". The text is
// trimmed first, or a trailing blank would count as the last one. Without a blank the whole text
// is the street and the house number is emptied.
void strasseTeilen(const QString &eingabe, QString &strasse, QString &hausnummer)
{
    const QString s = eingabe.trimmed();
    const qsizetype blank = s.lastIndexOf(QLatin1Char(' '));
    if (blank < 0) {
        strasse = s;
        hausnummer.clear();
        return;
    }
    strasse = s.left(blank).trimmed();
    hausnummer = s.mid(blank + 1).trimmed();
}

// Tries a slash first, then a dash with a blank somewhere behind it, then a blank: "0221/123-45"
// gives "0221" and "123-45", and so does "0221 123-45", where the blank comes before the dash. If
// none of these rules fits, the dialling code stays empty and the whole text is the number.
void telefonTeilen(const QString &telefon, QString &vorwahl, QString &durchwahl)
{
    vorwahl.clear();
    durchwahl = telefon;
    const qsizetype slash = telefon.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        vorwahl = telefon.left(slash).trimmed();
        durchwahl = telefon.mid(slash + 1).trimmed();
        return;
    }
    const qsizetype blank = telefon.indexOf(QLatin1Char(' '));
    const qsizetype dash = telefon.indexOf(QLatin1Char('-'));
    // A dash separates the dialling code only where the number goes on with a blank after it ("0221-123 45");
    // "0221-12345" is one number.
    if (dash >= 0 && blank > dash) {
        vorwahl = telefon.left(dash).trimmed();
        durchwahl = telefon.mid(dash + 1).trimmed();
        return;
    }
    if (blank >= 0) {
        vorwahl = telefon.left(blank).trimmed();
        durchwahl = telefon.mid(blank + 1).trimmed();
    }
}

// Text to append to a WHERE clause that already has a condition, empty when nothing is excluded.
// Each code adds two placeholders and two values, so aok and bkk give four. Values for later
// placeholders have to be appended after this call.
QString verbandFilter(const QStringList &ohne, QVariantList &values)
{
    if (ohne.isEmpty())
        return QString();
    QStringList parts;
    for (const QString &v : ohne) {
        parts << QStringLiteral("(verband = ? OR verband = ?)");
        values << v.toLower() << v.toUpper();
    }
    return QStringLiteral(" AND NOT (") + parts.join(QLatin1String(" OR ")) + QLatin1Char(')');
}

// Every column but the id is a varchar, which is why flags and dates are handled as text. An
// existing table is left as it is, so a column added to this list appears only where the table is
// still to be created.
void ensureTable(const QString &connection)
{
    const Dialect d(connection);
    if (d.tableExists(QStringLiteral("v5_amig")))
        return;
    TableSpec t{QStringLiteral("v5_amig"), {{QStringLiteral("id"), QStringLiteral("identity"), QString()}}};
    for (const char *c : {"kurzbezeichnung",
                          "institutionsart",
                          "kassenname",
                          "ik",
                          "kk_gruppe",
                          "strasse",
                          "hausnummer",
                          "plz",
                          "ort",
                          "vorwahl",
                          "durchwahl",
                          "faxnummer",
                          "gueltig_ab",
                          "verweisendekurzbezeichnung",
                          "kassenart",
                          "vknr",
                          "postfach",
                          "landeskennzeichen",
                          "physkurzbezeichnung301",
                          "physkurzbezeichnung302",
                          "physkurzbezeichnung105",
                          "physkurzbezeichnungrsa",
                          "logdav",
                          "physdav",
                          "krankenkasse",
                          "zentrale",
                          "filiale",
                          "verband",
                          "teilprojekt",
                          "exportiert"})
        t.columns << ColumnSpec{QLatin1String(c), QStringLiteral("varchar"), QStringLiteral("255")};
    d.createTable(t);
}

// Ends each field, the last one too, with a semicolon: "a", "" and "b" give "a;;b;". An empty
// field thus keeps its place.
QString zeile(const QStringList &felder)
{
    QString out;
    for (const QString &f : felder)
        out += f + QLatin1Char(';');
    return out;
}

namespace {

// Returns an empty string when there is no row, so a caller cannot tell a missing row from an
// empty value. The limit is put at the very end, so the statement must be complete, with an ORDER
// BY where it matters which row comes first.
QString first(const QString &connection, const QString &sql, const QVariantList &values, const QString &column)
{
    Query q(connection);
    q.open(sql + Dialect(connection).limit(1), values);
    return q.isEmpty() ? QString() : q.field(column);
}

bool exists(const QString &connection, const QString &sql, const QVariantList &values)
{
    Query q(connection);
    q.open(sql + Dialect(connection).limit(1), values);
    return !q.isEmpty();
}

// The flags are computed as "1" and "0"; the branch file carries them as J and N.
QString jn(const QString &flag)
{
    return flag == QLatin1String("1") ? QStringLiteral("J") : QStringLiteral("N");
}

} // namespace

AmigExport::AmigExport(QString connection, Einstellungen einstellungen)
    : m_connection(std::move(connection)), m_e(std::move(einstellungen))
{
}

namespace {
// The program is ending: the export stops without putting a file in place.
struct Beendet {};
} // namespace

// Ends with Return after both commits, with Cancelled when weiter() threw Beendet, or with another
// exception that passes on to the caller. The last two skip both commits.
job::End AmigExport::run(job::Context &ctx)
{
    ctx.setOverallMaximum(2);
    ctx.setOverallPosition(0);
    ctx.setOverallText(QString());
    ctx.setCaption(QStringLiteral("Export: Amig"));
    // Before anything is deleted: a run into a missing folder keeps the work table of the run before.
    ansisavefile::require(m_e.ordner);
    // The table has to exist before the transaction below can name it as the one to lock.
    ensureTable(m_connection);
    // The work table is filled, read and marked in one transaction that holds its lock from the start: an export
    // started at the same time on another workstation waits for this one instead of reading rows of both, and a run
    // that ends early leaves the table of the run before. The transaction reads the directory as it was once the
    // lock was granted: an update committed meanwhile cannot give the branch offices another directory than their
    // head offices.
    db::Transaction arbeitstabelle(m_connection, QStringList{QStringLiteral("v5_amig")},
                                   db::Transaction::Lock::Snapshot);
    // The four files are one export for the program that reads the folder: they take their names together, and a
    // run that fails leaves those of the run before.
    ExportFileSet dateien;
    try {
        AmigExportZentrale(ctx, dateien);
        AmigExportFiliale(ctx, dateien);
    } catch (const Beendet &) {
        return job::End::Cancelled;
    }
    arbeitstabelle.commit();
    dateien.commit();
    ctx.setOverallPosition(2);
    return job::End::Return;
}

// Called at the end of a row, so the end of the program stops the export within one row. The
// exception leaves the nested loops at once and is caught in run().
void AmigExport::weiter(job::Context &ctx)
{
    // The user cannot cancel this export (its button is off): only the end of the program asks it to stop.
    if (ctx.cancelRequested())
        throw Beendet{};
}

// A single contact gives its number. Of several, the one named "zentrale", compared without case
// and outer blanks, wins, the last such row if there are more; without one, or when its number is
// blank, the first row's number is taken. No contact gives an empty string, which telefonTeilen()
// turns into two empty parts.
QString AmigExport::telefon(const QString &ik, const QString &teilprojekt) const
{
    Query q(m_connection);
    q.open(QStringLiteral("SELECT name, telefon FROM v5_institutionsansprechpartner WHERE ik = ? AND teilprojekt = ?"),
           {ik, teilprojekt});
    if (q.isEmpty())
        return QString();
    q.first();
    if (q.recordCount() == 1)
        return q.field(QStringLiteral("telefon"));
    const QString firstNumber = q.field(QStringLiteral("telefon"));
    QString zentrale;
    for (; !q.eof(); q.next())
        if (q.field(QStringLiteral("name")).trimmed().toLower() == QLatin1String("zentrale"))
            zentrale = q.field(QStringLiteral("telefon"));
    return zentrale.trimmed().isEmpty() ? firstNumber : zentrale;
}

// v5_kbvik is searched without the first two characters of the IK: "123456789" looks for
// "3456789". The order gives the limited query a defined first row when several match.
QString AmigExport::vknr(const QString &ik) const
{
    return first(m_connection,
                 QStringLiteral("SELECT vknr FROM v5_kbvik WHERE ik = ? ORDER BY ") +
                     Dialect(m_connection).storedOrder(),
                 {ik.mid(2)}, QStringLiteral("vknr"));
}

// Partner IK of the first link by id, empty when there is none. Unlike partnerZentrale() it
// neither asks whether the link applies to this site nor looks at datenart.
QString AmigExport::verknuepfung(const QString &ik, const QString &vkgart, const QString &teilprojekt,
                                 const QString &verband) const
{
    return first(m_connection,
                 QStringLiteral("SELECT vkgpartnerik FROM v5_institutionsverknuepfungen WHERE ik = ? AND vkgart = ? "
                                "AND teilprojekt = ? AND verband = ? ORDER BY id"),
                 {ik, vkgart, teilprojekt, verband}, QStringLiteral("vkgpartnerik"));
}

bool AmigExport::inInstitutionen(const QString &ik, const QString &teilprojekt, const QString &verband) const
{
    return exists(m_connection,
                  QStringLiteral("SELECT id FROM v5_institutionen WHERE ik = ? AND teilprojekt = ? AND verband = ?"),
                  {ik, teilprojekt, verband});
}

// Looks among the head offices stored in this run, so it can give a name only after
// AmigExportZentrale() has filled v5_amig.
QString AmigExport::zentraleKurz(const QString &ik, const QString &teilprojekt, const QString &verband) const
{
    return first(m_connection,
                 QStringLiteral("SELECT kurzbezeichnung FROM v5_amig WHERE ik = ? AND verband = ? AND teilprojekt = ? "
                                "AND zentrale = '1' ORDER BY id"),
                 {ik, verband, teilprojekt}, QStringLiteral("kurzbezeichnung"));
}

// Gives an empty string for an empty IK, for one that v5_institutionen does not have in this
// section and association, and for one without a head-office row in v5_amig. The IK itself is
// never put in its place, as happens with the partners of head offices.
QString AmigExport::partnerAufloesen(const QString &ik, const QString &teilprojekt, const QString &verband) const
{
    if (ik.isEmpty() || !inInstitutionen(ik, teilprojekt, verband))
        return QString();
    return zentraleKurz(ik, teilprojekt, verband);
}

// The partner of a head office's first link of the kind that applies to this site and carries all data or the
// data of its kind.
QString AmigExport::partnerZentrale(const QString &vkgart, const QString &ik, const QString &teilprojekt,
                                    const QString &verband) const
{
    // These belong to the first four placeholders; condition() appends its five values behind
    // them, so its text has to stand after them in the statement.
    QVariantList values{ik, vkgart, teilprojekt, verband};
    const QString site = ownsite::condition(m_e.site, values);
    return first(m_connection,
                 QStringLiteral("SELECT vkgpartnerik FROM v5_institutionsverknuepfungen WHERE ik = ? AND vkgart = ? "
                                "AND teilprojekt = ? AND verband = ? AND (COALESCE(datenart, '') = '' OR "
                                "datenart = '08' OR datenart = '07') AND ") +
                     site + QStringLiteral(" ORDER BY id"),
                 values, QStringLiteral("vkgpartnerik"));
}

// Writes all three columns at once, the partner in the one of its section ("4", "5" or "6") and an
// empty value in the others, so a second call replaces the first. It also sets exportiert to 'n',
// which the insert leaves out and zentraleDatei() filters on; it must therefore run for each head
// office, even with an empty partner.
void AmigExport::partnerSchreiben(const QString &id, const QString &teilprojekt, const QString &partner)
{
    const QString x = partner.left(15);
    db::exec(m_connection,
             QStringLiteral("UPDATE v5_amig SET physkurzbezeichnung301 = ?, physkurzbezeichnung302 = ?, "
                            "physkurzbezeichnung105 = ?, exportiert = 'n' WHERE id = ?"),
             {teilprojekt == QLatin1String("4") ? x : QString(), teilprojekt == QLatin1String("5") ? x : QString(),
              teilprojekt == QLatin1String("6") ? x : QString(), id.toLongLong()});
}

// Works in four stages: store each head office once, note its partner, replace partner IKs by
// short names, write the three files. Names are looked up only after the first loop has ended,
// because a partner can have a higher id than the office that points to it and so be stored later.
void AmigExport::AmigExportZentrale(job::Context &ctx, ExportFileSet &dateien)
{
    // The list and the counter are members and would otherwise carry over from an earlier run() of
    // the same object. The delete belongs to the transaction of run(), so it is undone when the
    // run ends early.
    AmigZentralen.clear();
    AmigZaehler = 1;
    db::exec(m_connection, QStringLiteral("DELETE FROM v5_amig"));

    QVariantList values;
    // The bracket keeps the optional OR parts together, so that gsl = 'n', the association filter
    // and the section apply to all of them.
    QString sql = QStringLiteral("SELECT * FROM v5_institutionen WHERE (hkt = 'j'");
    if (m_e.auchLogischeUndPhysische)
        sql += QStringLiteral(" OR log = 'j' OR phy = 'j'");
    sql += QStringLiteral(") AND gsl = 'n'");
    sql += verbandFilter(m_e.ohneVerbaende, values);
    sql += QStringLiteral(" AND teilprojekt = ? ORDER BY id");
    values << m_e.teilprojekt;
    Query inst(m_connection);
    inst.open(sql, values);
    ctx.setStepPosition(0);
    ctx.setStepMaximum(inst.recordCount());

    int schritt = 0;
    for (inst.first(); !inst.eof(); inst.next()) {
        const QString ik = inst.field(QStringLiteral("ik"));
        const QString tp = inst.field(QStringLiteral("teilprojekt"));
        const QString verband = inst.field(QStringLiteral("verband"));
        QString kkGruppeWert = QStringLiteral("5"), logdav = QStringLiteral("0"), physdav = QStringLiteral("0");
        QString krankenkasse = QStringLiteral("J");
        // Such a row comes in through the optional log or phy condition; with that option off hkt
        // is 'j' and the value stays J.
        if (inst.field(QStringLiteral("hkt")) == QLatin1String("n"))
            krankenkasse = QStringLiteral("N");
        const QString kurz = kurzbezeichnung(tp, verband, AmigZaehler);
        // Entered even when the IK turns out to be stored already: AmigExportFiliale() searches
        // branches by IK, section and association, so each association needs its own entry.
        AmigZentralen << Zentrale{ik, verband, tp, kurz};
        const QString kassenname = inst.field(QStringLiteral("kurzname"));
        const QString gueltigAb = inst.field(QStringLiteral("gueltigab"));

        QString strasse, hausnummer, plz, ort, postfach;
        Query adr(m_connection);
        adr.open(QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ik = ? AND teilprojekt = ? AND "
                                "verband = ? ORDER BY anschriftsart"),
                 {ik, tp, verband});
        // The rows come sorted by kind and each of the kinds 1 to 3 sets plz and ort, so the last
        // one present decides them: with kinds 1 and 2 they come from 2. The street is taken from
        // kind 1, the post-office box from kind 2.
        for (adr.first(); !adr.eof(); adr.next()) {
            const QString art = adr.field(QStringLiteral("anschriftsart"));
            if (art != QLatin1String("1") && art != QLatin1String("2") && art != QLatin1String("3"))
                continue;
            plz = adr.field(QStringLiteral("plz"));
            ort = adr.field(QStringLiteral("ort"));
            if (art == QLatin1String("1"))
                strasseTeilen(adr.field(QStringLiteral("strasse")), strasse, hausnummer);
            else if (art == QLatin1String("2"))
                postfach = adr.field(QStringLiteral("postfach"));
        }
        kkGruppeWert = kkGruppe(verband);
        const QString kassenartWert = kassenart(kkGruppeWert);
        const QString vknrWert = vknr(ik);
        if (inst.field(QStringLiteral("log")) == QLatin1String("j"))
            logdav = QStringLiteral("1");
        if (inst.field(QStringLiteral("phy")) == QLatin1String("j"))
            physdav = QStringLiteral("1");

        // An IK stored under another association before is stored once; its branch offices name that row, so
        // no branch line points to a head office that is in no file.
        const QString schonDa = first(m_connection,
                                      QStringLiteral("SELECT kurzbezeichnung FROM v5_amig WHERE ik = ? "
                                                     "ORDER BY id"),
                                      {ik}, QStringLiteral("kurzbezeichnung"));
        if (!schonDa.isEmpty()) {
            // last() is the entry made above for this office. If the first and third offices share
            // an IK, the third is listed under the name ending in _00001, and _00003 goes unused
            // because the counter still rises.
            AmigZentralen.last().Kurzbezeichnung = schonDa;
        } else {
            QString vorwahl, durchwahl;
            telefonTeilen(telefon(ik, tp), vorwahl, durchwahl);
            // Texts are cut to fixed lengths here, so zentraleDatei() can write the stored values
            // as they are. The partner columns stay empty until partnerSchreiben() runs.
            db::exec(m_connection,
                     QStringLiteral(
                         "INSERT INTO v5_amig (kurzbezeichnung, institutionsart, kassenname, ik, kk_gruppe, strasse, "
                         "hausnummer, plz, ort, vorwahl, durchwahl, faxnummer, gueltig_ab, verweisendekurzbezeichnung, "
                         "kassenart, vknr, postfach, landeskennzeichen, physkurzbezeichnung301, "
                         "physkurzbezeichnung302, physkurzbezeichnung105, physkurzbezeichnungrsa, logdav, physdav, "
                         "krankenkasse, zentrale, filiale, verband, teilprojekt) VALUES "
                         "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {kurz.left(15),
                      QStringLiteral("0"),
                      kassenname.left(100).trimmed(),
                      ik,
                      kkGruppeWert,
                      strasse.left(45),
                      hausnummer.left(10),
                      plz.left(10),
                      ort.left(50),
                      vorwahl.left(10),
                      durchwahl.left(20),
                      QString(),
                      gueltigAb,
                      QString(),
                      kassenartWert,
                      vknrWert.left(6),
                      postfach.left(10),
                      QStringLiteral("D"),
                      QString(),
                      QString(),
                      QString(),
                      QString(),
                      logdav,
                      physdav,
                      krankenkasse,
                      QStringLiteral("1"),
                      QStringLiteral("0"),
                      verband,
                      tp});
        }
        ctx.setStepPosition(++schritt);
        ++AmigZaehler;
        // The export cannot be cancelled; the call keeps the window painted.
        weiter(ctx);
    }

    // The physical partner of each head office: the office itself when it accepts data physically, else the
    // partner of its own-site link to the physical (03) or, for a logical office, the next logical (02) office.
    const QString zentralen = QStringLiteral("SELECT * FROM v5_amig WHERE zentrale = '1' ORDER BY kurzbezeichnung");
    Query rows(m_connection);
    rows.open(zentralen);
    ctx.setStepPosition(0);
    ctx.setStepMaximum(rows.recordCount());
    schritt = 0;
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString log = rows.field(QStringLiteral("logdav")), phys = rows.field(QStringLiteral("physdav"));
        const QString ik = rows.field(QStringLiteral("ik")), tp = rows.field(QStringLiteral("teilprojekt"));
        const QString verband = rows.field(QStringLiteral("verband"));
        // Stays empty when no rule fits or the link is missing. The physical case is tested first,
        // so an office that is both physical and logical names itself.
        QString x;
        if (phys == QLatin1String("1"))
            x = rows.field(QStringLiteral("kurzbezeichnung"));
        else if (log == QLatin1String("1"))
            x = partnerZentrale(QStringLiteral("02"), ik, tp, verband);
        else if (rows.field(QStringLiteral("krankenkasse")) == QLatin1String("J"))
            x = partnerZentrale(QStringLiteral("03"), ik, tp, verband);
        partnerSchreiben(rows.field(QStringLiteral("id")), tp, x);
        ctx.setStepPosition(++schritt);
        weiter(ctx);
    }

    // A partner exported in this run is named by its short name; one outside the export keeps its IK.
    rows.open(zentralen);
    ctx.setStepPosition(0);
    ctx.setStepMaximum(rows.recordCount());
    schritt = 0;
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString tp = rows.field(QStringLiteral("teilprojekt"));
        const QString spalte = tp == QLatin1String("4")   ? QStringLiteral("physkurzbezeichnung301")
                               : tp == QLatin1String("5") ? QStringLiteral("physkurzbezeichnung302")
                                                          : QStringLiteral("physkurzbezeichnung105");
        QString x = rows.field(spalte);
        // x is either an office's own short name, which is no IK, finds nothing and stays, or a
        // partner's IK. The IK of an office stored as P302BKK_00004 becomes that name.
        const QString kurz = first(m_connection,
                                   QStringLiteral("SELECT kurzbezeichnung FROM v5_amig WHERE ik = ? AND teilprojekt = "
                                                  "? ORDER BY id"),
                                   {x, tp}, QStringLiteral("kurzbezeichnung"));
        if (!kurz.isEmpty())
            x = kurz;
        partnerSchreiben(rows.field(QStringLiteral("id")), tp, x);
        ctx.setStepPosition(++schritt);
        weiter(ctx);
    }

    // Each call marks what it wrote and the next one skips it, so an office with physdav and
    // logdav both '1' goes to zentrale_phys.csv alone. The call without a condition must stay
    // last, or it would take the logical offices too.
    zentraleDatei(ctx, dateien, QStringLiteral("zentrale_phys.csv"), QStringLiteral(" AND physdav = '1'"));
    zentraleDatei(ctx, dateien, QStringLiteral("zentrale_log.csv"), QStringLiteral(" AND logdav = '1'"));
    zentraleDatei(ctx, dateien, QStringLiteral("zentrale_hkt.csv"), QString());
}

// Each head office lands in the first file it qualifies for: physical offices, then logical ones, then the rest.
void AmigExport::zentraleDatei(job::Context &ctx, ExportFileSet &dateien, const QString &name, const QString &bedingung)
{
    Query rows(m_connection);
    rows.open(QStringLiteral("SELECT * FROM v5_amig WHERE zentrale = '1'") + bedingung +
              QStringLiteral(" AND exportiert = 'n' ORDER BY kurzbezeichnung"));
    ctx.setStepPosition(0);
    ctx.setStepMaximum(rows.recordCount());
    AnsiSaveFile &file = dateien.file(ansisavefile::filePath(m_e.ordner, name));
    QVariantList ids;
    int schritt = 0;
    for (rows.first(); !rows.eof(); rows.next()) {
        auto f = [&](const char *c) { return rows.field(QLatin1String(c)); };
        // These 24 fields have the same positions as those of the branch line in
        // AmigExportFiliale(). Field 13 is empty here; a branch puts the short name of its head
        // office there.
        file.writeLine(zeile({f("kurzbezeichnung"),
                              f("kassenname"),
                              f("ik"),
                              f("kk_gruppe"),
                              f("strasse"),
                              f("hausnummer"),
                              f("plz"),
                              f("ort"),
                              f("vorwahl"),
                              f("durchwahl"),
                              f("faxnummer"),
                              f("gueltig_ab"),
                              QString(),
                              f("kassenart"),
                              f("vknr"),
                              f("postfach"),
                              f("landeskennzeichen"),
                              f("physkurzbezeichnung301"),
                              f("physkurzbezeichnung302"),
                              QString(),
                              f("logdav"),
                              f("physdav"),
                              f("krankenkasse") == QLatin1String("J") ? QStringLiteral("N") : QStringLiteral("J"),
                              QString()}));
        ids << rows.value(QStringLiteral("id"));
        ctx.setStepPosition(++schritt);
        weiter(ctx);
    }
    // Marked once the loop has written its lines; the filter on exportiert then leaves these rows
    // out of the next call.
    for (const QVariant &id : ids)
        db::exec(m_connection, QStringLiteral("UPDATE v5_amig SET exportiert = 'j' WHERE id = ?"), {id});
}

// Writes one line per 01 link to a listed head office, straight to the file; branches are not
// stored in v5_amig. A branch linked to two listed head offices therefore appears twice, each time
// with a new number and the head office of that link.
void AmigExport::AmigExportFiliale(job::Context &ctx, ExportFileSet &dateien)
{
    // After three head offices the counter stands at 4; this makes it 5, and the first branch,
    // which raises it again before use, gets _00006.
    ++AmigZaehler;
    ctx.setOverallPosition(1);
    ctx.setOverallText(QStringLiteral("Schritt 2/2"));
    ctx.setStepPosition(0);
    ctx.setStepMaximum(int(AmigZentralen.size()));
    ctx.setStepText(QStringLiteral("Exportiere filiale.csv..."));
    AnsiSaveFile &file = dateien.file(ansisavefile::filePath(m_e.ordner, QStringLiteral("filiale.csv")));

    int schritt = 0;
    for (const Zentrale &z : std::as_const(AmigZentralen)) {
        Query links(m_connection);
        links.open(QStringLiteral("SELECT ik, teilprojekt, verband FROM v5_institutionsverknuepfungen WHERE vkgart = "
                                  "'01' AND vkgpartnerik = ? AND teilprojekt = ? AND verband = ? ORDER BY id"),
                   {z.IK, z.Teilprojekt, z.Verband});
        for (links.first(); !links.eof(); links.next()) {
            const QString b = links.field(QStringLiteral("ik"));
            // An office linked to itself would otherwise be written as its own branch.
            if (b == z.IK)
                continue;
            const QString tp = links.field(QStringLiteral("teilprojekt"));
            const QString verband = links.field(QStringLiteral("verband"));
            ++AmigZaehler;
            QString krankenkasse = QStringLiteral("J"), logdav = QStringLiteral("0"), physdav = QStringLiteral("0");
            const QString kurz = kurzbezeichnung(tp, verband, AmigZaehler);

            QString name;
            {
                Query n(m_connection);
                n.open(QStringLiteral("SELECT * FROM v5_institutionsname WHERE ik = ? AND teilprojekt = ? AND "
                                      "verband = ?") +
                           Dialect(m_connection).limit(1),
                       {b, tp, verband});
                if (!n.isEmpty()) {
                    const QString n1 = n.field(QStringLiteral("name1")).trimmed();
                    const QString n2 = n.field(QStringLiteral("name2")).trimmed();
                    // name2 is dropped when it repeats name1, and empty parts are removed so that
                    // no double blanks arise: "Kasse A", "Kasse A", "Pflege" and "" give "Kasse A
                    // Pflege".
                    QStringList parts{n1};
                    if (n2 != n1)
                        parts << n2;
                    parts << n.field(QStringLiteral("name3")).trimmed() << n.field(QStringLiteral("name4")).trimmed();
                    parts.removeAll(QString());
                    name = parts.join(QLatin1Char(' ')).left(100);
                }
            }
            const QString gruppe = kkGruppe(verband);

            QString strasse, hausnummer, plz, ort, postfach;
            bool hausanschrift = false;
            Query adr(m_connection);
            adr.open(QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ik = ? AND teilprojekt = ? AND "
                                    "verband = ? ORDER BY anschriftsart"),
                     {b, tp, verband});
            for (adr.first(); !adr.eof(); adr.next()) {
                const QString art = adr.field(QStringLiteral("anschriftsart"));
                if (art == QLatin1String("1")) {
                    plz = adr.field(QStringLiteral("plz"));
                    ort = adr.field(QStringLiteral("ort")).trimmed().left(50);
                    strasseTeilen(adr.field(QStringLiteral("strasse")), strasse, hausnummer);
                    strasse = strasse.left(45);
                    hausnummer = hausnummer.left(10);
                    hausanschrift = true;
                } else if (art == QLatin1String("2")) {
                    // The postcode of the box counts only for a branch without a street address.
                    // This relies on the sort order, which brings kind 1 before kind 2.
                    if (!hausanschrift)
                        plz = adr.field(QStringLiteral("plz"));
                    const QString p = adr.field(QStringLiteral("postfach")).trimmed();
                    // A leading "Postfach", in upper or lower case, is cut off with the character
                    // behind it, 8 + 1 = 9: "Postfach 12 34" gives "12 34".
                    postfach =
                        p.toLower().startsWith(QLatin1String("postfach")) ? p.mid(9).trimmed().left(10) : p.left(10);
                }
            }

            QString gueltigAb;
            int art = 0;
            {
                Query i(m_connection);
                i.open(QStringLiteral("SELECT gueltigab, erw_institutionsart FROM v5_institutionen WHERE ik = ? AND "
                                      "teilprojekt = ? AND verband = ? ORDER BY id") +
                           Dialect(m_connection).limit(1),
                       {b, tp, verband});
                if (!i.isEmpty()) {
                    gueltigAb = i.field(QStringLiteral("gueltigab")).trimmed();
                    art = i.field(QStringLiteral("erw_institutionsart")).toInt();
                }
            }
            if (gueltigAb.isEmpty())
                gueltigAb = QStringLiteral("01.01.1900");
            // The kind is read as bits: 12 = 8 + 4 sets both physdav and logdav, 10 = 8 + 2 sets
            // physdav and turns krankenkasse to N. An empty or missing kind is 0 and leaves the
            // defaults.
            if (art & 8)
                physdav = QStringLiteral("1");
            if (art & 4)
                logdav = QStringLiteral("1");
            if (art & 2)
                krankenkasse = QStringLiteral("N");

            // The physical partner, by the first rule that applies.
            QString p;
            if (physdav == QLatin1String("1")) {
                p = kurz;
            } else if (logdav == QLatin1String("1")) {
                p = partnerAufloesen(verknuepfung(b, QStringLiteral("02"), tp, verband), tp, verband);
            } else if (const QString d = verknuepfung(b, QStringLiteral("03"), tp, verband); !d.isEmpty()) {
                // Goes from d, the partner of the 03 link, one step further along d's own 02 link
                // to e. d is used when there is no e, or when e is in v5_institutionen but has no
                // head-office row; otherwise e is resolved, which leaves p empty if
                // v5_institutionen does not have it.
                const QString e = verknuepfung(d, QStringLiteral("02"), tp, verband);
                if (e.isEmpty() || (inInstitutionen(e, tp, verband) && zentraleKurz(e, tp, verband).isEmpty()))
                    p = partnerAufloesen(d, tp, verband);
                else
                    p = partnerAufloesen(e, tp, verband);
            } else if (const QString k = verknuepfung(b, QStringLiteral("01"), tp, verband); !k.isEmpty()) {
                // Without an 03 link of its own the branch takes the way of its head office k: k's
                // 03 partner d2, then d2's 02 partner e2. Only e2 counts; if either link is
                // missing, partnerAufloesen() receives an empty IK and p is empty.
                const QString d2 = verknuepfung(k, QStringLiteral("03"), tp, verband);
                const QString e2 = d2.isEmpty() ? QString() : verknuepfung(d2, QStringLiteral("02"), tp, verband);
                p = partnerAufloesen(e2, tp, verband);
            }

            QString vorwahl, durchwahl;
            telefonTeilen(telefon(b, tp), vorwahl, durchwahl);
            // p goes into the column of section 4 or 5; in other sections both stay empty. The
            // head office is named by z.Kurzbezeichnung, which for an IK stored earlier under
            // another association is the name of that earlier row.
            file.writeLine(zeile({kurz,
                                  name,
                                  b,
                                  gruppe,
                                  strasse,
                                  hausnummer,
                                  plz,
                                  ort,
                                  vorwahl.left(10),
                                  durchwahl.left(20),
                                  QString(),
                                  gueltigAb,
                                  z.Kurzbezeichnung,
                                  kassenart(gruppe),
                                  vknr(b).left(6),
                                  postfach,
                                  QStringLiteral("D"),
                                  tp == QLatin1String("4") ? p.left(15) : QString(),
                                  tp == QLatin1String("5") ? p.left(15) : QString(),
                                  QString(),
                                  jn(logdav),
                                  jn(physdav),
                                  krankenkasse,
                                  QString()}));
            weiter(ctx);
        }
        // Progress counts head offices, matching the maximum set above, however many branches each
        // one has.
        ctx.setStepPosition(++schritt);
        weiter(ctx);
    }
}

} // namespace amig
