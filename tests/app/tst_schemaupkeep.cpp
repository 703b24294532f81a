// Schema upkeep at start-up on databases of older installations: columns added one by one, old columns and
// catalogue tables dropped, the catalogue year chosen, the link groups set; a second run changes nothing; a
// table held by another workstation neither blocks nor breaks the start.
#include "app/coreschema.h"
#include "app/maindata.h"
#include "app/schemaupkeep.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "testdb.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

// Puts databases into old, partial or locked states, runs SchemaUpkeep on them and checks both the
// returned Result and the tables left behind. table() and oldDatabase() shape the schema through
// conn::Main, and columnsOf() and countPresent() read it back the same way, so a test has to open
// that connection first. upkeep() and heldTables() go through stufeNachVerbindung(), while
// linkGroups() calls legruppenSetzen() directly. Each test repeats its call to see what a later
// start does, and cleanup() closes the connections. The macro lets the enum travel through test
// columns and QFETCH.
Q_DECLARE_METATYPE(SchemaUpkeep::Katalogjahr)

namespace {

// Replaces a table instead of adding to it: an existing one is dropped with its rows, then created
// with an identity id and the given names as varchar columns of length 255. Rows a test needs must
// be inserted after this call.
void table(const QString &name, const QStringList &columns)
{
    const Dialect d(conn::Main);
    if (d.tableExists(name))
        d.dropTable(name);
    TableSpec t{name, {{QStringLiteral("id"), QStringLiteral("identity"), QString()}}};
    for (const QString &c : columns)
        t.columns << ColumnSpec{c, QStringLiteral("varchar"), QStringLiteral("255")};
    d.createTable(t);
}

// A database as an old installation left it.
void oldDatabase()
{
    coreschema::ensureDirectoryTables(conn::Main);
    table(QStringLiteral("v5_arzt"), {QStringLiteral("enr"), QStringLiteral("anr"), QStringLiteral("bundesland")});
    table(QStringLiteral("v5_suchhistory"),
          {QStringLiteral("bereich"), QStringLiteral("begriff"), QStringLiteral("v2005"), QStringLiteral("v2007"),
           QStringLiteral("v2009")});
    table(QStringLiteral("v5_amig"), {QStringLiteral("kurzbezeichnung"), QStringLiteral("physkurzbezeichnung301")});
    table(QStringLiteral("v5_aktuellebenutzer"),
          {QStringLiteral("rechnerguid"), QStringLiteral("benutzername"), QStringLiteral("rechnername"),
           QStringLiteral("startdatum"), QStringLiteral("startzeit")});
}

// Names come back in lower case, so callers must compare with lower-case literals and need not
// care how the backend reports them.
QStringList columnsOf(const QString &t)
{
    QStringList out;
    for (const QString &c : Dialect(conn::Main).columns(t))
        out << c.toLower();
    return out;
}

// Counts the names of the list that exist, not the tables in the database; 0 means that none of
// the listed ones is left.
int countPresent(const QStringList &tables)
{
    const Dialect d(conn::Main);
    int n = 0;
    for (const QString &t : tables)
        n += d.tableExists(t) ? 1 : 0;
    return n;
}

} // namespace

class TestSchemaUpkeep : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every data row, also after a failed one, so a connection left open
    // by an early return does not reach the next row. Only heldTables() opens "other"; for the
    // other tests the first call concerns a name they never opened.
    void cleanup()
    {
        db::close(QStringLiteral("other"));
        appdb::closeMain();
    }

    void upkeep_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("old");              // the old shapes of v5_arzt, v5_suchhistory, v5_amig
        QTest::addColumn<QStringList>("catalogue"); // catalogue tables present
        QTest::addColumn<SchemaUpkeep::Katalogjahr>("year");
        QTest::addColumn<int>("left2011"); // 2011 tables left after the first run
        const QStringList all2011 = SchemaUpkeep::tables2011();
        // The mixed spelling is deliberate: dropping must work whatever the case in which an old
        // table was created.
        const QStringList obsolete = {QStringLiteral("V5_ICDSTAMM"), QStringLiteral("v5_opscodes2009"),
                                      QStringLiteral("v5_IcdKodes2009")};
        for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            // Starts a row with the backend already streamed in, so the calls below continue with
            // the second column. The backend in the row name keeps the names distinct: five cases
            // on two backends give ten rows.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QLatin1String(name))) << backend;
            };
            // With both years present 2012 wins and none of the 2011 tables may stay, while the
            // audit catalogue tables have to survive the same run.
            row("old database, both years")
                << true
                << (all2011 + obsolete + SchemaUpkeep::auditCatalogueTables() +
                    QStringList{QStringLiteral("v5_IcdKodes2012"), QStringLiteral("v5_OpsCodes2012")})
                << SchemaUpkeep::Katalogjahr::Jahr2012 << 0;
            // Without a 2012 catalogue the 2011 one stays in use. The row creates every table of
            // tables2011(), so 24 is the length of that list and changes with it.
            row("only 2011") << true << (all2011 + obsolete) << SchemaUpkeep::Katalogjahr::Jahr2011 << 24;
            // Neither the choice of the year nor the dropping may depend on letter case: the 2012
            // table is in capitals, and the 2011 tables come in small letters and in capitals.
            row("2012 in other letter case")
                << false
                << QStringList{QStringLiteral("v5_icdkodes2011"), QStringLiteral("V5_OPSCODES2011"),
                               QStringLiteral("V5_ICDKODES2012")}
                << SchemaUpkeep::Katalogjahr::Jahr2012 << 0;
            // One 2012 table is enough for the year to be chosen; v5_OpsCodes2012 is left out
            // here.
            row("only 2012") << false << QStringList{QStringLiteral("v5_IcdKodes2012")}
                             << SchemaUpkeep::Katalogjahr::Jahr2012 << 0;
            row("no catalogue") << false << QStringList{} << SchemaUpkeep::Katalogjahr::Keines << 0;
        }
    }
    void upkeep()
    {
        QFETCH(QString, backend);
        QFETCH(bool, old);
        QFETCH(QStringList, catalogue);
        QFETCH(SchemaUpkeep::Katalogjahr, year);
        QFETCH(int, left2011);
        QTemporaryDir dir;
        // Besides preparing the database, the macro introduces loc, which the next line opens.
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        coreschema::ensureDirectoryTables(conn::Main);
        // The current shape already has physkurzbezeichnung105. Without it the upkeep would have a
        // column to add, and the check further down that no ALTER was executed would fail.
        if (old)
            oldDatabase();
        else
            table(QStringLiteral("v5_amig"),
                  {QStringLiteral("kurzbezeichnung"), QStringLiteral("physkurzbezeichnung105")});
        for (const QString &t : catalogue)
            table(t, {QStringLiteral("code"), QStringLiteral("titel")});
        // Inserted only now because table() would have dropped the row together with the old
        // v5_suchhistory. It uses just the two columns that the old shape also has.
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_suchhistory (bereich, begriff) VALUES (?, ?)"),
                 {QStringLiteral("Adressen"), QStringLiteral("AOK")});

        SchemaUpkeep upkeep(conn::Main);
        SchemaUpkeep::Katalogjahr chosen = SchemaUpkeep::Katalogjahr::Keines;
        // A step that had to be left out is reported in skipped and keeps ok true, so both are
        // checked: with no other connection open, nothing may be skipped.
        const SchemaUpkeep::Result first = upkeep.stufeNachVerbindung(&chosen);
        QVERIFY2(first.ok, qPrintable(first.message));
        QVERIFY2(first.skipped.isEmpty(), qPrintable(first.skipped.join(QLatin1Char('\n'))));
        QCOMPARE(chosen, year);

        const QStringList arzt = columnsOf(QStringLiteral("v5_arzt"));
        // The column name doubles as the failure message, which shows at once which one is
        // missing.
        for (const char *c : {"lanr", "bsnr", "nbsnr1", "nbsnr2", "nbsnr3", "nbsnr4", "praxisart"})
            QVERIFY2(arzt.contains(QLatin1String(c)), c);
        const QStringList historie = columnsOf(QStringLiteral("v5_suchhistory"));
        QVERIFY(historie.contains(QStringLiteral("v2011")));
        QVERIFY(historie.contains(QStringLiteral("v2012")));
        for (const char *c : {"v2005", "v2007", "v2009"})
            QVERIFY2(!historie.contains(QLatin1String(c)), c);
        QVERIFY(columnsOf(QStringLiteral("v5_amig")).contains(QStringLiteral("physkurzbezeichnung105")));
        // What tells the updater whether a running program is alive.
        for (const char *c : {"sitzung", "lebenszeichen"})
            QVERIFY2(columnsOf(QStringLiteral("v5_aktuellebenutzer")).contains(QLatin1String(c)), c);
        // The history row survives the column changes.
        QCOMPARE(
            Dialect(conn::Main)
                .countRows(QStringLiteral("SELECT * FROM v5_suchhistory WHERE begriff = ?"), {QStringLiteral("AOK")}),
            1);

        QCOMPARE(countPresent(SchemaUpkeep::obsoleteTables()), 0);
        // The case audit's code lookups stay.
        for (const QString &t : SchemaUpkeep::auditCatalogueTables())
            QCOMPARE(Dialect(conn::Main).tableExists(t), catalogue.contains(t));
        QCOMPARE(countPresent(SchemaUpkeep::tables2011()), left2011);
        // Of the two rows that reach this, "both years" must keep the table and "only 2012" must
        // not gain one. The row with V5_ICDKODES2012 is passed over, as contains() respects case.
        if (catalogue.contains(QStringLiteral("v5_IcdKodes2012")))
            QVERIFY(Dialect(conn::Main).tableExists(QStringLiteral("v5_OpsCodes2012")) ==
                    catalogue.contains(QStringLiteral("v5_OpsCodes2012")));
        if (old) {
            // Every column by a statement of its own.
            int adds = 0;
            for (const QString &s : first.executed)
                adds += s.contains(QLatin1String("ADD COLUMN")) ? 1 : 0;
            // The sum of what oldDatabase() leaves out: 7 columns in v5_arzt, 2 in v5_suchhistory,
            // 1 in v5_amig and 2 in v5_aktuellebenutzer. Several columns joined into one statement
            // would give a lower count.
            QCOMPARE(adds, 12);
        } else {
            // Drops and other steps may still appear here; only changes to existing tables are
            // ruled out when the shape is current.
            for (const QString &s : first.executed)
                QVERIFY2(!s.contains(QLatin1String("ALTER")), qPrintable(s));
        }

        // The next start: nothing left to do, the same year.
        const SchemaUpkeep::Result second = upkeep.stufeNachVerbindung(&chosen);
        QVERIFY(second.ok);
        QCOMPARE(second.executed, QStringList{});
        QCOMPARE(second.skipped, QStringList{});
        QCOMPARE(chosen, year);
    }

    void linkGroups_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void linkGroups()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        coreschema::ensureDirectoryTables(conn::Main);
        // Pairs of teilprojekt and legruppe. For 3 to 6 the group has to become the project's own
        // number, whether it was empty, different or already right: 6 with 9 turns into 6 with 6.
        // Project 7, project 2 and an empty project keep what they have.
        const QList<QStringList> rows = {
            {QStringLiteral("3"), QStringLiteral("")},  {QStringLiteral("4"), QStringLiteral("3")},
            {QStringLiteral("5"), QStringLiteral("5")}, {QStringLiteral("6"), QStringLiteral("9")},
            {QStringLiteral("7"), QStringLiteral("1")}, {QStringLiteral(""), QStringLiteral("4")},
            {QStringLiteral("2"), QStringLiteral("")},
        };
        for (const QStringList &r : rows)
            db::exec(conn::Main,
                     QStringLiteral(
                         "INSERT INTO v5_institutionsverknuepfungen (ik, teilprojekt, legruppe) VALUES (?, ?, ?)"),
                     {QStringLiteral("100000001"), r[0], r[1]});
        // NULL needs a case of its own, because in SQL a comparison such as legruppe <>
        // teilprojekt is not true for NULL and would pass the row by.
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_institutionsverknuepfungen (ik, teilprojekt, legruppe) "
                                "VALUES (?, ?, NULL)"),
                 {QStringLiteral("100000002"), QStringLiteral("4")});

        SchemaUpkeep upkeep(conn::Main);
        const SchemaUpkeep::Result first = upkeep.legruppenSetzen();
        QVERIFY(first.ok);
        QVERIFY(first.skipped.isEmpty());
        Query q(conn::Main);
        // Ordering by id returns the rows as they were inserted, so the expected list can be read
        // against the input line by line; the last "4>4" is the NULL row.
        q.open(QStringLiteral("SELECT ik, teilprojekt, legruppe FROM v5_institutionsverknuepfungen ORDER BY id"));
        QStringList got;
        for (; !q.eof(); q.next())
            got << q.field(QStringLiteral("teilprojekt")) + QStringLiteral(">") + q.field(QStringLiteral("legruppe"));
        QCOMPARE(got, (QStringList{QStringLiteral("3>3"), QStringLiteral("4>4"), QStringLiteral("5>5"),
                                   QStringLiteral("6>6"), QStringLiteral("7>1"), QStringLiteral(">4"),
                                   QStringLiteral("2>"), QStringLiteral("4>4")}));
        // Once the groups are right, a further call must not even report a statement, or each
        // start would count as a change.
        QCOMPARE(upkeep.legruppenSetzen().executed, QStringList{});
    }

    void heldTables_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void heldTables()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        coreschema::ensureDirectoryTables(conn::Main);
        // The column is already there, so dropping v5_icdstamm is the table change left to do and
        // the skipped list stays predictable.
        table(QStringLiteral("v5_amig"), {QStringLiteral("physkurzbezeichnung105")});
        table(QStringLiteral("v5_icdstamm"), {QStringLiteral("code")});
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_icdstamm (code) VALUES (?)"), {QStringLiteral("A00")});
        // A second connection to the same database plays the other workstation. It is opened after
        // the tables exist and closed by cleanup().
        db::cloneOpen(conn::Main, QStringLiteral("other"));
        QSqlDatabase other = QSqlDatabase::database(QStringLiteral("other"));
        const bool sqlite = backend == QLatin1String("sqlite");

        // The read happens inside an open transaction, so its lock lasts until other.commit() and
        // not just until the query ends. The lambda has to return void, since QVERIFY leaves it
        // with a plain return.
        const auto hold = [&](const QString &t) {
            QVERIFY(other.transaction());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("SELECT * FROM %1").arg(t)));
            while (q.next()) {}
        };

        // Another workstation reads the old table: the drop is skipped, the start goes on.
        hold(QStringLiteral("v5_icdstamm"));
        SchemaUpkeep upkeep(conn::Main);
        // A small limit makes the upkeep give up on the held table soon. It is meant for the
        // upkeep alone, which is why the connection's own value is checked afterwards.
        upkeep.setLockTimeout(200);
        // The chosen year is optional for the caller: nullptr is passed when it is not needed.
        SchemaUpkeep::Result r = upkeep.stufeNachVerbindung(nullptr);
        QVERIFY2(r.ok, qPrintable(r.message));
        // On SQLite the reader holds the whole file: the search index is left for the next start as well.
        const auto ohneSuchindex = [](const QStringList &steps) {
            QStringList out;
            for (const QString &s : steps)
                if (!s.startsWith(QLatin1String("Suchindex ")))
                    out << s;
            return out;
        };
        const QStringList skipped = ohneSuchindex(r.skipped);
        QCOMPARE(skipped.size(), 1);
        // Works in both directions: SQLite must report at least one search index step besides the
        // drop, PostgreSQL nothing but the drop.
        QCOMPARE(r.skipped.size() > 1, sqlite);
        QVERIFY(skipped[0].startsWith(QLatin1String("DROP TABLE v5_icdstamm")));
        QVERIFY(Dialect(conn::Main).tableExists(QStringLiteral("v5_icdstamm")));
        // Ends the reader's transaction and with it the lock; the next run could not drop the
        // table otherwise.
        QVERIFY(other.commit());
        if (sqlite) {
            // The connection's own waiting time is back.
            QSqlQuery pragma(QSqlDatabase::database(conn::Main));
            QVERIFY(pragma.exec(QStringLiteral("PRAGMA busy_timeout")) && pragma.next());
            QCOMPARE(pragma.value(0).toInt(), 15000);
        }
        // The next start drops it.
        r = upkeep.stufeNachVerbindung(nullptr);
        QVERIFY(r.ok);
        QCOMPARE(ohneSuchindex(r.executed), QStringList{QStringLiteral("DROP TABLE v5_icdstamm")});
        QVERIFY(r.skipped.isEmpty());
        // On SQLite the index step put off in the first run is made up for here; on PostgreSQL it
        // must not appear.
        QCOMPARE(r.executed.contains(QStringLiteral("Suchindex v5_arzt")), sqlite);
        QVERIFY(!Dialect(conn::Main).tableExists(QStringLiteral("v5_icdstamm")));

        // A column that cannot be added ends the start with a message that names it.
        table(QStringLiteral("v5_amig"), {QStringLiteral("kurzbezeichnung")});
        hold(QStringLiteral("v5_amig"));
        r = upkeep.stufeNachVerbindung(nullptr);
        // Unlike a drop, which can wait, a missing column makes the result fail.
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains(QLatin1String("\"physkurzbezeichnung105\"")), qPrintable(r.message));
        QVERIFY2(r.message.contains(QLatin1String("\"v5_amig\"")), qPrintable(r.message));
        QVERIFY(other.commit());
        // Checked after the commit, so that reading the columns does not meet the lock: the failed
        // attempt must not have added the column.
        QVERIFY(!columnsOf(QStringLiteral("v5_amig")).contains(QStringLiteral("physkurzbezeichnung105")));
        // The failure is not lasting: with the lock gone, the same object adds the column on its
        // next run.
        r = upkeep.stufeNachVerbindung(nullptr);
        QVERIFY2(r.ok, qPrintable(r.message));
        QVERIFY(columnsOf(QStringLiteral("v5_amig")).contains(QStringLiteral("physkurzbezeichnung105")));
    }
};

QTEST_GUILESS_MAIN(TestSchemaUpkeep)
#include "tst_schemaupkeep.moc"
