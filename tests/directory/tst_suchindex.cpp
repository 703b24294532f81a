// The substring index of the address search on both engines: the search through the index lists exactly the
// rows of the scan, in the same order, over generated searches of every category; and every writer of the
// directory (package import, physician register import, changes of single rows, the schema upkeep of an older
// database) leaves the index in step with the rows.
#include "app/schemaupkeep.h"
#include "datagen/datagen.h"
#include "demopackage.h"
#include "directory/adressensuche.h"
#include "exports/arztregisterimport.h"
#include "fakejobcontext.h"
#include "jobs/neustrukturierung.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/suchindex.h"
#include "testdb.h"
#include "updater/packageimport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {
const QString C = QStringLiteral("suchindex");

// A small generator of its own, so the searches are the same on every run and engine.
class Rng {
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    int below(int n)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return n <= 0 ? 0 : int((m_state >> 33) % quint64(n));
    }
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 m_state;
};

QStringList values(const QString &sql)
{
    Query q(C);
    q.open(sql);
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        if (!q.field(0).trimmed().isEmpty())
            out << q.field(0);
    return out;
}

// The directory of the demo package with more physicians, and its search index.
void generate()
{
    datagen::Options o = datagen::Options::demo();
    o.physiciansPerState = 300;
    o.seed = 7;
    datagen::DatabaseSink sink(C);
    datagen::generate(o, sink);
}

// The generated directory with the planner's statistics, so that the server plans as it would for a real one.
void generateAnalyzed()
{
    generate();
    db::exec(C, QStringLiteral("ANALYZE"));
}

// The search through the index and the scan of the same rows; on PostgreSQL the planner is kept from the other
// kind of plan for each.
struct Suchen {
    Tumod_AdressenSuche index{C};
    Tumod_AdressenSuche scan{C, [](const QString &column, const QString &pattern, QVariantList &v) {
                                 return Dialect(C).likeCI(column, pattern, v);
                             }};
    bool postgres = Dialect(C).isPostgres();

    void plan(bool useIndex) const
    {
        if (!postgres)
            return;
        db::exec(C, useIndex ? QStringLiteral("SET enable_seqscan = off") : QStringLiteral("SET enable_seqscan = on"));
        db::exec(C, useIndex ? QStringLiteral("SET enable_bitmapscan = on")
                             : QStringLiteral("SET enable_bitmapscan = off"));
    }
    SuchErgebnis mitIndex(const SuchOptionen &o) const
    {
        plan(true);
        return index.AdressenSuche(o);
    }
    SuchErgebnis ohneIndex(const SuchOptionen &o) const
    {
        plan(false);
        return scan.AdressenSuche(o);
    }
};

QString describe(const SuchOptionen &o)
{
    return QStringLiteral("%1 \"%2\"%3")
        .arg(adressensuche::bereich(o.kategorie), o.begriff, o.oder ? QStringLiteral(" Oder") : QString());
}

// Empty when both list the same rows in the same order, else the first difference.
QString difference(const SuchErgebnis &a, const SuchErgebnis &b)
{
    if (a.zeilen.size() != b.zeilen.size())
        return QStringLiteral("%1 rows against %2").arg(a.zeilen.size()).arg(b.zeilen.size());
    for (qsizetype i = 0; i < a.zeilen.size(); ++i)
        if (a.zeilen[i].node.fields() != b.zeilen[i].node.fields() || a.zeilen[i].art != b.zeilen[i].art)
            return QStringLiteral("row %1: %2 against %3")
                .arg(i)
                .arg(a.zeilen[i].node.FIK + QLatin1Char(' ') + a.zeilen[i].node.FKurzname,
                     b.zeilen[i].node.FIK + QLatin1Char(' ') + b.zeilen[i].node.FKurzname);
    return {};
}

SuchOptionen suche(Kategorie k, const QString &begriff, bool oder = false)
{
    SuchOptionen o;
    o.kategorie = k;
    o.begriff = begriff;
    o.oder = oder;
    return o;
}

int rows(const Suchen &s, const SuchOptionen &o)
{
    const SuchErgebnis a = s.mitIndex(o);
    const SuchErgebnis b = s.ohneIndex(o);
    const QString d = difference(a, b);
    if (!d.isEmpty())
        qWarning("%s: %s", qPrintable(describe(o)), qPrintable(d));
    return d.isEmpty() ? int(a.zeilen.size()) : -1;
}

} // namespace

#define OPEN_FRESH(dir)                                                                                                \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, dir, location);                                                                              \
    paths::setProgramFolder((dir).path());                                                                             \
    db::open(location, C);

class TestSuchindex : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(C); }

    void fragments_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("word") << "%Köln%" << QStringList{"köln"};
        QTest::newRow("short") << "%Ab%" << QStringList{};
        QTest::newRow("wildcards") << "%ab_cde%fg%hij%" << QStringList{"cde", "hij"};
        QTest::newRow("umlauts") << "%ÄÖÜß%" << QStringList{"äöüß"};
        QTest::newRow("quote") << "%a\"bc%" << QStringList{"a\"bc"};
    }
    void fragments()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        QCOMPARE(suchindex::fragmente(pattern), expected);
        // A pattern without a part the index can look up gives no query: the search scans.
        QCOMPARE(suchindex::abfrage({QStringLiteral("ort")}, {pattern}).isEmpty(), expected.isEmpty());
    }

    // Searches of every category made from the generated rows: parts of values in other letter case, with
    // wildcards, short ones, two words with "Oder", the kind and association options.
    void sameRowsAsTheScan()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        generate();
        for (const QString &t : suchindex::tabellen())
            QVERIFY2(suchindex::vorhanden(C, t), qPrintable(t));

        struct Quelle {
            QList<Kategorie> kategorien;
            QStringList texte;
        };
        const QList<Kategorie> kassen = {Kategorie::K300, Kategorie::K301, Kategorie::K302, Kategorie::K105};
        QStringList kassenTexte;
        for (const char *sql :
             {"SELECT kurzname FROM v5_institutionen", "SELECT ik FROM v5_institutionen",
              "SELECT ort FROM v5_institutionsanschrift", "SELECT plz FROM v5_institutionsanschrift",
              "SELECT name1 FROM v5_institutionsname", "SELECT name FROM v5_institutionsansprechpartner",
              "SELECT arbeitsgebiet FROM v5_institutionsansprechpartner",
              "SELECT name1 FROM v5_institutionsgeschaeftsstellen"})
            kassenTexte << values(QString::fromLatin1(sql));
        QStringList khTexte;
        for (const char *sql : {"SELECT kurzname FROM v5_krankenhaus", "SELECT ik FROM v5_krankenhaus",
                                "SELECT ort FROM v5_krankenhausanschrift", "SELECT name2 FROM v5_krankenhausname"})
            khTexte << values(QString::fromLatin1(sql));
        QStringList kbvTexte;
        for (const char *sql :
             {"SELECT kassenname FROM v5_kbvstamm", "SELECT vknr FROM v5_kbvstamm", "SELECT ort FROM v5_kbvstamm"})
            kbvTexte << values(QString::fromLatin1(sql));
        QStringList arztTexte;
        for (const char *sql :
             {"SELECT nachname FROM v5_arzt", "SELECT ort FROM v5_arzt", "SELECT fachbereich FROM v5_arzt",
              "SELECT anr FROM v5_arzt", "SELECT landkreis FROM v5_arzt", "SELECT teilnahmeform FROM v5_arzt"})
            arztTexte << values(QString::fromLatin1(sql));
        const QList<Quelle> quellen = {{kassen, kassenTexte},
                                       {{Kategorie::KH}, khTexte},
                                       {{Kategorie::KBV}, kbvTexte},
                                       {{Kategorie::Arzt}, arztTexte}};
        const QStringList verbaende = values(QStringLiteral("SELECT DISTINCT verband FROM v5_institutionen"));

        Rng rng(20261212);
        const auto teil = [&rng](const QString &text) {
            const int len = 1 + rng.below(std::min<int>(9, int(text.size())));
            QString t = text.mid(rng.below(int(text.size()) - len + 1), len);
            const int how = rng.below(100);
            if (how < 25)
                t = t.toUpper();
            else if (how < 35)
                t = t.toLower();
            if (rng.chance(12) && t.size() > 2)
                t[rng.below(int(t.size()))] = QLatin1Char('_');
            if (rng.chance(10))
                t.insert(rng.below(int(t.size()) + 1), QLatin1Char('%'));
            return t;
        };

        const Suchen s;
        int searches = 0, withIndex = 0, withRows = 0;
        QStringList failures;
        for (int round = 0; round < 300; ++round) {
            for (const Quelle &q : quellen) {
                QVERIFY(!q.texte.isEmpty());
                SuchOptionen o;
                o.kategorie = q.kategorien[rng.below(int(q.kategorien.size()))];
                o.begriff = teil(q.texte[rng.below(int(q.texte.size()))]);
                if (rng.chance(25)) {
                    o.begriff += QLatin1Char(' ') + teil(q.texte[rng.below(int(q.texte.size()))]);
                    o.oder = rng.chance(60);
                }
                if (adressensuche::istKostentraeger(o.kategorie)) {
                    o.versichertenkarten = !rng.chance(15);
                    o.hauptkostentraeger = !rng.chance(15);
                    o.logischeDAS = !rng.chance(15);
                    o.physischeDAS = !rng.chance(15);
                    o.geschaeftsstellen = !rng.chance(15);
                    if (rng.chance(10) && !verbaende.isEmpty()) {
                        o.nurVerband = true;
                        o.verband = verbaende[rng.below(int(verbaende.size()))];
                    }
                }
                ++searches;
                const auto passes = s.index.passes(o);
                if (!passes.isEmpty() && passes[0].sql.contains(QLatin1String(" MATCH ")))
                    ++withIndex;
                const int n = rows(s, o);
                if (n < 0)
                    failures << describe(o);
                else if (n > 0)
                    ++withRows;
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.mid(0, 10).join(QLatin1Char('\n'))));
        QVERIFY(searches >= 1000);
        // The searches exercise both roads and find something most of the time.
        QVERIFY2(withRows > searches / 2, qPrintable(QString::number(withRows)));
        if (!s.postgres)
            QVERIFY2(withIndex > searches / 2 && withIndex < searches, qPrintable(QString::number(withIndex)));
    }

    // PostgreSQL reads a physician search through the trigram indexes of the folded columns.
    void postgresUsesTheIndexes()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        if (!Dialect(C).isPostgres())
            QSKIP("PostgreSQL only");
        generate();
        const Tumod_AdressenSuche search(C);
        const auto st = search.passes(suche(Kategorie::Arzt, QStringLiteral("MÜLLER")))[0];
        db::exec(C, QStringLiteral("SET enable_seqscan = off"));
        // EXPLAIN cannot be prepared: the values stand in the text.
        QString sql;
        int k = 0;
        for (const QChar ch : st.sql) {
            if (ch == QLatin1Char('?') && k < st.values.size())
                sql += QLatin1Char('\'') + st.values[k++].toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
                       QLatin1Char('\'');
            else
                sql += ch;
        }
        QSqlQuery q(QSqlDatabase::database(C));
        QVERIFY2(q.exec(QStringLiteral("EXPLAIN ") + sql), qPrintable(q.lastError().text()));
        QString plan;
        while (q.next())
            plan += q.value(0).toString() + QLatin1Char('\n');
        QVERIFY2(plan.contains(QLatin1String("v5_arzt_sx_nachname")), qPrintable(plan));
    }

    // On the server the search itself reads the rows the trigram indexes name wherever every word has a part of
    // three characters: left alone, the planner, which takes the folding of a value for free, reads the small
    // tables whole. A term without such a part reads them whole. The setting a caller had stays.
    void postgresSearchReadsTheIndexes_data()
    {
        QTest::addColumn<int>("kategorie");
        QTest::addColumn<QString>("begriff");
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<bool>("scans");
        const QStringList kh = {"v5_krankenhaus", "v5_krankenhausanschrift", "v5_krankenhausname"};
        const QStringList k301 = {"v5_institutionen", "v5_institutionsanschrift", "v5_institutionsansprechpartner",
                                  "v5_institutionsname", "v5_institutionsgeschaeftsstellen"};
        QTest::newRow("hospitals, a word") << int(Kategorie::KH) << QStringLiteral("Klinik") << kh << false;
        QTest::newRow("hospitals, two letters") << int(Kategorie::KH) << QStringLiteral("kl") << kh << true;
        QTest::newRow("cost bearers, a word") << int(Kategorie::K301) << QStringLiteral("AOK") << k301 << false;
        QTest::newRow("KBV, a name") << int(Kategorie::KBV) << QStringLiteral("AOK") << QStringList{"v5_kbvstamm"}
                                     << false;
        QTest::newRow("physicians, a name")
            << int(Kategorie::Arzt) << QStringLiteral("Müller") << QStringList{"v5_arzt"} << false;
    }
    void postgresSearchReadsTheIndexes()
    {
        QFETCH(int, kategorie);
        QFETCH(QString, begriff);
        QFETCH(QStringList, tables);
        QFETCH(bool, scans);
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        if (!Dialect(C).isPostgres())
            QSKIP("PostgreSQL only");
        generateAnalyzed();
        // The counts of this connection reach the statistics when it goes idle after the next statement.
        const auto seqScans = [&] {
            db::exec(C, QStringLiteral("SELECT pg_stat_force_next_flush()"));
            db::exec(C, QStringLiteral("SELECT pg_stat_clear_snapshot()"));
            QStringList marks;
            QVariantList names;
            for (const QString &t : tables) {
                marks << QStringLiteral("?");
                names << t;
            }
            Query q(C);
            q.open(QStringLiteral("SELECT COALESCE(SUM(seq_scan), 0) FROM pg_stat_user_tables WHERE relname IN (%1)")
                       .arg(marks.join(QStringLiteral(", "))),
                   names);
            return q.value(0).toLongLong();
        };
        const qint64 before = seqScans();
        const SuchErgebnis r = Tumod_AdressenSuche(C).AdressenSuche(suche(Kategorie(kategorie), begriff));
        const qint64 after = seqScans();
        QVERIFY(!r.zeilen.isEmpty());
        QCOMPARE(after > before, scans);
        QCOMPARE(values(QStringLiteral("SELECT current_setting('enable_seqscan')")), QStringList{"on"});
    }

    // On the server every statement of a search reads about the rows it returns: none walks a table or a section and
    // tests the term on each row, nor reads a table whole to rule out a few. What counts is the plan the server
    // runs, prepared and planned as the search has it, as auto_explain reports it: per plan node the rows a filter or
    // an index's recheck removed, against the rows the node returned.
    void postgresStatementsReadWhatTheyReturn_data()
    {
        QTest::addColumn<int>("kategorie");
        QTest::addColumn<QString>("begriff"); // "ik", "anr", "vknr": a key from the middle of the data
        QTest::addColumn<bool>("oder");
        QTest::newRow("§301, a common word") << int(Kategorie::K301) << QStringLiteral("AOK") << false;
        QTest::newRow("§301, a rare IK") << int(Kategorie::K301) << QStringLiteral("ik") << false;
        QTest::newRow("§105, two words, Oder") << int(Kategorie::K105) << QStringLiteral("AOK BKK") << true;
        QTest::newRow("hospitals, a common word") << int(Kategorie::KH) << QStringLiteral("Klinik") << false;
        QTest::newRow("hospitals, a rare IK") << int(Kategorie::KH) << QStringLiteral("ik") << false;
        QTest::newRow("physicians, a name") << int(Kategorie::Arzt) << QStringLiteral("Müller") << false;
        QTest::newRow("physicians, a number") << int(Kategorie::Arzt) << QStringLiteral("anr") << false;
        QTest::newRow("KBV, a name") << int(Kategorie::KBV) << QStringLiteral("AOK") << false;
    }
    void postgresStatementsReadWhatTheyReturn()
    {
        QFETCH(int, kategorie);
        QFETCH(QString, begriff);
        QFETCH(bool, oder);
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        if (!Dialect(C).isPostgres())
            QSKIP("PostgreSQL only");
        generateAnalyzed();
        const QHash<QString, QString> keys = {
            {QStringLiteral("ik"), Kategorie(kategorie) == Kategorie::KH
                                       ? QStringLiteral("SELECT ik FROM v5_krankenhaus ORDER BY ik")
                                       : QStringLiteral("SELECT ik FROM v5_institutionen WHERE teilprojekt = '4' "
                                                        "ORDER BY ik")},
            {QStringLiteral("anr"), QStringLiteral("SELECT anr FROM v5_arzt ORDER BY anr")},
        };
        if (keys.contains(begriff)) {
            const QStringList all = values(keys.value(begriff));
            QVERIFY(!all.isEmpty());
            begriff = all.at(all.size() / 2);
        }
        try {
            db::exec(C, QStringLiteral("LOAD 'auto_explain'"));
        } catch (const DbError &e) {
            QSKIP(qPrintable(QStringLiteral("auto_explain cannot be loaded: ") + e.text()));
        }
        // As warnings: the connection passes nothing less on to the program.
        for (const char *setting : {"SET auto_explain.log_min_duration = 0", "SET auto_explain.log_analyze = on",
                                    "SET auto_explain.log_format = json", "SET auto_explain.log_level = warning"})
            db::exec(C, QString::fromLatin1(setting));
        PGconn *conn = db::postgresHandle(QSqlDatabase::database(C));
        QVERIFY(conn);
        QStringList plans;
        const PQnoticeReceiver previous = PQsetNoticeReceiver(
            conn,
            [](void *argument, const PGresult *notice) {
                const QString text = QString::fromUtf8(PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY));
                if (text.contains(QLatin1String("plan:")))
                    static_cast<QStringList *>(argument)->append(text.mid(text.indexOf(QLatin1Char('{'))));
            },
            &plans);
        // libpq's own receiver, which hands the notice to the processor, takes no argument.
        const auto restore = qScopeGuard([&] {
            PQsetNoticeReceiver(conn, previous, nullptr);
            db::exec(C, QStringLiteral("SET auto_explain.log_min_duration = -1"));
        });
        // Twice: the second time the statements prepared the first time run again.
        const Tumod_AdressenSuche search(C);
        const SuchOptionen o = suche(Kategorie(kategorie), begriff, oder);
        QVERIFY(!search.AdressenSuche(o).zeilen.isEmpty());
        plans.clear();
        QVERIFY(!search.AdressenSuche(o).zeilen.isEmpty());
        QVERIFY(!plans.isEmpty());
        QStringList wasted;
        for (const QString &json : std::as_const(plans)) {
            const QJsonObject plan = QJsonDocument::fromJson(json.toUtf8()).object();
            QVERIFY2(plan.contains(QLatin1String("Plan")), qPrintable(json.left(200)));
            const QString statement = plan.value(QLatin1String("Query Text")).toString().simplified().left(160);
            std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
                const double loops = node.value(QLatin1String("Actual Loops")).toDouble();
                // Per loop, as the server counts them.
                const double returned = node.value(QLatin1String("Actual Rows")).toDouble();
                const double removed = node.value(QLatin1String("Rows Removed by Filter")).toDouble() +
                                       node.value(QLatin1String("Rows Removed by Join Filter")).toDouble();
                // Wasted reading: a scan along no condition at all (a whole table), or one that tests the term on
                // the rows another index led it to (a whole section). A scan the term's own index leads may drop
                // rows of other sections, a lookup by key the rows of another kind.
                const QString filter = node.value(QLatin1String("Filter")).toString() +
                                       node.value(QLatin1String("Join Filter")).toString();
                const bool unled = !node.contains(QLatin1String("Index Cond")) &&
                                   !node.contains(QLatin1String("Recheck Cond")) &&
                                   !node.contains(QLatin1String("Hash Cond"));
                if (loops > 0 && (unled || filter.contains(QLatin1String(" ~~ "))) && removed > 50 + 4 * returned)
                    wasted << QStringLiteral("%1 %2: %3 rows removed for %4 returned, in: %5")
                                  .arg(node.value(QLatin1String("Node Type")).toString(),
                                       node.value(QLatin1String("Relation Name")).toString())
                                  .arg(removed)
                                  .arg(returned)
                                  .arg(statement);
                for (const QJsonValue child : node.value(QLatin1String("Plans")).toArray())
                    walk(child.toObject());
            };
            walk(plan.value(QLatin1String("Plan")).toObject());
        }
        QVERIFY2(wasted.isEmpty(), qPrintable(wasted.join(QLatin1Char('\n'))));
    }

    void packageImportBuildsIt()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        db::exec(C, QStringLiteral("CREATE TABLE v5_version (tbversion TEXT, dbversion TEXT)"));
        db::exec(C, QStringLiteral("INSERT INTO v5_version VALUES ('', '')"));
        const QString zip = dir.filePath(QStringLiteral("paket.zip"));
        demopackage::write(demopackage::demoOptions(), zip);
        const Suchen s;
        // Twice: the second import drops the tables the first one filled.
        for (int run = 0; run < 2; ++run) {
            upd::PackageImport(C, zip).apply(upd::PackageImport::Versions::Database);
            for (const QString &t : suchindex::tabellen())
                QVERIFY2(suchindex::vorhanden(C, t), qPrintable(t));
            const QString name = values(QStringLiteral("SELECT nachname FROM v5_arzt")).value(0);
            QVERIFY(!name.isEmpty());
            QVERIFY(rows(s, suche(Kategorie::Arzt, name.toUpper())) > 0);
            const QString ort = values(QStringLiteral("SELECT ort FROM v5_krankenhausanschrift")).value(0);
            QVERIFY(rows(s, suche(Kategorie::KH, ort)) > 0);
            QVERIFY(rows(s, suche(Kategorie::K301, QStringLiteral("kasse"))) > 0);
        }
    }

    // The register import replaces the rows of a state; inserts, deletes and updates of single rows, as the
    // restructuring and the pages write them, reach the index in the same statement.
    void writersKeepItInStep()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        generate();
        const Suchen s;
        const QString alt = values(QStringLiteral("SELECT anr FROM v5_arzt WHERE bundesland = 'NOR'")).value(0);
        QCOMPARE(rows(s, suche(Kategorie::Arzt, alt)), 1);
        QCOMPARE(rows(s, suche(Kategorie::Arzt, QStringLiteral("QUENDALOWSKI"))), 0);

        const ArztregisterImport::Layout *layout = ArztregisterImport::layout(QStringLiteral("v5_arzt"));
        QVERIFY(layout);
        QStringList fields;
        for (const QString &c : layout->columns)
            fields << (c == QLatin1String("nachname") ? QStringLiteral("Quendalowski")
                       : c == QLatin1String("ort")    ? QStringLiteral("Wüstenrot")
                       : c == QLatin1String("anr")    ? QStringLiteral("999000001")
                                                      : QString());
        const QString path = dir.filePath(QStringLiteral("nor.v50"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ArztregisterImport::encipherLines(
                {QStringLiteral("NOR|v5_arzt|") + fields.join(QLatin1Char('|')) + QLatin1Char('^')}));
        }
        FakeJobContext ctx;
        QCOMPARE(ArztregisterImport(C).run(ctx, {path}), job::End::Return);
        QCOMPARE(rows(s, suche(Kategorie::Arzt, QStringLiteral("quendalowski"))), 1);
        QCOMPARE(rows(s, suche(Kategorie::Arzt, QStringLiteral("WÜSTENROT"))), 1);
        QCOMPARE(rows(s, suche(Kategorie::Arzt, alt)), 0);

        // Single rows: a new short name, a changed town, a deleted hospital, an update of other columns only.
        const QString ik = values(QStringLiteral("SELECT ik FROM v5_institutionen WHERE teilprojekt = '4'")).value(0);
        db::exec(C, QStringLiteral("UPDATE v5_institutionen SET kurzname = ? WHERE ik = ?"),
                 {QStringLiteral("Zyxwerk Ärztekasse"), ik});
        db::exec(C, QStringLiteral("UPDATE v5_institutionen SET erw_institutionsart = '1' WHERE ik = ?"), {ik});
        QVERIFY(rows(s, suche(Kategorie::K301, QStringLiteral("zyxwerk äRZTE"))) >= 1);
        const QString kh = values(QStringLiteral("SELECT ik FROM v5_krankenhaus")).value(0);
        db::exec(C, QStringLiteral("UPDATE v5_krankenhausanschrift SET ort = 'Quxhausen' WHERE ik = ?"), {kh});
        QVERIFY(rows(s, suche(Kategorie::KH, QStringLiteral("QUXHAUSEN"))) >= 1);
        db::exec(C, QStringLiteral("DELETE FROM v5_krankenhausanschrift WHERE ik = ?"), {kh});
        QCOMPARE(rows(s, suche(Kategorie::KH, QStringLiteral("quxhausen"))), 0);
        db::exec(C,
                 QStringLiteral("INSERT INTO v5_kbvstamm (vknr, kassenname, ort) VALUES ('77777', 'Yzkasse', 'Bonn')"));
        QCOMPARE(rows(s, suche(Kategorie::KBV, QStringLiteral("yzkasse"))), 1);

        // The restructuring rewrites the roles of every cost bearer and adds links: the searches of the cost
        // bearers still list what the scan lists.
        FakeJobContext restructuring;
        neustrukturierung::Job job{C, {QStringLiteral("08"), QStringLiteral("52"), QStringLiteral("31"), QString()}};
        QCOMPARE(job(restructuring), job::End::Return);
        QVERIFY(job.institutions > 0);
        for (Kategorie k : {Kategorie::K301, Kategorie::K302, Kategorie::K300, Kategorie::K105})
            for (const QString &term : {QStringLiteral("zyxwerk"), QStringLiteral("AOK"), QStringLiteral("Köln")}) {
                const SuchOptionen o = suche(k, term);
                QCOMPARE(difference(s.mitIndex(o), s.ohneIndex(o)), QString());
            }
        QVERIFY(rows(s, suche(Kategorie::K301, QStringLiteral("zyxwerk"))) >= 1);
    }

    // An older database without the index gets it from the schema upkeep; until then, and for a table another
    // program wrote anew without it, the search scans.
    void schemaUpkeepBuildsWhatIsMissing()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        generate();
        const bool postgres = Dialect(C).isPostgres();
        if (postgres) {
            for (const QString &c : suchindex::spalten(QStringLiteral("v5_arzt")))
                db::exec(C, QStringLiteral("DROP INDEX v5_arzt_sx_%1").arg(c));
        } else {
            for (const char *t : {"_ai", "_ad", "_au"})
                db::exec(C, QStringLiteral("DROP TRIGGER v5_arzt_suchindex%1").arg(QString::fromLatin1(t)));
            db::exec(C, QStringLiteral("DROP TABLE v5_arzt_suchindex"));
        }
        QVERIFY(!suchindex::vorhanden(C, QStringLiteral("v5_arzt")));
        const Suchen s;
        const QString name = values(QStringLiteral("SELECT nachname FROM v5_arzt")).value(0);
        QVERIFY(!s.index.passes(suche(Kategorie::Arzt, name))[0].sql.contains(QLatin1String("MATCH")));
        const int before = rows(s, suche(Kategorie::Arzt, name));
        QVERIFY(before > 0);

        // Another program creates a table anew and fills it: its triggers are gone with the old table, so the
        // search does not trust the index left behind.
        if (!postgres) {
            db::exec(C, QStringLiteral("ALTER TABLE v5_kbvstamm RENAME TO alt_kbv"));
            db::exec(C, QStringLiteral("CREATE TABLE v5_kbvstamm AS SELECT * FROM alt_kbv"));
            db::exec(C, QStringLiteral("INSERT INTO v5_kbvstamm (vknr, kassenname) VALUES ('77777', 'Yzkasse')"));
            QVERIFY(!suchindex::vorhanden(C, QStringLiteral("v5_kbvstamm")));
            QCOMPARE(rows(s, suche(Kategorie::KBV, QStringLiteral("yzkasse"))), 1);
        }

        const SchemaUpkeep::Result r = SchemaUpkeep(C).suchindexErgaenzen();
        QVERIFY(r.skipped.isEmpty());
        QVERIFY(r.executed.contains(QStringLiteral("Suchindex v5_arzt")));
        QVERIFY(suchindex::vorhanden(C, QStringLiteral("v5_arzt")));
        QVERIFY(suchindex::vorhanden(C, QStringLiteral("v5_kbvstamm")));
        if (!postgres) {
            QVERIFY(s.index.passes(suche(Kategorie::Arzt, name))[0].sql.contains(QLatin1String("MATCH")));
            QCOMPARE(rows(s, suche(Kategorie::KBV, QStringLiteral("yzkasse"))), 1);
        }
        QCOMPARE(rows(s, suche(Kategorie::Arzt, name)), before);
        // Nothing left to do at the next start.
        QCOMPARE(SchemaUpkeep(C).suchindexErgaenzen().executed, QStringList());
    }

    // The upkeep builds a missing index at start-up while another workstation may be writing: it waits for the
    // write, within its lock time, instead of leaving the search to scan until the next start.
    void upkeepWaitsForAnotherWriter()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        if (Dialect(C).isPostgres())
            QSKIP("SQLite only");
        generate();
        for (const char *t : {"_ai", "_ad", "_au"})
            db::exec(C, QStringLiteral("DROP TRIGGER v5_kbvstamm_suchindex%1").arg(QLatin1String(t)));
        QVERIFY(!suchindex::vorhanden(C, QStringLiteral("v5_kbvstamm")));
        SchemaUpkeep::Result r;
        {
            testdb::OtherWriter other(location, QStringLiteral("BEGIN IMMEDIATE"), 300);
            r = SchemaUpkeep(C).suchindexErgaenzen();
        }
        QCOMPARE(r.skipped, QStringList());
        QCOMPARE(r.executed, QStringList{QStringLiteral("Suchindex v5_kbvstamm")});
        QVERIFY(suchindex::vorhanden(C, QStringLiteral("v5_kbvstamm")));
    }

    // An update puts a new table and its index in place while a workstation searches: the search meets the
    // renamed index as it is prepared anew and finds its rows, never an error.
    void searchWhileAnUpdatePutsTheIndexInPlace()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        if (Dialect(C).isPostgres())
            QSKIP("SQLite only");
        generate();
        std::atomic<bool> done{false};
        QString writerError;
        int swaps = 0;
        std::thread writer([&] {
            const QString w = QStringLiteral("updater");
            try {
                db::open(location, w);
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < 3000) {
                    db::Transaction tx(w, db::Transaction::Lock::Write);
                    db::exec(w, QStringLiteral("CREATE TABLE upd_v5_kbvstamm AS SELECT * FROM v5_kbvstamm"));
                    suchindex::aktualisieren(w, QStringLiteral("v5_kbvstamm"), QStringLiteral("upd_v5_kbvstamm"));
                    tx.commit();
                    db::Transaction swap(w, db::Transaction::Lock::Write);
                    db::exec(w, QStringLiteral("DROP TABLE v5_kbvstamm"));
                    suchindex::entfernen(w, QStringLiteral("v5_kbvstamm"));
                    db::exec(w, QStringLiteral("ALTER TABLE upd_v5_kbvstamm RENAME TO v5_kbvstamm"));
                    suchindex::umbenennen(w, QStringLiteral("upd_v5_kbvstamm"), QStringLiteral("v5_kbvstamm"));
                    swap.commit();
                    ++swaps;
                    // Other writes after it: the search may meet the file locked whenever it reads.
                    for (int k = 0; k < 50; ++k) {
                        db::Transaction other(w, db::Transaction::Lock::Write);
                        db::exec(w, QStringLiteral("UPDATE v5_kbvstamm SET ort = ort WHERE rowid = 1"));
                        other.commit();
                    }
                }
            } catch (const DbError &e) {
                writerError = e.text();
            }
            db::close(w);
            done = true;
        });
        const Tumod_AdressenSuche search(C);
        QStringList failures;
        int searches = 0;
        while (!done) {
            try {
                if (search.AdressenSuche(suche(Kategorie::KBV, QStringLiteral("AOK"))).zeilen.isEmpty())
                    failures << QStringLiteral("no rows");
            } catch (const DbError &e) {
                failures << e.text().section(QLatin1Char('\n'), 0, 0);
            }
            ++searches;
        }
        writer.join();
        QCOMPARE(writerError, QString());
        QVERIFY(swaps > 0 && searches > 0);
        failures.removeDuplicates();
        QCOMPARE(failures, QStringList());
    }

    // The search asks before every search whether the index is there and remembers the answer per connection
    // and schema version: another program dropping the triggers, or the connection opened anew on a file of the
    // same schema version without them, must not find the answer of before.
    void indexStateFollowsTheSchema()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        if (Dialect(C).isPostgres())
            QSKIP("SQLite only");
        generate();
        const QString kbv = QStringLiteral("v5_kbvstamm");
        const auto dropTriggers = [](const QString &connection) {
            for (const char *t : {"_ai", "_ad", "_au"})
                db::exec(connection, QStringLiteral("DROP TRIGGER v5_kbvstamm_suchindex%1").arg(QLatin1String(t)));
        };
        const auto schemaVersion = [](const QString &connection) {
            Query q(connection);
            q.open(QStringLiteral("PRAGMA schema_version"));
            return q.field(0);
        };
        QVERIFY(suchindex::vorhanden(C, kbv));
        QVERIFY(suchindex::vorhanden(C, kbv));

        // Another program drops the triggers; rows it adds then are found by the scan.
        db::cloneOpen(C, QStringLiteral("andere"));
        dropTriggers(QStringLiteral("andere"));
        db::exec(QStringLiteral("andere"),
                 QStringLiteral("INSERT INTO v5_kbvstamm (vknr, kassenname) VALUES ('77777', 'Yzkasse')"));
        db::close(QStringLiteral("andere"));
        QVERIFY(!suchindex::vorhanden(C, kbv));
        const Suchen s;
        QCOMPARE(rows(s, suche(Kategorie::KBV, QStringLiteral("yzkasse"))), 1);

        SchemaUpkeep(C).suchindexErgaenzen();
        QVERIFY(suchindex::vorhanden(C, kbv));
        QCOMPARE(rows(s, suche(Kategorie::KBV, QStringLiteral("yzkasse"))), 1);

        // A copy of the file without the triggers, at the schema version the first one has now.
        const QString version = schemaVersion(C);
        const QString copy = dir.filePath(QStringLiteral("kopie.db"));
        QVERIFY(QFile::copy(location.file, copy));
        DatabaseLocation other = location;
        other.file = copy;
        db::open(other, QStringLiteral("kopie"));
        dropTriggers(QStringLiteral("kopie"));
        db::exec(QStringLiteral("kopie"), QStringLiteral("PRAGMA schema_version = %1").arg(version));
        db::close(QStringLiteral("kopie"));
        db::close(C);
        db::open(other, C);
        QCOMPARE(schemaVersion(C), version);
        QVERIFY(!suchindex::vorhanden(C, kbv));
    }

    // A VACUUM by another program numbers the rows of a table without an INTEGER PRIMARY KEY and without indexes
    // anew once rows were deleted; the index then names other rows. The schema upkeep notices it and builds the index anew.
    void vacuumNumbersRowsAnew()
    {
        QTemporaryDir dir;
        OPEN_FRESH(dir);
        if (Dialect(C).isPostgres())
            QSKIP("SQLite only");
        generate();
        const QString table = QStringLiteral("v5_krankenhausname");
        const QString last =
            values(QStringLiteral("SELECT name1 FROM v5_krankenhausname ORDER BY rowid DESC LIMIT 1")).value(0);
        db::exec(C, QStringLiteral("DELETE FROM v5_krankenhausname WHERE rowid <= 20"));
        // SQLite keeps the rowids of a table with an index; an older database may lack the indexes.
        for (const QString &index : values(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'v5_krankenhausname'")))
            db::exec(C, QStringLiteral("DROP INDEX \"%1\"").arg(index));
        QVERIFY(suchindex::stimmig(C, table));
        db::exec(C, QStringLiteral("VACUUM"));
        QVERIFY(suchindex::vorhanden(C, table));
        QVERIFY(!suchindex::stimmig(C, table));

        const SchemaUpkeep::Result r = SchemaUpkeep(C).suchindexErgaenzen();
        QCOMPARE(r.executed, QStringList{QStringLiteral("Suchindex v5_krankenhausname")});
        QVERIFY(suchindex::stimmig(C, table));
        const Suchen s;
        QVERIFY(rows(s, suche(Kategorie::KH, last)) > 0);
    }
};

QTEST_GUILESS_MAIN(TestSuchindex)
#include "tst_suchindex.moc"
