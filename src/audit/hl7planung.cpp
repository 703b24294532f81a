/*
 * Keeps the import settings and the lock between workstations in one database row, and runs a tick
 * on top of them. Hl7Takt tries the lock: the winner runs the import job and releases the lock, a
 * loser runs the waiting job, and both then refresh the case list. Hl7Warten polls the same row
 * through importLaeuft until the lock is free or its ticks are used up. Errors in taking the lock
 * reach the caller of the tick; those in releasing or polling are absorbed.
 */
#include "audit/hl7planung.h"

#include "audit/auditdb.h"
#include "platform/database.h"
#include "platform/query.h"

#include <QEventLoop>
#include <QTimer>

namespace audit {

// With several rows the lowest id wins, so all methods here work on the same one.
qint64 Hl7Einstellungen::id() const
{
    Query q(m_connection);
    q.open(QStringLiteral("SELECT id FROM v5_ecateinstellungen ORDER BY id"));
    if (!q.isEmpty())
        return q.value(QStringLiteral("id")).toLongLong();
    db::exec(m_connection,
             QStringLiteral("INSERT INTO v5_ecateinstellungen (id, hl7_importstatus, hl7_importlaeuft) VALUES (1, "
                            "'deaktiviert', 'nein')"));
    return 1;
}

void Hl7Einstellungen::pfadSpeichern(const QString &pfad) const
{
    db::exec(m_connection,
             QStringLiteral("UPDATE v5_ecateinstellungen SET hl7_importpfad = ?, hl7_importstatus = 'deaktiviert' "
                            "WHERE id = ?"),
             {pfad, id()});
}

// A text that is no number, such as an emptied box, is stored as 0.
void Hl7Einstellungen::intervallSpeichern(const QString &intervall, bool aktiviert) const
{
    db::exec(
        m_connection,
        QStringLiteral("UPDATE v5_ecateinstellungen SET hl7_updateintervall = ?, hl7_importstatus = ? WHERE id = ?"),
        {intervall.toInt(), aktiviert ? QStringLiteral("aktiviert") : QStringLiteral("deaktiviert"), id()});
}

// Age alone frees a held lock: at 10:20 a claim from 10:04 can be taken over, one from 10:05
// cannot. The user is not compared, so a second claim under the same name fails as well.
bool Hl7Einstellungen::sperreNehmen(const QString &benutzer, const QDateTime &jetzt) const
{
    const qint64 zeile = id();
    Query q(m_connection);
    // One statement decides: of two workstations claiming at once, the second finds the row taken.
    q.exec(QStringLiteral("UPDATE v5_ecateinstellungen SET hl7_importlaeuft = 'ja', hl7_importbenutzer = ?, "
                          "hl7_importseit = ? WHERE id = ? AND (hl7_importlaeuft IS NULL OR hl7_importlaeuft <> 'ja' "
                          "OR hl7_importseit IS NULL OR hl7_importseit < ?)"),
           {benutzer, jetzt, zeile, jetzt.addSecs(-60 * kSperrMinuten)});
    return q.rowsAffected() == 1;
}

void Hl7Einstellungen::sperreFreigeben(const QString &benutzer) const
{
    db::exec(m_connection,
             QStringLiteral("UPDATE v5_ecateinstellungen SET hl7_importlaeuft = 'nein' WHERE id = ? AND "
                            "hl7_importlaeuft = 'ja' AND hl7_importbenutzer = ?"),
             {id(), benutzer});
}

// Matches no row once the lock was released or taken over by another user, so a late renewal
// cannot revive it.
void Hl7Einstellungen::sperreErneuern(const QString &benutzer, const QDateTime &jetzt) const
{
    db::exec(m_connection,
             QStringLiteral("UPDATE v5_ecateinstellungen SET hl7_importseit = ? WHERE id = ? AND hl7_importlaeuft = "
                            "'ja' AND hl7_importbenutzer = ?"),
             {jetzt, id(), benutzer});
}

bool Hl7Einstellungen::importLaeuft(const QDateTime &jetzt) const
{
    Query q(m_connection);
    q.open(QStringLiteral("SELECT hl7_importlaeuft, hl7_importseit FROM v5_ecateinstellungen WHERE id = ?"), {id()});
    if (q.isEmpty() || q.field(QStringLiteral("hl7_importlaeuft")) != QLatin1String("ja"))
        return false;
    // Mirrors the condition in sperreNehmen, where a missing time counts as free and exactly
    // kSperrMinuten as still held. Change both together, or waiting stations would disagree with
    // claiming ones.
    const QDateTime seit = datum(q.value(QStringLiteral("hl7_importseit")));
    return seit.isValid() && seit >= jetzt.addSecs(-60 * kSperrMinuten);
}

// Releasing leaves the name in place, so this may be the last holder and not a current one.
QString Hl7Einstellungen::importBenutzer() const
{
    Query q(m_connection);
    q.open(QStringLiteral("SELECT hl7_importbenutzer FROM v5_ecateinstellungen WHERE id = ?"), {id()});
    return q.isEmpty() ? QString() : q.field(0);
}

QString Hl7Takt::ausfuehren()
{
    const QDateTime t = jetzt ? jetzt() : QDateTime::currentDateTime();
    const Hl7Einstellungen e(verbindung);
    QString was;
    if (e.sperreNehmen(benutzer, t)) {
        was = QStringLiteral("import");
        // Released also when the import job ended with an error.
        struct Freigabe {
            const Hl7Einstellungen &e;
            const QString &benutzer;
            // Runs at the end of the if block, thus before the case list is refreshed. The
            // exception must be caught here, since one leaving a destructor ends the program.
            ~Freigabe()
            {
                try {
                    e.sperreFreigeben(benutzer);
                } catch (const DbError &) {
                    // The claim then expires by itself.
                }
            }
        } freigabe{e, benutzer};
        if (starteJob)
            starteJob(QStringLiteral("HL7Import"));
    } else {
        was = QStringLiteral("warten");
        if (starteJob)
            starteJob(QStringLiteral("WartenAufHL7Import"));
    }
    if (starteJob)
        starteJob(QStringLiteral("Fallauswahlaktualisieren"));
    return was;
}

job::End Hl7Warten::run(job::Context &ctx)
{
    ticks = 0;
    ctx.setStepMaximum(60);
    ctx.setStepPosition(0);
    ctx.setStepText(QStringLiteral("Warte auf Datenaktualisierung..."));
    QEventLoop loop;
    int position = 0;
    const Hl7Einstellungen e(m_connection);
    // The first look at the lock comes with the first timeout, not at once.
    const auto verbindung = QObject::connect(&m_timer, &QTimer::timeout, &loop, [&] {
        ++ticks;
        bool laeuft = true;
        try {
            laeuft = e.importLaeuft(jetzt ? jetzt() : QDateTime::currentDateTime());
        } catch (const DbError &) {
            // A database that cannot be read ends the wait at the latest after the 60 ticks.
        }
        // A free lock fills the bar in one step: if it is released before the third tick, the
        // positions are 1, 2, 60.
        position = laeuft ? position + 1 : 60;
        ctx.setStepPosition(position);
        if (position >= 60 || ticks >= 60)
            loop.quit();
    });
    m_timer.start();
    loop.exec();
    m_timer.stop();
    // The timer outlives this call, while the lambda refers to its local variables.
    QObject::disconnect(verbindung);
    // The result is the same whether the lock became free or the ticks ran out.
    return job::End::Return;
}

} // namespace audit
