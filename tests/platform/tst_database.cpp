// Database layer on both engines: bound values, folding comparisons, settings, statements, DDL from package
// types. Every case runs on SQLite and on PostgreSQL.
#include "platform/cipher.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/rowreader.h"
#include "platform/settingsstore.h"
#include "platform/statementstore.h"
#include "testdb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {
const QString C = QStringLiteral("tst");

void makeSettingsTable()
{
    Dialect(C).createTable({QStringLiteral("v5_einstellungen"),
                            {{QStringLiteral("schluessel"), QStringLiteral("varchar"), QStringLiteral("255")},
                             {QStringLiteral("wert"), QStringLiteral("varchar"), QStringLiteral("255")}}});
}

// Writes the settings table with one row, then opens C again, waiting at most busyTimeoutMs for a lock.
void reopenWithOneSetting(const DatabaseLocation &loc, int busyTimeoutMs)
{
    db::open(loc, C);
    makeSettingsTable();
    SettingsStore(C).upsert(QStringLiteral("a"), QStringLiteral("1"));
    db::close(C);
    DatabaseLocation wait = loc;
    wait.busyTimeoutMs = busyTimeoutMs;
    db::open(wait, C);
}
} // namespace

class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(C); }

    void foldingLike()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        const Dialect d(C);
        d.createTable(
            {QStringLiteral("t"), {{QStringLiteral("ort"), QStringLiteral("varchar"), QStringLiteral("50")}}});
        for (const QString &o : {QStringLiteral("KÖLN"), QStringLiteral("Köln-Porz"), QStringLiteral("Koeln"),
                                 QStringLiteral("ÜBACH"), QStringLiteral("übach")})
            db::exec(C, QStringLiteral("INSERT INTO t (ort) VALUES (?)"), {o});
        Query q(C);
        q.open(QStringLiteral("SELECT ort FROM t WHERE ") + d.likeCI(QStringLiteral("ort")) +
                   QStringLiteral(" ORDER BY ort"),
               {QStringLiteral("%köln%")});
        QCOMPARE(q.recordCount(), 2);
        q.open(QStringLiteral("SELECT ort FROM t WHERE ") + d.equalsCI(QStringLiteral("ort")),
               {QStringLiteral("Übach")});
        QCOMPARE(q.recordCount(), 2);
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM t WHERE ") + d.likeCI(QStringLiteral("ort")),
                             {QStringLiteral("k%")}),
                 3);
        q.open(QStringLiteral("SELECT ort FROM t ORDER BY ort") + d.limit(2));
        QCOMPARE(q.recordCount(), 2);
    }

    // The LIKE with its values bound (one function call per row on SQLite) finds exactly the rows of the folding
    // LIKE, also for letters whose lower case is longer or plain ASCII, for wildcards typed by the user and for NULL.
    void prefilteredLikeFindsTheSameRows()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        const Dialect d(C);
        d.createTable({QStringLiteral("t"),
                       {{QStringLiteral("id"), QStringLiteral("integer"), QString()},
                        {QStringLiteral("wert"), QStringLiteral("varchar"), QStringLiteral("50")}}});
        const QStringList values = {QStringLiteral("KÖLN"),
                                    QStringLiteral("Köln-Porz"),
                                    QStringLiteral("Koeln"),
                                    QStringLiteral("ÜBACH"),
                                    QStringLiteral("übach"),
                                    QStringLiteral("Straße"),
                                    QStringLiteral("GROSSER GRABEN"),
                                    QStringLiteral("İstanbul"),
                                    QStringLiteral("istanbul"),
                                    QStringLiteral("\u212Aiel"),
                                    QStringLiteral("Kiel"),
                                    QStringLiteral("aok"),
                                    QStringLiteral("Mi\u0307ller"),
                                    QStringLiteral("a_b"),
                                    QStringLiteral("a%b"),
                                    QStringLiteral("axb"),
                                    QStringLiteral("aİb"),
                                    QStringLiteral(""),
                                    QStringLiteral("ÄRZTEKAMMER"),
                                    QStringLiteral("Ärzte"),
                                    QStringLiteral("ΣΊΣΥΦΟΣ"),
                                    QStringLiteral("\u01C5emal"),
                                    QStringLiteral("Ⅻ Kreis"),
                                    QStringLiteral("Gefäß\U0001F600zentrum")};
        for (int i = 0; i < values.size(); ++i)
            db::exec(C, QStringLiteral("INSERT INTO t (id, wert) VALUES (?, ?)"), {i, values[i]});
        db::exec(C, QStringLiteral("INSERT INTO t (id, wert) VALUES (?, NULL)"), {int(values.size())});
        // A leading byte-order mark, which a bound text would lose on the way in.
        db::exec(C,
                 QStringLiteral("INSERT INTO t (id, wert) VALUES (?, %1(65279) || 'AOK Bayern')")
                     .arg(d.isPostgres() ? QStringLiteral("chr") : QStringLiteral("char")),
                 {int(values.size()) + 1});
        const QStringList terms = {QStringLiteral("köln"),
                                   QStringLiteral("KÖLN"),
                                   QStringLiteral("ö"),
                                   QStringLiteral("übach"),
                                   QStringLiteral("straße"),
                                   QStringLiteral("ss"),
                                   QStringLiteral("i"),
                                   QStringLiteral("I"),
                                   QStringLiteral("İ"),
                                   QStringLiteral("İstanbul"),
                                   QStringLiteral("i\u0307"),
                                   QStringLiteral("ı"),
                                   QStringLiteral("k"),
                                   QStringLiteral("kiel"),
                                   QStringLiteral("\u212AIEL"),
                                   QStringLiteral("aok"),
                                   QStringLiteral("AOK Bay"),
                                   QStringLiteral("AOK%"),
                                   QStringLiteral("a_b"),
                                   QStringLiteral("a__b"),
                                   QStringLiteral("_"),
                                   QStringLiteral("a%b"),
                                   QStringLiteral("%"),
                                   QString(),
                                   QStringLiteral("ärzte"),
                                   QStringLiteral("ÄRZTE"),
                                   QStringLiteral("σίσυφος"),
                                   QStringLiteral("\u01C6e"),
                                   QStringLiteral("ⅻ k"),
                                   QStringLiteral("ll"),
                                   QStringLiteral("ß\U0001F600z"),
                                   QStringLiteral("\U0001F600")};
        auto ids = [&](const QString &where, const QVariantList &bound) {
            QStringList out;
            Query q(C);
            q.open(QStringLiteral("SELECT id FROM t WHERE ") + where + QStringLiteral(" ORDER BY id"), bound);
            for (q.first(); !q.eof(); q.next())
                out << q.field(0);
            return out.join(QLatin1Char(','));
        };
        for (const QString &term : terms) {
            for (const QString &pattern : {QStringLiteral("%") + term + QStringLiteral("%"), term}) {
                QVariantList bound;
                const QString where = d.likeCI(QStringLiteral("wert"), pattern, bound);
                const QString folding = ids(d.likeCI(QStringLiteral("wert")), {pattern});
                QVERIFY2(ids(where, bound) == folding, qPrintable(pattern + QStringLiteral(": ") + folding));
            }
        }
        // The patterns above rely on these being the only letters whose lower case is ASCII or of another length.
        if (backend == QLatin1String("sqlite")) {
            QList<char32_t> odd;
            for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
                if (cp >= 0xD800 && cp <= 0xDFFF)
                    continue;
                // After another letter, so a byte-order mark is not taken for one.
                const char32_t text[2] = {U'x', cp};
                const QList<uint> lower = QString::fromUcs4(text, 2).toLower().toUcs4();
                if (lower.size() != 2 || lower[1] < 0x80)
                    odd << cp;
            }
            QCOMPARE(odd, (QList<char32_t>{0x0130, 0x212A}));
        }
    }

    // SQLite's folding function lowers ASCII and Latin-1 text without Qt's help and everything else with it; both
    // ways give QString::toLower's result, and the one-call LIKE agrees with the folding LIKE also when the
    // pattern changes from row to row.
    void sqliteFoldingFunctions()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("SQLite's own functions");
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        QStringList texts;
        QString latin1;
        for (char16_t c = 1; c <= 0xFF; ++c) {
            latin1 += QChar(c);
            texts << QStringLiteral("X") + QChar(c) + QStringLiteral("Y");
        }
        texts << latin1 << QStringLiteral("GROẞE STRAẞE") << QStringLiteral("ÄÖÜ İstanbul")
              << QStringLiteral("\u212AIEL") << QStringLiteral("Gefäß\U0001F600ZENTRUM")
              << QStringLiteral("ΣΊΣΥΦΟΣ und KÖLN") << QString(QChar(0xFEFF)) + QStringLiteral("ÄRZTE")
              << QStringLiteral("ÀÉÎÕÜÝÞ×ß") << QStringLiteral("");
        for (const QString &t : std::as_const(texts)) {
            Query q(C);
            q.open(QStringLiteral("SELECT qfold(?)"), {t});
            const QString expected = QString::fromUtf8(t.toUtf8()).toLower();
            QVERIFY2(q.field(0) == expected, qPrintable(t));
        }

        const Dialect d(C);
        d.createTable({QStringLiteral("t"),
                       {{QStringLiteral("id"), QStringLiteral("integer"), QString()},
                        {QStringLiteral("wert"), QStringLiteral("varchar"), QStringLiteral("50")},
                        {QStringLiteral("muster"), QStringLiteral("varchar"), QStringLiteral("50")}}});
        // Value and pattern of each row; a null string stands for NULL.
        const QList<QStringList> rows = {{QStringLiteral("KÖLN"), QStringLiteral("%köln%")},
                                         {QStringLiteral("Köln"), QStringLiteral("%ÜBACH%")},
                                         {QStringLiteral("ÜBACH-Palenberg"), QStringLiteral("%übach%")},
                                         {QStringLiteral("Straße"), QStringLiteral("%STRASSE%")},
                                         {QStringLiteral("İstanbul"), QStringLiteral("%i_stanbul")},
                                         {QStringLiteral("AOK Bayern"), QStringLiteral("aok%")},
                                         {QStringLiteral("AOK Bayern"), QStringLiteral("bayern")},
                                         {QStringLiteral("\u212Aiel"), QStringLiteral("KIEL")},
                                         {QString(), QStringLiteral("%")},
                                         {QStringLiteral("a"), QString()}};
        for (int i = 0; i < rows.size(); ++i) {
            QVariantList values{i};
            QStringList marks;
            for (const QString &v : rows[i]) {
                marks << (v.isNull() ? QStringLiteral("NULL") : QStringLiteral("?"));
                if (!v.isNull())
                    values << v;
            }
            db::exec(
                C,
                QStringLiteral("INSERT INTO t (id, wert, muster) VALUES (?, %1)").arg(marks.join(QStringLiteral(", "))),
                values);
        }
        auto ids = [&](const QString &where) {
            QStringList out;
            Query q(C);
            q.open(QStringLiteral("SELECT id FROM t WHERE ") + where + QStringLiteral(" ORDER BY id"));
            for (q.first(); !q.eof(); q.next())
                out << q.field(0);
            return out.join(QLatin1Char(','));
        };
        const QString folding = ids(QStringLiteral("qfold(wert) LIKE qfold(muster)"));
        QCOMPARE(folding, QStringLiteral("0,2,4,5,7"));
        QCOMPARE(ids(QStringLiteral("qlike(wert, muster)")), folding);
    }

    // Every SQLite connection gets the settings the benchmarks hand to the sqlite3 shell, the larger page cache
    // among them.
    void sqliteConnectionSettings()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("SQLite's settings");
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        QVERIFY(db::sqliteSettings(loc.file).contains(QStringLiteral("PRAGMA cache_size = -131072")));
        Query q(C);
        q.open(QStringLiteral("PRAGMA cache_size"));
        QCOMPARE(q.field(0), QStringLiteral("-131072"));
        q.open(QStringLiteral("PRAGMA foreign_keys"));
        QCOMPARE(q.field(0), QStringLiteral("0"));
        // The memory map only where the file lies on a local disk; a file not yet created counts as its folder.
        q.open(QStringLiteral("PRAGMA mmap_size"));
        QCOMPARE(q.field(0), db::localFileSystem(loc.file) ? QStringLiteral("1073741824") : QStringLiteral("0"));
        QCOMPARE(db::localFileSystem(dir.filePath(QStringLiteral("neu/noch.db"))), db::localFileSystem(loc.file));
        QVERIFY(!db::localFileSystem(QStringLiteral("/proc/self/status")));
        QVERIFY(!db::sqliteSettings(QStringLiteral("/proc/self/status"))
                     .contains(QStringLiteral("PRAGMA mmap_size = 1073741824")));
    }

    // The library handle is there for SQLite connections only: the code that steps statements itself falls back
    // to Qt on PostgreSQL, and a closed connection has none.
    void sqliteHandleOnlyForSqlite()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        QCOMPARE(db::sqliteHandle(QSqlDatabase::database(C, false)) != nullptr, backend == QLatin1String("sqlite"));
        db::close(C);
        QVERIFY(!db::sqliteHandle(QSqlDatabase::database(C, false)));
    }

    // The forward-only reader gives the values Query gives: texts, "" for NULL and for a column the statement does
    // not have, columns found by name without regard to case, values bound like db::run binds them.
    void rowReaderReadsLikeQuery()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        const Dialect d(C);
        d.createTable({QStringLiteral("t"),
                       {{QStringLiteral("id"), QStringLiteral("integer"), QString()},
                        {QStringLiteral("wert"), QStringLiteral("varchar"), QStringLiteral("50")}}});
        db::exec(C, QStringLiteral("INSERT INTO t (id, wert) VALUES (1, 'Köln'), (2, ''), (3, NULL), (4, 'a\"b''c')"));
        RowReader r(C, QStringLiteral("SELECT id, wert AS Ort FROM t WHERE id >= ? ORDER BY id"), {2});
        const int cId = r.column(QStringLiteral("ID")), cOrt = r.column(QStringLiteral("ort"));
        QCOMPARE(cId, 0);
        QCOMPARE(cOrt, 1);
        QCOMPARE(r.column(QStringLiteral("wert")), -1);
        QStringList rows;
        while (r.next())
            rows << r.text(cId) + QLatin1Char('=') + r.text(cOrt) +
                        (r.isNull(cOrt) ? QStringLiteral("/NULL") : QString()) + r.text(-1);
        QCOMPARE(rows, (QStringList{QStringLiteral("2="), QStringLiteral("3=/NULL"), QStringLiteral("4=a\"b'c")}));
        QVERIFY(!r.next());

        // A null text finds the rows holding ''; texts and numbers bind as such.
        for (const QVariantList &values : {QVariantList{QString()}, QVariantList{QStringLiteral("Köln")}}) {
            Query q(C);
            q.open(QStringLiteral("SELECT id FROM t WHERE wert = ? ORDER BY id"), values);
            RowReader same(C, QStringLiteral("SELECT id FROM t WHERE wert = ? ORDER BY id"), values);
            QVERIFY(same.next());
            QCOMPARE(same.text(0), q.field(0));
            QVERIFY(!same.next());
        }
        RowReader numbers(C, QStringLiteral("SELECT count(*) FROM t WHERE id > ? AND id < ?"), {qlonglong(1), 3.5});
        QVERIFY(numbers.next());
        QCOMPARE(numbers.text(0), QStringLiteral("2"));

        QVERIFY_THROWS_EXCEPTION(DbError, RowReader(C, QStringLiteral("SELECT nichtda FROM t")).next());
        QVERIFY_THROWS_EXCEPTION(DbError, RowReader(C, QStringLiteral("SELECT id FROM t WHERE id = ?"), {1, 2}).next());
    }

    // On the server a statement read again is prepared once for the session, whatever it was read with before (a
    // query of Qt's left in single-row mode included); a list of texts binds as an array; the planner settings of
    // RowReader::IndexPlans reach the reader's statements and no other, in a transaction of the caller as well.
    void rowReaderOnTheServer()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("postgres"))
            return; // libpq's
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        db::exec(C, QStringLiteral("CREATE TABLE t (id integer, wert varchar(50))"));
        db::exec(C, QStringLiteral("INSERT INTO t VALUES (1, 'Köln'), (2, 'a\"b''c\\d'), (3, 'Bonn')"));
        const QString sql = QStringLiteral("SELECT id FROM t WHERE wert = ANY(?) ORDER BY id");
        const auto ids = [&](const QStringList &list) {
            // Qt's forward-only query before it leaves libpq in single-row mode.
            Query before(C);
            before.open(QStringLiteral("SELECT id FROM t ORDER BY id"));
            RowReader r(C, sql, {QVariant(list)});
            QStringList out;
            while (r.next())
                out << r.text(0);
            return out;
        };
        QCOMPARE(ids({QStringLiteral("Köln"), QStringLiteral("Bonn")}), (QStringList{"1", "3"}));
        QCOMPARE(ids({QStringLiteral("a\"b'c\\d")}), QStringList{"2"});
        QCOMPARE(ids({}), QStringList());
        Query prepared(C);
        prepared.open(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE statement = ?"),
                      {QStringLiteral("SELECT id FROM t WHERE wert = ANY($1) ORDER BY id")});
        QCOMPARE(prepared.value(0).toInt(), 1);

        const auto setting = [](const QString &name) {
            RowReader r(C, QStringLiteral("SELECT current_setting(?)"), {name});
            return r.next() ? r.text(0) : QString();
        };
        for (const bool inTransaction : {false, true}) {
            std::optional<db::Transaction> tx;
            if (inTransaction)
                tx.emplace(C);
            {
                const RowReader::IndexPlans plans(C, true);
                QCOMPARE(setting(QStringLiteral("enable_seqscan")), QStringLiteral("off"));
                QCOMPARE(setting(QStringLiteral("plan_cache_mode")), QStringLiteral("force_generic_plan"));
                QCOMPARE(setting(QStringLiteral("max_parallel_workers_per_gather")), QStringLiteral("0"));
                Query other(C);
                other.open(QStringLiteral("SELECT current_setting('enable_seqscan')"));
                QCOMPARE(other.field(0), QStringLiteral("on"));
            }
            QCOMPARE(setting(QStringLiteral("enable_seqscan")), QStringLiteral("on"));
            if (tx)
                tx->commit();
        }
    }

    void boundValues()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        makeSettingsTable();
        const SettingsStore s(C);
        // Both quote characters and SQL words survive as data.
        const QString nasty = QStringLiteral("a\"b'c\"); DROP TABLE v5_einstellungen; --");
        s.upsert(QStringLiteral("K:1"), nasty);
        s.upsert(QStringLiteral("K:1"), nasty + QStringLiteral("x"));
        Query q(C);
        q.open(QStringLiteral("SELECT * FROM v5_einstellungen"));
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.field(QStringLiteral("WERT")), nasty + QStringLiteral("x"));
        // Empty texts are stored as '' and found by = ''; a NULL reads as "".
        s.upsert(QStringLiteral("K:2"), QString());
        QCOMPARE(Dialect(C).countRows(QStringLiteral("SELECT * FROM v5_einstellungen WHERE wert = ?"), {QString()}), 1);
        db::exec(C, QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES (?, NULL)"),
                 {QStringLiteral("K:3")});
        q.open(QStringLiteral("SELECT wert FROM v5_einstellungen WHERE schluessel = ?"), {QStringLiteral("K:3")});
        QVERIFY(q.isNull(QStringLiteral("wert")));
        QCOMPARE(q.field(QStringLiteral("wert")), QString(QLatin1String("")));
        // insert-if-missing leaves an existing value, remove deletes.
        s.insertIfMissing(QStringLiteral("K:1"), QStringLiteral("0"));
        QCOMPARE(s.value(QStringLiteral("K:1")), nasty + QStringLiteral("x"));
        s.insertIfMissing(QStringLiteral("OU:Laeuft"), QStringLiteral("0"));
        QCOMPARE(s.value(QStringLiteral("OU:Laeuft")), QStringLiteral("0"));
        s.remove(QStringLiteral("K:1"));
        QVERIFY(!s.exists(QStringLiteral("K:1")));
        QCOMPARE(s.all().size(), 3);
    }

    void errorsRise()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        Query q(C);
        QVERIFY_THROWS_EXCEPTION(DbError, q.open(QStringLiteral("SELECT * FROM v5_nichtda")));
        QVERIFY_THROWS_EXCEPTION(DbError, db::exec(C, QStringLiteral("DELETE FROM v5_nichtda")));
        makeSettingsTable();
        q.open(QStringLiteral("SELECT * FROM v5_einstellungen"));
        QVERIFY_THROWS_EXCEPTION(DbError, q.field(QStringLiteral("gibtsnicht")));
    }

    // A statement that fails at its third row: rows are fetched one by one, and the failure must not pass for the
    // end of the rows, which would hand on the first two as the whole result.
    void errorAfterFirstRowsRises()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        const QString sql =
            QStringLiteral("WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n WHERE g < 5) "
                           "SELECT abs(-9223372036854775807 - (CASE WHEN g = 3 THEN 1 ELSE 0 END)) AS v FROM n");
        Query q(C);
        QVERIFY_THROWS_EXCEPTION(DbError, q.open(sql));
        int rows = 0;
        QVERIFY_THROWS_EXCEPTION(DbError, [&] {
            RowReader r(C, sql);
            while (r.next())
                ++rows;
        }());
        // SQLite's rows come one by one; the server's come whole, so its failure comes before the first.
        QCOMPARE(rows, Dialect(C).isPostgres() ? 0 : 2);
    }

    void statementStore()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        Dialect(C).createTable({QStringLiteral("v5_sqlstatements"),
                                {{QStringLiteral("nummer"), QStringLiteral("integer"), QString()},
                                 {QStringLiteral("befehl"), QStringLiteral("memo"), QString()}}});
        const QMap<int, QString> texts = statementstore::parse(
            QStringLiteral("-- comment\n14: SELECT schluessel, wert\n    FROM "
                           "v5_einstellungen\n\n190: SELECT * FROM v5_benutzerik WHERE ik = ?\n"));
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts.value(14), QStringLiteral("SELECT schluessel, wert FROM v5_einstellungen"));
        QCOMPARE(statementstore::installMissing(C, texts), 2);
        QCOMPARE(statementstore::installMissing(C, texts), 0);
        // Stored enciphered, read back plain.
        Query q(C);
        q.open(QStringLiteral("SELECT befehl FROM v5_sqlstatements WHERE nummer = 190"));
        QCOMPARE(cipher::decrypt(q.field(0)), texts.value(190));
        QVERIFY(!q.field(0).contains(QLatin1String("SELECT")));
        QCOMPARE(statementstore::decrypt(C, QStringLiteral("14")), texts.value(14));
        QVERIFY_THROWS_EXCEPTION(DbError, statementstore::decrypt(C, QStringLiteral("999")));
        QVERIFY_THROWS_EXCEPTION(DbError, statementstore::decrypt(C, QStringLiteral("1 OR 1=1")));
    }

    void tablesFromPackageTypes()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        const Dialect d(C);
        const TableSpec spec{QStringLiteral("v5_Test"),
                             {{QStringLiteral("id"), QStringLiteral("identity"), QString()},
                              {QStringLiteral("ik"), QStringLiteral("varchar"), QStringLiteral("9")},
                              {QStringLiteral("art"), QStringLiteral("text"), QString()},
                              {QStringLiteral("anzahl"), QStringLiteral("integer"), QString()},
                              {QStringLiteral("betrag"), QStringLiteral("double"), QString()},
                              {QStringLiteral("stand"), QStringLiteral("datetime"), QString()}}};
        d.createTable(spec);
        QVERIFY(d.tableExists(QStringLiteral("V5_TEST")));
        QVERIFY(d.columnExists(QStringLiteral("v5_test"), QStringLiteral("IK")));
        db::exec(C, QStringLiteral("INSERT INTO v5_Test (ik, art, anzahl) VALUES (?, ?, ?)"),
                 {QStringLiteral("012345678"), QStringLiteral("03"), 7});
        db::exec(C, QStringLiteral("INSERT INTO v5_Test (ik, art, anzahl) VALUES (?, ?, ?)"),
                 {QStringLiteral("1"), QStringLiteral("00"), 8});
        Query q(C);
        q.open(QStringLiteral("SELECT * FROM v5_Test ORDER BY id"));
        QCOMPARE(q.recordCount(), 2);
        QCOMPARE(q.field(QStringLiteral("ik")), QStringLiteral("012345678"));
        QCOMPARE(q.field(QStringLiteral("art")), QStringLiteral("03")); // leading zero kept
        QCOMPARE(q.field(QStringLiteral("id")), QStringLiteral("1"));
        q.next();
        QCOMPARE(q.field(QStringLiteral("id")), QStringLiteral("2"));

        d.addColumn(QStringLiteral("v5_Test"),
                    {QStringLiteral("lanr"), QStringLiteral("varchar"), QStringLiteral("255")});
        QVERIFY(d.columnExists(QStringLiteral("v5_test"), QStringLiteral("lanr")));
        d.dropColumn(QStringLiteral("v5_Test"), QStringLiteral("lanr"));
        QVERIFY(!d.columnExists(QStringLiteral("v5_test"), QStringLiteral("lanr")));
        d.createIndex(QStringLiteral("v5_Test"), QStringLiteral("NewIndex"), {QStringLiteral("ik")});
        d.dropTable(QStringLiteral("v5_Test"));
        QVERIFY(!d.tableExists(QStringLiteral("v5_test")));
    }

    void unsafeNamesRefused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("type");
        QTest::newRow("table with blank") << QStringLiteral("v5 x") << QStringLiteral("a") << QStringLiteral("text");
        QTest::newRow("table with semicolon")
            << QStringLiteral("x;DROP TABLE y") << QStringLiteral("a") << QStringLiteral("text");
        QTest::newRow("column with paren") << QStringLiteral("x") << QStringLiteral("a)") << QStringLiteral("text");
        QTest::newRow("unknown type") << QStringLiteral("x") << QStringLiteral("a") << QStringLiteral("blob; DROP");
        QTest::newRow("empty column") << QStringLiteral("x") << QString() << QStringLiteral("text");
    }
    void unsafeNamesRefused()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // engine-independent: once is enough
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, type);
        QTemporaryDir dir;
        DatabaseLocation loc;
        loc.file = dir.filePath(QStringLiteral("x.db"));
        db::open(loc, C);
        QVERIFY_THROWS_EXCEPTION(DbError, Dialect(C).createTable({table, {{column, type, QString()}}}));
        QVERIFY(Dialect(C).tables().isEmpty());
    }

    void openFailsCleanly()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // engine-independent: once is enough
        DatabaseLocation loc;
        loc.kind = DatabaseLocation::PostgreSQL;
        loc.host = QStringLiteral("127.0.0.1");
        loc.port = 1; // nothing listens there
        loc.database = QStringLiteral("x");
        QVERIFY_THROWS_EXCEPTION(DbError, db::open(loc, C));
        QVERIFY(!QSqlDatabase::contains(C));
        // A missing SQLite file is created with its folder: the embedded default, on the first start.
        QTemporaryDir dir;
        DatabaseLocation file = DatabaseLocation::fromSetting(QString(), dir.path());
        db::open(file, C);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("Datenbank/v50.db"))));
        db::close(C);
    }

    // A database file that goes while the program runs (moved, a share that dropped) is not created again by a
    // connection that opens anew, as the update watcher's does at every poll; nor by a second connection.
    void vanishedFileIsNotCreatedAgain()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the file is SQLite's
        QTemporaryDir dir;
        const DatabaseLocation loc = DatabaseLocation::fromSetting(QString(), dir.path());
        db::open(loc, C);
        makeSettingsTable();
        const QString watcher = QStringLiteral("tst_watcher");
        QSqlDatabase again = db::cloneOpen(C, watcher);
        again.close();
        db::close(C);
        QVERIFY(QFile::rename(loc.file, loc.file + QStringLiteral(".weg")));
        QVERIFY(!again.open());
        QVERIFY_THROWS_EXCEPTION(DbError, db::cloneOpen(watcher, QStringLiteral("tst_second")));
        again = QSqlDatabase();
        db::close(watcher);
        QVERIFY(!QFileInfo::exists(loc.file));
        // Back in its place, it opens again.
        QVERIFY(QFile::rename(loc.file + QStringLiteral(".weg"), loc.file));
        db::open(loc, C);
        QVERIFY(Dialect(C).tableExists(QStringLiteral("v5_einstellungen")));
    }

    // A configured database that does not exist is not created: the value in quendal.ini is wrong, and a new
    // empty database would hide that. Nor is a drive path or a malformed address taken for something else.
    void configuredDatabaseMustExist_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("one separator") << "\\Daten\\v50.db"
                                       << "<dir>/Daten/v50.db";
        QTest::newRow("two separators") << "/<dir>/Anderswo/v50.db"
                                        << "<dir>/Anderswo/v50.db";
        QTest::newRow("bare relative") << "Daten/v50.db"
                                       << "<dir>/Daten/v50.db";
        QTest::newRow("drive path") << "D:\\Daten\\v50.db"
                                    << "D:\\Daten\\v50.db";
        QTest::newRow("malformed address") << "postgresql://q:geheim@db:port/x"
                                           << "postgresql://q:***@db:port/x";
    }
    void configuredDatabaseMustExist()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // engine-independent: once is enough
        QFETCH(QString, value);
        QFETCH(QString, named);
        QTemporaryDir dir;
        value.replace(QStringLiteral("<dir>"), dir.path());
        named.replace(QStringLiteral("<dir>"), dir.path());
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const DatabaseLocation loc = DatabaseLocation::fromSetting(value, dir.path());
        QString text;
        try {
            db::open(loc, C);
        } catch (const DbError &e) {
            text = e.text();
        }
        QDir::setCurrent(cwd);
        QVERIFY2(text.startsWith(db::kNoConnection), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("„") + named + QStringLiteral("“")), qPrintable(text));
        QVERIFY(!QSqlDatabase::contains(C));
        // Nothing was created, neither below the program folder nor below the working folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        // Once the file is there, it opens.
        if (loc.refused.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(loc.file).absolutePath()));
            QFile f(loc.file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            db::open(loc, C);
            QVERIFY(QSqlDatabase::database(C).isOpen());
        }
    }

    // A catalogue that cannot be read while another program holds the database is an error, not an empty list
    // (every table would count as missing and be created again).
    void lockedCatalogueRaises()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the lock is SQLite's
        QTemporaryDir dir;
        DatabaseLocation loc;
        loc.file = dir.filePath(QStringLiteral("x.db"));
        loc.busyTimeoutMs = 200;
        db::open(loc, C);
        makeSettingsTable();
        testdb::OtherWriter other(loc, QStringLiteral("BEGIN EXCLUSIVE"), 10000);
        QString text;
        try {
            Dialect(C).tables();
        } catch (const DbError &e) {
            text = e.text();
        }
        QVERIFY2(text.startsWith(QStringLiteral("Die Datenbank ist gesperrt")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("database is locked")), qPrintable(text)); // no English fragment
        QVERIFY_THROWS_EXCEPTION(DbError, Dialect(C).tableExists(QStringLiteral("v5_einstellungen")));
    }

    void transactionRollsBack()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // engine-independent: once is enough
        QTemporaryDir dir;
        DatabaseLocation loc;
        loc.file = dir.filePath(QStringLiteral("x.db"));
        db::open(loc, C);
        makeSettingsTable();
        {
            db::Transaction tx(C);
            SettingsStore(C).upsert(QStringLiteral("a"), QStringLiteral("1"));
        }
        QVERIFY(!SettingsStore(C).exists(QStringLiteral("a")));
        {
            db::Transaction tx(C);
            SettingsStore(C).upsert(QStringLiteral("a"), QStringLiteral("1"));
            tx.commit();
        }
        QVERIFY(SettingsStore(C).exists(QStringLiteral("a")));
    }

    // A write transaction that reads and then writes while another program holds the write lock waits until that one
    // has committed; a deferred one is refused at once when it comes to write.
    void transactionWaitsForAnotherWriter()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the lock is SQLite's
        QTemporaryDir dir;
        DatabaseLocation loc;
        loc.file = dir.filePath(QStringLiteral("x.db"));
        loc.busyTimeoutMs = 5000;
        db::open(loc, C);
        makeSettingsTable();
        {
            testdb::OtherWriter other(loc, QStringLiteral("BEGIN IMMEDIATE"), 300);
            db::Transaction tx(C, db::Transaction::Lock::Write);
            SettingsStore(C).upsert(QStringLiteral("a"), QStringLiteral("1"));
            SettingsStore(C).upsert(QStringLiteral("b"), QStringLiteral("2"));
            tx.commit();
        }
        QCOMPARE(SettingsStore(C).value(QStringLiteral("b")), QStringLiteral("2"));
    }

    // A lock that another program or workstation holds is waited for within the lock time-out and then refused
    // with the German lock message alone, saying whether the other one writes or reads; nothing is changed.
    void lockHeldElsewhereEndsAfterTheTimeOut_data()
    {
        QTest::addColumn<QString>("other");    // what the other session does and keeps open
        QTest::addColumn<QString>("expected"); // the end of the message's first sentence
        QTest::newRow("writes") << "writes"
                                << "ein anderes Programm schreibt gerade in sie.";
        QTest::newRow("reads while this one commits") << "reads"
                                                      << "ein anderes Programm liest gerade aus ihr,";
    }
    void lockHeldElsewhereEndsAfterTheTimeOut()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(QString, other);
        QFETCH(QString, expected);
        const bool postgres = backend == QLatin1String("postgres");
        if (postgres && other == QLatin1String("reads"))
            QSKIP("readers keep no writer from committing on PostgreSQL");
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        reopenWithOneSetting(loc, 400);
        QStringList begin;
        if (postgres)
            begin = {QStringLiteral("BEGIN"), QStringLiteral("UPDATE v5_einstellungen SET wert = '2'")};
        else if (other == QLatin1String("writes"))
            begin = {QStringLiteral("BEGIN IMMEDIATE")};
        else
            begin = {QStringLiteral("BEGIN"), QStringLiteral("SELECT * FROM v5_einstellungen")};
        // Held far longer than the wait: only the time-out can end the statement below.
        testdb::OtherWriter holder(loc, begin, 120000);
        DbError::Kind kind = DbError::Kind::Other;
        QString text;
        try {
            db::Transaction tx(C);
            db::exec(C, QStringLiteral("UPDATE v5_einstellungen SET wert = ? WHERE schluessel = ?"),
                     {QStringLiteral("3"), QStringLiteral("a")});
            tx.commit();
        } catch (const DbError &e) {
            kind = e.kind();
            text = e.text();
        }
        QCOMPARE(kind, DbError::Kind::Locked);
        QVERIFY(holder.holding());
        const QString prefix = postgres ? QStringLiteral("Die Datenbank ist gesperrt: ein anderes Programm arbeitet")
                                        : QStringLiteral("Die Datenbank ist gesperrt: ") + expected;
        QVERIFY2(text.startsWith(prefix), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Bitte versuchen Sie es später noch einmal.")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1String("v5_einstellungen")),
                 qPrintable(text));
        QCOMPARE(SettingsStore(C).value(QStringLiteral("a")), QStringLiteral("1"));
    }

    // Two runs of work that empties and fills a shared table, at once on two connections: with the table's lock
    // taken at the start the second waits for the first and then replaces its rows, instead of keeping both.
    void tableLockSerialisesTwoRuns()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        Dialect(C).createTable({QStringLiteral("t"), {{QStringLiteral("n"), QStringLiteral("integer"), QString()}}});
        for (int i = 0; i < 5; ++i)
            db::exec(C, QStringLiteral("INSERT INTO t (n) VALUES (?)"), {i});
        const bool postgres = backend == QLatin1String("postgres");
        std::atomic<bool> firstHasWritten{false};
        std::atomic<quint64> waitsBefore{0};
        QString errors;
        QMutex errorsMutex;
        auto run = [&](int number) {
            const QString name = QStringLiteral("run%1").arg(number);
            try {
                db::open(loc, name);
                {
                    db::Transaction tx(name, QStringList{QStringLiteral("t")});
                    db::exec(name, QStringLiteral("DELETE FROM t"));
                    for (int i = 0; i < 10; ++i)
                        db::exec(name, QStringLiteral("INSERT INTO t (n) VALUES (?)"), {number * 100 + i});
                    if (number == 1) {
                        firstHasWritten = true;
                        // Until the second run waits for a lock (PostgreSQL shows it, to a session outside a
                        // transaction; SQLite's wait is inside the library, which counts it).
                        QDeadlineTimer deadline(60000);
                        const QString watch = QStringLiteral("watch");
                        if (postgres)
                            db::open(loc, watch);
                        while (!deadline.hasExpired()) {
                            if (postgres ? Dialect(watch).countRows(QStringLiteral(
                                               "SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                               "AND datname = current_database()")) > 0
                                         : db::sqliteLockWaitsBegun() > waitsBefore)
                                break;
                            QThread::msleep(20);
                        }
                        db::close(watch);
                    }
                    tx.commit();
                }
                db::close(name);
            } catch (const DbError &e) {
                QMutexLocker lock(&errorsMutex);
                errors += e.text();
                db::close(name);
            }
        };
        std::thread first(run, 1);
        while (!firstHasWritten)
            QThread::msleep(5);
        waitsBefore = db::sqliteLockWaitsBegun();
        std::thread second(run, 2);
        first.join();
        second.join();
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QCOMPARE(Dialect(C).countRows(QStringLiteral("SELECT * FROM t")), 10);
        QCOMPARE(Dialect(C).countRows(QStringLiteral("SELECT * FROM t WHERE n >= 200")), 10);
    }

    // interruptJobs() ends a job connection's wait for a lock at once, long before the time-out, and leaves other
    // connections alone.
    void interruptEndsAWaitingJob()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        reopenWithOneSetting(loc, 600000);
        const bool postgres = backend == QLatin1String("postgres");
        testdb::OtherWriter holder(
            loc,
            postgres ? QStringList{QStringLiteral("BEGIN"), QStringLiteral("UPDATE v5_einstellungen SET wert = '2'")}
                     : QStringList{QStringLiteral("BEGIN IMMEDIATE")},
            600000);
        std::atomic<bool> done{false};
        DbError::Kind kind = DbError::Kind::Other;
        QString text;
        std::thread job([&] {
            db::ThreadConnection c(C);
            try {
                db::exec(c.name(), QStringLiteral("UPDATE v5_einstellungen SET wert = '3'"));
            } catch (const DbError &e) {
                kind = e.kind();
                text = e.text();
            }
            done = true;
        });
        // Asked again and again, as the end of the program does, until the job has let go.
        QDeadlineTimer deadline(60000);
        while (!done && !deadline.hasExpired()) {
            db::interruptJobs();
            QThread::msleep(50);
        }
        job.join();
        QVERIFY(holder.holding());
        QCOMPARE(kind, DbError::Kind::Interrupted);
        QVERIFY2(!text.contains(QLatin1Char('\n')), qPrintable(text));
        // The connection of the program itself still works.
        QCOMPARE(SettingsStore(C).value(QStringLiteral("a")), QStringLiteral("1"));
    }

    // The claim of a work on an SQLite file that two Unix users share (a group that may read and write the file and
    // its folder): while one user's run holds it, the other's is refused, whatever lock file lies beside the
    // database; one the other user cannot open at all is refused in German, never taken for granted. Each user is a
    // thread with the file-system ids of that user (root's rights go with them).
    void claimOfTwoUnixUsers_data()
    {
        QTest::addColumn<int>("oldFile"); // rights of a lock file left before; 0: none
        QTest::addColumn<bool>("secondMayOpen");
        QTest::newRow("lock file made by the first user") << 0 << true;
        QTest::newRow("lock file of an older program, only its owner may write") << 0644 << true;
        QTest::newRow("lock file only its owner may open") << 0600 << false;
    }
    void claimOfTwoUnixUsers()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(int, oldFile);
        QFETCH(bool, secondMayOpen);
        if (backend != QLatin1String("sqlite"))
            QSKIP("a lock file beside an SQLite file");
        if (::geteuid() != 0)
            QSKIP("only root can act as two users");
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        const uid_t first = 61001, second = 61002;
        const gid_t group = 61000;
        const QByteArray folder = QFile::encodeName(QFileInfo(loc.file).absolutePath());
        const QByteArray file = QFile::encodeName(loc.file);
        const QByteArray lock = file + "-Test";
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(::chown(folder.constData(), 0, group), 0);
        QCOMPARE(::chmod(folder.constData(), 0775), 0);
        QCOMPARE(::chown(file.constData(), first, group), 0);
        QCOMPARE(::chmod(file.constData(), 0664), 0);
        if (oldFile) {
            QFile f(QFile::decodeName(lock));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QCOMPARE(::chown(lock.constData(), first, group), 0);
            QCOMPARE(::chmod(lock.constData(), mode_t(oldFile)), 0);
        }
        const mode_t mask = ::umask(022);
        // What a user's claim came to: "granted", "refused" or the message.
        auto ask = [&](uid_t user, std::function<void()> whileHeld) {
            QString answer;
            std::thread t([&] {
                ::setfsgid(group);
                ::setfsuid(user);
                try {
                    const db::ThreadConnection c(C);
                    const db::Claim claim(c.name(), QStringLiteral("Test"));
                    answer = claim.granted() ? QStringLiteral("granted") : QStringLiteral("refused");
                    if (whileHeld)
                        whileHeld();
                } catch (const DbError &e) {
                    answer = e.text();
                }
            });
            t.join();
            return answer;
        };
        QString secondWhileHeld;
        const QString firstAnswer = ask(first, [&] { secondWhileHeld = ask(second, nullptr); });
        const QString secondAfter = ask(second, nullptr);
        ::umask(mask);
        QCOMPARE(firstAnswer, QStringLiteral("granted"));
        const QString refusedWhole = QStringLiteral("Die Sperrdatei „%1“ kann nicht geöffnet werden (keine "
                                                    "Berechtigung). Solange kann die Arbeit nicht sicher begonnen "
                                                    "werden; bitte lassen Sie die Rechte am Ordner der Datenbank "
                                                    "prüfen.")
                                         .arg(QFile::decodeName(lock));
        QCOMPARE(secondWhileHeld, secondMayOpen ? QStringLiteral("refused") : refusedWhole);
        QCOMPARE(secondAfter, secondMayOpen ? QStringLiteral("granted") : refusedWhole);
        // A lock file made here takes the database's group and rights.
        struct stat made = {};
        QCOMPARE(::stat(lock.constData(), &made), 0);
        if (!oldFile) {
            QCOMPARE(made.st_gid, group);
            QCOMPARE(int(made.st_mode & 07777), 0664);
        }
    }

    // The claim of a user who may not write in the folder of the SQLite file, where no lock file lies yet: the lock
    // file can be neither made nor opened, and the refusal says why (the rights), not the error of the question
    // whether a file is there.
    void claimInAFolderTheUserMayNotWrite()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("a lock file beside an SQLite file");
        if (::geteuid() != 0)
            QSKIP("only root can act as another user");
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        const QByteArray folder = QFile::encodeName(QFileInfo(loc.file).absolutePath());
        const QByteArray file = QFile::encodeName(loc.file);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(::chown(folder.constData(), 0, 0), 0);
        QCOMPARE(::chmod(folder.constData(), 0755), 0);
        QCOMPARE(::chmod(file.constData(), 0666), 0);
        QString answer;
        std::thread t([&] {
            ::setfsuid(61001);
            try {
                const db::ThreadConnection c(C);
                const db::Claim claim(c.name(), QStringLiteral("Test"));
                answer = claim.granted() ? QStringLiteral("granted") : QStringLiteral("refused");
            } catch (const DbError &e) {
                answer = e.text();
            }
        });
        t.join();
        QCOMPARE(answer, QStringLiteral("Die Sperrdatei „%1“ kann nicht geöffnet werden (keine Berechtigung). Solange "
                                        "kann die Arbeit nicht sicher begonnen werden; bitte lassen Sie die Rechte am "
                                        "Ordner der Datenbank prüfen.")
                             .arg(QFile::decodeName(file + "-Test")));
    }

    // A statement run through Query inside a transaction leaves the transaction usable on a session that has taken
    // no number from a sequence yet (a job's connection of its own): what follows it is committed with it.
    void queryInsideATransactionOfAFreshSession()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        reopenWithOneSetting(loc, 15000);
        {
            db::Transaction tx(C, db::Transaction::Lock::Write);
            Query del(C);
            del.exec(QStringLiteral("DELETE FROM v5_einstellungen WHERE schluessel = ?"), {QStringLiteral("a")});
            QCOMPARE(del.rowsAffected(), 1);
            db::exec(C, QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES ('b', '2')"));
            tx.commit();
        }
        QCOMPARE(testdb::rowTexts(C, QStringLiteral("SELECT schluessel, wert FROM v5_einstellungen")),
                 QStringList{"b|2"});
    }

    // A workstation that vanishes (power, network) holds its session's claims and locks only until the server has
    // given it up, about two minutes, not the system's two hours: every session the program opens, a job's own
    // connection as well, asks the server for that (the test server is reached over TCP).
    void serverGivesUpAVanishedWorkstation()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("postgres"))
            QSKIP("a session of the server");
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        const db::ThreadConnection job(C);
        for (const QString &connection : {C, job.name()}) {
            Query q(connection);
            q.open(QStringLiteral("SELECT name, setting FROM pg_settings WHERE name IN ('tcp_keepalives_idle', "
                                  "'tcp_keepalives_interval', 'tcp_keepalives_count', 'tcp_user_timeout') "
                                  "ORDER BY name"));
            QStringList settings;
            for (q.first(); !q.eof(); q.next())
                settings << q.field(0) + QLatin1Char('=') + q.field(1);
            QCOMPARE(settings, (QStringList{"tcp_keepalives_count=3", "tcp_keepalives_idle=60",
                                            "tcp_keepalives_interval=20", "tcp_user_timeout=120000"}));
        }
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
