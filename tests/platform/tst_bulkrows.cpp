// Bulk rows on both engines (SQLite's prepared statement, PostgreSQL's COPY): the values arrive as bound values
// would, the characters COPY escapes included; a row the engine refuses fails the whole transaction; rows left
// unfinished are taken back and the connection goes on working.
#include "platform/ansi.h"
#include "platform/bulkrows.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "testdb.h"

#include <QTest>

namespace {
const QString C = QStringLiteral("bulk");

void createTable()
{
    const Dialect d(C);
    db::exec(C, QStringLiteral("CREATE TABLE t (id %1, txt TEXT, n INTEGER, r %2, b %3, d %4)")
                    .arg(d.isPostgres() ? QStringLiteral("SERIAL PRIMARY KEY")
                                        : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"),
                         d.isPostgres() ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL"),
                         d.isPostgres() ? QStringLiteral("BOOLEAN") : QStringLiteral("INTEGER"),
                         d.isPostgres() ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME")));
}

QStringList rows()
{
    return testdb::rowTexts(C, QStringLiteral("SELECT id, txt, n, r, %1, %2 FROM t ORDER BY id")
                                   .arg(Dialect(C).isPostgres()
                                            ? QStringLiteral("CASE WHEN b THEN 1 WHEN NOT b THEN 0 END")
                                            : QStringLiteral("b"),
                                        Dialect(C).dateTimeText(QStringLiteral("d"))));
}
} // namespace

class TestBulkRows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(C); }

    // Texts as UTF-8, Windows-1252 bytes and QString, with the characters COPY's text format escapes; numbers,
    // truth values, times and NULL; more rows than one block sends.
    void valuesArriveAsTheyAre()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        createTable();
        const QString tricky = QStringLiteral("a\tb\nc\rd\\e\\N 'f' \"g\" | Ä ß €");
        const QByteArray trickyUtf8 = tricky.toUtf8(); // in place until the row ends
        {
            db::Transaction tx(C, db::Transaction::Lock::Write);
            db::BulkRows w(C, QStringLiteral("t"), {"txt", "n", "r", "b", "d"});
            w.utf8(trickyUtf8);
            w.integer(-2147483648LL);
            w.real(0.1);
            w.boolean(true);
            w.dateTime(QDateTime(QDate(2012, 2, 29), QTime(23, 59, 58)));
            w.endRow();
            const QByteArray south = ansi::encode(QStringLiteral("Süd – Straße € \\N"));
            w.ansi(south);
            w.null();
            w.real(-1.5e300);
            w.boolean(false);
            w.null();
            w.endRow();
            w.text(QString());
            w.integer(0);
            w.null();
            w.null();
            w.dateTime(QDateTime());
            w.endRow();
            const QByteArray filler(200, 'x');
            for (int i = 0; i < 3000; ++i) {
                w.ansi(filler);
                w.integer(i);
                w.real(i / 4.0);
                w.boolean(i % 2);
                w.null();
                w.endRow();
            }
            w.finish();
            QCOMPARE(w.rows(), qint64(3003));
            tx.commit();
        }
        const QStringList r = rows();
        QCOMPARE(r.size(), 3003);
        QCOMPARE(r[0], QStringLiteral("1|") + tricky + QStringLiteral("|-2147483648|0.1|1|29.02.2012 23:59:58"));
        QCOMPARE(r[1], QStringLiteral("2|Süd – Straße € \\N||-1.5e+300|0|"));
        QCOMPARE(r[2], QStringLiteral("3||0|||"));
        QCOMPARE(testdb::rowTexts(C, QStringLiteral("SELECT COUNT(*) FROM t WHERE txt = '' AND n = 0")),
                 QStringList{"1"}); // an empty text is no NULL
        QCOMPARE(r[3002], QStringLiteral("3003|") + QString(200, QLatin1Char('x')) + QStringLiteral("|2999|749.75|1|"));
        QCOMPARE(testdb::rowTexts(C, QStringLiteral("SELECT r FROM t WHERE id = 2")).value(0).toDouble(), -1.5e300);
    }

    // A value the engine refuses (a number column given a word) fails the statement; the caller's transaction takes
    // back every row, those before it included. Rows left unfinished by an error of the caller go as well, and the
    // connection serves the next statement.
    void refusedOrUnfinishedRowsGoBack_data()
    {
        QTest::addColumn<bool>("finished");
        QTest::newRow("refused by the engine") << true;
        QTest::newRow("left unfinished") << false;
    }
    void refusedOrUnfinishedRowsGoBack()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(bool, finished);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        createTable();
        db::exec(C, QStringLiteral("INSERT INTO t (txt) VALUES ('alt')"));
        if (!Dialect(C).isPostgres())
            db::exec(C, QStringLiteral("CREATE TRIGGER nur_zahlen BEFORE INSERT ON t WHEN typeof(new.n) = 'text' "
                                       "BEGIN SELECT RAISE(ABORT, 'keine Zahl'); END"));
        bool failed = false;
        try {
            db::Transaction tx(C, db::Transaction::Lock::Write);
            db::BulkRows w(C, QStringLiteral("t"), {"txt", "n"});
            for (int i = 0; i < 500; ++i) {
                w.utf8("neu");
                w.integer(i);
                w.endRow();
            }
            if (!finished)
                throw DbError(QStringLiteral("abgebrochen"));
            w.utf8("falsch");
            w.utf8("zwei");
            w.endRow();
            w.finish();
            tx.commit();
        } catch (const DbError &) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(rows(), QStringList{"1|alt||||"});
        db::exec(C, QStringLiteral("INSERT INTO t (txt) VALUES ('danach')"));
        QCOMPARE(rows().size(), 2);
    }

    void unsafeNamesAreRefused()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        createTable();
        QVERIFY_THROWS_EXCEPTION(DbError, db::BulkRows(C, QStringLiteral("t; DROP TABLE t"), {"txt"}));
        QVERIFY_THROWS_EXCEPTION(DbError, db::BulkRows(C, QStringLiteral("t"), {"txt) FROM STDIN; --"}));
        QVERIFY_THROWS_EXCEPTION(DbError, db::BulkRows(C, QStringLiteral("fehlt"), {"txt"}));
        QCOMPARE(rows().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBulkRows)
#include "tst_bulkrows.moc"
