#include "audit/auditfaelle.h"

#include "audit/auditdb.h"
#include "audit/auditkodes.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

#include <limits>

namespace audit {

QString statusText(const QString &statusnummer)
{
    const QString s = statusnummer.trimmed();
    if (s == QLatin1String("0"))
        return QStringLiteral("ungeprüft");
    if (s == QLatin1String("1"))
        return QStringLiteral("geprüft");
    if (s == QLatin1String("2"))
        return QStringLiteral("abrechenbar");
    return s;
}

QString geburtText(const QString &monat, const QString &jahr)
{
    if (monat.isEmpty() && jahr.isEmpty())
        return QString();
    return QStringLiteral("%1 / %2").arg(monat.toInt()).arg(jahr.toInt());
}

namespace {

QDateTime entlassung(const QVariant &v)
{
    // The empty date stands for a case not yet discharged.
    const QDateTime t = datum(v);
    return istLeeresDatum(t) ? QDateTime() : t;
}

} // namespace

QList<eCatFallauswahlTreeData> faelleNachNummer(const QString &connection, const QString &fallnummer)
{
    Query q(connection);
    if (fallnummer.isEmpty())
        q.open(QStringLiteral("SELECT %1 FROM v5_auditfall ORDER BY khinterneskennzeichen")
                   .arg(spaltenListe(connection, QStringLiteral("v5_auditfall"))));
    else
        q.open(QStringLiteral("SELECT %1 FROM v5_auditfall WHERE khinterneskennzeichen = ?")
                   .arg(spaltenListe(connection, QStringLiteral("v5_auditfall"))),
               {fallnummer});
    QList<eCatFallauswahlTreeData> out;
    for (q.first(); !q.eof(); q.next()) {
        eCatFallauswahlTreeData r;
        r.FST = statusText(q.field(QStringLiteral("statusnummer")));
        r.FFallnummer = q.field(QStringLiteral("khinterneskennzeichen"));
        r.FGeburtsdatum = geburtText(q.field(QStringLiteral("geburtsmonat")), q.field(QStringLiteral("geburtsjahr")));
        r.FAufnahmedatum = datum(q.value(QStringLiteral("aufnahmedatum")));
        r.FEntlassungsdatum = entlassung(q.value(QStringLiteral("entlassungsdatum")));
        out << r;
    }
    return out;
}

QStringList suchenInListe()
{
    return {QStringLiteral("Fallnummer"),      QStringLiteral("Aufnahmenummer"), QStringLiteral("Nachname"),
            QStringLiteral("Vorname"),         QStringLiteral("Geburtsdatum"),   QStringLiteral("Aufnahmedatum"),
            QStringLiteral("Entlassungsdatum")};
}

QStringList vergleichenListe()
{
    return {QStringLiteral("Teil des Feldinhaltes"), QStringLiteral("Ganzes Feld"),
            QStringLiteral("Anfang des Feldinhaltes")};
}

Statement suchStatement(const QString &connection, const Suchkriterien &k)
{
    const Dialect d(connection);
    // The entries of the list name the columns; nothing typed reaches the statement's text.
    const int spalte = suchenInListe().indexOf(k.suchenIn);
    const int art = vergleichenListe().indexOf(k.vergleichen);
    if (spalte < 0 || art < 0)
        throw DbError(QStringLiteral("Unbekanntes Suchfeld „%1“ oder unbekannter Vergleich „%2“.")
                          .arg(k.suchenIn, k.vergleichen));
    const QString column = k.suchenIn.toLower();
    const bool datumSpalte = spalte >= 4;

    Statement s;
    QStringList where;
    const QString t = k.begriff.trimmed();
    if (!t.isEmpty() && t != QLatin1String("*")) {
        const QString &begriff = k.begriff; // matched as typed, blanks included
        if (art == 1) {
            const QDateTime als = datumSpalte ? datumAusText(begriff) : QDateTime();
            if (als.isValid()) {
                where << column + QStringLiteral(" = ?");
                s.values << wandzeitWert(als);
            } else {
                where << d.equalsCI(datumSpalte ? d.dateTimeText(column) : column);
                s.values << begriff;
            }
        } else {
            const QString pattern = (art == 0 ? QStringLiteral("%") : QString()) + begriff + QStringLiteral("%");
            where << d.likeCI(datumSpalte ? d.dateTimeText(column) : column, pattern, s.values);
        }
    }
    if (k.aufnahmedatum) {
        // Every admission of the first and of the last day belongs to the range.
        where << QStringLiteral("aufnahmedatum >= ? AND aufnahmedatum < ?");
        s.values << wandzeitWert(wandzeit(k.von, QTime(0, 0))) << wandzeitWert(wandzeit(k.bis.addDays(1), QTime(0, 0)));
    }
    if (!k.fachbereich.trimmed().isEmpty()) {
        where << QStringLiteral("fachbereich = ?");
        s.values << k.fachbereich;
    }
    s.sql = QStringLiteral("SELECT %1 FROM v5_ecatfall").arg(spaltenListe(connection, QStringLiteral("v5_ecatfall")));
    if (!where.isEmpty())
        s.sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    s.sql += QStringLiteral(" ORDER BY fallnummer");
    return s;
}

QList<eCatFallauswahlTreeData> suche(const QString &connection, const Suchkriterien &k)
{
    const Statement s = suchStatement(connection, k);
    Query q(connection);
    q.open(s.sql, s.values);
    QList<eCatFallauswahlTreeData> out;
    for (q.first(); !q.eof(); q.next()) {
        eCatFallauswahlTreeData r;
        r.FST = statusText(q.field(QStringLiteral("statusnummer")));
        r.FFallnummer = q.field(QStringLiteral("fallnummer"));
        r.FVD = q.field(QStringLiteral("verweildauer"));
        r.FDRG_KH = q.field(QStringLiteral("drg_kh"));
        r.FDRG_Aud = q.field(QStringLiteral("drg_aud"));
        r.FCM_KH = q.field(QStringLiteral("cm_kh"));
        r.FCM_Aud = q.field(QStringLiteral("cm_aud"));
        r.FGeburtsdatum = datumText(datum(q.value(QStringLiteral("geburtsdatum"))));
        r.FAufnahmedatum = datum(q.value(QStringLiteral("aufnahmedatum")));
        r.FEntlassungsdatum = entlassung(q.value(QStringLiteral("entlassungsdatum")));
        out << r;
    }
    return out;
}

QStringList fachbereiche(const QString &connection)
{
    // The list of departments has no writer of its own; the cases bring theirs (the HL7 import writes them), so
    // a department is offered as soon as a case has it.
    Query q(connection);
    q.open(QStringLiteral("SELECT a FROM (SELECT abkuerzung AS a FROM v5_ecatfachbereich UNION SELECT fachbereich "
                          "FROM v5_ecatfall) f WHERE a IS NOT NULL AND TRIM(a) <> '' ORDER BY a") +
           Dialect(connection).byteOrder());
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.field(0);
    return out;
}

namespace {

eCatPruefungFalldatenTreeData falldatenAus(const Query &q)
{
    eCatPruefungFalldatenTreeData f;
    f.FPruefung = q.field(QStringLiteral("pruefung"));
    f.FKH_Aufnahmedatum = datum(q.value(QStringLiteral("aufnahmedatum")));
    f.FKH_Entlassungsdatum = datum(q.value(QStringLiteral("entlassungsdatum")));
    f.FKH_Aufnahmegewicht = q.field(QStringLiteral("aufnahmegewicht"));
    f.FKH_Aufnahmeanlass = q.field(QStringLiteral("aufnahmeanlass"));
    f.FKH_Entlassungsgrund = q.field(QStringLiteral("entlassungsgrund"));
    f.FKH_Beatmungsstunden = q.field(QStringLiteral("beatmungsstunden"));
    f.FAUD_Aufnahmedatum = datum(q.value(QStringLiteral("aud_aufnahmedatum")));
    f.FAUD_Entlassungsdatum = datum(q.value(QStringLiteral("aud_entlassungsdatum")));
    f.FAUD_Aufnahmegewicht = q.field(QStringLiteral("aud_aufnahmegewicht"));
    f.FAUD_Aufnahmeanlass = q.field(QStringLiteral("aud_aufnahmeanlass"));
    f.FAUD_Entlassungsgrund = q.field(QStringLiteral("aud_entlassungsgrund"));
    f.FAUD_Beatmungsstunden = q.field(QStringLiteral("aud_beatmungsstunden"));
    return f;
}

} // namespace

FallDetails details(const QString &connection, const QString &key)
{
    FallDetails d;
    Query q(connection);
    q.open(QStringLiteral("SELECT %1 FROM v5_auditfall WHERE khinterneskennzeichen = ?")
               .arg(spaltenListe(connection, QStringLiteral("v5_auditfall"))),
           {key});
    if (q.isEmpty())
        return d;
    d.gefunden = true;
    const QString g = q.field(QStringLiteral("geschlecht"));
    d.geschlecht = g == QLatin1String("w")   ? QStringLiteral("weiblich")
                   : g == QLatin1String("m") ? QStringLiteral("männlich")
                                             : QString();
    d.alterInJahren = q.field(QStringLiteral("alterinjahren"));
    d.alterInTagen = q.field(QStringLiteral("alterintagen"));
    d.aufnahmedatum = datumText(datum(q.value(QStringLiteral("aufnahmedatum"))));
    d.aufnahmeanlass = q.field(QStringLiteral("aufnahmeanlass"));
    d.aufnahmegrund = q.field(QStringLiteral("aufnahmegrund"));
    d.aufnahmegewicht = q.field(QStringLiteral("aufnahmegewicht"));
    d.entlassungsdatum = datumText(entlassung(q.value(QStringLiteral("entlassungsdatum"))));
    d.entlassungsgrund = q.field(QStringLiteral("entlassungsgrund"));
    d.beurlaubungstage = q.field(QStringLiteral("tagederbeurlaubung"));
    d.beatmungsstunden = q.field(QStringLiteral("beatmungsstunden"));
    d.bemerkung = q.field(QStringLiteral("aud_bemerkung"));
    d.falldaten = falldatenAus(q);

    d.diagnosen = diagnosen(connection, key, &d.icd);
    d.prozeduren = prozeduren(connection, key, &d.ops);
    return d;
}

std::optional<QString> bemerkung(const QString &connection, const QString &key)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT aud_bemerkung FROM v5_auditfall WHERE khinterneskennzeichen = ?"), {key});
    if (q.isEmpty())
        return std::nullopt;
    return q.field(0);
}

std::optional<eCatPruefungFalldatenTreeData> falldaten(const QString &connection, const QString &key)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT %1 FROM v5_auditfall WHERE khinterneskennzeichen = ?")
               .arg(spaltenListe(connection, QStringLiteral("v5_auditfall"))),
           {key});
    if (q.isEmpty())
        return std::nullopt;
    return falldatenAus(q);
}

namespace {

QString tabelle(Grundliste liste)
{
    return liste == Grundliste::Aufnahmeanlass ? QStringLiteral("v5_auditaufnahmeanlass")
                                               : QStringLiteral("v5_auditentlassungsgrund");
}

} // namespace

std::optional<QString> bezeichnung(const QString &connection, Grundliste liste, const QString &code)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT bezeichnung FROM %1 WHERE abk = ?").arg(tabelle(liste)), {code});
    if (q.isEmpty())
        return std::nullopt;
    return q.field(0);
}

QStringList codes(const QString &connection, Grundliste liste)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT abk FROM %1 ORDER BY abk").arg(tabelle(liste)));
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.field(0);
    return out;
}

QString ergebnis(bool gleich)
{
    return gleich ? QStringLiteral("ok") : QStringLiteral("fe");
}

bool datumGleich(const QString &krankenhausText, const QDate &datum_, const QTime &zeit)
{
    const QDateTime kh = datumAusText(krankenhausText);
    if (!kh.isValid() || !datum_.isValid())
        return false;
    const QTime z = zeit.isValid() ? QTime(zeit.hour(), zeit.minute(), zeit.second()) : QTime(0, 0);
    return kh == QDateTime(datum_, z);
}

QString gesamtergebnis(const QStringList &sechsErgebnisse)
{
    if (sechsErgebnisse.size() != 6)
        return ergebnis(false);
    for (const QString &e : sechsErgebnisse)
        if (e != QLatin1String("ok"))
            return ergebnis(false);
    return ergebnis(true);
}

QList<FallWert> unterschiede(const AuditWerte &a, const AuditWerte &b)
{
    QList<FallWert> out;
    if (a.aufnahme != b.aufnahme)
        out << FallWert::Aufnahmedatum;
    if (a.entlassung != b.entlassung)
        out << FallWert::Entlassungsdatum;
    if (a.aufnahmegewicht != b.aufnahmegewicht)
        out << FallWert::Aufnahmegewicht;
    if (a.aufnahmeanlass != b.aufnahmeanlass)
        out << FallWert::Aufnahmeanlass;
    if (a.entlassungsgrund != b.entlassungsgrund)
        out << FallWert::Entlassungsgrund;
    if (a.beatmungsstunden != b.beatmungsstunden)
        out << FallWert::Beatmungsstunden;
    if (a.bemerkung != b.bemerkung)
        out << FallWert::Bemerkung;
    return out;
}

QString wertName(FallWert w)
{
    switch (w) {
    case FallWert::Aufnahmedatum:
        return QStringLiteral("Aufnahmedatum");
    case FallWert::Entlassungsdatum:
        return QStringLiteral("Entlassungsdatum");
    case FallWert::Aufnahmegewicht:
        return QStringLiteral("Aufnahmegewicht");
    case FallWert::Aufnahmeanlass:
        return QStringLiteral("Aufnahmeanlass");
    case FallWert::Entlassungsgrund:
        return QStringLiteral("Entlassungsgrund");
    case FallWert::Beatmungsstunden:
        return QStringLiteral("Beatmungsstunden");
    case FallWert::Bemerkung:
        return QStringLiteral("Bemerkung");
    }
    return QString();
}

QString aufzaehlung(const QStringList &teile)
{
    if (teile.size() < 2)
        return teile.value(0);
    return teile.mid(0, teile.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" und ") + teile.last();
}

QString wertNamen(const QList<FallWert> &werte)
{
    QStringList n;
    for (FallWert w : werte) {
        switch (w) {
        case FallWert::Aufnahmedatum:
        case FallWert::Entlassungsdatum:
        case FallWert::Aufnahmegewicht:
            n << QStringLiteral("das ") + wertName(w);
            break;
        case FallWert::Aufnahmeanlass:
        case FallWert::Entlassungsgrund:
            n << QStringLiteral("den ") + wertName(w);
            break;
        case FallWert::Beatmungsstunden:
        case FallWert::Bemerkung:
            n << QStringLiteral("die ") + wertName(w);
            break;
        }
    }
    return aufzaehlung(n);
}

namespace {

AuditWerte werteAus(const Query &q)
{
    AuditWerte w;
    w.aufnahme = datum(q.value(QStringLiteral("aud_aufnahmedatum")));
    w.entlassung = datum(q.value(QStringLiteral("aud_entlassungsdatum")));
    w.aufnahmegewicht = q.field(QStringLiteral("aud_aufnahmegewicht"));
    w.aufnahmeanlass = q.field(QStringLiteral("aud_aufnahmeanlass"));
    w.entlassungsgrund = q.field(QStringLiteral("aud_entlassungsgrund"));
    w.beatmungsstunden = q.field(QStringLiteral("aud_beatmungsstunden"));
    w.bemerkung = q.field(QStringLiteral("aud_bemerkung"));
    w.pruefung = q.field(QStringLiteral("pruefung"));
    return w;
}

const char *spalteDes(FallWert w)
{
    switch (w) {
    case FallWert::Aufnahmedatum:
        return "aud_aufnahmedatum";
    case FallWert::Entlassungsdatum:
        return "aud_entlassungsdatum";
    case FallWert::Aufnahmegewicht:
        return "aud_aufnahmegewicht";
    case FallWert::Aufnahmeanlass:
        return "aud_aufnahmeanlass";
    case FallWert::Entlassungsgrund:
        return "aud_entlassungsgrund";
    case FallWert::Beatmungsstunden:
        return "aud_beatmungsstunden";
    case FallWert::Bemerkung:
        return "aud_bemerkung";
    }
    return "";
}

// The value to bind for a column: the dates as written, the weight as the integer the column holds.
QVariant wertFuer(FallWert w, const AuditWerte &a)
{
    switch (w) {
    case FallWert::Aufnahmedatum:
        return wandzeitWert(a.aufnahme);
    case FallWert::Entlassungsdatum:
        return wandzeitWert(a.entlassung);
    case FallWert::Aufnahmegewicht: {
        const QString t = a.aufnahmegewicht.trimmed();
        if (t.isEmpty())
            return 0;
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        // Stored as 0 it would show the auditor a weight the case does not have.
        if (!ok || n < 0 || n > std::numeric_limits<qint32>::max())
            throw DbError(QStringLiteral("Das Aufnahmegewicht „%1“ kann nicht gespeichert werden: erlaubt sind ganze "
                                         "Zahlen von 0 bis %2.")
                              .arg(a.aufnahmegewicht)
                              .arg(std::numeric_limits<qint32>::max()));
        return int(n);
    }
    case FallWert::Aufnahmeanlass:
        return a.aufnahmeanlass;
    case FallWert::Entlassungsgrund:
        return a.entlassungsgrund;
    case FallWert::Beatmungsstunden:
        return a.beatmungsstunden;
    case FallWert::Bemerkung:
        return a.bemerkung;
    }
    return {};
}

bool gleich(FallWert w, const AuditWerte &a, const AuditWerte &b)
{
    return !unterschiede(a, b).contains(w);
}

bool grundGleich(const QString &connection, Grundliste liste, const QString &krankenhaus, const QString &audit)
{
    // The tab shows a result only for a code whose text the list holds.
    if (audit.isEmpty())
        return false;
    const std::optional<QString> text = bezeichnung(connection, liste, audit);
    return text && !text->isEmpty() && krankenhaus == audit;
}

QString ergebnisDerZeile(const QString &connection, const eCatPruefungFalldatenTreeData &f)
{
    // As the tab compares: the audit team's dates as the pickers show them, an empty weight or ventilation as 0.
    const QDateTime aufnahme = f.FAUD_Aufnahmedatum.isValid() ? f.FAUD_Aufnahmedatum : leeresDatum();
    const QDateTime entlassung = f.FAUD_Entlassungsdatum.isValid() ? f.FAUD_Entlassungsdatum : leeresDatum();
    auto nullWennLeer = [](const QString &s) { return s.isEmpty() ? QStringLiteral("0") : s; };
    return gesamtergebnis(
        {ergebnis(datumGleich(datumText(f.FKH_Aufnahmedatum), aufnahme.date(), aufnahme.time())),
         ergebnis(datumGleich(datumText(f.FKH_Entlassungsdatum), entlassung.date(), entlassung.time())),
         ergebnis(f.FKH_Aufnahmegewicht == nullWennLeer(f.FAUD_Aufnahmegewicht)),
         ergebnis(grundGleich(connection, Grundliste::Aufnahmeanlass, f.FKH_Aufnahmeanlass, f.FAUD_Aufnahmeanlass)),
         ergebnis(
             grundGleich(connection, Grundliste::Entlassungsgrund, f.FKH_Entlassungsgrund, f.FAUD_Entlassungsgrund)),
         ergebnis(f.FKH_Beatmungsstunden == nullWennLeer(f.FAUD_Beatmungsstunden))});
}

} // namespace

std::optional<AuditWerte> auditWerte(const QString &connection, const QString &key)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT %1 FROM v5_auditfall WHERE khinterneskennzeichen = ?")
               .arg(spaltenListe(connection, QStringLiteral("v5_auditfall"))),
           {key});
    if (q.isEmpty())
        return std::nullopt;
    return werteAus(q);
}

QString zeilenErgebnis(const QString &connection, const QString &key)
{
    const std::optional<eCatPruefungFalldatenTreeData> f = falldaten(connection, key);
    return f ? ergebnisDerZeile(connection, *f) : ergebnis(false);
}

FalldatenErgebnis falldatenSchreiben(const QString &connection, const QString &key, const AuditWerte &gelesen,
                                     const AuditWerte &neu, const QList<FallWert> &werte)
{
    FalldatenErgebnis out;
    FallTransaktion tx(connection, key);
    const std::optional<AuditWerte> jetzt = auditWerte(connection, key);
    if (!jetzt) {
        out.stand = Schreibstand::Weg;
        return out;
    }
    for (FallWert w : werte)
        if (!gleich(w, gelesen, *jetzt))
            out.geaendert << w;
    if (!out.geaendert.isEmpty()) {
        out.stand = Schreibstand::Geaendert;
        return out;
    }
    QStringList set;
    QVariantList values;
    for (FallWert w : werte) {
        set << QLatin1String(spalteDes(w)) + QStringLiteral(" = ?");
        values << wertFuer(w, neu);
    }
    if (!set.isEmpty()) {
        values << key;
        // Read above under the case's lock, the row can still go by a change that does not take it (an import):
        // then nothing is written.
        Query u(connection);
        u.exec(QStringLiteral("UPDATE v5_auditfall SET %1 WHERE khinterneskennzeichen = ?")
                   .arg(set.join(QStringLiteral(", "))),
               values);
        if (u.rowsAffected() == 0) {
            out.stand = Schreibstand::Weg;
            return out; // rolled back
        }
    }
    db::exec(connection, QStringLiteral("UPDATE v5_auditfall SET pruefung = ? WHERE khinterneskennzeichen = ?"),
             {zeilenErgebnis(connection, key), key});
    tx.commit();
    return out;
}

QString spalte(Bereich b)
{
    static const char *const names[BereichAnzahl] = {"status_fall", "status_icd", "status_ops", "status_grouper",
                                                     "status_medregel"};
    return QLatin1String(names[int(b)]);
}

bool Bereiche::alle() const
{
    for (bool e : erledigt)
        if (!e)
            return false;
    return true;
}

std::optional<Bereiche> bereiche(const QString &connection, const QString &key)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT status_fall, status_icd, status_ops, status_grouper, status_medregel "
                          "FROM v5_auditfall WHERE khinterneskennzeichen = ?"),
           {key});
    if (q.isEmpty())
        return std::nullopt;
    Bereiche b;
    for (int i = 0; i < BereichAnzahl; ++i)
        b.erledigt[i] = q.field(i).toInt() != 0;
    return b;
}

namespace {

// The status of the case in both case families: the list of the search dialog shows the one of v5_ecatfall.
void statusSchreiben(const QString &connection, const QString &key, int statusnummer, bool nurWennAnders)
{
    const QString extra =
        nurWennAnders ? QStringLiteral(" AND (statusnummer IS NULL OR statusnummer <> ?)") : QString();
    QVariantList values{statusnummer, key};
    if (nurWennAnders)
        values << statusnummer;
    db::exec(connection,
             QStringLiteral("UPDATE v5_auditfall SET statusnummer = ? WHERE khinterneskennzeichen = ?") + extra,
             values);
    db::exec(connection, QStringLiteral("UPDATE v5_ecatfall SET statusnummer = ? WHERE fallnummer = ?") + extra,
             values);
}

// Whether the case has another status than `statusnummer` in either case family.
bool statusAnders(const QString &connection, const QString &key, int statusnummer)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT (SELECT COUNT(*) FROM v5_auditfall WHERE khinterneskennzeichen = ? AND "
                          "(statusnummer IS NULL OR statusnummer <> ?)) + (SELECT COUNT(*) FROM v5_ecatfall WHERE "
                          "fallnummer = ? AND (statusnummer IS NULL OR statusnummer <> ?))"),
           {key, statusnummer, key, statusnummer});
    return !q.isEmpty() && q.field(0).toInt() > 0;
}

std::optional<Bereiche> statusPruefen(const QString &connection, const QString &key)
{
    const std::optional<Bereiche> b = bereiche(connection, key);
    if (b && !b->alle())
        statusSchreiben(connection, key, 0, true);
    return b;
}

} // namespace

std::optional<Bereiche> pruefungsStatus(const QString &connection, const QString &key)
{
    // Only a case with an open area and a status other than "ungeprüft" needs its status set back; any other only
    // reads, and so waits for no other workstation's change or import. The reset reads before it writes, so it
    // takes the case's lock first: another workstation's change of the case is waited for, and no status is set
    // between the read and the write.
    const std::optional<Bereiche> b = bereiche(connection, key);
    if (!b || b->alle() || !statusAnders(connection, key, 0))
        return b;
    FallTransaktion tx(connection, key);
    const std::optional<Bereiche> out = statusPruefen(connection, key);
    tx.commit();
    return out;
}

std::optional<Bereiche> bereichSetzen(const QString &connection, const QString &key, Bereich b, bool erledigt)
{
    // Under the case's lock: a status set at the same time reads the areas either before or after this change.
    FallTransaktion tx(connection, key);
    Query u(connection);
    u.exec(QStringLiteral("UPDATE v5_auditfall SET %1 = ? WHERE khinterneskennzeichen = ?").arg(spalte(b)),
           {erledigt ? 1 : 0, key});
    if (u.rowsAffected() == 0)
        return std::nullopt; // the case's row is gone
    const std::optional<Bereiche> out = statusPruefen(connection, key);
    tx.commit();
    return out;
}

StatusErgebnis statusSetzen(const QString &connection, const QString &key, int statusnummer)
{
    // Reads the areas and then writes: under the case's lock no area is opened between the two.
    FallTransaktion tx(connection, key);
    const std::optional<Bereiche> b = bereiche(connection, key);
    if (!b)
        return StatusErgebnis::KeinFall;
    if (statusnummer != 0 && !b->alle())
        return StatusErgebnis::BereicheOffen;
    statusSchreiben(connection, key, statusnummer, false);
    tx.commit();
    return StatusErgebnis::Gesetzt;
}

} // namespace audit
