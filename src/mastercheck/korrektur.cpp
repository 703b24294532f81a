#include "mastercheck/korrektur.h"

#include "platform/database.h"
#include "platform/query.h"
#include "platform/settingsstore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace korrektur {
namespace {

// The fields each update writes, in the order of its SET list.
const QStringList ngpaFelder = {QStringLiteral("NAME1"), QStringLiteral("NAM1S"), QStringLiteral("NAME2"),
                                QStringLiteral("NAM2S"), QStringLiteral("NAME3"), QStringLiteral("KNAME"),
                                QStringLiteral("REGIO"), QStringLiteral("PSTLZ"), QStringLiteral("ORT"),
                                QStringLiteral("ORTS"),  QStringLiteral("ORT2"),  QStringLiteral("STRAS"),
                                QStringLiteral("KNAMS")};
const QStringList nc301pFelder = {QStringLiteral("NAME1"), QStringLiteral("NAME2"), QStringLiteral("STRAS"),
                                  QStringLiteral("PSTLZ"), QStringLiteral("PFACH"), QStringLiteral("PLZPF"),
                                  QStringLiteral("ORT")};

QString tabelle(const QString &schema, const QString &name)
{
    return kis::qualified(schema, name);
}

QString setListe(const QStringList &felder)
{
    QStringList s;
    for (const QString &f : felder)
        s << f + QStringLiteral(" = ?");
    return s.join(QStringLiteral(", "));
}

QString ngpaWhere()
{
    return QStringLiteral(" WHERE GPART = ? AND INSTN = ?");
}
QString nc301pWhere()
{
    return QStringLiteral(" WHERE DAS301 = ? AND INSTNR = ?");
}

QVariantList ngpaWerte(const QString &name, const QString &strasse, const QString &plz, const QString &ort)
{
    const QString such = Suchform(name);
    return {name, such, QString(),     QString(), QString(), name.left(12), QString(),
            plz,  ort,  Suchform(ort), QString(), strasse,   such.left(12)};
}

QVariantList nc301pWerte(const QString &name, const QString &strasse, const QString &plz, const QString &ort)
{
    return {name, QString(), strasse, plz, QString(), QString(), ort};
}

QVariantList gespeichert(const QJsonObject &o, const QStringList &felder)
{
    QVariantList out;
    for (const QString &f : felder)
        out << o.value(f).toString();
    return out;
}

// A statement on the hospital system, under the connection's time limit: a row locked there ends the correction
// with a message instead of holding the window.
QSqlQuery ausfuehren(const QString &connection, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!q.prepare(sql))
        throw DbError(q.lastError().text() + QStringLiteral("\n") + sql);
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        q.bindValue(i, v.toString().isNull() && v.typeId() == QMetaType::QString ? QVariant(QStringLiteral("")) : v);
    }
    kis::exec(q, connection, sql);
    return q;
}

// The fields the two updates will write, as the hospital system holds them now.
QString vorher(const QString &connection, const QString &schema, const Zeile &z)
{
    QJsonObject out;
    for (const auto &[name, felder, where] : {std::tuple{QStringLiteral("ngpa"), ngpaFelder, ngpaWhere()},
                                              std::tuple{QStringLiteral("nc301p"), nc301pFelder, nc301pWhere()}}) {
        QSqlQuery q = ausfuehren(connection,
                                 QStringLiteral("SELECT ") + felder.join(QStringLiteral(", ")) +
                                     QStringLiteral(" FROM ") + tabelle(schema, name) + where,
                                 {z.hktr, z.o_ik});
        if (!q.next())
            continue;
        QJsonObject o;
        for (int i = 0; i < felder.size(); ++i)
            o.insert(felder[i], q.value(i).toString());
        out.insert(name, o);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

Zeile lesen(const Query &q)
{
    Zeile z;
    z.id = q.value(QStringLiteral("id"));
    z.hktr = q.field(QStringLiteral("hktr"));
    z.o_ik = q.field(QStringLiteral("o_ik"));
    z.o_bezeichnung = q.field(QStringLiteral("o_bezeichnung"));
    z.o_anschrift = q.field(QStringLiteral("o_anschrift"));
    z.o_plz = q.field(QStringLiteral("o_plz"));
    z.o_ort = q.field(QStringLiteral("o_ort"));
    z.t_bezeichnung = q.field(QStringLiteral("t_bezeichnung"));
    z.t_anschrift = q.field(QStringLiteral("t_anschrift"));
    z.t_plz = q.field(QStringLiteral("t_plz"));
    z.t_ort = q.field(QStringLiteral("t_ort"));
    z.teilprojekt = q.field(QStringLiteral("teilprojekt"));
    if (q.hasField(QStringLiteral("kis_vorher")))
        z.kis_vorher = q.field(QStringLiteral("kis_vorher"));
    return z;
}

// chgdat is kept as text in ISO form, so that the runs sort by time on both engines.
QString zeitText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

QString Suchform(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('/'));
    s.replace(QStringLiteral("ö"), QStringLiteral("oe"));
    s.replace(QStringLiteral("ä"), QStringLiteral("ae"));
    s.replace(QStringLiteral("ß"), QStringLiteral("ss"));
    s.replace(QStringLiteral("ü"), QStringLiteral("ue"));
    s.remove(QLatin1Char('('));
    s.remove(QLatin1Char(')'));
    for (QChar &c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return s;
}

QList<Anweisung> kisAnweisungen(const QString &schema, const Zeile &z, bool rueckgaengig)
{
    QVariantList ngpa, nc301p;
    const QJsonObject alt = QJsonDocument::fromJson(z.kis_vorher.toUtf8()).object();
    if (!rueckgaengig) {
        ngpa = ngpaWerte(z.t_bezeichnung, z.t_anschrift, z.t_plz, z.t_ort);
        nc301p = nc301pWerte(z.t_bezeichnung, z.t_anschrift, z.t_plz, z.t_ort);
    } else if (alt.isEmpty()) {
        // Logged without the fields before: the list's former values.
        ngpa = ngpaWerte(z.o_bezeichnung, z.o_anschrift, z.o_plz, z.o_ort);
        nc301p = nc301pWerte(z.o_bezeichnung, z.o_anschrift, z.o_plz, z.o_ort);
    } else {
        // A table the correction found no row in gets nothing back.
        if (alt.contains(QLatin1String("ngpa")))
            ngpa = gespeichert(alt.value(QLatin1String("ngpa")).toObject(), ngpaFelder);
        if (alt.contains(QLatin1String("nc301p")))
            nc301p = gespeichert(alt.value(QLatin1String("nc301p")).toObject(), nc301pFelder);
    }
    QList<Anweisung> out;
    if (!ngpa.isEmpty())
        out.append({QStringLiteral("ngpa"),
                    QStringLiteral("UPDATE ") + tabelle(schema, QStringLiteral("ngpa")) + QStringLiteral(" SET ") +
                        setListe(ngpaFelder) + ngpaWhere(),
                    ngpa + QVariantList{z.hktr, z.o_ik}});
    if (!nc301p.isEmpty())
        out.append({QStringLiteral("nc301p"),
                    QStringLiteral("UPDATE ") + tabelle(schema, QStringLiteral("nc301p")) + QStringLiteral(" SET ") +
                        setListe(nc301pFelder) + nc301pWhere(),
                    nc301p + QVariantList{z.hktr, z.o_ik}});
    return out;
}

QDateTime korrekturzeit(const QDateTime &start)
{
    QDateTime t = start;
    t.setTime(QTime(start.time().hour(), start.time().minute(), 0));
    return t;
}

QString zeitAnzeige(const QString &gespeichert)
{
    const QDateTime t = QDateTime::fromString(gespeichert, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : gespeichert;
}

QList<QDateTime> korrekturzeiten(const QString &local)
{
    Query q(local);
    q.open(QStringLiteral("SELECT DISTINCT chgdat FROM v5_ktr_adresskorrekturRollback ORDER BY chgdat"));
    QList<QDateTime> out;
    for (q.first(); !q.eof(); q.next())
        out << QDateTime::fromString(q.field(0), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return out;
}

namespace {
QList<QDateTime> zeiten(const QString &local, const QString &sql, const QVariantList &values)
{
    Query q(local);
    q.open(sql, values);
    QList<QDateTime> out;
    for (q.first(); !q.eof(); q.next())
        out << QDateTime::fromString(q.field(0), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return out;
}
} // namespace

QList<QDateTime> nichtAusgefuehrt(const QString &local)
{
    return zeiten(local,
                  QStringLiteral("SELECT chgdat FROM v5_ktr_adresskorrekturRollback GROUP BY chgdat HAVING "
                                 "MIN(ausstehend) = ? AND MAX(ausstehend) = ? ORDER BY chgdat"),
                  {NichtAusgefuehrt, NichtAusgefuehrt});
}

QList<QDateTime> nichtBestaetigt(const QString &local)
{
    return zeiten(local,
                  QStringLiteral("SELECT DISTINCT chgdat FROM v5_ktr_adresskorrekturRollback WHERE ausstehend <> '' "
                                 "AND ausstehend <> ? ORDER BY chgdat"),
                  {NichtAusgefuehrt});
}

bool offen(const QString &local)
{
    Query q(local);
    q.open(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback WHERE ausstehend <> '' AND "
                          "ausstehend <> ?"),
           {NichtAusgefuehrt});
    return q.field(0).toInt() > 0;
}

QString status(const QString &ausstehend)
{
    if (ausstehend.isEmpty())
        return QString();
    return ausstehend == NichtAusgefuehrt ? QStringLiteral("nicht ausgeführt") : QStringLiteral("nicht bestätigt");
}

QList<Zeile> rollbackZeilen(const QString &local, const QDateTime &zeit)
{
    return zeilen(local, QStringLiteral("SELECT * FROM v5_ktr_adresskorrekturRollback WHERE chgdat = ? ORDER BY id"),
                  {zeitText(zeit)});
}

QList<Zeile> zeilen(const QString &local, const QString &sql, const QVariantList &values)
{
    Query q(local);
    q.open(sql, values);
    QList<Zeile> out;
    for (q.first(); !q.eof(); q.next())
        out << lesen(q);
    return out;
}

namespace {

// The two updates of a row on the open hospital-system transaction; DbError when neither found its row. A cost
// bearer stands in ngpa, a data-acceptance office the SAP reader took from NC301P may stand there alone.
void schreiben(const QString &kis, const QString &schema, const Zeile &z, bool rueckgaengig)
{
    int gefunden = 0;
    for (const Anweisung &a : kisAnweisungen(schema, z, rueckgaengig))
        gefunden += std::max(0, ausfuehren(kis, a.sql, a.values).numRowsAffected());
    if (gefunden < 1)
        throw DbError(QStringLiteral("Der Kostenträger %1 (IK %2) wurde im Krankenhausinformationssystem nicht "
                                     "gefunden; es wurde nichts geändert.")
                          .arg(z.hktr, z.o_ik));
}

// A correction run: its roll-back rows are committed, marked as not yet confirmed, before the hospital system
// commits its updates, so a change of the hospital system never lacks the rows to undo it. Rows whose run then
// fails are removed again; rows left marked (the confirmation could not be written, the program ended) undo
// harmlessly, writing back what the hospital system held before.
// Before each row: "Abbrechen" asked about, the step bar moved on.
void zeilenfortschritt(job::Context *ctx, int zeile, int zeilen)
{
    if (!ctx)
        return;
    if (zeile == 0)
        ctx->setStepMaximum(zeilen);
    ctx->setStepPosition(zeile);
    if (ctx->cancelRequested())
        throw kis::Abgebrochen{};
}

void korrigieren(const QString &local, QSqlDatabase &k, const QString &schema, const QList<Zeile> &zeilen,
                 const QDateTime &zeit, job::Context *ctx)
{
    const QString lauf = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QList<QVariantList> protokoll;
    for (const Zeile &z : zeilen) {
        zeilenfortschritt(ctx, int(protokoll.size()), int(zeilen.size()));
        const QString alt = vorher(k.connectionName(), schema, z);
        schreiben(k.connectionName(), schema, z, false);
        protokoll << QVariantList{
            z.hktr,        z.o_ik,  z.o_bezeichnung, z.o_anschrift, z.o_plz,        z.o_ort, z.t_bezeichnung,
            z.t_anschrift, z.t_plz, z.t_ort,         z.teilprojekt, zeitText(zeit), alt,     lauf};
    }
    {
        db::Transaction tx(local, db::Transaction::Lock::Write);
        for (const QVariantList &werte : std::as_const(protokoll))
            db::exec(local,
                     QStringLiteral("INSERT INTO v5_ktr_adresskorrekturRollback (hktr, o_ik, o_bezeichnung, "
                                    "o_anschrift, o_plz, o_ort, t_bezeichnung, t_anschrift, t_plz, t_ort, "
                                    "teilprojekt, chgdat, kis_vorher, ausstehend) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                                    "?, ?, ?, ?, ?, ?)"),
                     werte);
        tx.commit();
    }
    if (!k.commit()) {
        const QString fehler = k.lastError().text();
        try {
            db::exec(local, QStringLiteral("DELETE FROM v5_ktr_adresskorrekturRollback WHERE ausstehend = ?"), {lauf});
        } catch (const DbError &) {
            // They stay marked; their undo writes back what the hospital system still holds.
        }
        throw DbError(fehler);
    }
    try {
        db::exec(local,
                 QStringLiteral("UPDATE v5_ktr_adresskorrekturRollback SET ausstehend = '' WHERE "
                                "ausstehend = ?"),
                 {lauf});
    } catch (const DbError &) {
        // The correction is done and logged; only the mark stays.
    }
}

// An undo: the hospital system is written first, then the roll-back rows are deleted in a transaction that
// commits after the hospital system's, so rows the hospital system has not taken back stay to be undone again
// (which writes the same values once more). The main database is locked only for that moment, not while a
// statement waits in the hospital system.
void zuruecknehmen(const QString &local, QSqlDatabase &k, const QString &schema, const QList<Zeile> &zeilen,
                   job::Context *ctx)
{
    // A cost bearer corrected twice (in two runs of one minute, or for two sections in one run) has a second row
    // that logged the first row's values as the ones before: undone newest first, it comes back as it was.
    QList<Zeile> reihe = zeilen;
    std::stable_sort(reihe.begin(), reihe.end(),
                     [](const Zeile &a, const Zeile &b) { return a.id.toLongLong() > b.id.toLongLong(); });
    for (int i = 0; i < reihe.size(); ++i) {
        zeilenfortschritt(ctx, i, int(reihe.size()));
        schreiben(k.connectionName(), schema, reihe[i], true);
    }
    db::Transaction tx(local, db::Transaction::Lock::Write);
    for (const Zeile &z : std::as_const(reihe)) {
        Query del(local);
        del.exec(QStringLiteral("DELETE FROM v5_ktr_adresskorrekturRollback WHERE id = ?"), {z.id});
        if (del.rowsAffected() != 1)
            throw DbError(
                QStringLiteral("Die Korrektur von %1 (IK %2) ist nicht mehr protokolliert.").arg(z.hktr, z.o_ik));
    }
    if (!k.commit())
        throw DbError(k.lastError().text());
    try {
        tx.commit();
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("Die Änderungen wurden im Krankenhausinformationssystem zurückgenommen, die "
                                     "Protokollzeilen aber nicht gelöscht: ") +
                      e.text());
    }
}

} // namespace

void ausfuehren(const QString &local, kis::Connection &kis, const QString &schema, const QList<Zeile> &zeilen,
                bool rueckgaengig, const QDateTime &zeit, job::Context *ctx)
{
    // Refused before anything is read or written.
    kis::qualified(schema, QString());
    QSqlDatabase k = QSqlDatabase::database(kis.name(), false);
    if (!k.transaction())
        throw DbError(QStringLiteral("Das Krankenhausinformationssystem nimmt keine Transaktion an: ") +
                      k.lastError().text());
    try {
        if (rueckgaengig)
            zuruecknehmen(local, k, schema, zeilen, ctx);
        else
            korrigieren(local, k, schema, zeilen, zeit, ctx);
    } catch (...) {
        k.rollback();
        throw;
    }
}

int abgleichen(const QString &local, kis::Connection &kis, const QString &schema, job::Context *ctx)
{
    kis::qualified(schema, QString());
    const QList<Zeile> offene =
        zeilen(local,
               QStringLiteral("SELECT * FROM v5_ktr_adresskorrekturRollback WHERE ausstehend <> '' AND ausstehend <> "
                              "? ORDER BY id"),
               {NichtAusgefuehrt});
    QList<QPair<QVariant, QString>> marken;
    for (int i = 0; i < offene.size(); ++i) {
        zeilenfortschritt(ctx, i, int(offene.size()));
        const Zeile &z = offene[i];
        const QJsonObject alt = QJsonDocument::fromJson(z.kis_vorher.toUtf8()).object();
        if (alt.isEmpty())
            continue;
        const QJsonObject jetzt = QJsonDocument::fromJson(vorher(kis.name(), schema, z).toUtf8()).object();
        bool wieKorrigiert = true, wieVorher = true;
        for (const Anweisung &a : kisAnweisungen(schema, z, false)) {
            // A table the correction found no row in was not written.
            if (!alt.contains(a.table))
                continue;
            if (!jetzt.contains(a.table)) {
                wieKorrigiert = wieVorher = false;
                continue;
            }
            const QStringList &felder = a.table == QLatin1String("ngpa") ? ngpaFelder : nc301pFelder;
            const QJsonObject nun = jetzt.value(a.table).toObject();
            const QJsonObject davor = alt.value(a.table).toObject();
            // Fixed-width columns give their values back padded.
            for (int f = 0; f < felder.size(); ++f) {
                const QString wert = nun.value(felder[f]).toString().trimmed();
                if (wert != a.values.value(f).toString().trimmed())
                    wieKorrigiert = false;
                if (wert != davor.value(felder[f]).toString().trimmed())
                    wieVorher = false;
            }
        }
        if (wieKorrigiert)
            marken.append({z.id, QString()});
        else if (wieVorher)
            marken.append({z.id, NichtAusgefuehrt});
    }
    if (!marken.isEmpty()) {
        db::Transaction tx(local, db::Transaction::Lock::Write);
        for (const auto &[id, marke] : std::as_const(marken))
            db::exec(local,
                     QStringLiteral("UPDATE v5_ktr_adresskorrekturRollback SET ausstehend = ? WHERE id = ? AND "
                                    "ausstehend <> ''"),
                     {marke, id});
        tx.commit();
    }
    return int(offene.size() - marken.size());
}

job::End durchfuehren(job::Context &ctx, const Auftrag &auftrag, const QString &local, Ergebnis &ergebnis)
{
    ergebnis = Ergebnis();
    switch (auftrag.art) {
    case Auftrag::Art::Korrigieren:
        ctx.setCaption(QStringLiteral("Adressen korrigieren..."));
        break;
    case Auftrag::Art::Rueckgaengig:
        ctx.setCaption(QStringLiteral("Änderungen rückgängig machen..."));
        break;
    case Auftrag::Art::Abgleichen:
        ctx.setCaption(QStringLiteral("Korrekturen prüfen..."));
        break;
    }
    // Without a known kind, nothing is opened and nothing said, as the check run does.
    const std::optional<QString> vss = SettingsStore(local).read(QStringLiteral("KTR:VSS"));
    if (!vss || !kis::isKind(*vss))
        return job::End::Return;
    kis::Connection k;
    k.setAbbrechen([&ctx] { return ctx.cancelPressed(); }, [&ctx] { return ctx.cancelRequested(); });
    try {
        k.open(*vss, auftrag.params, kis::Drivers::fromSettings(local), true);
    } catch (const kis::Abgebrochen &) {
        return job::End::Cancelled;
    } catch (const DbError &e) {
        if (const QString text = kis::oeffnenFehler(e); !text.isEmpty())
            ctx.error(text);
        return job::End::Return;
    }
    try {
        if (auftrag.art == Auftrag::Art::Abgleichen)
            abgleichen(local, k, auftrag.schema, &ctx);
        else
            ausfuehren(local, k, auftrag.schema, auftrag.zeilen, auftrag.art == Auftrag::Art::Rueckgaengig,
                       auftrag.zeit, &ctx);
    } catch (const kis::Abgebrochen &) {
        return job::End::Cancelled;
    } catch (const DbError &e) {
        if (e.kind() != DbError::Kind::Interrupted)
            ctx.error(e.text());
        return job::End::Return;
    }
    ergebnis.ausgefuehrt = true;
    return job::End::Return;
}

} // namespace korrektur
