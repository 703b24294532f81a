#include "audit/auditfaelle.h"

#include "audit/auditdb.h"
#include "audit/auditkodes.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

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

bool falldatenSchreiben(const QString &connection, const QString &key, const AuditWerte &w)
{
    Query q(connection);
    q.exec(QStringLiteral("UPDATE v5_auditfall SET aud_aufnahmedatum = ?, aud_entlassungsdatum = ?, "
                          "aud_aufnahmegewicht = ?, aud_aufnahmeanlass = ?, aud_beatmungsstunden = ?, "
                          "aud_entlassungsgrund = ?, pruefung = ?, aud_bemerkung = ? WHERE khinterneskennzeichen = ?"),
           {wandzeitWert(w.aufnahme), wandzeitWert(w.entlassung), w.aufnahmegewicht.toInt(), w.aufnahmeanlass,
            w.beatmungsstunden, w.entlassungsgrund, w.pruefung, w.bemerkung, key});
    return q.rowsAffected() > 0;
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
    // Only a case with an open area may need its status set back. That check reads before it writes, so it takes
    // the write lock first: another workstation writing is waited for instead of failing the case's display.
    const std::optional<Bereiche> b = bereiche(connection, key);
    if (!b || b->alle())
        return b;
    db::Transaction tx(connection, db::Transaction::Lock::Write);
    const std::optional<Bereiche> out = statusPruefen(connection, key);
    tx.commit();
    return out;
}

std::optional<Bereiche> bereichSetzen(const QString &connection, const QString &key, Bereich b, bool erledigt)
{
    db::Transaction tx(connection);
    db::exec(connection,
             QStringLiteral("UPDATE v5_auditfall SET %1 = ? WHERE khinterneskennzeichen = ?").arg(spalte(b)),
             {erledigt ? 1 : 0, key});
    const std::optional<Bereiche> out = statusPruefen(connection, key);
    tx.commit();
    return out;
}

StatusErgebnis statusSetzen(const QString &connection, const QString &key, int statusnummer)
{
    // Reads the areas and then writes: a deferred transaction would be refused at once, not after waiting, while
    // another workstation writes.
    db::Transaction tx(connection, db::Transaction::Lock::Write);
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
