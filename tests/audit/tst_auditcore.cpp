// The audit database and the case rules without windows, on SQLite and PostgreSQL: the schema created on first
// use, the connection settings, the case list, the search, the details, the case-data write and the review status.
#include "app/maindata.h"
#include "audit/auditdb.h"
#include "audit/auditfaelle.h"
#include "audit/auditkodes.h"
#include "audit/grouping.h"
#include "auditfixture.h"
#include "platform/cipher.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/settingsstore.h"
#include "testdb.h"

#include <QTest>

#include <memory>

using namespace audit;

namespace {

const QString A = QStringLiteral("audit_test");

QString one(const QString &sql, const QVariantList &values = {})
{
    Query q(A);
    q.open(sql, values);
    return q.isEmpty() ? QStringLiteral("<none>") : q.field(0);
}

QStringList keys(const QList<eCatFallauswahlTreeData> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.FFallnummer;
    return out;
}

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<AuditDatabase> db;
};

} // namespace

// A fresh audit database of the current engine row, opened through AuditDatabase (which creates the schema).
#define OPEN_AUDIT(env, withFixture)                                                                                   \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (env).dir, location);                                                                        \
    (env).db = std::make_unique<AuditDatabase>([location] { return location; }, A);                                    \
    (env).db->ensureOpen();                                                                                            \
    if (withFixture)                                                                                                   \
        auditfixture::fill(A);

class TestAuditCore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup()
    {
        db::close(A);
        appdb::closeMain();
    }

    // The first use creates every table, with the reason lists; the next finds nothing to do and keeps the rows.
    void schemaOnFirstUse()
    {
        Env env;
        OPEN_AUDIT(env, false);
        const Dialect d(A);
        for (const TableSpec &t : schema::tables())
            QVERIFY2(d.tableExists(t.name), qPrintable(t.name));
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_auditaufnahmeanlass")), 8);
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_auditentlassungsgrund")), 35);
        QCOMPARE(one(QStringLiteral("SELECT bezeichnung FROM v5_auditaufnahmeanlass WHERE abk = 'N'")),
                 QStringLiteral("Notfall"));
        QVERIFY(schema::ensure(A).isEmpty());
        // Rows an insert leaves out start as open areas and "ungeprüft".
        auditfixture::insert(A, QStringLiteral("v5_ecatfall"), {{QStringLiteral("fallnummer"), QStringLiteral("9")}});
        QCOMPARE(one(QStringLiteral("SELECT status_fall + status_medregel + statusnummer FROM v5_ecatfall")),
                 QStringLiteral("0"));
        env.db->close();
        env.db->ensureOpen();
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_ecatfall")), 1);
    }

    // Every table of the audit database with its columns in order, as written down for the audit database and not
    // taken from the code that creates it: a column the code drops or moves is caught.
    void schemaAsDescribed()
    {
        Env env;
        OPEN_AUDIT(env, false);
        const QString ecatFall =
            "pruefung,fallnummer,fachbereich,aufnahmenummer,nachname,vorname,geburtsdatum,geschlecht,verweildauer,"
            "alterinjahren,alterintagen,aufnahmedatum,aufnahmeanlass,aufnahmegrund,aufnahmegewicht,entlassungsdatum,"
            "entlassungsgrund,beurlaubungstage,beatmungsstunden,drgausdateientgelte,fab301,fehlernummer,statusnummer,"
            "drg_kh,drg_aud,cm_kh,cm_aud,letzteaenderung,geprueft,krankenhausid,ik,entlassenderstandort,"
            "ikderkrankenkasse,geburtsjahr,geburtsmonat,plz,interkurrentedialysen,patientennummer,"
            "behandlungsbeginnvorstationaer,behandlungstagevorstationaer,behandlungsendenachstationaer,"
            "behandlungstagenachstationaer,ikdesverlegendenkh,belegungstageausserhalb,aud_aufnahmedatum,"
            "aud_entlassungsdatum,aud_aufnahmegewicht,aud_aufnahmeanlass,aud_entlassungsgrund,aud_beatmungsstunden,"
            "aud_bemerkung,status_fall,status_icd,status_ops,status_grouper,status_medregel,quelle,groupingdatum";
        // The case row's history: without the department, the area flags and the grouping date.
        QStringList fallHistory;
        for (const QString &c : ecatFall.split(QLatin1Char(',')))
            if (c != QLatin1String("fachbereich") && !c.startsWith(QLatin1String("status_")) &&
                c != QLatin1String("groupingdatum"))
                fallHistory << c;
        fallHistory << "datum_aenderung"
                    << "benutzer_aenderung"
                    << "grund";
        const QString diagnosen = "pruefung,laufendenummer,fallnummer,art,version,kh_kode,kh_bezeichnung,aud_kode,"
                                  "aud_bezeichnung,aud_bemerkung,ik,entlassenderstandort,lokalisation,sekundaerkode,"
                                  "sekundaerkodelokalisation,quelle,datum_aenderung,benutzer_aenderung";
        const QList<QPair<QString, QString>> erwartet = {
            {"v5_auditfall",
             "ik,entlassenderstandort,khinterneskennzeichen,ikderkrankenkasse,geburtsjahr,geburtsmonat,geschlecht,plz,"
             "aufnahmedatum,aufnahmeanlass,aufnahmegrund,aufnahmegewicht,entlassungsdatum,entlassungsgrund,"
             "alterintagen,alterinjahren,tagederbeurlaubung,patientennummer,anzahlinterkurrenterdialysen,"
             "beatmungsstunden,behandlungsbeginnvorstationaer,behandlungstagevorstationaer,"
             "behandlungsendenachstationaer,behandlungstagenachstationaer,ikdesverlegendenkrankenhauses,belegungstage,"
             "importversion,statusnummer,aud_aufnahmedatum,aud_entlassungsdatum,aud_aufnahmegewicht,"
             "aud_aufnahmeanlass,aud_entlassungsgrund,aud_beatmungsstunden,aud_bemerkung,status_fall,status_icd,"
             "status_ops,status_grouper,status_medregel,pruefung"},
            {"v5_auditicd",
             "ik,laufendenummer,entlassenderstandort,khinterneskennzeichen,diagnoseart,icdversion,diagnoseschluessel,"
             "lokalisation,sekundaerdiagnoseschluessel,sekundaerlokalisation,importversion,pruefung,"
             "aud_diagnoseschluessel,aud_diagnosebezeichnung,aud_bemerkung"},
            {"v5_auditops",
             "ik,laufendenummer,entlassenderstandort,khinterneskennzeichen,opsversion,prozedurenschluessel,"
             "lokalisation,opsdatum,belegoperateur,beleganaesthesist,beleghebamme,importversion,pruefung,"
             "aud_prozedurenschluessel,aud_prozedurenbezeichnung,aud_bemerkung,prozedurenart"},
            {"v5_auditentgelte",
             "ik,entlassenderstandort,khinterneskennzeichen,laufendenummer,ikderkrankenkasse,entgeltart,"
             "entgeltbetrag,entgeltanzahl,importversion,fallzusammenfuehrung,fallzusammenfuehrungsgrund"},
            {"v5_auditfab", "ik,entlassenderstandort,khinterneskennzeichen,laufendenummer,fachabteilung,aufnahmedatum,"
                            "entlassungsdatum,importversion"},
            {"v5_auditkosten",
             "ik,entlassenderstandort,laufendenummer,khinterneskennzeichen,kostenstellengruppe,kostenartengruppe,"
             "kostenwert,importversion"},
            {"v5_auditabrechnung",
             "ik,drgvereinbart,drgabgerechnet,bewertungsrelationvereinbart,bewertungsrelationabgerechnet,"
             "erloesausgleichp3a6,erloesausgleichp4a9,importversion"},
            {"v5_auditausbildung",
             "ik,ausbildungsstaette,ausbildungsstaettentyp,ausbildungsplaetzeinsgesamt,"
             "ausbildungsplaetzedeskrankenhauses,ausbildungsplaetzeandere,ausbildende,auszubildendedeskrankenhauses,"
             "auszubildendenimerstenjahr,auszubildendeimzweitenjahr,auszubildendeimdrittenjahr,auszubildendeandere,"
             "gesamtkosten,personalkosten,ausbildungsverguetungen,personalkostenjevollkraft,importversion"},
            {"v5_auditkostenmodul",
             "ik,kostenstellengruppe,kostenartengruppe,kalkulationsverfahren,leistungsart,importversion"},
            {"v5_auditkrankenhaus",
             "ik,krankenhausname,krankenhausart,traegerschaftart,anzahlderbetten,merkmalzuschlaege,importversion"},
            {"v5_ecatfall", ecatFall},
            {"v5_ecatfallhistory", fallHistory.join(QLatin1Char(','))},
            {"v5_ecatdiagnosen", diagnosen},
            {"v5_ecatdiagnosenhistory", "id," + diagnosen + ",grund"},
            {"v5_ecatprozeduren",
             "pruefung,laufendenummer,fallnummer,version,kh_kode,kh_bezeichnung,aud_kode,aud_bezeichnung,"
             "aud_bemerkung,ik,entlassenderstandort,lokalisation,opsdatum,beleganaesthesist,beleghebamme,quelle,art,"
             "belegoperateur,datum_aenderung,benutzer_aenderung"},
            // After the written columns: the attending surgeon, so that a restored procedure keeps it.
            {"v5_ecatprozedurenhistory",
             "id,pruefung,laufendenummer,fallnummer,version,kh_kode,kh_bezeichnung,aud_kode,aud_bezeichnung,"
             "aud_bemerkung,ik,entlassenderstandort,lokalisation,opsdatum,beleganaesthesist,beleghebamme,quelle,"
             "datum_aenderung,benutzer_aenderung,grund,art,belegoperateur"},
            {"v5_ecatentgelte",
             "ik,entlassenderstandort,khinterneskennzeichen,laufendenummer,fallnummer,ikderkrankenkasse,art,betrag,"
             "anzahl,quelle,zusammenfuehrung,grund"},
            {"v5_ecatfab",
             "ik,entlassenderstandort,laufendenummer,fallnummer,fab,aufnahmedatum,entlassungsdatum,quelle"},
            {"v5_ecatkosten",
             "ik,entlassenderstandort,laufendenummer,fallnummer,stellengruppe,artengruppe,wert,quelle"},
            {"v5_ecatabrechnung",
             "ik,faellevereinbart,faelleabgerechnet,bewertungsrelationvereinbart,bewertungsrelationabgerechnet,"
             "erloesausgleichp3abs6,erloesausgleichp4abs9,quelle"},
            {"v5_ecatausbildung",
             "ik,staette,typ,plaetzeinsgesamt,plaetzekh,plaetzeanderekh,ausbildende,auszubildende,azubisj1,azubisj2,"
             "azubisj3,auszubildendeanderekh,gesamtkosten,personalkosten,ausbildungsverguetung,personalkostenjevk,"
             "quelle"},
            {"v5_ecatkostenmodul", "ik,stellengruppe,artengruppe,kalkulationsverfahren,leistungsart,quelle"},
            {"v5_ecatkrankenhaus", "ik,krankenhausname,baserate,art,traeger,betten,merkmalzuabschlaege,quelle"},
            {"v5_auditaufnahmeanlass", "abk,bezeichnung"},
            {"v5_auditentlassungsgrund", "abk,bezeichnung"},
            {"v5_ecatfachbereich", "abkuerzung"},
            {"v5_auditeinstellungen", "id,importpfad,exportpfad"},
            // After the written columns: when the workstation holding the HL7 import's lock claimed it.
            {"v5_ecateinstellungen",
             "id,hl7_importpfad,hl7_updateintervall,hl7_importstatus,hl7_importlaeuft,hl7_importbenutzer,"
             "hl7_importseit"},
        };
        const Dialect d(A);
        QStringList namen;
        for (const auto &[tabelle, spalten] : erwartet) {
            namen << tabelle;
            QStringList ist;
            for (const QString &c : d.columns(tabelle))
                ist << c.toLower();
            const QStringList soll = spalten.split(QLatin1Char(','));
            // The first difference, named by table and place.
            qsizetype i = 0;
            while (i < ist.size() && i < soll.size() && ist.at(i) == soll.at(i))
                ++i;
            if (i < ist.size() || i < soll.size())
                QFAIL(qPrintable(
                    QStringLiteral("%1, column %2: \"%3\" where \"%4\" belongs")
                        .arg(tabelle)
                        .arg(i + 1)
                        .arg(ist.value(i, QStringLiteral("(none)")), soll.value(i, QStringLiteral("(none)")))));
        }
        QStringList tabellen;
        for (const QString &t : d.tables())
            if (!t.startsWith(QLatin1String("sqlite_"))) // the engine's own
                tabellen << t.toLower();
        tabellen.sort();
        namen.sort();
        QCOMPARE(tabellen, namen);
    }

    // The login comes from the settings, the password enciphered; the default is a file beside the main database.
    void settingsAndLocation()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, mainLoc);
        appdb::openMain(mainLoc, QStringLiteral("6.00.01"));
        QCOMPARE(AuditSettings::read(conn::Main).server, QString());

        AuditSettings s{QStringLiteral("postgresql://auditor:fremd@db.klinik:5433/audit"), QStringLiteral("pruefer"),
                        QStringLiteral("Geh'eim ä")};
        s.write(conn::Main);
        const QString stored = SettingsStore(conn::Main).value(KeyPass);
        QVERIFY(!stored.isEmpty());
        QVERIFY(stored != s.password);
        QCOMPARE(cipher::decrypt(stored), s.password);
        const AuditSettings r = AuditSettings::read(conn::Main);
        QCOMPARE(r.password, s.password);

        const DatabaseLocation pg = location(r, mainLoc, dir.path());
        QCOMPARE(pg.kind, DatabaseLocation::PostgreSQL);
        QCOMPARE(pg.host, QStringLiteral("db.klinik"));
        QCOMPARE(pg.port, 5433);
        QCOMPARE(pg.database, QStringLiteral("audit"));
        QCOMPARE(pg.user, QStringLiteral("pruefer")); // never the login written into the address
        QCOMPARE(pg.password, s.password);

        DatabaseLocation sqliteMain;
        sqliteMain.file = dir.filePath(QStringLiteral("Daten/v50.db"));
        QCOMPARE(location(AuditSettings(), sqliteMain, dir.path()).file,
                 dir.filePath(QStringLiteral("Daten/audit.db")));
        DatabaseLocation pgMain;
        pgMain.kind = DatabaseLocation::PostgreSQL;
        QCOMPARE(location(AuditSettings(), pgMain, dir.path()).file,
                 dir.filePath(QStringLiteral("Datenbank/audit.db")));
        const DatabaseLocation rel =
            location({QStringLiteral("\\Pruefung\\faelle.db"), {}, {}}, sqliteMain, dir.path());
        QCOMPARE(rel.kind, DatabaseLocation::SQLite);
        QVERIFY(rel.file.endsWith(QLatin1String("Pruefung/faelle.db")));
    }

    // A file that cannot be opened reports an error and leaves the connection closed.
    void unreachable()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("kein_ordner")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DatabaseLocation loc;
        loc.file = dir.filePath(QStringLiteral("kein_ordner/audit.db"));
        AuditDatabase database([loc] { return loc; }, A);
        QVERIFY_THROWS_EXCEPTION(DbError, database.ensureOpen());
        QVERIFY(!database.isOpen());
    }

    void caseList_data()
    {
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("status");
        QTest::newRow("empty: every case") << QString() << QStringList{"1001", "1002", "12'3", "1200", "1234"}
                                           << QStringList{"ungeprüft", "geprüft", "ungeprüft", "abrechenbar", "3"};
        QTest::newRow("one case") << QStringLiteral("1200") << QStringList{"1200"} << QStringList{"abrechenbar"};
        QTest::newRow("quote in the key") << QStringLiteral("12'3") << QStringList{"12'3"} << QStringList{"ungeprüft"};
        QTest::newRow("as typed, not trimmed") << QStringLiteral(" 1001") << QStringList{} << QStringList{};
        QTest::newRow("unknown") << QStringLiteral("9999") << QStringList{} << QStringList{};
    }
    void caseList()
    {
        QFETCH(QString, nummer);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, status);
        Env env;
        OPEN_AUDIT(env, true);
        const QList<eCatFallauswahlTreeData> rows = faelleNachNummer(A, nummer);
        QCOMPARE(::keys(rows), keys);
        QStringList st;
        for (const auto &r : rows)
            st << r.FST;
        QCOMPARE(st, status);
        if (nummer.isEmpty()) {
            QCOMPARE(rows[0].FGeburtsdatum, QStringLiteral("3 / 1950"));
            QCOMPARE(rows[0].FAufnahmedatum, QDateTime(QDate(2012, 3, 5), QTime(14, 30)));
            QCOMPARE(rows[0].FEntlassungsdatum, QDateTime(QDate(2012, 3, 12), QTime(10, 0)));
            QVERIFY(!rows[1].FEntlassungsdatum.isValid()); // the empty date: not discharged
        }
    }

    void search_data()
    {
        QTest::addColumn<QString>("begriff");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("vergleich");
        QTest::addColumn<bool>("datum");
        QTest::addColumn<QString>("fach");
        QTest::addColumn<QStringList>("keys");
        const QString G = QStringLiteral("Ganzes Feld"), T = QStringLiteral("Teil des Feldinhaltes"),
                      B = QStringLiteral("Anfang des Feldinhaltes"), F = QStringLiteral("Fallnummer");
        const QStringList all{"1001", "1002", "1200", "2001"};
        QTest::newRow("empty") << QString() << F << G << false << QString() << all;
        QTest::newRow("blanks only") << QStringLiteral("   ") << F << G << false << QString() << all;
        QTest::newRow("star") << QStringLiteral("*") << F << G << false << QString() << all;
        QTest::newRow("begins with 12") << QStringLiteral("12") << F << B << false << QString() << QStringList{"1200"};
        QTest::newRow("contains 00") << QStringLiteral("00") << F << T << false << QString()
                                     << QStringList{"1001", "1002", "1200", "2001"};
        QTest::newRow("contains 01") << QStringLiteral("01") << F << T << false << QString()
                                     << QStringList{"1001", "2001"};
        QTest::newRow("leading blank kept") << QStringLiteral(" 1001") << F << G << false << QString() << QStringList{};
        QTest::newRow("name, any case, umlaut")
            << QStringLiteral("MÜLLER") << QStringLiteral("Nachname") << G << false << QString() << QStringList{"1001"};
        QTest::newRow("name with quote") << QStringLiteral("O'Neill") << QStringLiteral("Nachname") << G << false
                                         << QString() << QStringList{"1002"};
        QTest::newRow("birth date, whole") << QStringLiteral("21.07.1950") << QStringLiteral("Geburtsdatum") << G
                                           << false << QString() << QStringList{"2001"};
        QTest::newRow("admission date, part") << QStringLiteral("03.2012") << QStringLiteral("Aufnahmedatum") << T
                                              << false << QString() << QStringList{"1001", "1002", "1200"};
        // The range holds the first day from midnight and the last day to its end.
        QTest::newRow("date range, both ends")
            << QString() << F << G << true << QString() << QStringList{"1001", "1002"};
        QTest::newRow("department") << QString() << F << G << false << QStringLiteral("CHI")
                                    << QStringList{"1002", "1200"};
        QTest::newRow("term, range and department")
            << QStringLiteral("1") << F << B << true << QStringLiteral("CHI") << QStringList{"1002"};
    }
    void search()
    {
        QFETCH(QString, begriff);
        QFETCH(QString, in);
        QFETCH(QString, vergleich);
        QFETCH(bool, datum);
        QFETCH(QString, fach);
        QFETCH(QStringList, keys);
        Env env;
        OPEN_AUDIT(env, true);
        Suchkriterien k;
        k.begriff = begriff;
        k.suchenIn = in;
        k.vergleichen = vergleich;
        k.aufnahmedatum = datum;
        k.von = QDate(2012, 3, 5);
        k.bis = QDate(2012, 3, 6);
        k.fachbereich = fach;
        QCOMPARE(::keys(suche(A, k)), keys);
    }

    void searchRows()
    {
        Env env;
        OPEN_AUDIT(env, true);
        const QList<eCatFallauswahlTreeData> rows = suche(A, Suchkriterien());
        QCOMPARE(rows[1].FFallnummer, QStringLiteral("1002"));
        QCOMPARE(rows[1].FST, QStringLiteral("geprüft"));
        QVERIFY(!rows[1].FEntlassungsdatum.isValid());
        QCOMPARE(rows[1].FGeburtsdatum, QStringLiteral("02.11.1962"));
        QCOMPARE(rows[0].FGeburtsdatum, QStringLiteral("01.01.1900")); // shown empty by the list
        QCOMPARE(rows[2].FVD, QStringLiteral("2"));
        QCOMPARE(rows[2].FDRG_KH, QStringLiteral("G67C"));
        QCOMPARE(rows[2].FCM_Aud, QStringLiteral("0,486"));
        QCOMPARE(fachbereiche(A), (QStringList{"CHI", "GYN", "INN"}));
        // Nothing typed reaches the statement as a column.
        Suchkriterien bad;
        bad.suchenIn = QStringLiteral("fallnummer; DROP TABLE v5_ecatfall");
        QVERIFY_THROWS_EXCEPTION(DbError, suchStatement(A, bad));
    }

    void caseDetails()
    {
        Env env;
        OPEN_AUDIT(env, true);
        const FallDetails d = details(A, QStringLiteral("1001"));
        QVERIFY(d.gefunden);
        QCOMPARE(d.geschlecht, QStringLiteral("weiblich"));
        QCOMPARE(d.aufnahmedatum, QStringLiteral("05.03.2012 14:30:00"));
        QCOMPARE(d.entlassungsgrund, QStringLiteral("019"));
        QCOMPARE(d.falldaten.FPruefung, QStringLiteral("ok"));
        QCOMPARE(d.falldaten.FAUD_Aufnahmedatum, QDateTime(QDate(2012, 3, 5), QTime(14, 30)));
        QCOMPARE(d.diagnosen.size(), 2);
        QCOMPARE(d.diagnosen[0].FKH_Kode, QStringLiteral("I21.0")); // by sequence number
        QCOMPARE(d.diagnosen[0].FAUD_Kode, QStringLiteral(" "));
        QCOMPARE(d.icd[0].FSekundaerKode, QStringLiteral("Y57.9!"));
        QCOMPARE(d.ops.size(), 1);
        QCOMPARE(d.ops[0].FDatum, QDateTime(QDate(2012, 3, 5), QTime(16, 0)));
        QCOMPARE(d.prozeduren[0].FArt, QStringLiteral("HP"));
        QCOMPARE(details(A, QStringLiteral("1234")).geschlecht, QString());
        QCOMPARE(details(A, QStringLiteral("1002")).entlassungsdatum, QString());
        QVERIFY(!details(A, QStringLiteral("2001")).gefunden); // only in the case table
    }

    // Only the values named are written, with the check result computed from the row as it then stands; a case
    // without its row is "gone", and a weight the column cannot hold is refused with nothing written.
    void writeCaseData()
    {
        Env env;
        OPEN_AUDIT(env, true);
        const QString k = QStringLiteral("12'3");
        const AuditWerte vorher = auditWerte(A, k).value();
        AuditWerte w = vorher;
        w.aufnahme = QDateTime(QDate(2012, 3, 9), QTime(9, 0, 59));
        w.entlassung = QDateTime(QDate(2012, 3, 11), QTime(23, 59, 59));
        w.aufnahmegewicht = QStringLiteral("3120");
        w.aufnahmeanlass = QStringLiteral("N");
        w.entlassungsgrund = QStringLiteral("079");
        w.beatmungsstunden = QStringLiteral("17");
        w.bemerkung = QStringLiteral("Rückfrage beim Arzt 'Dr. O'Neill'");
        w.pruefung = QStringLiteral("ok"); // not written: computed
        const QList<FallWert> alle = unterschiede(vorher, w);
        QCOMPARE(alle.size(), 7);
        QCOMPARE(falldatenSchreiben(A, k, vorher, w, alle).stand, Schreibstand::Geschrieben);
        const auto f = falldaten(A, k);
        QVERIFY(f);
        QCOMPARE(f->FAUD_Aufnahmedatum, w.aufnahme);
        QCOMPARE(f->FAUD_Entlassungsdatum, w.entlassung);
        QCOMPARE(f->FAUD_Aufnahmegewicht, QStringLiteral("3120"));
        QCOMPARE(f->FAUD_Entlassungsgrund, QStringLiteral("079"));
        QCOMPARE(f->FPruefung, QStringLiteral("fe"));
        QCOMPARE(bemerkung(A, k).value(), w.bemerkung);
        // The other cases keep their values.
        QCOMPARE(falldaten(A, QStringLiteral("1001"))->FPruefung, QStringLiteral("ok"));
        QCOMPARE(falldatenSchreiben(A, QStringLiteral("nicht da"), vorher, w, alle).stand, Schreibstand::Weg);

        // A value named alone leaves the others as they are.
        const AuditWerte jetzt = auditWerte(A, k).value();
        AuditWerte nurGewicht = jetzt;
        nurGewicht.aufnahmegewicht = QStringLiteral("2147483647");
        nurGewicht.bemerkung = QStringLiteral("nicht geschrieben");
        QCOMPARE(falldatenSchreiben(A, k, jetzt, nurGewicht, {FallWert::Aufnahmegewicht}).stand,
                 Schreibstand::Geschrieben);
        QCOMPARE(falldaten(A, k)->FAUD_Aufnahmegewicht, QStringLiteral("2147483647"));
        QCOMPARE(bemerkung(A, k).value(), w.bemerkung);
        // One more gram than the column holds is refused, not stored as 0.
        nurGewicht.aufnahmegewicht = QStringLiteral("2147483648");
        QVERIFY_THROWS_EXCEPTION(
            DbError, falldatenSchreiben(A, k, auditWerte(A, k).value(), nurGewicht, {FallWert::Aufnahmegewicht}));
        QCOMPARE(falldaten(A, k)->FAUD_Aufnahmegewicht, QStringLiteral("2147483647"));
    }

    // The check result written with the case data is that of the row: "ok" only when all six values agree, the
    // reasons only for a code of their list, an empty weight or ventilation counting as 0.
    void resultOfTheRow()
    {
        Env env;
        OPEN_AUDIT(env, true);
        const QString k = QStringLiteral("1001"); // all audit values equal to the hospital's
        QCOMPARE(zeilenErgebnis(A, k), QStringLiteral("ok"));
        const AuditWerte vorher = auditWerte(A, k).value();
        AuditWerte w = vorher;
        w.aufnahme = w.aufnahme.addSecs(60);
        QCOMPARE(falldatenSchreiben(A, k, vorher, w, {FallWert::Aufnahmedatum}).stand, Schreibstand::Geschrieben);
        QCOMPARE(falldaten(A, k)->FPruefung, QStringLiteral("fe"));
        // Back to the hospital's time: the row agrees again.
        AuditWerte z = w;
        z.aufnahme = vorher.aufnahme;
        QCOMPARE(falldatenSchreiben(A, k, auditWerte(A, k).value(), z, {FallWert::Aufnahmedatum}).stand,
                 Schreibstand::Geschrieben);
        QCOMPARE(falldaten(A, k)->FPruefung, QStringLiteral("ok"));
        // A reason code outside its list is no agreement, even when both sides hold it.
        db::exec(A,
                 QStringLiteral("UPDATE v5_auditfall SET aufnahmeanlass = 'X', aud_aufnahmeanlass = 'X' "
                                "WHERE khinterneskennzeichen = ?"),
                 {k});
        QCOMPARE(zeilenErgebnis(A, k), QStringLiteral("fe"));
        QCOMPARE(zeilenErgebnis(A, QStringLiteral("nicht da")), QStringLiteral("fe"));
    }

    // A date-time of the hour the workstation's zone skips in spring (25.03.2007 02:30 in Europe/Berlin, where this
    // test also runs) is what the hospital wrote: the case list, the search, the details, the grouping columns and
    // the procedures show it as it stands, and the case data written back unchanged keep it.
    void springGap()
    {
        Env env;
        OPEN_AUDIT(env, true);
        if (qgetenv("TZ") == "Europe/Berlin")
            QVERIFY(!QDateTime(QDate(2007, 3, 25), QTime(2, 30)).isValid());
        const QVariant luecke = wandzeitWert(wandzeit(QDate(2007, 3, 25), QTime(2, 30)));
        const QVariant opsZeit = wandzeitWert(wandzeit(QDate(2007, 3, 25), QTime(2, 15)));
        Query q(A);
        q.exec(QStringLiteral("UPDATE v5_auditfall SET aufnahmedatum = ?, aud_aufnahmedatum = ?, "
                              "entlassungsdatum = ? WHERE khinterneskennzeichen = '1001'"),
               {luecke, luecke, luecke});
        q.exec(QStringLiteral("UPDATE v5_auditops SET opsdatum = ? WHERE khinterneskennzeichen = '1001'"), {opsZeit});
        q.exec(QStringLiteral("UPDATE v5_ecatfall SET aufnahmedatum = ?, aud_aufnahmedatum = ? WHERE fallnummer = "
                              "'1001'"),
               {luecke, luecke});
        q.exec(QStringLiteral("INSERT INTO v5_ecatprozeduren (pruefung, laufendenummer, fallnummer, kh_kode, art, "
                              "opsdatum) VALUES ('ok', 1, '1001', '5-470.11', 'HP', ?)"),
               {opsZeit});
        const QString gezeigt = QStringLiteral("25.03.2007 02:30:00");

        QCOMPARE(datumText(faelleNachNummer(A, QStringLiteral("1001")).value(0).FAufnahmedatum), gezeigt);
        Suchkriterien k;
        k.begriff = QStringLiteral("1001");
        k.suchenIn = QStringLiteral("Fallnummer");
        k.vergleichen = QStringLiteral("Ganzes Feld");
        QCOMPARE(datumText(suche(A, k).value(0).FAufnahmedatum), gezeigt);
        k.begriff = gezeigt;
        k.suchenIn = QStringLiteral("Aufnahmedatum");
        QCOMPARE(keys(suche(A, k)), QStringList{"1001"});

        const FallDetails d = details(A, QStringLiteral("1001"));
        QCOMPARE(d.aufnahmedatum, gezeigt);
        QCOMPARE(d.entlassungsdatum, gezeigt);
        QCOMPARE(datumText(d.falldaten.FKH_Aufnahmedatum), gezeigt);
        QCOMPARE(datumText(d.falldaten.FAUD_Aufnahmedatum), gezeigt);
        QCOMPARE(datumText(d.ops.value(0).FDatum), QStringLiteral("25.03.2007 02:15:00"));
        QCOMPARE(datumText(d.prozeduren.value(0).FOPSDatum), QStringLiteral("25.03.2007 02:15:00"));

        const auto spalte = groupingSpalte(A, QStringLiteral("1001"), true);
        QVERIFY(spalte);
        QCOMPARE(spalte->aufnahmedatum, gezeigt);
        QCOMPARE(spalte->prozeduren.value(0).datum, QStringLiteral("25.03.2007"));

        // The auditor saves the case data without touching the dates.
        const AuditWerte vorher = auditWerte(A, QStringLiteral("1001")).value();
        AuditWerte w = vorher;
        w.aufnahme = d.falldaten.FAUD_Aufnahmedatum;
        w.entlassung = d.falldaten.FAUD_Entlassungsdatum;
        w.bemerkung = QStringLiteral("gesehen");
        QCOMPARE(falldatenSchreiben(A, QStringLiteral("1001"), vorher, w,
                                    {FallWert::Aufnahmedatum, FallWert::Entlassungsdatum, FallWert::Bemerkung})
                     .stand,
                 Schreibstand::Geschrieben);
        QCOMPARE(datumText(falldaten(A, QStringLiteral("1001"))->FAUD_Aufnahmedatum), gezeigt);
    }

    void compare_data()
    {
        QTest::addColumn<QString>("kh");
        QTest::addColumn<QTime>("zeit");
        QTest::addColumn<bool>("gleich");
        QTest::newRow("same second") << QStringLiteral("05.03.2012 14:30:00") << QTime(14, 30) << true;
        QTest::newRow("a minute later") << QStringLiteral("05.03.2012 14:30:00") << QTime(14, 31) << false;
        QTest::newRow("midnight shown without time") << QStringLiteral("05.03.2012") << QTime(0, 0) << true;
        QTest::newRow("milliseconds do not count") << QStringLiteral("05.03.2012") << QTime(0, 0, 0, 400) << true;
        QTest::newRow("empty hospital date") << QString() << QTime(0, 0) << false;
    }
    void compare()
    {
        QFETCH(QString, kh);
        QFETCH(QTime, zeit);
        QFETCH(bool, gleich);
        QCOMPARE(datumGleich(kh, QDate(2012, 3, 5), zeit), gleich);
    }

    void overallResult()
    {
        const QString ok = QStringLiteral("ok");
        QCOMPARE(gesamtergebnis({ok, ok, ok, ok, ok, ok}), ok);
        QCOMPARE(gesamtergebnis({ok, ok, ok, QString(), ok, ok}), QStringLiteral("fe")); // empty is not ok
        QCOMPARE(gesamtergebnis({ok, ok, ok, QStringLiteral("fe"), ok, ok}), QStringLiteral("fe"));
        QCOMPARE(statusText(QStringLiteral("1")), QStringLiteral("geprüft"));
        QCOMPARE(statusText(QStringLiteral("7")), QStringLiteral("7"));
        QCOMPARE(statusText(QString()), QString());
    }

    void reviewStatus()
    {
        Env env;
        OPEN_AUDIT(env, true);
        const QString k = QStringLiteral("1001");
        const QString st = QStringLiteral("SELECT statusnummer FROM v5_auditfall WHERE khinterneskennzeichen = ?");
        const QString ecat = QStringLiteral("SELECT statusnummer FROM v5_ecatfall WHERE fallnummer = ?");

        // An open area keeps the status from rising, and nothing changes.
        QCOMPARE(statusSetzen(A, k, 1), StatusErgebnis::BereicheOffen);
        QCOMPARE(statusSetzen(A, k, 2), StatusErgebnis::BereicheOffen);
        QCOMPARE(one(st, {k}), QStringLiteral("0"));

        for (int b = 0; b < BereichAnzahl; ++b) {
            const auto r = bereichSetzen(A, k, Bereich(b), true);
            QVERIFY(r);
            QVERIFY(r->erledigt[b]);
        }
        QVERIFY(bereiche(A, k)->alle());
        // "abrechenbar" straight from "ungeprüft", in both case families.
        QCOMPARE(statusSetzen(A, k, 2), StatusErgebnis::Gesetzt);
        QCOMPARE(one(st, {k}), QStringLiteral("2"));
        QCOMPARE(one(ecat, {k}), QStringLiteral("2"));
        QCOMPARE(pruefungsStatus(A, k)->alle(), true);
        QCOMPARE(one(st, {k}), QStringLiteral("2"));

        // Opening one area sets the case back to "ungeprüft" at once.
        const auto r = bereichSetzen(A, k, Bereich::OPS, false);
        QVERIFY(!r->alle());
        QCOMPARE(one(st, {k}), QStringLiteral("0"));
        QCOMPARE(one(ecat, {k}), QStringLiteral("0"));
        QCOMPARE(one(QStringLiteral("SELECT status_ops FROM v5_auditfall WHERE khinterneskennzeichen = ?"), {k}),
                 QStringLiteral("0"));

        // A case whose row in v5_auditfall is missing cannot be marked; the other case is left alone.
        QCOMPARE(statusSetzen(A, QStringLiteral("2001"), 1), StatusErgebnis::KeinFall);
        QCOMPARE(statusSetzen(A, QStringLiteral("2001"), 0), StatusErgebnis::KeinFall);
        QCOMPARE(one(ecat, {QStringLiteral("2001")}), QStringLiteral("0"));
        QVERIFY(!pruefungsStatus(A, QStringLiteral("2001")));
        QCOMPARE(one(st, {QStringLiteral("1002")}), QStringLiteral("1"));
        QCOMPARE(statusSetzen(A, QStringLiteral("1002"), 0), StatusErgebnis::Gesetzt);
        QCOMPARE(one(st, {QStringLiteral("1002")}), QStringLiteral("0"));
    }

    // Two reviewers share the audit file: showing a case and setting its status read the areas and then write,
    // and must wait while another workstation writes instead of failing at once with "database is locked".
    void statusWaitsForAnotherWriter()
    {
        Env env;
        OPEN_AUDIT(env, true);
        if (backend != QLatin1String("sqlite"))
            return; // the lock is SQLite's
        const QString k = QStringLiteral("1002");
        const QString st = QStringLiteral("SELECT statusnummer FROM v5_auditfall WHERE khinterneskennzeichen = ?");
        // Showing a case with an open area sets its status back: the same read before the write.
        QVERIFY(bereichSetzen(A, k, Bereich::OPS, false));
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET statusnummer = 1 WHERE khinterneskennzeichen = ?"), {k});
        {
            testdb::OtherWriter other(location, QStringLiteral("BEGIN IMMEDIATE"), 300);
            QVERIFY(!pruefungsStatus(A, k)->alle());
        }
        QCOMPARE(one(st, {k}), QStringLiteral("0"));
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET statusnummer = 1 WHERE khinterneskennzeichen = ?"), {k});
        {
            testdb::OtherWriter other(location, QStringLiteral("BEGIN IMMEDIATE"), 300);
            QCOMPARE(statusSetzen(A, k, 0), StatusErgebnis::Gesetzt);
        }
        QCOMPARE(one(st, {k}), QStringLiteral("0"));
    }

    // The generator writes what it says, the same for the same seed.
    void generator()
    {
        Env env;
        OPEN_AUDIT(env, false);
        QCOMPARE(auditfixture::generate(A, 40, 7), 40);
        const Dialect d(A);
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_auditfall")), 40);
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_ecatfall")), 40);
        QVERIFY(d.countRows(QStringLiteral("SELECT * FROM v5_auditicd WHERE diagnoseart = 'HD'")) == 40);
        const QList<eCatFallauswahlTreeData> rows = faelleNachNummer(A, QString());
        QCOMPARE(rows.first().FFallnummer, QStringLiteral("K000001"));
        for (const auto &r : rows)
            QVERIFY(r.FAufnahmedatum.isValid() && r.FEntlassungsdatum > r.FAufnahmedatum);
    }
};

QTEST_GUILESS_MAIN(TestAuditCore)
#include "tst_auditcore.moc"
