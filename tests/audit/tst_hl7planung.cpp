// The lock of the automatic HL7 import between two workstations (two connections to one database, SQLite and
// PostgreSQL): one claim wins, a claim held past its time is taken over, each releases only its own, the wait ends
// at the first tick after the release or after 60 ticks; the settings row and the column added to older databases.
#include "audit/auditdb.h"
#include "audit/hl7planung.h"
#include "fakejobcontext.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "testdb.h"

#include <QTest>
#include <QTimer>

#include <thread>

using namespace audit;

namespace {

// The two names stand for the two workstations. cleanup() closes connections under exactly these
// names, so a test that opens one under another name has to close it itself.
const QString A = QStringLiteral("hl7lock_a");
const QString B = QStringLiteral("hl7lock_b");
// The lock methods take the time as an argument, so expiry is tested by adding seconds to this
// fixed moment instead of waiting.
const QDateTime kJetzt(QDate(2007, 6, 1), QTime(12, 0));

// Joins flag, user and status with slashes, or gives an empty string when the table has no row.
// Tests call it with B after writing through A, so a match also shows that the other connection
// sees the change.
QString zeile(const QString &c)
{
    Query q(c);
    q.open(QStringLiteral("SELECT hl7_importlaeuft, hl7_importbenutzer, hl7_importstatus FROM v5_ecateinstellungen"));
    return q.isEmpty() ? QString() : q.field(0) + QLatin1Char('/') + q.field(1) + QLatin1Char('/') + q.field(2);
}

} // namespace

// A macro rather than a function, because the databases and the settings objects a and b must be
// locals of the test and live until it ends. The name location is used by both lambdas and comes
// in through TESTDB_FRESH.
#define OPEN_TWO(dir)                                                                                                  \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    QTemporaryDir dir;                                                                                                 \
    TESTDB_FRESH(backend, dir, location);                                                                              \
    AuditDatabase erste([location] { return location; }, A);                                                           \
    erste.ensureOpen();                                                                                                \
    AuditDatabase zweite([location] { return location; }, B);                                                          \
    zweite.ensureOpen();                                                                                               \
    const Hl7Einstellungen a(A), b(B);

class TestHl7Planung : public QObject {
    Q_OBJECT
private slots:
    // Global data runs every test function once for each backend row; the tests fetch the row with
    // QFETCH_GLOBAL.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Qt Test calls this after each run of a test function, also after a failed check has left it
    // early, so the next run can open A and B anew.
    void cleanup()
    {
        db::close(A);
        db::close(B);
    }

    void claimAndRelease()
    {
        OPEN_TWO(dir);
        QCOMPARE(a.id(), qint64(1));
        QCOMPARE(zeile(B), QStringLiteral("nein//deaktiviert"));
        QVERIFY(a.sperreNehmen(QStringLiteral("anna"), kJetzt));
        QVERIFY(!b.sperreNehmen(QStringLiteral("bert"), kJetzt));
        QVERIFY(!a.sperreNehmen(QStringLiteral("anna"), kJetzt)); // held is held, also for its owner
        QVERIFY(b.importLaeuft(kJetzt));
        QCOMPARE(b.importBenutzer(), QStringLiteral("anna"));
        b.sperreFreigeben(QStringLiteral("bert")); // not bert's to release
        QVERIFY(b.importLaeuft(kJetzt));
        a.sperreFreigeben(QStringLiteral("anna"));
        QVERIFY(!b.importLaeuft(kJetzt));
        // A release resets the flag but leaves the last user's name in the row, so a name there
        // does not by itself mean that a lock is held.
        QCOMPARE(zeile(B), QStringLiteral("nein/anna/deaktiviert"));
        // Five seconds is far less than the lock's time, so this claim succeeds because of the
        // release and not through expiry.
        QVERIFY(b.sperreNehmen(QStringLiteral("bert"), kJetzt.addSecs(5)));
    }

    // A workstation that ended during its import: after the lock's time another takes it over, and the late
    // release of the first leaves the new holder's lock alone.
    void expiredClaim()
    {
        OPEN_TWO(dir);
        QVERIFY(a.sperreNehmen(QStringLiteral("anna"), kJetzt));
        // One second before the lock runs out: still held, so bert is refused.
        const QDateTime spaeter = kJetzt.addSecs(60 * Hl7Einstellungen::kSperrMinuten - 1);
        QVERIFY(!b.sperreNehmen(QStringLiteral("bert"), spaeter));
        a.sperreErneuern(QStringLiteral("anna"), spaeter);
        // Counted from the renewal, not from the first claim: one second past its full time, which
        // is 120 * kSperrMinuten seconds after kJetzt.
        const QDateTime abgelaufen = spaeter.addSecs(60 * Hl7Einstellungen::kSperrMinuten + 1);
        // Nobody has released the lock here; the time alone makes importLaeuft() answer false.
        QVERIFY(!b.importLaeuft(abgelaufen));
        QVERIFY(b.sperreNehmen(QStringLiteral("bert"), abgelaufen));
        a.sperreFreigeben(QStringLiteral("anna"));
        QVERIFY(a.importLaeuft(abgelaufen));
        QCOMPARE(a.importBenutzer(), QStringLiteral("bert"));
    }

    // Both workstations claim at the same moment, each on a thread of its own, many times: exactly one wins.
    void concurrentClaims()
    {
        OPEN_TWO(dir);
        a.id();
        for (int runde = 0; runde < 20; ++runde) {
            // Resets the flag only. User and claim time keep the values of the last winner, so a
            // free flag must be enough for a new claim even though the old claim time is still
            // kJetzt.
            db::exec(A, QStringLiteral("UPDATE v5_ecateinstellungen SET hl7_importlaeuft = 'nein'"));
            std::atomic<int> gewonnen{0};
            std::atomic<int> bereit{0};
            QString fehler;
            // An exception that leaves a thread's function ends the program, so the error text is
            // carried out and checked after the joins.
            const auto anspruch = [&](const QString &name) {
                try {
                    db::ThreadConnection c(A);
                    ++bereit;
                    // Each thread waits here until both have their connection. Without this the
                    // first could have claimed before the second had even connected, and the round
                    // would test no race.
                    while (bereit < 2)
                        std::this_thread::yield();
                    if (Hl7Einstellungen(c.name()).sperreNehmen(name, kJetzt))
                        ++gewonnen;
                } catch (const DbError &e) {
                    fehler = e.text();
                }
            };
            std::thread t1(anspruch, QStringLiteral("anna"));
            std::thread t2(anspruch, QStringLiteral("bert"));
            t1.join();
            t2.join();
            QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
            // Zero would mean that both claims were refused, two that both went through.
            QCOMPARE(gewonnen.load(), 1);
        }
    }

    void tickImportsOrWaits()
    {
        OPEN_TWO(dir);
        QStringList jobsA, jobsB;
        // The job callback stays empty at first, because it has to call andere, which is declared
        // after takt.
        Hl7Takt takt{A, QStringLiteral("anna"), {}, [] { return kJetzt; }};
        Hl7Takt andere{B, QStringLiteral("bert"), [&](const QString &job) { jobsB << job; }, [] { return kJetzt; }};
        // A QCOMPARE that fails in here returns from the lambda only. The DbError is then not
        // thrown, so the check around takt.ausfuehren() fails as well.
        takt.starteJob = [&](const QString &job) {
            jobsA << job;
            if (job == QLatin1String("HL7Import")) {
                // While anna imports, bert's tick waits.
                QCOMPARE(zeile(B), QStringLiteral("ja/anna/deaktiviert"));
                QCOMPARE(andere.ausfuehren(), QStringLiteral("warten"));
                throw DbError(QStringLiteral("import failed"));
            }
        };
        QVERIFY_THROWS_EXCEPTION(DbError, takt.ausfuehren());
        // The failed import ends anna's tick: no Fallauswahlaktualisieren follows it, while bert's
        // waiting tick does start that job after its wait.
        QCOMPARE(jobsA, QStringList{QStringLiteral("HL7Import")});
        QCOMPARE(jobsB,
                 (QStringList{QStringLiteral("WartenAufHL7Import"), QStringLiteral("Fallauswahlaktualisieren")}));
        // Released also after the failed import.
        QCOMPARE(zeile(B), QStringLiteral("nein/anna/deaktiviert"));
        jobsB.clear();
        // The clock still stands at kJetzt, so bert can import only because the lock was released,
        // not because it expired.
        QCOMPARE(andere.ausfuehren(), QStringLiteral("import"));
        QCOMPARE(jobsB, (QStringList{QStringLiteral("HL7Import"), QStringLiteral("Fallauswahlaktualisieren")}));
    }

    void waitEndsAfterRelease()
    {
        OPEN_TWO(dir);
        // Hl7Warten is given no clock, so the claim carries the real time; one made at kJetzt
        // would long have run out and there would be nothing to wait for.
        QVERIFY(a.sperreNehmen(QStringLiteral("anna"), QDateTime::currentDateTime()));
        QTimer tick;
        tick.setInterval(5);
        Hl7Warten warten(B, tick);
        FakeJobContext ctx;
        ctx.stepMaximum = 10;
        int ticksBeiFreigabe = -1;
        // anna releases after a few of bert's ticks.
        QTimer freigabe;
        // The timer freigabe is not started; it only serves as the context object that bounds the
        // life of this connection.
        QObject::connect(&tick, &QTimer::timeout, &freigabe, [&] {
            if (warten.ticks == 3) {
                a.sperreFreigeben(QStringLiteral("anna"));
                ticksBeiFreigabe = warten.ticks;
            }
        });
        warten.run(ctx);
        QCOMPARE(ticksBeiFreigabe, 3);
        QCOMPARE(warten.ticks, 4);
        // The progress goes to its full 60 although the wait took four ticks.
        QCOMPARE(ctx.stepPosition, 60);
        QCOMPARE(ctx.stepText, QStringLiteral("Warte auf Datenaktualisierung..."));
        QVERIFY(!tick.isActive());
    }

    void waitGivesUpAfter60Ticks()
    {
        OPEN_TWO(dir);
        QVERIFY(a.sperreNehmen(QStringLiteral("anna"), QDateTime::currentDateTime()));
        QTimer tick;
        tick.setInterval(1);
        Hl7Warten warten(B, tick);
        FakeJobContext ctx;
        warten.run(ctx);
        QCOMPARE(warten.ticks, 60);
        QCOMPARE(ctx.stepPosition, 60);
        // Giving up leaves the lock alone: anna still holds it.
        QVERIFY(b.importLaeuft(QDateTime::currentDateTime()));
    }

    void settings()
    {
        OPEN_TWO(dir);
        a.pfadSpeichern(QStringLiteral("C:\\Daten\\HL7\\"));
        a.intervallSpeichern(QStringLiteral("5"), true);
        Query q(B);
        q.open(
            QStringLiteral("SELECT hl7_importpfad, hl7_updateintervall, hl7_importstatus FROM v5_ecateinstellungen"));
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.field(0) + QLatin1Char('/') + q.field(1) + QLatin1Char('/') + q.field(2),
                 QStringLiteral("C:\\Daten\\HL7\\/5/aktiviert"));
        // Saving a path switches the automatic import off again, so the status goes from aktiviert
        // back to deaktiviert. To have it on, the interval must be saved after the path.
        a.pfadSpeichern(QStringLiteral("/x/"));
        QCOMPARE(zeile(B), QStringLiteral("nein//deaktiviert"));
    }

    // A database made before the claim time: the schema upkeep adds the column, the row stays.
    void claimColumnAdded()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        {
            AuditDatabase alt([location] { return location; }, A);
            alt.ensureOpen();
            // Dropping the column from a current schema stands in for the older database.
            Dialect(A).dropColumn(QStringLiteral("v5_ecateinstellungen"), QStringLiteral("hl7_importseit"));
            // The id 7 differs from the 1 that a fresh database gives, so the check below shows
            // that the existing row is used and no second one is made.
            db::exec(A, QStringLiteral("INSERT INTO v5_ecateinstellungen (id, hl7_importpfad, hl7_importlaeuft) VALUES "
                                       "(7, '/hl7/', 'ja')"));
            QVERIFY(!Dialect(A).columnExists(QStringLiteral("v5_ecateinstellungen"), QStringLiteral("hl7_importseit")));
        }
        AuditDatabase neu([location] { return location; }, A);
        neu.ensureOpen();
        QVERIFY(Dialect(A).columnExists(QStringLiteral("v5_ecateinstellungen"), QStringLiteral("hl7_importseit")));
        const Hl7Einstellungen e(A);
        QCOMPARE(e.id(), qint64(7));
        // A lock left by the older program has no claim time: it counts as free.
        QVERIFY(!e.importLaeuft(kJetzt));
        QVERIFY(e.sperreNehmen(QStringLiteral("anna"), kJetzt));
    }
};

QTEST_GUILESS_MAIN(TestHl7Planung)
#include "tst_hl7planung.moc"
