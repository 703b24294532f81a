// The address correction on hospital systems written through real ODBC drivers (SQLite ODBC on the SQLite row,
// PostgreSQL ODBC on the PostgreSQL row): the SAP fields written, the roll-back rows of a run, an undo of part of
// a run, and a run that fails on the hospital system leaving both sides as they were.
#include "kisfixture.h"
#include "mastercheck/korrektur.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "testdb.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <memory>

using namespace korrektur;

namespace {
// Connection name of the program's own database, where the roll-back rows are kept. The hospital
// system is reached through m_c instead, so the tests name both sides in each call of ausfuehren.
const QString L = QStringLiteral("local");

// The order is a contract. The NGPA inserts in init list their values this way after GPART and
// INSTN, the expected row texts follow it, and suchform counts on it for the bound values: index 1
// is NAM1S, 5 is KNAME, 12 is KNAMS.
const QString NgpaFelder = QStringLiteral("NAME1, NAM1S, NAME2, NAM2S, NAME3, KNAME, REGIO, PSTLZ, ORT, ORTS, ORT2, "
                                          "STRAS, KNAMS");

// Builds one correction. The o_ values fit the rows init inserts, so zeile("12345", "X1", ...)
// carries "Alt 12345" as the old name. The new address is the same for each call, so the tests
// tell corrections apart by key and name. hktr and o_ik together are the key that picks the row on
// the hospital system.
Zeile zeile(const QString &hktr, const QString &ik, const QString &name)
{
    Zeile z;
    z.hktr = hktr;
    z.o_ik = ik;
    z.o_bezeichnung = QStringLiteral("Alt ") + hktr;
    z.o_anschrift = QStringLiteral("Alte Str");
    z.o_plz = QStringLiteral("11111");
    z.o_ort = QStringLiteral("Altort");
    z.t_bezeichnung = name;
    z.t_anschrift = QStringLiteral("Neue Str 1");
    z.t_plz = QStringLiteral("50667");
    z.t_ort = QStringLiteral("Köln");
    z.teilprojekt = QStringLiteral("4");
    return z;
}

} // namespace

// Each test function runs once for each backend row, and init and cleanup go round each data row
// as well. A test therefore starts from two fresh databases with the same three hospital rows and
// may drop tables or leave corrections behind.
class TestKorrektur : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Built anew for each run because it depends on the backend. It also hands out the schema,
    // parameters and drivers that m_c is opened with, so m_c has to be closed before it is reset.
    std::unique_ptr<kisfixture::Kis> m_kis;
    kis::Connection m_c;

    // Gives each row as one text with the fields joined by "|", sorted by the first field so that
    // the result can be compared with a fixed list. NULL and an empty text both come out as
    // nothing between the bars. A failed query gives the single row "error", which then shows up
    // in the comparison.
    QStringList kisRows(const QString &table, const QString &fields)
    {
        // This is the session the correction itself writes through. It would see its own
        // uncommitted changes, so old values read here after a failed run show that the run was
        // really taken back and not just left uncommitted.
        QSqlQuery q(QSqlDatabase::database(m_c.name()));
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(fields, m_c.table(table))))
            return {QStringLiteral("error")};
        QStringList out;
        while (q.next()) {
            QStringList f;
            for (int i = 0; i < q.record().count(); ++i)
                f << q.value(i).toString();
            out << f.join(QLatin1Char('|'));
        }
        return out;
    }
    QStringList local(const QString &sql) { return testdb::rowTexts(L, sql); }

private slots:
    // Global data: the backend column added here is what QFETCH_GLOBAL reads in init and in the
    // tests, on top of a test's own _data rows.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void init()
    {
        QFETCH_GLOBAL(QString, backend);
        TESTDB_FRESH(backend, m_dir, location);
        paths::setProgramFolder(m_dir.path());
        // Another workstation holding the file makes a write give up soon.
        DatabaseLocation kurz = location;
        // lokalesCommitScheitert holds a reader open on purpose on SQLite, and the correction
        // waits this long before its commit fails. The change is made on a copy, so location keeps
        // its own value.
        kurz.busyTimeoutMs = 300;
        db::open(kurz, L);
        kisfixture::prepareLocal(L);
        m_kis = std::make_unique<kisfixture::Kis>(backend, m_dir);
        // A failure in init makes Qt Test skip the test function, so no test runs against a
        // hospital system that could not be set up.
        if (!m_kis->ok())
            QFAIL(qPrintable(m_kis->why()));
        // KNAME and KNAMS hold 12 characters while the names hold 80, which is why a correction
        // has to shorten them. The key columns are GPART and INSTN.
        m_kis->create(QStringLiteral("NGPA"), QStringLiteral("GPART VARCHAR(10), INSTN VARCHAR(12), NAME1 VARCHAR(80), "
                                                             "NAM1S VARCHAR(80), NAME2 VARCHAR(80), NAM2S VARCHAR(80), "
                                                             "NAME3 VARCHAR(80), KNAME VARCHAR(12), REGIO VARCHAR(3), "
                                                             "PSTLZ VARCHAR(10), ORT VARCHAR(80), ORTS VARCHAR(80), "
                                                             "ORT2 VARCHAR(80), STRAS VARCHAR(80), KNAMS VARCHAR(12)"));
        // The second table a correction writes. Its key columns are called DAS301 and INSTNR, it
        // has no search-form columns, and it has PFACH and PLZPF, which NGPA lacks and which a
        // correction blanks.
        m_kis->create(QStringLiteral("NC301P"),
                      QStringLiteral("DAS301 VARCHAR(10), INSTNR VARCHAR(10), NAME1 VARCHAR(80), NAME2 VARCHAR(80), "
                                     "STRAS VARCHAR(80), PSTLZ VARCHAR(10), PFACH VARCHAR(10), PLZPF VARCHAR(10), "
                                     "ORT VARCHAR(80)"));
        const QString ngpa = QStringLiteral("GPART, INSTN, ") + NgpaFelder;
        // NAME2, NAM2S, REGIO and ORT2 are filled here because a correction empties them. Without
        // content in them an undo that forgot these fields would go unnoticed.
        m_kis->insert("NGPA", ngpa,
                      {"12345", "X1", "Alt 12345", "ALT12345", "Zweite Zeile", "ZWEITEZEILE", "", "Alt 12345", "05",
                       "11111", "Altort", "ALTORT", "Ortsteil", "Alte Str", "ALT12345"});
        // This one has no counterpart in NC301P, so correcting 22222 has to succeed although one
        // of the two tables holds no such key.
        m_kis->insert("NGPA", ngpa,
                      {"22222", "X2", "Alt 22222", "ALT22222", "", "", "", "Alt 22222", "", "11111", "Altort", "ALTORT",
                       "", "Alte Str", "ALT22222"});
        // Same key as the first NGPA row, so one correction of 12345 has to change both tables,
        // and an undo has to restore both.
        m_kis->insert("NC301P", "DAS301, INSTNR, NAME1, NAME2, STRAS, PSTLZ, PFACH, PLZPF, ORT",
                      {"12345", "X1", "Alt 12345", "DAV", "Alte Str", "11111", "99", "11112", "Altort"});
        m_c.open(kis::OrSOrT, m_kis->params, m_kis->drivers, true);
    }
    void cleanup()
    {
        // The connection goes first, then the fixture it was opened on. The program folder is set
        // back last, so the next run does not start with a path into this run's folder.
        m_c.close();
        m_kis.reset();
        db::close(L);
        paths::setProgramFolder(QString());
    }

    // Each row gives a name and the three values derived from it: the search form, the name cut to
    // 12 characters, and the search form cut to 12 characters.
    void suchform_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("nam1s");
        QTest::addColumn<QString>("kname");
        QTest::addColumn<QString>("knams");
        // KNAMS is cut from the full search form, not made from KNAME. "MUELLERBONNSUED" cut to 12
        // is "MUELLERBONNS", whereas the search form of "Müller (Bonn" would end at "MUELLERBONN".
        QTest::newRow("umlauts, brackets, slash") << "Müller (Bonn)/Süd"
                                                  << "MUELLERBONNSUED"
                                                  << "Müller (Bonn"
                                                  << "MUELLERBONNS";
        QTest::newRow("short name unchanged") << "AOK Köln"
                                              << "AOKKOELN"
                                              << "AOK Köln"
                                              << "AOKKOELN";
        // The name and its search form are both exactly 12 characters long: the blank goes, but ß
        // turns into two letters. Neither is cut. The capital Ä stays one letter, unlike the ö in
        // "Köln", which becomes OE.
        QTest::newRow("capital umlauts stay, ß spelled out") << "Ärzte Straße"
                                                             << "ÄRZTESTRASSE"
                                                             << "Ärzte Straße"
                                                             << "ÄRZTESTRASSE";
    }
    // Checks the search form by itself and then the values kisAnweisungen binds for NGPA. No row
    // is read or written, so the result cannot differ between backends and one of them is enough.
    void suchform()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("no database involved");
        QFETCH(QString, name);
        QFETCH(QString, nam1s);
        QFETCH(QString, kname);
        QFETCH(QString, knams);
        QCOMPARE(Suchform(name), nam1s);
        // One correction gives two statements, the one for ngpa first. The schema is put in front
        // of the table name as text, while names and keys travel as bound values.
        const QList<Anweisung> a = kisAnweisungen(QStringLiteral("S"), zeile("1", "2", name), false);
        QCOMPARE(a.size(), 2);
        QVERIFY(a[0].sql.startsWith(QStringLiteral("UPDATE S.ngpa SET NAME1 = ?")));
        // Positions follow NgpaFelder. Its 13 columns take indexes 0 to 12, so the two key values
        // start at 13.
        QCOMPARE(a[0].values.value(1).toString(), nam1s);
        QCOMPARE(a[0].values.value(5).toString(), kname);
        QCOMPARE(a[0].values.value(12).toString(), knams);
        // The key comes last, bound: a quote in a value changes nothing in the statement.
        QCOMPARE(a[0].values.mid(13), (QVariantList{"1", "2"}));
    }

    // Takes two corrections through the whole cycle: write both tables, log the old values, list
    // the correction time, undo one of the two and leave the other in place.
    void korrigierenUndRueckgaengig()
    {
        const QString schema = m_kis->params.schema;
        // The seconds are cut off, not rounded: 10:41:37 and the later 10:41:59 both become
        // 10:41:00. Runs within one minute thus share one correction time and can be undone under
        // it.
        const QDateTime zeit = korrekturzeit(QDateTime(QDate(2026, 12, 12), QTime(10, 41, 37)));
        QCOMPARE(zeit.time(), QTime(10, 41, 0));
        ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Müller (Bonn)/Süd")}, false, zeit);
        // A second run in the same minute is the same correction time.
        ausfuehren(L, m_c, schema, {zeile("22222", "X2", "AOK \"Nord\"")}, false,
                   korrekturzeit(QDateTime(QDate(2026, 12, 12), QTime(10, 41, 59))));
        // The empty fields are NAME2, NAM2S, NAME3, REGIO and ORT2. The quotes in the second name
        // arrive unchanged and stay in its search form, where just the blank is dropped.
        QCOMPARE(
            kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, ") + NgpaFelder),
            (QStringList{"12345|Müller (Bonn)/Süd|MUELLERBONNSUED||||Müller (Bonn||50667|Köln|KOELN||Neue Str "
                         "1|MUELLERBONNS",
                         "22222|AOK \"Nord\"|AOK\"NORD\"||||AOK \"Nord\"||50667|Köln|KOELN||Neue Str 1|AOK\"NORD\""}));
        // One row is expected although two cost bearers were corrected: 22222 is missing from this
        // table, and the correction does not add it.
        QCOMPARE(kisRows(QStringLiteral("NC301P"), QStringLiteral("DAS301, NAME1, NAME2, STRAS, PFACH, PLZPF, ORT")),
                 QStringList{"12345|Müller (Bonn)/Süd||Neue Str 1|||Köln"});
        QCOMPARE(local(QStringLiteral("SELECT hktr, o_ik, t_bezeichnung, chgdat FROM v5_ktr_adresskorrekturRollback "
                                      "ORDER BY id")),
                 (QStringList{"12345|X1|Müller (Bonn)/Süd|2026-12-12 10:41:00",
                              "22222|X2|AOK \"Nord\"|2026-12-12 10:41:00"}));
        // Two logged rows, one entry: the list holds each correction time once.
        QCOMPARE(korrekturzeiten(L), QList<QDateTime>{zeit});

        // Undo only the first: every field comes back as it was, the blanked ones too; the other row stays.
        const QList<Zeile> logged = rollbackZeilen(L, zeit);
        QCOMPARE(logged.size(), 2);
        // With the flag set, ausfuehren writes the logged old values back and removes the
        // roll-back rows it has used. Passing part of the logged rows undoes just that part.
        ausfuehren(L, m_c, schema, {logged[0]}, true, zeit);
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1, NAME2, NAM2S, REGIO, ORT2, STRAS")),
                 (QStringList{"12345|Alt 12345|Zweite Zeile|ZWEITEZEILE|05|Ortsteil|Alte Str",
                              "22222|AOK \"Nord\"|||||Neue Str 1"}));
        QCOMPARE(kisRows(QStringLiteral("NC301P"), QStringLiteral("DAS301, NAME2, PFACH, PLZPF")),
                 QStringList{"12345|DAV|99|11112"});
        // The used row is gone and the other is still there, so 22222 can be undone later.
        QCOMPARE(local(QStringLiteral("SELECT hktr FROM v5_ktr_adresskorrekturRollback")), QStringList{"22222"});
        // The same undo again finds no logged row: nothing happens on either side.
        QVERIFY_THROWS_EXCEPTION(DbError, ausfuehren(L, m_c, schema, {logged[0]}, true, zeit));
        QCOMPARE(local(QStringLiteral("SELECT hktr FROM v5_ktr_adresskorrekturRollback")), QStringList{"22222"});
    }

    // The same cost bearer corrected twice in one minute: the second roll-back row logged the first correction as
    // the values before. Undoing the correction time, in whatever order the rows come, restores the original.
    void zweimalKorrigiertZurueck_data()
    {
        QTest::addColumn<bool>("neuesteZuerst");
        QTest::newRow("logged order") << false;
        QTest::newRow("newest first") << true;
    }
    // The first logged row holds "Alt 12345" as the old name, the second holds "Neu A". Going back
    // from "Neu B" has to pass through "Neu A" to "Alt 12345"; applied in logged order, the last
    // write would leave "Neu A". Both data rows expect the original, so ausfuehren may not rely on
    // the order it is given.
    void zweimalKorrigiertZurueck()
    {
        QFETCH(bool, neuesteZuerst);
        const QString schema = m_kis->params.schema;
        const QDateTime zeit = korrekturzeit(QDateTime(QDate(2026, 12, 12), QTime(11, 5, 10)));
        ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu A")}, false, zeit);
        // The passed row still says "Alt 12345" as the old name while the table already holds "Neu
        // A". The correction goes through all the same, so a row is found by its key and not by
        // its old name.
        ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu B")}, false, zeit);
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1")),
                 (QStringList{"12345|Neu B", "22222|Alt 22222"}));
        QList<Zeile> logged = rollbackZeilen(L, zeit);
        QCOMPARE(logged.size(), 2);
        if (neuesteZuerst)
            std::reverse(logged.begin(), logged.end());
        ausfuehren(L, m_c, schema, logged, true, zeit);
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1, NAME2, STRAS")),
                 (QStringList{"12345|Alt 12345|Zweite Zeile|Alte Str", "22222|Alt 22222||Alte Str"}));
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"0"});
    }

    // Every statement names its tables through the check of the schema: a schema that would carry SQL is refused
    // before anything is read or written.
    void unsicheresSchema_data()
    {
        // Each text is appended to a valid schema. The first would even give a well-formed
        // statement: it brings its own table and SET, and the rest, including the WHERE with the
        // key, becomes a comment.
        QTest::addColumn<QString>("anhang");
        QTest::newRow("comment after the table") << ".ngpa SET NAME1 = 'X' --";
        QTest::newRow("second statement") << "; DELETE FROM ngpa";
        QTest::newRow("quote") << "\"";
    }
    void unsicheresSchema()
    {
        QFETCH(QString, anhang);
        const QString schema = m_kis->params.schema + anhang;
        // Correction and undo build their own statements, so the refusal is checked for both
        // directions.
        for (bool rueckgaengig : {false, true}) {
            try {
                kisAnweisungen(schema, zeile("12345", "X1", "Neu"), rueckgaengig);
                QFAIL("statements built on an unsafe schema");
            } catch (const DbError &e) {
                QVERIFY2(e.text().contains(QStringLiteral("ist ungültig")), qPrintable(e.text()));
            }
        }
        // The same refusal one level up: ausfuehren has to pass on the message with the schema in
        // it, and neither side may have changed by then.
        try {
            ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu")}, false,
                       korrekturzeit(QDateTime::currentDateTime()));
            QFAIL("correction on an unsafe schema");
        } catch (const DbError &e) {
            QCOMPARE(e.text(), QStringLiteral("Das Datenbank-Schema „%1“ ist ungültig.").arg(schema));
        }
        // m_c was opened with the fixture's own schema, so the tables can still be read here.
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1")),
                 (QStringList{"12345|Alt 12345", "22222|Alt 22222"}));
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"0"});
    }

    // A data-acceptance office the SAP reader took from NC301P alone is corrected there, and undone there.
    void nurInNc301p()
    {
        // D1 exists in NC301P and not in NGPA. An update that meets no row in one table is
        // therefore no failure by itself; fehlschlagHinterlaesstNichts shows that a key missing
        // from both is one.
        const QString schema = m_kis->params.schema;
        m_kis->insert("NC301P", "DAS301, INSTNR, NAME1, NAME2, STRAS, PSTLZ, PFACH, PLZPF, ORT",
                      {"D1", "109910001", "DAV Alt", "Zusatz", "Alte Allee", "11111", "77", "11112", "Altort"});
        const QDateTime zeit = korrekturzeit(QDateTime::currentDateTime());
        ausfuehren(L, m_c, schema, {zeile("D1", "109910001", "DAV Neu")}, false, zeit);
        const QString felder = QStringLiteral("DAS301, NAME1, NAME2, STRAS, PSTLZ, PFACH, PLZPF, ORT");
        QCOMPARE(
            kisRows(QStringLiteral("NC301P"), felder),
            (QStringList{"12345|Alt 12345|DAV|Alte Str|11111|99|11112|Altort", "D1|DAV Neu||Neue Str 1|50667|||Köln"}));
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1")),
                 (QStringList{"12345|Alt 12345", "22222|Alt 22222"}));
        const QList<Zeile> logged = rollbackZeilen(L, zeit);
        QCOMPARE(logged.size(), 1);
        // The old values come from the hospital system, not from the passed row: zeile had "Alt
        // D1" and "Alte Str" as old values, yet the undo brings back "DAV Alt" and "Alte Allee".
        ausfuehren(L, m_c, schema, logged, true, zeit);
        QCOMPARE(kisRows(QStringLiteral("NC301P"), felder),
                 (QStringList{"12345|Alt 12345|DAV|Alte Str|11111|99|11112|Altort",
                              "D1|DAV Alt|Zusatz|Alte Allee|11111|77|11112|Altort"}));
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"0"});
    }

    // The main database cannot take the roll-back rows (SQLite: another workstation reads the file past the wait;
    // PostgreSQL: the commit is refused). A correction then leaves the hospital system as it was, so no change is
    // without the rows that undo it; an undo keeps its rows, to be undone again.
    void lokalesCommitScheitert()
    {
        QFETCH_GLOBAL(QString, backend);
        const QString schema = m_kis->params.schema;
        const bool sqlite = backend == QLatin1String("sqlite");
        const QString datei = QSqlDatabase::database(L).databaseName();
        // Makes the next commit on the local database fail while the statements before it still
        // pass. The event matters for PostgreSQL alone: a correction inserts roll-back rows, an
        // undo deletes them.
        auto sperren = [&](const char *ereignis) {
            if (sqlite) {
                QSqlDatabase r = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("leser"));
                r.setDatabaseName(datei);
                QVERIFY(r.open());
                QSqlQuery q(r);
                QVERIFY(q.exec(QStringLiteral("BEGIN")));
                // In SQLite a plain BEGIN takes no lock yet; the first read does. The transaction
                // stays open after this lambda ends and keeps the lock until freigeben rolls it
                // back.
                QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")) && q.next());
                return;
            }
            // OR REPLACE is needed because the function outlives freigeben, which drops the
            // trigger alone, and sperren is called twice.
            db::exec(L, QStringLiteral("CREATE OR REPLACE FUNCTION gesperrt() RETURNS trigger AS $$ BEGIN RAISE "
                                       "EXCEPTION 'gesperrt'; END $$ LANGUAGE plpgsql"));
            // DEFERRABLE INITIALLY DEFERRED puts the trigger off until the commit. An ordinary
            // trigger would already refuse the INSERT or DELETE itself, which is a different and
            // earlier failure.
            db::exec(L, QStringLiteral("CREATE CONSTRAINT TRIGGER gesperrt AFTER %1 ON v5_ktr_adresskorrekturRollback "
                                       "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION gesperrt()")
                            .arg(QLatin1String(ereignis)));
        };
        // Has to run before the next write to the local database, or that write would fail too.
        auto freigeben = [&] {
            if (sqlite) {
                {
                    QSqlDatabase r = QSqlDatabase::database(QStringLiteral("leser"));
                    // The inner block ends the life of r before removeDatabase, since Qt warns
                    // about a connection that is removed while a QSqlDatabase object still refers
                    // to it.
                    r.rollback();
                    r.close();
                }
                QSqlDatabase::removeDatabase(QStringLiteral("leser"));
                return;
            }
            db::exec(L, QStringLiteral("DROP TRIGGER gesperrt ON v5_ktr_adresskorrekturRollback"));
        };
        const QDateTime zeit = korrekturzeit(QDateTime::currentDateTime());

        sperren("INSERT");
        QVERIFY_THROWS_EXCEPTION(DbError, ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu")}, false, zeit));
        freigeben();
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1")),
                 (QStringList{"12345|Alt 12345", "22222|Alt 22222"}));
        QCOMPARE(kisRows(QStringLiteral("NC301P"), QStringLiteral("DAS301, NAME1")), QStringList{"12345|Alt 12345"});
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"0"});

        // A correction that goes through; its rows are confirmed.
        ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu")}, false, zeit);
        // An empty ausstehend means that the correction is confirmed on both sides.
        QCOMPARE(local(QStringLiteral("SELECT hktr, ausstehend FROM v5_ktr_adresskorrekturRollback")),
                 QStringList{"12345|"});
        const QList<Zeile> logged = rollbackZeilen(L, zeit);
        sperren("DELETE");
        QVERIFY_THROWS_EXCEPTION(DbError, ausfuehren(L, m_c, schema, logged, true, zeit));
        freigeben();
        // Here the two sides differ on purpose: the hospital system already has its old values
        // back, while the roll-back row is still there.
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1")),
                 (QStringList{"12345|Alt 12345", "22222|Alt 22222"}));
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"1"});
        // Repeating the undo writes the same old values once more and this time removes the row.
        // It works because the row was kept; without a logged row an undo throws.
        ausfuehren(L, m_c, schema, logged, true, zeit);
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1, NAME2")),
                 (QStringList{"12345|Alt 12345|Zweite Zeile", "22222|Alt 22222|"}));
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"0"});
    }

    // A table of the hospital system that another program holds: the correction waits the time limit at most and
    // then ends with the German reason, leaving both sides as they were (the window is not held for the whole
    // lock).
    void gesperrteTabelleEndetNachDemZeitlimit()
    {
        const QString schema = m_kis->params.schema;
        // The connection was opened with the fixture's time limit, so it is opened again with
        // drivers that carry the short one.
        m_c.close();
        kis::Drivers kurz = m_kis->drivers;
        kurz.zeitlimit = 2;
        m_c.open(kis::OrSOrT, m_kis->params, kurz, true);
        // Starts with a kind the test does not expect, so a correction that ends without an error
        // fails the comparison below.
        DbError::Kind kind = DbError::Kind::Other;
        QString text;
        {
            // The inner block bounds the lock's life: held is destroyed before kisRows reads NGPA,
            // which would otherwise run into the same lock.
            const auto held = m_kis->lock(QStringLiteral("NGPA"), 120000);
            try {
                ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu")}, false,
                           korrekturzeit(QDateTime::currentDateTime()));
            } catch (const DbError &e) {
                kind = e.kind();
                text = e.text();
            }
            // The lock still stands after the correction has given up, so the error comes from the
            // time limit and not from a lock that ended early.
            QVERIFY(held->holding());
        }
        QCOMPARE(kind, DbError::Kind::Locked);
        // The 2 in the text is the limit set above, so the message names the value in force.
        QVERIFY2(text.startsWith(QStringLiteral("Das Krankenhausinformationssystem hat nicht innerhalb von 2 "
                                                "Sekunden geantwortet")),
                 qPrintable(text));
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1")),
                 (QStringList{"12345|Alt 12345", "22222|Alt 22222"}));
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"0"});
    }

    // A correction whose mark was left (the program ended between the hospital system's commit and clearing it, or
    // before that commit) is settled by what the hospital system holds: the fields as corrected confirm it, the
    // fields as before show it was not carried out, fields changed since in another way leave it unconfirmed.
    void abgleichen_data()
    {
        // The first column names the state the hospital system is put into, the second the text
        // korrektur::status has to give afterwards. An empty text stands for a confirmed
        // correction.
        QTest::addColumn<QString>("kis");
        QTest::addColumn<QString>("status");
        QTest::newRow("the hospital system took it") << "korrigiert"
                                                     << "";
        QTest::newRow("the hospital system did not take it") << "vorher"
                                                             << "nicht ausgeführt";
        QTest::newRow("changed since by someone else") << "anders"
                                                       << "nicht bestätigt";
    }
    // Runs a real correction, changes the hospital system to fit the case, sets the mark by hand
    // and lets korrektur::abgleichen settle it. The case "korrigiert" needs no change, as the
    // tables already hold the new values.
    void abgleichen()
    {
        QFETCH(QString, kis);
        QFETCH(QString, status);
        const QString schema = m_kis->params.schema;
        const QDateTime zeit = korrekturzeit(QDateTime::currentDateTime());
        ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu")}, false, zeit);
        if (kis == QLatin1String("vorher")) {
            // As if the hospital system had never committed it.
            QSqlQuery back(QSqlDatabase::database(m_c.name()));
            QVERIFY(back.exec(QStringLiteral("UPDATE %1 SET NAME1 = 'Alt 12345', NAM1S = 'ALT12345', NAME2 = 'Zweite "
                                             "Zeile', NAM2S = 'ZWEITEZEILE', NAME3 = '', KNAME = 'Alt 12345', REGIO = "
                                             "'05', PSTLZ = '11111', ORT = 'Altort', ORTS = 'ALTORT', ORT2 = "
                                             "'Ortsteil', STRAS = 'Alte Str', KNAMS = 'ALT12345' WHERE GPART = '12345'")
                                  .arg(m_c.table(QStringLiteral("NGPA")))));
            // Both tables go back, as both were corrected; with NC301P still corrected the
            // hospital system would hold a mixture and not the state before.
            QVERIFY(back.exec(QStringLiteral("UPDATE %1 SET NAME1 = 'Alt 12345', NAME2 = 'DAV', STRAS = 'Alte Str', "
                                             "PSTLZ = '11111', PFACH = '99', PLZPF = '11112', ORT = 'Altort' WHERE "
                                             "DAS301 = '12345'")
                                  .arg(m_c.table(QStringLiteral("NC301P")))));
        }
        if (kis == QLatin1String("anders")) {
            QSqlQuery q(QSqlDatabase::database(m_c.name()));
            // "Dritter" is neither the corrected "Neu" nor the earlier "Alt 12345", so this one
            // field is enough to fit neither state.
            QVERIFY(q.exec(QStringLiteral("UPDATE %1 SET NAME1 = 'Dritter' WHERE GPART = '12345'")
                               .arg(m_c.table(QStringLiteral("NGPA")))));
        }
        // Puts a mark on the one logged row, as an interrupted run would leave it. offen reports
        // it until it is settled.
        db::exec(L, QStringLiteral("UPDATE v5_ktr_adresskorrekturRollback SET ausstehend = 'lauf-1'"));
        QVERIFY(offen(L));
        const bool unbestaetigt = status == QStringLiteral("nicht bestätigt");
        const bool nichtGenommen = status == QStringLiteral("nicht ausgeführt");
        // The result is the number of corrections left unconfirmed: 1 for "anders", 0 for the
        // other two. The namespace has to be written out, since the test function of the same name
        // would be found first; below, the local variable status hides the function in the same
        // way.
        QCOMPARE(korrektur::abgleichen(L, m_c, schema), unbestaetigt ? 1 : 0);
        // The roll-back row stays in each of the three cases, even when the correction was not
        // carried out. Settling changes its mark and does not delete it.
        QCOMPARE(local(QStringLiteral("SELECT ausstehend FROM v5_ktr_adresskorrekturRollback")).size(), 1);
        const QString mark = local(QStringLiteral("SELECT ausstehend FROM v5_ktr_adresskorrekturRollback")).value(0);
        QCOMPARE(korrektur::status(mark), status);
        QCOMPARE(nichtAusgefuehrt(L), nichtGenommen ? QList<QDateTime>{zeit} : QList<QDateTime>{});
        QCOMPARE(nichtBestaetigt(L), unbestaetigt ? QList<QDateTime>{zeit} : QList<QDateTime>{});
        // A correction found not carried out counts as settled and is no longer open; an
        // unconfirmed one stays open.
        QCOMPARE(offen(L), unbestaetigt);
    }

    // Two ways for the hospital side to fail, an unknown key and a missing table. After each, the
    // hospital rows and the empty roll-back table have to be as before the run.
    void fehlschlagHinterlaesstNichts()
    {
        const QString schema = m_kis->params.schema;
        const QDateTime zeit = korrekturzeit(QDateTime::currentDateTime());
        // The first row would change, the second names no cost bearer of the hospital system: the run is one unit.
        QVERIFY_THROWS_EXCEPTION(
            DbError,
            ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu"), zeile("99999", "X9", "Neu")}, false, zeit));
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1")),
                 (QStringList{"12345|Alt 12345", "22222|Alt 22222"}));
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"0"});

        // A statement the hospital system refuses (its nc301p is gone): no roll-back row either.
        QSqlQuery drop(QSqlDatabase::database(m_c.name()));
        // kisAnweisungen puts the ngpa statement first, so the failure belongs to the second table
        // and NGPA must still show its old name. init creates the table again for the next run.
        QVERIFY(drop.exec(QStringLiteral("DROP TABLE ") + m_c.table(QStringLiteral("NC301P"))));
        QVERIFY_THROWS_EXCEPTION(DbError, ausfuehren(L, m_c, schema, {zeile("12345", "X1", "Neu")}, false, zeit));
        QCOMPARE(kisRows(QStringLiteral("NGPA"), QStringLiteral("GPART, NAME1")),
                 (QStringList{"12345|Alt 12345", "22222|Alt 22222"}));
        QCOMPARE(local(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback")), QStringList{"0"});
    }
};

// The guiless main is enough as no window is used. The moc file is included because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestKorrektur)
#include "tst_korrektur.moc"
