// The review sheets of diagnoses and procedures and the grouping tab of the case-audit page, driven through their
// handlers on SQLite and PostgreSQL: the row focus and write-back, the catalogue lookups and ">>", adding, removing
// and restoring codes, and grouping both codings of a case through the stand-in grouper program.
#include "app/maindata.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "audit/grouping.h"
#include "auditfixture.h"
#include "platform/database.h"
#include "platform/query.h"
#include "platform/settingsstore.h"
#include "platform/virtualtree.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

#include <csignal>
#include <memory>

using namespace audit;
using auditfixture::insert;

namespace {

QStringList zeilen(const QString &sql, const QVariantList &values = {})
{
    Query q(conn::Audit);
    q.open(sql, values);
    QStringList out;
    for (q.first(); !q.eof(); q.next()) {
        QStringList z;
        for (int i = 0; i < q.fieldNames().size(); ++i)
            z << q.field(i);
        out << z.join(QLatin1Char('|'));
    }
    return out;
}

void katalog()
{
    db::exec(conn::Main, QStringLiteral("CREATE TABLE v5_einstellungen (schluessel text, wert text)"));
    for (const char *t : {"v5_icdstamm2007", "v5_icdstamm2006"})
        db::exec(conn::Main, QStringLiteral("CREATE TABLE %1 (id integer, schluesselnummerohne3 text, "
                                            "klassentitel text)")
                                 .arg(QLatin1String(t)));
    db::exec(conn::Main, QStringLiteral("CREATE TABLE v5_opsstamm2007 (id integer, schluesselnummer text, "
                                        "klassentitel text)"));
    const QList<QStringList> icd = {{"I21.0", "Akuter transmuraler Myokardinfarkt"},
                                    {"E11.90", "Diabetes mellitus, Typ 2"},
                                    {"I10.00", "Essentielle Hypertonie"}};
    int id = 0;
    for (const QStringList &r : icd) {
        insert(conn::Main, QStringLiteral("v5_icdstamm2007"),
               {{QStringLiteral("id"), ++id},
                {QStringLiteral("schluesselnummerohne3"), r.at(0)},
                {QStringLiteral("klassentitel"), r.at(1)}});
        insert(conn::Main, QStringLiteral("v5_icdstamm2006"),
               {{QStringLiteral("id"), id},
                {QStringLiteral("schluesselnummerohne3"), r.at(0)},
                {QStringLiteral("klassentitel"), r.at(1) + QStringLiteral(" (2006)")}});
    }
    insert(conn::Main, QStringLiteral("v5_opsstamm2007"),
           {{QStringLiteral("id"), 1},
            {QStringLiteral("schluesselnummer"), QStringLiteral("5-470.11")},
            {QStringLiteral("klassentitel"), QStringLiteral("Appendektomie, laparoskopisch")}});
}

void diagnose(const QString &fall, int nr, const QString &art, const QString &kh, const QString &aud)
{
    insert(conn::Audit, QStringLiteral("v5_ecatdiagnosen"),
           {{QStringLiteral("pruefung"), QStringLiteral("ok")},
            {QStringLiteral("laufendenummer"), nr},
            {QStringLiteral("fallnummer"), fall},
            {QStringLiteral("art"), art},
            {QStringLiteral("kh_kode"), kh},
            {QStringLiteral("aud_kode"), aud}});
}

void prozedur(const QString &fall, int nr, const QString &art, const QString &kh, const QString &aud)
{
    insert(conn::Audit, QStringLiteral("v5_ecatprozeduren"),
           {{QStringLiteral("laufendenummer"), nr},
            {QStringLiteral("fallnummer"), fall},
            {QStringLiteral("kh_kode"), kh},
            {QStringLiteral("aud_kode"), aud},
            {QStringLiteral("opsdatum"), QDateTime(QDate(2012, 3, 6), QTime(14, 30))},
            {QStringLiteral("art"), art}});
}

// The page on the screen and active, with one of its tabs shown: what mouse and keys need.
bool zeigen(AuditPage &p, int tab)
{
    p.JvPageControl3->setCurrentIndex(tab);
    p.show();
    p.activateWindow();
    return QTest::qWaitForWindowActive(&p);
}

// The grouper's calls as the stand-in wrote them.
QStringList aufrufe(const QString &log)
{
    QFile l(log);
    if (!l.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(l.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The stand-in grouper as the page's grouper, answering for the main diagnoses of the HL7 cases and case 1001.
struct StandInGrouper {
    QTemporaryDir tmp;
    QString log = tmp.filePath(QStringLiteral("log.txt"));
    StandInGrouper()
    {
        const QString tabelle = tmp.filePath(QStringLiteral("tabelle.txt"));
        QFile t(tabelle);
        if (t.open(QIODevice::WriteOnly))
            t.write("P07.1;15;Neugeborene;P65B;Neugeborenes;0;8;1,1;0;0;0;5000\n"
                    "I21.0;05;Kreislauf;F60B;Myokardinfarkt;3;5;1,2345;0;0;0;1234,56\n"
                    "I21.1;05;Kreislauf;F60A;Myokardinfarkt mit CC;4;7;1,3;0;1;85,10;1300\n");
        qputenv("FAKEGROUPER_LOG", log.toLocal8Bit());
        qputenv("FAKEGROUPER_TABELLE", tabelle.toLocal8Bit());
        SettingsStore(conn::Main).upsert(KeyGrouper, QStringLiteral(FAKEGROUPER));
    }
    ~StandInGrouper()
    {
        qunsetenv("FAKEGROUPER_LOG");
        qunsetenv("FAKEGROUPER_TABELLE");
    }
};

// Two cases that only the case tables hold, as the HL7 import writes them (HL7's "f" for a woman), each with its
// main diagnosis, listed by the search.
void hl7Faelle(AuditPage &p)
{
    struct Fall {
        const char *key, *geschlecht;
        int jahre, tage, gewicht;
        QDateTime geburt;
        const char *kh, *aud;
    };
    const Fall faelle[] = {
        {"7001", "f", 0, 12, 3100, QDateTime(QDate(2012, 3, 1), QTime(8, 30)), "P07.1", "P07.1"},
        {"7002", "m", 67, 0, 0, QDateTime(QDate(1945, 1, 2), QTime(0, 0)), "I21.0", "I21.1"},
    };
    for (const Fall &f : faelle) {
        insert(conn::Audit, QStringLiteral("v5_ecatfall"),
               {{QStringLiteral("fallnummer"), QLatin1String(f.key)},
                {QStringLiteral("geschlecht"), QLatin1String(f.geschlecht)},
                {QStringLiteral("alterinjahren"), f.jahre},
                {QStringLiteral("alterintagen"), f.tage},
                {QStringLiteral("aufnahmegewicht"), f.gewicht},
                {QStringLiteral("beurlaubungstage"), 0},
                {QStringLiteral("geburtsdatum"), f.geburt},
                {QStringLiteral("aufnahmedatum"), QDateTime(QDate(2012, 3, 13), QTime(10, 0))},
                {QStringLiteral("entlassungsdatum"), QDateTime(QDate(2012, 3, 20), QTime(0, 0))},
                {QStringLiteral("aud_aufnahmedatum"), QDateTime(QDate(2012, 3, 13), QTime(10, 0))},
                {QStringLiteral("aud_entlassungsdatum"), QDateTime(QDate(2012, 3, 20), QTime(0, 0))},
                {QStringLiteral("statusnummer"), 0},
                {QStringLiteral("quelle"), QStringLiteral("hl7")}});
        diagnose(QLatin1String(f.key), 1, QStringLiteral("HD"), QLatin1String(f.kh), QLatin1String(f.aud));
    }
    Suchkriterien k;
    k.begriff = QStringLiteral("700");
    k.vergleichen = QStringLiteral("Anfang des Feldinhaltes");
    p.fallListeFuellen(suche(conn::Audit, k), false);
}

struct Env {
    QTemporaryDir dir;
    MainFields main;
    std::unique_ptr<AuditDatabase> db;
    std::unique_ptr<AuditPage> page;
    ~Env()
    {
        page.reset();
        db.reset();
        db::close(conn::Main);
    }
};

} // namespace

// A page on a fresh database of the current engine row (audit tables and catalogue in one) with the hand-made
// cases, case "1001" loaded.
#define PAGE(env)                                                                                                      \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (env).dir, location);                                                                        \
    (env).db = std::make_unique<AuditDatabase>([location] { return location; });                                       \
    (env).db->ensureOpen();                                                                                            \
    db::open(location, conn::Main);                                                                                    \
    auditfixture::fill(conn::Audit);                                                                                   \
    katalog();                                                                                                         \
    (env).main.LokalBenutzername = QStringLiteral("Prüfer");                                                           \
    (env).main.LokalIK = QStringLiteral("16.05.2006");                                                                 \
    (env).page = std::make_unique<AuditPage>((env).main, *(env).db);                                                   \
    AuditPage &p = *(env).page;                                                                                        \
    p.txt_FallauswahlFallnummer->setText(QStringLiteral("1001"));                                                      \
    p.XiButton18Click();                                                                                               \
    QCOMPARE(p.lbl_PruefungDiagnosenFallnummer->text(), QStringLiteral("1001"));

class TestAuditKodePage : public QObject {
    Q_OBJECT

    static void fokus(VirtualTree *t, int row) { t->setFocusedNode(t->rootChild(row)); }

    // A click on a row of a list, as the user clicks it.
    static void klick(VirtualTree *t, int row)
    {
        const QModelIndex i = t->treeModel()->indexOf(t->rootChild(row));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(i).center());
    }
    // A click on a check box's square.
    static void ankreuzen(QCheckBox *c)
    {
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(c->height() / 2, c->height() / 2));
    }

private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }

    // Focus fills the editors; picking a code writes the row with its catalogue text; a code the catalogue lacks is
    // saved as typed; ">>" copies the hospital's code with the text of the 2006 catalogue and "ok".
    void review()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        fokus(p.grid_PruefungDiagnosenDiagnosen, 0);
        QCOMPARE(p.txt_PruefungDiagnosenKrankenhausLaufendeNummer->text(), QStringLiteral("1"));
        QCOMPARE(p.txt_PruefungDiagnosenKrankenhausKode->text(), QStringLiteral("I21.0"));
        QVERIFY(p.chk_HauptdiagnoseJa->isChecked());
        QCOMPARE(p.txt_PruefungDiagnosenPruefungKode->text(), QStringLiteral("0"));

        p.box_PruefungDiagnosenAuditKode->setEditText(QStringLiteral("I10.00"));
        p.box_PruefungDiagnosenAuditKodeExit();
        QCOMPARE(zeilen(QStringLiteral("SELECT diagnoseart, aud_diagnoseschluessel, aud_diagnosebezeichnung, "
                                       "pruefung FROM v5_auditicd WHERE khinterneskennzeichen = '1001' "
                                       "ORDER BY laufendenummer")),
                 (QStringList{"HD|I10.00|Essentielle Hypertonie|0", "ND|||0"}));
        QCOMPARE(p.grid_PruefungDiagnosenDiagnosen->cellText(p.grid_PruefungDiagnosenDiagnosen->rootChild(0), 7),
                 QStringLiteral("I10.00 "));

        fokus(p.grid_PruefungDiagnosenDiagnosen, 1);
        QVERIFY(!p.chk_HauptdiagnoseJa->isChecked());
        p.box_PruefungDiagnosenAuditKode->setEditText(QStringLiteral("X99.9"));
        p.txt_PruefungDiagnosenAuditBemerkung->setText(QStringLiteral("nicht im Katalog"));
        emit p.txt_PruefungDiagnosenAuditBemerkung->editingFinished();
        QCOMPARE(zeilen(QStringLiteral("SELECT aud_diagnoseschluessel, aud_bemerkung FROM v5_auditicd "
                                       "WHERE khinterneskennzeichen = '1001' AND laufendenummer = 2")),
                 QStringList{"X99.9|nicht im Katalog"});

        fokus(p.grid_PruefungDiagnosenDiagnosen, 0);
        p.XiButton28Click();
        QCOMPARE(p.box_PruefungDiagnosenAuditKode->currentText(), QStringLiteral("I21.0"));
        QCOMPARE(zeilen(QStringLiteral("SELECT aud_diagnoseschluessel, aud_diagnosebezeichnung, pruefung "
                                       "FROM v5_auditicd WHERE khinterneskennzeichen = '1001' AND laufendenummer = 1")),
                 QStringList{"I21.0|Akuter transmuraler Myokardinfarkt (2006)|ok"});
        QVERIFY(answers.messages.isEmpty());
    }

    void dropDown_data()
    {
        QTest::addColumn<int>("art");
        QTest::addColumn<QString>("kode");
        QTest::addColumn<QString>("titel");
        QTest::addColumn<bool>("nachAnderem");
        QTest::newRow("diagnoses") << int(KodeArt::ICD) << "E11.90"
                                   << "Diabetes mellitus, Typ 2" << false;
        QTest::newRow("procedures") << int(KodeArt::OPS) << "5-470.11"
                                    << "Appendektomie, laparoskopisch" << false;
        QTest::newRow("diagnoses after a procedure row") << int(KodeArt::ICD) << "E11.90"
                                                         << "Diabetes mellitus, Typ 2" << true;
        QTest::newRow("procedures after a diagnosis row") << int(KodeArt::OPS) << "5-470.11"
                                                          << "Appendektomie, laparoskopisch" << true;
    }
    // The drop-down list of a code box shows each code with its title, also when only the other sheet has shown a
    // row so far; the box and the row take the code alone.
    void dropDown()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        QFETCH(int, art);
        QFETCH(QString, kode);
        QFETCH(QString, titel);
        QFETCH(bool, nachAnderem);
        const bool icd = KodeArt(art) == KodeArt::ICD;
        QComboBox *box = icd ? p.box_PruefungDiagnosenAuditKode : p.box_PruefungProzedurenAuditKode;
        VirtualTree *grid = icd ? p.grid_PruefungDiagnosenDiagnosen : p.grid_PruefungProzedurenProzeduren;
        fokus(nachAnderem ? (icd ? p.grid_PruefungProzedurenProzeduren : p.grid_PruefungDiagnosenDiagnosen) : grid, 0);
        const int zeile = box->findText(kode);
        QVERIFY(zeile >= 0);
        auto *liste = qobject_cast<QTableView *>(box->view());
        QVERIFY(liste);
        QVERIFY(!liste->isColumnHidden(1));
        QCOMPARE(liste->model()->index(zeile, 0).data().toString(), kode);
        QCOMPARE(liste->model()->index(zeile, 1).data().toString(), titel);

        if (nachAnderem)
            fokus(grid, 0);
        box->setCurrentIndex(zeile);
        emit box->activated(zeile);
        QCOMPARE(box->currentText(), kode);
        const QString sql = icd ? QStringLiteral("SELECT aud_diagnoseschluessel, aud_diagnosebezeichnung FROM "
                                                 "v5_auditicd WHERE khinterneskennzeichen = '1001' AND "
                                                 "laufendenummer = 1")
                                : QStringLiteral("SELECT aud_prozedurenschluessel, aud_prozedurenbezeichnung FROM "
                                                 "v5_auditops WHERE khinterneskennzeichen = '1001' AND "
                                                 "laufendenummer = 1");
        QCOMPARE(zeilen(sql), QStringList{kode + QLatin1Char('|') + titel});
        QVERIFY(answers.messages.isEmpty());
    }

    // Adding gives the next running number and the case's IK; the popup removal deletes the P21 row.
    void addAndRemove()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        p.MenuItem1Click();
        QVERIFY(!p.btn_eCatDiagnoseHinzufuegen->isHidden());
        p.btn_eCatDiagnoseHinzufuegenClick();
        QCOMPARE(answers.texts(),
                 QStringList{"Sie müssen eine gültige Diagnose angeben um einen Datensatz hinzuzufügen"});
        p.box_PruefungDiagnosenAuditKode->setEditText(QStringLiteral("E11.90"));
        p.box_PruefungDiagnosenAuditKodeExit(); // adding mode: only the text follows
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_auditicd WHERE khinterneskennzeichen = '1001'")),
                 QStringList{"2"});
        p.txt_PruefungDiagnosenAuditBemerkung->setText(QStringLiteral("ergänzt"));
        p.btn_eCatDiagnoseHinzufuegenClick();
        QVERIFY(p.btn_eCatDiagnoseHinzufuegen->isHidden());
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, ik, diagnoseart, aud_diagnoseschluessel, "
                                       "aud_diagnosebezeichnung, aud_bemerkung FROM v5_auditicd "
                                       "WHERE khinterneskennzeichen = '1001' AND laufendenummer = 3")),
                 QStringList{"3|261500001|ND|E11.90|Diabetes mellitus, Typ 2|ergänzt"});
        QCOMPARE(p.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 3);
        QCOMPARE(p.lbl_FallauswahlAnzahlICD->text(), QStringLiteral("3"));

        // Procedures: "-" typed in the list enters adding mode and clears the main procedure box.
        p.chk_HauptprozedurJa->setChecked(true);
        QTest::keyClick(p.grid_PruefungProzedurenProzeduren, Qt::Key_Minus);
        QVERIFY(!p.chk_HauptprozedurJa->isChecked());
        QVERIFY(!p.btn_eCatProzedurenHinzufuegen->isHidden());
        p.box_PruefungProzedurenAuditKode->setEditText(QStringLiteral("5-470.11"));
        p.box_PruefungProzedurenAuditKode2Exit();
        p.btn_eCatProzedurenHinzufuegenClick();
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, prozedurenart, aud_prozedurenschluessel FROM "
                                       "v5_auditops WHERE khinterneskennzeichen = '1001' ORDER BY laufendenummer")),
                 (QStringList{"1|HP|", "2|NP|5-470.11"}));
        // Sorting by "Datum" orders by the date-time (the added row has none); by "Lfd.-Nr." as numbers.
        QHeaderView *h = p.grid_PruefungProzedurenProzeduren->header();
        emit h->sectionClicked(4);
        QCOMPARE(p.grid_PruefungProzedurenProzeduren->cellText(p.grid_PruefungProzedurenProzeduren->rootChild(0), 1),
                 QStringLiteral("2"));
        emit h->sectionClicked(1);
        emit h->sectionClicked(1);
        QCOMPARE(p.grid_PruefungProzedurenProzeduren->cellText(p.grid_PruefungProzedurenProzeduren->rootChild(0), 1),
                 QStringLiteral("2"));
        emit h->sectionClicked(1);
        QCOMPARE(p.grid_PruefungProzedurenProzeduren->cellText(p.grid_PruefungProzedurenProzeduren->rootChild(0), 1),
                 QStringLiteral("1"));

        fokus(p.grid_PruefungDiagnosenDiagnosen, 2);
        p.popupEintraege(KodeArt::ICD, true);
        QVERIFY(p.MenuItem3->isEnabled());
        answers.answer(dlg::Answer::No);
        p.MenuItem3Click();
        QCOMPARE(p.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 3);
        answers.answer(dlg::Answer::Yes);
        p.MenuItem3Click();
        QCOMPARE(answers.texts().last(),
                 QStringLiteral("Möchten Sie diese Diagnose der Fallnummer 1001 wirklich löschen?"));
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer FROM v5_auditicd WHERE khinterneskennzeichen = '1001' "
                                       "ORDER BY laufendenummer")),
                 (QStringList{"1", "2"}));
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosenhistory")), QStringList{"0"});
        // The first row is focused and shown.
        QCOMPARE(p.txt_PruefungDiagnosenKrankenhausLaufendeNummer->text(), QStringLiteral("1"));
    }

    // The Delete key moves the case-table row into its history; the restore brings it back under a new number.
    void historyAndRestore()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        diagnose(QStringLiteral("1001"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QString());
        diagnose(QStringLiteral("1001"), 2, QStringLiteral("ND"), QStringLiteral("E11.90"), QString());
        fokus(p.grid_PruefungDiagnosenDiagnosen, 1);
        answers.answer(dlg::Answer::Yes);
        QTest::keyRelease(p.grid_PruefungDiagnosenDiagnosen, Qt::Key_Delete);
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, kh_kode, benutzer_aenderung, grund FROM "
                                       "v5_ecatdiagnosenhistory")),
                 QStringList{"2|E11.90|Prüfer|d"});
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer FROM v5_ecatdiagnosen")), QStringList{"1"});
        QCOMPARE(p.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 2); // the P21 rows stay

        fokus(p.grid_PruefungDiagnosenDiagnosen, 1);
        p.popupEintraege(KodeArt::ICD, true);
        QVERIFY(p.Diagnosewiederherstellen1->isEnabled());
        answers.answer(dlg::Answer::Yes);
        p.Diagnosewiederherstellen1Click();
        QCOMPARE(answers.texts().last(),
                 QStringLiteral("Möchten Sie die Diagnose E11.90 der Fallnummer 1001 wirklich wiederherstellen?"));
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, kh_kode, benutzer_aenderung FROM v5_ecatdiagnosen "
                                       "ORDER BY laufendenummer")),
                 (QStringList{"1|I21.0|", "2|E11.90|Prüfer"}));
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosenhistory")), QStringList{"0"});

        // Nothing in the history for the code: the auditor is told, nothing changes.
        fokus(p.grid_PruefungDiagnosenDiagnosen, 1);
        answers.answer(dlg::Answer::Yes);
        p.Diagnosewiederherstellen1Click();
        QCOMPARE(answers.messages.last().kind, dlg::Kind::Information);
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosen")), QStringList{"2"});
    }

    void editsAfterRemoval_data()
    {
        QTest::addColumn<int>("art");
        QTest::addColumn<bool>("restore");
        QTest::newRow("diagnosis after delete") << int(KodeArt::ICD) << false;
        QTest::newRow("diagnosis after restore") << int(KodeArt::ICD) << true;
        QTest::newRow("procedure after restore") << int(KodeArt::OPS) << true;
    }
    // After the Delete key or a restore, before the list is reloaded, the auditor's next edits of another row are
    // written like any other.
    void editsAfterRemoval()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        QFETCH(int, art);
        QFETCH(bool, restore);
        const bool icd = KodeArt(art) == KodeArt::ICD;
        VirtualTree *grid = icd ? p.grid_PruefungDiagnosenDiagnosen : p.grid_PruefungProzedurenProzeduren;
        QLineEdit *bemerkung = icd ? p.txt_PruefungDiagnosenAuditBemerkung : p.txt_PruefungProzedurenAuditBemerkung;
        QComboBox *box = icd ? p.box_PruefungDiagnosenAuditKode : p.box_PruefungProzedurenAuditKode;
        if (icd) {
            diagnose(QStringLiteral("1001"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QString());
            diagnose(QStringLiteral("1001"), 2, QStringLiteral("ND"), QStringLiteral("E11.90"), QString());
        } else {
            // A second P21 procedure row for the case, and its case-table row.
            insert(conn::Audit, QStringLiteral("v5_auditops"),
                   {{QStringLiteral("laufendenummer"), 2},
                    {QStringLiteral("khinterneskennzeichen"), QStringLiteral("1001")},
                    {QStringLiteral("prozedurenschluessel"), QStringLiteral("3-200")},
                    {QStringLiteral("prozedurenart"), QStringLiteral("NP")}});
            p.AuditOPSAktualisieren();
            prozedur(QStringLiteral("1001"), 2, QStringLiteral("NP"), QStringLiteral("3-200"), QString());
        }
        fokus(grid, 1);
        answers.answer(dlg::Answer::Yes);
        QTest::keyRelease(grid, Qt::Key_Delete);
        if (restore) {
            icd ? p.AuditICDAktualisieren() : p.AuditOPSAktualisieren();
            fokus(grid, 1);
            answers.answer(dlg::Answer::Yes);
            icd ? p.Diagnosewiederherstellen1Click() : p.Prozedurwiederherstellen1Click();
        }
        QCOMPARE(answers.pendingAnswers(), 0);

        fokus(grid, 0);
        bemerkung->setText(QStringLiteral("nach Delete"));
        emit bemerkung->editingFinished();
        box->setEditText(icd ? QStringLiteral("E11.90") : QStringLiteral("5-470.11"));
        icd ? p.box_PruefungDiagnosenAuditKodeExit() : p.box_PruefungProzedurenAuditKode2Exit();
        const QString sql =
            icd ? QStringLiteral("SELECT aud_bemerkung, aud_diagnoseschluessel, aud_diagnosebezeichnung "
                                 "FROM v5_auditicd WHERE khinterneskennzeichen = '1001' "
                                 "AND laufendenummer = 1")
                : QStringLiteral("SELECT aud_bemerkung, aud_prozedurenschluessel, "
                                 "aud_prozedurenbezeichnung FROM v5_auditops "
                                 "WHERE khinterneskennzeichen = '1001' AND laufendenummer = 1");
        QCOMPARE(zeilen(sql), QStringList{icd ? "nach Delete|E11.90|Diabetes mellitus, Typ 2"
                                              : "nach Delete|5-470.11|Appendektomie, laparoskopisch"});
        QCOMPARE(answers.messages.size(), restore ? 2 : 1); // the two questions, no error
    }

    // The Delete key on a case that has no row in the case tables (every case of the P21 import) says so, asks
    // nothing and changes nothing.
    void deleteWithoutCaseTableRow_data()
    {
        QTest::addColumn<int>("art");
        QTest::newRow("diagnosis") << int(KodeArt::ICD);
        QTest::newRow("procedure") << int(KodeArt::OPS);
    }
    void deleteWithoutCaseTableRow()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        QFETCH(int, art);
        const bool icd = KodeArt(art) == KodeArt::ICD;
        VirtualTree *grid = icd ? p.grid_PruefungDiagnosenDiagnosen : p.grid_PruefungProzedurenProzeduren;
        // Another case's row with the same running number stays where it is.
        icd ? diagnose(QStringLiteral("1002"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QString())
            : prozedur(QStringLiteral("1002"), 1, QStringLiteral("HP"), QStringLiteral("8-837.00"), QString());
        fokus(grid, 0);
        QTest::keyRelease(grid, Qt::Key_Delete);
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages.first().kind, dlg::Kind::Information);
        QCOMPARE(answers.texts().first(),
                 QStringLiteral("Die %1 der Fallnummer 1001 steht nicht in den "
                                "Falltabellen: dort gibt es nichts zu löschen.")
                     .arg(icd ? QStringLiteral("Diagnose I21.0") : QStringLiteral("Prozedur 8-837.00")));
        const QString t = icd ? QStringLiteral("diagnosen") : QStringLiteral("prozeduren");
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecat%1history").arg(t)), QStringList{"0"});
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer FROM v5_ecat%1").arg(t)), QStringList{"1002"});
        QCOMPARE(grid->rootNodeCount(), icd ? 2 : 1);
    }

    // The Delete key finds the case-table row by the hospital's code, as the restore does, whatever number the case
    // table gives it, and names the code in its question; the auditor's own rows have no code there.
    void deleteMatchesHospitalCode()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        // The case table numbers the codes otherwise than the P21 rows (1 I21.0, 2 E11.90).
        diagnose(QStringLiteral("1001"), 1, QStringLiteral("ND"), QStringLiteral("E11.90"), QString());
        diagnose(QStringLiteral("1001"), 2, QStringLiteral("ND"), QStringLiteral("I10.00"), QString());
        diagnose(QStringLiteral("1001"), 3, QStringLiteral("HD"), QStringLiteral("I21.0"), QString());
        VirtualTree *grid = p.grid_PruefungDiagnosenDiagnosen;
        const QString ecat = QStringLiteral("SELECT laufendenummer, kh_kode FROM v5_ecatdiagnosen ORDER BY "
                                            "laufendenummer");

        fokus(grid, 1); // E11.90
        answers.answer(dlg::Answer::Yes);
        QTest::keyRelease(grid, Qt::Key_Delete);
        QCOMPARE(answers.texts().last(),
                 QStringLiteral("Möchten Sie die Diagnose E11.90 der Fallnummer 1001 wirklich löschen?"));
        QCOMPARE(zeilen(ecat), (QStringList{"2|I10.00", "3|I21.0"}));
        p.AuditICDAktualisieren();
        fokus(grid, 1);
        answers.answer(dlg::Answer::Yes);
        p.Diagnosewiederherstellen1Click();
        QCOMPARE(zeilen(ecat), (QStringList{"2|I10.00", "3|I21.0", "4|E11.90"}));

        // The auditor's own row (P21 number 3) has no code of the hospital: nothing to delete, the main diagnosis
        // numbered 3 in the case table stays.
        p.MenuItem1Click();
        p.box_PruefungDiagnosenAuditKode->setEditText(QStringLiteral("I10.00"));
        p.box_PruefungDiagnosenAuditKodeExit();
        p.btn_eCatDiagnoseHinzufuegenClick();
        QCOMPARE(grid->rootNodeCount(), 3);
        fokus(grid, 2);
        const qsizetype gefragt = answers.messages.size();
        QTest::keyRelease(grid, Qt::Key_Delete);
        QCOMPARE(answers.messages.size(), gefragt + 1);
        QCOMPARE(answers.messages.last().kind, dlg::Kind::Information);
        QCOMPARE(answers.texts().last(), QStringLiteral("Diese Diagnose der Fallnummer 1001 hat keinen Kode des "
                                                        "Krankenhauses: in den Falltabellen gibt es dazu nichts zu "
                                                        "löschen."));
        QCOMPARE(zeilen(ecat), (QStringList{"2|I10.00", "3|I21.0", "4|E11.90"}));

        // The restored code is found under its new number.
        fokus(grid, 1);
        answers.answer(dlg::Answer::Yes);
        QTest::keyRelease(grid, Qt::Key_Delete);
        QCOMPARE(answers.texts().last(),
                 QStringLiteral("Möchten Sie die Diagnose E11.90 der Fallnummer 1001 wirklich löschen?"));
        QCOMPARE(zeilen(ecat), (QStringList{"2|I10.00", "3|I21.0"}));
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, kh_kode, grund FROM v5_ecatdiagnosenhistory")),
                 QStringList{"4|E11.90|d"});
        QCOMPARE(answers.pendingAnswers(), 0);
    }

    // The ordinary review of a row: amend it, move to another row, come back and amend it again. The second change
    // is stored as the first was, with no message, and the editors and the list show what is stored.
    void amendAgain_data()
    {
        QTest::addColumn<bool>("diagnose");
        QTest::addColumn<bool>("haupt");
        QTest::newRow("remark of a diagnosis") << true << false;
        QTest::newRow("main diagnosis") << true << true;
        QTest::newRow("remark of a procedure") << false << false;
        QTest::newRow("main procedure") << false << true;
    }
    void amendAgain()
    {
        QFETCH(bool, diagnose);
        QFETCH(bool, haupt);
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        if (!diagnose) {
            // A second procedure to move to.
            insert(conn::Audit, QStringLiteral("v5_auditops"),
                   {{QStringLiteral("laufendenummer"), 2},
                    {QStringLiteral("khinterneskennzeichen"), QStringLiteral("1001")},
                    {QStringLiteral("prozedurenschluessel"), QStringLiteral("5-470.11")},
                    {QStringLiteral("pruefung"), QStringLiteral("0")},
                    {QStringLiteral("prozedurenart"), QStringLiteral("NP")}});
            p.XiButton18Click();
        }
        AuditKodeBlatt &b = *p.kodeBlatt(diagnose ? KodeArt::ICD : KodeArt::OPS);
        QVERIFY(zeigen(p, diagnose ? 2 : 3));
        const QString sql = diagnose ? QStringLiteral("SELECT diagnoseart, aud_bemerkung FROM v5_auditicd WHERE "
                                                      "khinterneskennzeichen = '1001' AND laufendenummer = 1")
                                     : QStringLiteral("SELECT prozedurenart, aud_bemerkung FROM v5_auditops WHERE "
                                                      "khinterneskennzeichen = '1001' AND laufendenummer = 1");
        const QString hauptArt = diagnose ? QStringLiteral("HD") : QStringLiteral("HP");
        const QString nebenArt = diagnose ? QStringLiteral("ND") : QStringLiteral("NP");
        klick(b.grid, 0);
        QCOMPARE(b.nr->text(), QStringLiteral("1"));
        if (haupt) {
            QVERIFY(b.haupt->isChecked());
            ankreuzen(b.haupt);
            QCOMPARE(zeilen(sql), QStringList{nebenArt + QLatin1Char('|')});
            klick(b.grid, 1);
            klick(b.grid, 0);
            QCOMPARE(b.nr->text(), QStringLiteral("1"));
            QVERIFY(!b.haupt->isChecked());
            QCOMPARE(b.grid->cellText(b.grid->rootChild(0), 2), nebenArt);
            ankreuzen(b.haupt);
            QCOMPARE(zeilen(sql), QStringList{hauptArt + QLatin1Char('|')});
        } else {
            QTest::mouseClick(b.bemerkung, Qt::LeftButton);
            QTest::keyClicks(b.bemerkung, QStringLiteral("erste"));
            QTest::keyClick(b.bemerkung, Qt::Key_Return);
            QCOMPARE(zeilen(sql), QStringList{hauptArt + QStringLiteral("|erste")});
            klick(b.grid, 1);
            klick(b.grid, 0);
            QCOMPARE(b.bemerkung->text(), QStringLiteral("erste"));
            QCOMPARE(b.grid->cellText(b.grid->rootChild(0), 9), QStringLiteral("erste "));
            QTest::mouseClick(b.bemerkung, Qt::LeftButton);
            b.bemerkung->end(false);
            QTest::keyClicks(b.bemerkung, QStringLiteral(" und zweite"));
            QTest::keyClick(b.bemerkung, Qt::Key_Return);
            QCOMPARE(zeilen(sql), QStringList{hauptArt + QStringLiteral("|erste und zweite")});
            // Leaving the row after that stores nothing more, and the row shows the same when it is back.
            klick(b.grid, 1);
            klick(b.grid, 0);
            QCOMPARE(b.bemerkung->text(), QStringLiteral("erste und zweite"));
        }
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // Both columns through the stand-in grouper: the revenue difference, the labels, the calls; and the messages
    // for a missing grouper, main diagnosis or main operation.
    void grouping()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        diagnose(QStringLiteral("1001"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QStringLiteral("I21.1"));
        diagnose(QStringLiteral("1001"), 2, QStringLiteral("ND"), QStringLiteral("E11.90"), QStringLiteral("E11.90"));
        prozedur(QStringLiteral("1001"), 1, QStringLiteral("HP"), QStringLiteral("8-837.00"),
                 QStringLiteral("8-837.00"));
        // The audit team's dates of the case table: one day longer.
        db::exec(conn::Audit,
                 QStringLiteral("UPDATE v5_ecatfall SET aud_aufnahmedatum = ?, aud_entlassungsdatum = ?, "
                                "aud_aufnahmeanlass = 'N' WHERE fallnummer = '1001'"),
                 {QDateTime(QDate(2012, 3, 5), QTime(0, 0)), QDateTime(QDate(2012, 3, 13), QTime(10, 0))});

        p.XiButton25Click();
        QCOMPARE(answers.texts(), QStringList{kGrouperNichtErreichbar});
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausICD"))->text(), QStringLiteral("I21.0;E11.90"));
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRG"))->text(), QString());

        QTemporaryDir tmp;
        const QString log = tmp.filePath(QStringLiteral("log.txt"));
        const QString tabelle = tmp.filePath(QStringLiteral("tabelle.txt"));
        QFile t(tabelle);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("I21.0;05;Kreislauf;F60B;Myokardinfarkt;3;5;1,2345;0;0;0;1234,56\n"
                "I21.1;05;Kreislauf;F60A;Myokardinfarkt mit CC;9;7;1,3;0;1;85,10;1300\n");
        t.close();
        qputenv("FAKEGROUPER_LOG", log.toLocal8Bit());
        qputenv("FAKEGROUPER_TABELLE", tabelle.toLocal8Bit());
        SettingsStore(conn::Main).upsert(KeyGrouper, QStringLiteral(FAKEGROUPER));
        SettingsStore(conn::Main).upsert(KeyBaserate, QStringLiteral("2950,10"));
        answers.messages.clear();

        p.XiButton25Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRG"))->text(), QStringLiteral("F60B"));
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausPCCLBezeichnung"))->text(), QStringLiteral("schwere CC"));
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausVWD"))->text(), QStringLiteral("7"));
        QCOMPARE(p.txt_eCatAenderungDRGErloes->text(), QStringLiteral("-1234.56"));
        p.XiButton27Click();
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
        QCOMPARE(p.txt_eCatAenderungDRGErloes->text(), QStringLiteral("65.44"));
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRGErloes"))->text(), QStringLiteral("1234.56"));
        QCOMPARE(p.groupingLabel(QStringLiteral("AuditDRG"))->text(), QStringLiteral("F60A"));
        QCOMPARE(p.groupingLabel(QStringLiteral("AuditAnzahlNDiag"))->text(), QStringLiteral("1"));
        // An unknown PCCL names no level.
        QCOMPARE(p.groupingLabel(QStringLiteral("AuditPCCLBezeichnung"))->text(), QString());

        QFile l(log);
        QVERIFY(l.open(QIODevice::ReadOnly));
        const QStringList calls = QString::fromUtf8(l.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The admission of 2012 sets no version; the base rate is the one stored now.
        QCOMPARE(calls.mid(0, 6), (QStringList{"Reset", "BaseRate=2950,10", "AufnArt=E", "AufnGrund=", "EntlArtDef=1",
                                               "SetDatumAlter=05.03.2012|12.03.2012 10:00:00|3 / 1950|w|||0|2||62|0"}));
        QVERIFY(calls.contains(QStringLiteral("Interaktiv=20")));
        QCOMPARE(calls.count(QStringLiteral("Analyze")), 2);

        // A case whose coding begins without its main diagnosis, or without its main operation.
        const qint64 groesse = QFileInfo(log).size();
        diagnose(QStringLiteral("1200"), 1, QStringLiteral("ND"), QStringLiteral("E11.90"), QString());
        p.txt_FallauswahlFallnummer->setText(QStringLiteral("1200"));
        p.XiButton18Click();
        p.XiButton25Click();
        QCOMPARE(answers.texts(), QStringList{kKeineHauptdiagnose});
        db::exec(conn::Audit, QStringLiteral("UPDATE v5_ecatdiagnosen SET art = 'HD' WHERE fallnummer = '1200'"));
        prozedur(QStringLiteral("1200"), 1, QStringLiteral("NP"), QStringLiteral("3-200"), QString());
        p.XiButton25Click();
        QCOMPARE(answers.texts().last(), kKeineHauptoperation);
        QCOMPARE(QFileInfo(log).size(), groesse); // nothing was handed to the grouper

        // A discharge before the admission names no length of stay rather than leaving the last case's.
        p.txt_FallauswahlFallnummer->setText(QStringLiteral("1001"));
        p.XiButton18Click();
        p.XiButton25Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausVWD"))->text(), QStringLiteral("7"));
        db::exec(conn::Audit, QStringLiteral("UPDATE v5_ecatfall SET entlassungsdatum = ? WHERE fallnummer = '1001'"),
                 {QDateTime(QDate(2012, 3, 1), QTime(0, 0))});
        p.XiButton18Click();
        p.XiButton25Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausVWD"))->text(), QString());

        // A case without a row in the case tables (every case of the P21 import) shows nothing of the case before
        // under its number, and says why.
        answers.messages.clear();
        p.txt_FallauswahlFallnummer->setText(QStringLiteral("1234"));
        p.XiButton18Click();
        p.XiButton25Click();
        QCOMPARE(answers.texts(), QStringList{"Der Fall 1234 hat keine Zeile in den Falltabellen: er kann nicht "
                                              "gruppiert werden. Die Spalte „Krankenhaus“ und die Änderung des "
                                              "DRG-Erlöses wurden geleert."});
        QCOMPARE(answers.messages.first().kind, dlg::Kind::Information);
        QCOMPARE(p.groupingLabel(QStringLiteral("Fallnummer"))->text(), QStringLiteral("1234"));
        for (const char *name : {"KrankenhausDRG", "KrankenhausICD", "KrankenhausVWD", "AuditDRG", "AuditMDC"})
            QCOMPARE(p.groupingLabel(QLatin1String(name))->text(), QString());
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRGErloes"))->text(), QStringLiteral("0"));
        QCOMPARE(p.groupingLabel(QStringLiteral("AuditDRGErloes"))->text(), QStringLiteral("0"));
        QCOMPARE(p.txt_eCatAenderungDRGErloes->text(), QString());
        // The same case once its row is gone.
        p.txt_FallauswahlFallnummer->setText(QStringLiteral("1001"));
        p.XiButton18Click();
        p.XiButton27Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("AuditDRG"))->text(), QStringLiteral("F60A"));
        db::exec(conn::Audit, QStringLiteral("DELETE FROM v5_ecatfall WHERE fallnummer = '1001'"));
        p.XiButton27Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("AuditDRG"))->text(), QString());
        QCOMPARE(p.txt_eCatAenderungDRGErloes->text(), QString());
        QCOMPARE(answers.messages.size(), 2);
        qunsetenv("FAKEGROUPER_LOG");
        qunsetenv("FAKEGROUPER_TABELLE");
    }

    // Two cases that only the case tables hold, listed by the search: each grouping stands under the focused
    // case's number, beside nothing of the other case.
    void groupingCaseTablesOnly()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        StandInGrouper grouper;
        hl7Faelle(p);
        fokus(p.grid_FallauswahlFallauswahl, 0);
        QCOMPARE(p.lbl_PruefungFalldatenFallnummer->text(), QString()); // no row in the P21 tables
        p.XiButton25Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("Fallnummer"))->text(), QStringLiteral("7001"));
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRG"))->text(), QStringLiteral("P65B"));

        fokus(p.grid_FallauswahlFallauswahl, 1);
        p.XiButton26Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("Fallnummer"))->text(), QStringLiteral("7002"));
        QCOMPARE(p.groupingLabel(QStringLiteral("AuditDRG"))->text(), QStringLiteral("F60A"));
        // Nothing of 7001 beside it: its hospital column is as before any grouping.
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRG"))->text(), QString());
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRGErloes"))->text(), QStringLiteral("0"));
        QCOMPARE(p.txt_eCatAenderungDRGErloes->text(), QStringLiteral("1300"));
        p.XiButton25Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRG"))->text(), QStringLiteral("F60B"));
        QCOMPARE(p.txt_eCatAenderungDRGErloes->text(), QStringLiteral("65.44"));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // The same cases hand the grouper the sex ("w" for HL7's "f"), the ages, the weight and the birth date (without
    // its time) of their rows in the case table, and the grouping tab shows them.
    void groupingValuesOfCaseTable()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        StandInGrouper grouper;
        hl7Faelle(p);
        fokus(p.grid_FallauswahlFallauswahl, 0);
        p.XiButton25Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("Geschlecht"))->text(), QStringLiteral("w"));
        QCOMPARE(p.groupingLabel(QStringLiteral("AlterJahr"))->text(), QStringLiteral("0"));
        QCOMPARE(p.groupingLabel(QStringLiteral("AlterTag"))->text(), QStringLiteral("12"));
        fokus(p.grid_FallauswahlFallauswahl, 1);
        p.XiButton26Click();
        QCOMPARE(p.groupingLabel(QStringLiteral("Geschlecht"))->text(), QStringLiteral("m"));
        QCOMPARE(p.groupingLabel(QStringLiteral("AlterJahr"))->text(), QStringLiteral("67"));
        QStringList datumAlter;
        for (const QString &c : aufrufe(grouper.log))
            if (c.startsWith(QLatin1String("SetDatumAlter=")))
                datumAlter << c;
        QCOMPARE(datumAlter, (QStringList{"SetDatumAlter=13.03.2012 10:00:00|20.03.2012|01.03.2012|w|||3100|2||0|12",
                                          "SetDatumAlter=13.03.2012 10:00:00|20.03.2012|02.01.1945|m|||0|2||67|0"}));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // A grouper that does not answer: the window lives on, a modal window offers "Abbrechen", which stops the
    // grouper and leaves the column as it was; without the grouper's dialog it is stopped after a bounded time.
    void groupingWaits()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        diagnose(QStringLiteral("1001"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QStringLiteral("I21.1"));
        QTemporaryDir tmp;
        const QString pidDatei = tmp.filePath(QStringLiteral("pid"));
        qputenv("FAKEGROUPER_LOG", tmp.filePath(QStringLiteral("log.txt")).toLocal8Bit());
        qputenv("FAKEGROUPER_TABELLE", tmp.filePath(QStringLiteral("keine")).toLocal8Bit());
        qputenv("FAKEGROUPER_PID", pidDatei.toLocal8Bit());
        qputenv("FAKEGROUPER_SCHLAFEN", "30000");
        const int frist = AuditPage::fristOhneDialogMs;
        const auto aufraeumen = qScopeGuard([frist] {
            for (const char *v : {"FAKEGROUPER_LOG", "FAKEGROUPER_TABELLE", "FAKEGROUPER_PID", "FAKEGROUPER_SCHLAFEN"})
                qunsetenv(v);
            AuditPage::fristOhneDialogMs = frist;
        });
        SettingsStore(conn::Main).upsert(KeyGrouper, QStringLiteral(FAKEGROUPER));
        QVERIFY(zeigen(p, 4));
        auto lebt = [&pidDatei] {
            QFile f(pidDatei);
            const pid_t pid = f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().toLongLong()) : 0;
            return pid > 0 && ::kill(pid, 0) == 0;
        };

        // With the grouper's dialog there is no bound: the user ends the wait. The wait window is painted, with its
        // text and button, while the grouper works: the window's loop runs meanwhile.
        waitfor::Painted gemalt(QStringLiteral("dlg_GrouperWarten"));
        bool lebteBeimAbbrechen = false;
        bool gemaltBeimAbbrechen = false;
        waitfor::Modals modals;
        modals.then(QStringLiteral("dlg_GrouperWarten"), [&](QWidget *w) {
            // The grouper has started (on a loaded machine it may take longer than the window to show).
            lebteBeimAbbrechen = QTest::qWaitFor(lebt, waitfor::DeadlineMs);
            auto *abbrechen = w->findChild<QPushButton *>(QStringLiteral("btn_GrouperAbbrechen"));
            gemaltBeimAbbrechen = QTest::qWaitFor(
                [&] { return gemalt.has(w->findChild<QLabel *>()) && gemalt.has(abbrechen); }, waitfor::DeadlineMs);
            QCOMPARE(w->windowTitle(), QStringLiteral("Grouper"));
            QTest::mouseClick(abbrechen, Qt::LeftButton);
        });
        p.XiButton24Click();
        QVERIFY2(modals.done(), qPrintable(modals.why()));
        QVERIFY(lebteBeimAbbrechen);
        QVERIFY(gemaltBeimAbbrechen);
        QVERIFY(!lebt());
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRG"))->text(), QString());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));

        // Without it, the grouper is stopped when its time is up, and that is said.
        AuditPage::fristOhneDialogMs = 300;
        p.XiButton25Click();
        QCOMPARE(answers.texts(), QStringList{"Der Grouper hat nicht rechtzeitig geantwortet."});
        QVERIFY(!lebt());
        QCOMPARE(p.groupingLabel(QStringLiteral("KrankenhausDRG"))->text(), QString());
    }
};

QTEST_MAIN(TestAuditKodePage)
#include "tst_auditkodepage.moc"
