// The case-audit page driven through its handlers on generated cases, on SQLite and PostgreSQL: loading by case
// number, the case search dialog, the case-data review and its write-back, the check areas and the review status.
#include "app/maindata.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "audit/ecatsuche.h"
#include "auditfixture.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/virtualtree.h"
#include "scripted.h"
#include "testdb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>

#include <memory>

using namespace audit;

namespace {

QString one(const QString &sql, const QVariantList &values = {})
{
    Query q(conn::Audit);
    q.open(sql, values);
    return q.isEmpty() ? QStringLiteral("<none>") : q.field(0);
}

QString fallWert(const char *column, const QString &key)
{
    return one(QStringLiteral("SELECT %1 FROM v5_auditfall WHERE khinterneskennzeichen = ?").arg(QLatin1String(column)),
               {key});
}

QStringList rows(VirtualTree *t, const QList<int> &columns)
{
    QStringList out;
    for (int r = 0; r < t->rootNodeCount(); ++r) {
        QStringList cells;
        for (int c : columns)
            cells << t->cellText(t->rootChild(r), c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QStringList ergebnisse(AuditPage &p)
{
    return {p.txt_PruefungFalldatenPruefungAufnahmedatum->text(),
            p.txt_PruefungFalldatenPruefungEntlassungsdatum->text(),
            p.txt_PruefungFalldatenPruefungAufnahmegewicht->text(),
            p.txt_PruefungFalldatenPruefungAufnahmeanlass->text(),
            p.txt_PruefungFalldatenPruefungEntlassungsgrund->text(),
            p.txt_PruefungFalldatenPruefungBeatmungsstunden->text()};
}

struct Env {
    QTemporaryDir dir;
    MainFields main;
    std::unique_ptr<AuditDatabase> db;
    std::unique_ptr<AuditPage> page;
    QStringList jobs;
    ~Env()
    {
        page.reset();
        db.reset();
    }
};

} // namespace

// A page on a fresh audit database of the current engine row with the hand-made cases.
#define PAGE(env)                                                                                                      \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (env).dir, location);                                                                        \
    (env).db = std::make_unique<AuditDatabase>([location] { return location; });                                       \
    (env).db->ensureOpen();                                                                                            \
    auditfixture::fill(conn::Audit);                                                                                   \
    (env).page = std::make_unique<AuditPage>((env).main, *(env).db);                                                   \
    (env).page->starteJob = [e = &(env)](const QString &name) { e->jobs << name; };                                    \
    AuditPage &p = *(env).page;

class TestAuditPage : public QObject {
    Q_OBJECT

    static void laden(AuditPage &p, const QString &nummer)
    {
        p.txt_FallauswahlFallnummer->setText(nummer);
        p.XiButton18Click();
    }

private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }

    void loadByNumber()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        QCOMPARE(p.tabBild(Bereich::Fall), 1);
        QCOMPARE(p.XiButton23->text(), QStringLiteral("Als \"Geprüft\" markieren"));

        laden(p, QString());
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {0, 1, 2, 3, 4}),
                 (QStringList{"ungeprüft|1001|3 / 1950|05.03.2012 14:30:00|12.03.2012 10:00:00",
                              "geprüft|1002|11 / 1962|06.03.2012|",
                              "ungeprüft|12'3|7 / 1990|09.03.2012 09:00:00|11.03.2012 09:00:00",
                              "abrechenbar|1200|1 / 1940|07.03.2012 08:15:00|09.03.2012 11:00:00",
                              "3|1234|5 / 1980|08.03.2012 09:00:00|10.03.2012 09:00:00"}));
        QCOMPARE(p.lbl_FallasuwahlAnzahlFallauswahl->text(), QStringLiteral("5"));
        QCOMPARE(env.jobs, QStringList{QStringLiteral("Fallauswahlaktualisieren")});
        QVERIFY(!p.pnl_eCatSuche->isVisible());
        // The first case is loaded.
        QCOMPARE(p.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"));
        QCOMPARE(p.lbl_PruefungProzedurenFallnummer->text(), QStringLiteral("1001"));
        QCOMPARE(p.lbl_FallauswahlGeschlecht->text(), QStringLiteral("weiblich"));
        QCOMPARE(p.lbl_FallauswahlAufnahmedatum->text(), QStringLiteral("05.03.2012 14:30:00"));
        QCOMPARE(p.lbl_FallauswahlAnzahlICD->text(), QStringLiteral("2"));
        QCOMPARE(rows(p.grid_FallauswahlDiagnosen, {0, 1, 2, 3}), (QStringList{"HD|I21.0|Y57.9!|", "ND|E11.90||"}));
        QCOMPARE(rows(p.grid_FallauswahlProzeduren, {0, 1}), QStringList{"8-837.00|05.03.2012 16:00:00"});
        QCOMPARE(p.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 2);
        QCOMPARE(p.grid_PruefungFalldatenFalldaten->cellText(p.grid_PruefungFalldatenFalldaten->rootChild(0), 0),
                 QStringLiteral("ok"));

        // Enter gives the same status texts as the button; another key loads nothing.
        p.txt_FallauswahlFallnummer->setText(QStringLiteral("1002"));
        QTest::keyClick(p.txt_FallauswahlFallnummer, Qt::Key_Return);
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {0, 1}), QStringList{"geprüft|1002"});
        QCOMPARE(p.lbl_FallauswahlGeschlecht->text(), QStringLiteral("männlich"));
        QCOMPARE(p.lbl_FallauswahlEntlassungsdatum->text(), QString());
        QTest::keyClick(p.txt_FallauswahlFallnummer, Qt::Key_4);
        QCOMPARE(p.txt_FallauswahlFallnummer->text(), QStringLiteral("10024"));
        QCOMPARE(p.grid_FallauswahlFallauswahl->rootNodeCount(), 1);
        QVERIFY(!p.pnl_eCatSuche->isVisible());
        p.txt_FallauswahlFallnummer->setText(QStringLiteral("1234"));
        QTest::keyClick(p.txt_FallauswahlFallnummer, Qt::Key_Enter);
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {0}), QStringList{"3"});

        // Appending keeps the cases listed; the count is that of the last load.
        p.chk_FallListehinzufuegen->setChecked(true);
        laden(p, QStringLiteral("12'3"));
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {1}), (QStringList{"1234", "12'3"}));
        QCOMPARE(p.lbl_FallasuwahlAnzahlFallauswahl->text(), QStringLiteral("1"));
        QCOMPARE(p.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1234")); // the first row is shown again
        QCOMPARE(answers.messages.size(), 0);

        // A case without its row: no patient data, no codes, no key to write to.
        laden(p, QStringLiteral("2001"));
        p.chk_FallListehinzufuegen->setChecked(false);
        laden(p, QStringLiteral("2001"));
        QCOMPARE(p.grid_FallauswahlFallauswahl->rootNodeCount(), 0);
        QCOMPARE(p.lbl_FallasuwahlAnzahlFallauswahl->text(), QStringLiteral("0"));
        QCOMPARE(p.lbl_PruefungFalldatenFallnummer->text(), QString());
    }

    void sortList()
    {
        Env env;
        PAGE(env);
        laden(p, QString());
        p.grid_FallauswahlFallauswahl->header()->sectionClicked(3);
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {1}), (QStringList{"1001", "1002", "1200", "1234", "12'3"}));
        p.grid_FallauswahlFallauswahl->header()->sectionClicked(3);
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {1}), (QStringList{"12'3", "1234", "1200", "1002", "1001"}));
        // Month and year of birth keep the order.
        p.grid_FallauswahlFallauswahl->header()->sectionClicked(2);
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {1}), (QStringList{"12'3", "1234", "1200", "1002", "1001"}));
        p.grid_FallauswahlFallauswahl->header()->sectionClicked(0);
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {0}),
                 (QStringList{"3", "abrechenbar", "geprüft", "ungeprüft", "ungeprüft"}));
    }

    // The case-data grid sorts by a click on its head: dates as date-times, the rest as texts.
    void sortCaseData()
    {
        Env env;
        PAGE(env);
        laden(p, QStringLiteral("1001"));
        VirtualTree *g = p.grid_PruefungFalldatenFalldaten;
        QCOMPARE(g->rootNodeCount(), 1);
        eCatPruefungFalldatenTreeData frueher = *VirtualTree::nodeData<eCatPruefungFalldatenTreeData>(g->rootChild(0));
        frueher.FPruefung = QStringLiteral("fe");
        frueher.FKH_Aufnahmedatum = QDateTime(QDate(2012, 2, 10), QTime(9, 0));
        frueher.FAUD_Entlassungsdatum = QDateTime(QDate(2012, 12, 1), QTime(0, 0));
        g->addNode(nullptr, frueher);
        g->header()->sectionClicked(1);
        QCOMPARE(rows(g, {0, 1}), (QStringList{"fe|10.02.2012 09:00:00", "ok|05.03.2012 14:30:00"}));
        QCOMPARE(g->header()->sortIndicatorSection(), 1);
        g->header()->sectionClicked(1);
        QCOMPARE(rows(g, {0}), (QStringList{"ok", "fe"}));
        g->header()->sectionClicked(8);
        QCOMPARE(rows(g, {0, 8}), (QStringList{"ok|12.03.2012 10:00:00", "fe|01.12.2012"}));
        g->header()->sectionClicked(0);
        QCOMPARE(rows(g, {0}), (QStringList{"fe", "ok"}));
    }

    // A new audit database has no list of departments: the search offers those of the cases and finds by them.
    void departmentsOfCases()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        db::exec(conn::Audit, QStringLiteral("DELETE FROM v5_ecatfachbereich"));
        db::exec(conn::Audit, QStringLiteral("UPDATE v5_ecatfall SET fachbereich = 'URO' WHERE fallnummer = '1200'"));
        db::exec(conn::Audit, QStringLiteral("UPDATE v5_ecatfall SET fachbereich = ' ' WHERE fallnummer = '1002'"));
        Tfrm_eCatSuche &s = *p.frm_eCatSuche();
        s.FormShow();
        QStringList liste;
        for (int i = 0; i < s.box_Fachbereich->count(); ++i)
            liste << s.box_Fachbereich->itemText(i);
        QCOMPARE(liste, (QStringList{"INN", "URO"}));
        QCOMPARE(s.box_Fachbereich->currentIndex(), -1);
        s.box_Fachbereich->setCurrentText(QStringLiteral("URO"));
        s.btn_SucheClick();
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {1}), QStringList{"1200"});
        QVERIFY(answers.messages.isEmpty());
    }

    void caseDataReview()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        const QString k = QStringLiteral("1001");
        // Loading the editors writes nothing back.
        db::exec(conn::Audit, QStringLiteral("UPDATE v5_auditfall SET pruefung = 'xx' WHERE khinterneskennzeichen = ?"),
                 {k});
        // After another case with the same values every result is computed again, not kept from the clearing.
        laden(p, QStringLiteral("1200"));
        laden(p, k);
        QCOMPARE(fallWert("pruefung", k), QStringLiteral("xx"));
        QCOMPARE(ergebnisse(p), (QStringList{"ok", "ok", "ok", "ok", "ok", "ok"}));
        QCOMPARE(p.txt_PruefungFalldatenKrankenhausAufnahmeanlass->text(),
                 QStringLiteral("Einweisung durch einen Arzt"));
        QCOMPARE(p.txt_PruefungFalldatenAuditEntlassungsgrund->text(), QStringLiteral("Behandlung regulär beendet"));
        QCOMPARE(p.dt_PruefungFalldatenAuditAufnahmedatumZeit->time(), QTime(14, 30));

        // A different weight shows "fe" at once; Enter writes it with the result.
        p.txt_PruefungFalldatenAuditAufnahmegewicht->setFocus();
        QVERIFY(p.txt_PruefungFalldatenPruefungAufnahmegewicht->styleSheet().contains(QLatin1String("#1a8a2a")));
        p.txt_PruefungFalldatenAuditAufnahmegewicht->setText(QStringLiteral("3500"));
        QCOMPARE(p.txt_PruefungFalldatenPruefungAufnahmegewicht->text(), QStringLiteral("fe"));
        QVERIFY(p.txt_PruefungFalldatenPruefungAufnahmegewicht->styleSheet().contains(QLatin1String("#c8281e")));
        QCOMPARE(fallWert("pruefung", k), QStringLiteral("xx"));
        QTest::keyClick(p.txt_PruefungFalldatenAuditAufnahmegewicht, Qt::Key_Return);
        QCOMPARE(fallWert("pruefung", k), QStringLiteral("fe"));
        QCOMPARE(fallWert("aud_aufnahmegewicht", k), QStringLiteral("3500"));
        QCOMPARE(p.grid_PruefungFalldatenFalldaten->cellText(p.grid_PruefungFalldatenFalldaten->rootChild(0), 9),
                 QStringLiteral("3500"));
        // Clearing the box puts "0" back.
        p.txt_PruefungFalldatenAuditAufnahmegewicht->clear();
        QCOMPARE(p.txt_PruefungFalldatenAuditAufnahmegewicht->text(), QStringLiteral("0"));
        QCOMPARE(p.txt_PruefungFalldatenPruefungAufnahmegewicht->text(), QStringLiteral("ok"));

        // A time a minute off is an error; the change is written, and so is the next edit after it.
        p.dt_PruefungFalldatenAuditAufnahmedatumZeit->setTime(QTime(14, 31));
        QCOMPARE(p.txt_PruefungFalldatenPruefungAufnahmedatum->text(), QStringLiteral("fe"));
        QCOMPARE(p.grid_PruefungFalldatenFalldaten->cellText(p.grid_PruefungFalldatenFalldaten->rootChild(0), 7),
                 QStringLiteral("05.03.2012 14:31:00"));
        p.txt_PruefungFalldatenAuditBeatmungsstunden->setText(QStringLiteral("24"));
        QTest::keyClick(p.txt_PruefungFalldatenAuditBeatmungsstunden, Qt::Key_Return);
        QCOMPARE(fallWert("aud_beatmungsstunden", k), QStringLiteral("24"));
        // Only digits go into the boxes.
        QTest::keyClicks(p.txt_PruefungFalldatenAuditBeatmungsstunden, QStringLiteral("abc"));
        QCOMPARE(p.txt_PruefungFalldatenAuditBeatmungsstunden->text(), QStringLiteral("24"));

        // Picking a reason writes it, with its text.
        p.box_PruefungFalldatenAuditAufnahmeanlass->setCurrentText(QStringLiteral("N"));
        QCOMPARE(p.txt_PruefungFalldatenAuditAufnahmeanlass->text(), QStringLiteral("Notfall"));
        QCOMPARE(p.txt_PruefungFalldatenPruefungAufnahmeanlass->text(), QStringLiteral("fe"));
        QCOMPARE(fallWert("aud_aufnahmeanlass", k), QStringLiteral("N"));
        p.mem_PruefungFalldatenBemerkungen->setPlainText(QStringLiteral("Gewicht 'nachgewogen'"));
        QCOMPARE(fallWert("aud_bemerkung", k), QStringLiteral("Gewicht 'nachgewogen'"));

        // Back to the hospital's values: "ok" only when all six agree.
        p.dt_PruefungFalldatenAuditAufnahmedatumZeit->setTime(QTime(14, 30));
        p.txt_PruefungFalldatenAuditBeatmungsstunden->setText(QStringLiteral("0"));
        p.box_PruefungFalldatenAuditAufnahmeanlass->setCurrentText(QStringLiteral("E"));
        QCOMPARE(ergebnisse(p), (QStringList{"ok", "ok", "ok", "ok", "ok", "ok"}));
        QCOMPARE(fallWert("pruefung", k), QStringLiteral("ok"));
        QCOMPARE(falldaten(conn::Audit, k)->FAUD_Aufnahmedatum, QDateTime(QDate(2012, 3, 5), QTime(14, 30)));

        // The next case shows its own values and the comment of its own row.
        laden(p, QStringLiteral("1002"));
        QCOMPARE(p.mem_PruefungFalldatenBemerkungen->toPlainText(), QString());
        QCOMPARE(p.txt_PruefungFalldatenPruefungAufnahmedatum->text(), QStringLiteral("fe"));
        QCOMPARE(fallWert("aud_bemerkung", k), QStringLiteral("Gewicht 'nachgewogen'"));

        // A case without audit dates never takes over the dates of the case shown before.
        const QString ohne = QStringLiteral("1200");
        db::exec(conn::Audit,
                 QStringLiteral("UPDATE v5_auditfall SET aud_aufnahmedatum = NULL WHERE khinterneskennzeichen = ?"),
                 {ohne});
        laden(p, k);
        laden(p, ohne);
        QCOMPARE(p.dt_PruefungFalldatenAuditAufnahmedatum->date(), QDate(1900, 1, 1));
        p.txt_PruefungFalldatenAuditAufnahmegewicht->setText(QStringLiteral("1"));
        QTest::keyClick(p.txt_PruefungFalldatenAuditAufnahmegewicht, Qt::Key_Return);
        // Only the weight was changed: the date stays as the row has it.
        QVERIFY(!falldaten(conn::Audit, ohne)->FAUD_Aufnahmedatum.isValid());
        QCOMPARE(fallWert("aud_aufnahmegewicht", ohne), QStringLiteral("1"));
        QCOMPARE(answers.messages.size(), 0);
    }

    void reviewStatus()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        const QString k = QStringLiteral("1001");
        laden(p, k);
        for (int b = 0; b < BereichAnzahl; ++b)
            QCOMPARE(p.tabBild(Bereich(b)), 1);

        // Twice returns to the start.
        p.XiButton19Click();
        QCOMPARE(p.tabBild(Bereich::Fall), 0);
        QCOMPARE(p.XiButton19->text(), QStringLiteral("Als \"Ungeprüft\" markieren"));
        QCOMPARE(fallWert("status_fall", k), QStringLiteral("1"));
        p.XiButton19->click();
        QCOMPARE(p.tabBild(Bereich::Fall), 1);
        QCOMPARE(p.XiButton19->text(), QStringLiteral("Als \"Geprüft\" markieren"));
        QCOMPARE(fallWert("status_fall", k), QStringLiteral("0"));

        // "Geprüft" with an open area warns and changes nothing.
        p.Geprft1Click();
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Es sind noch nicht alle Bereiche geprüft worden.")});
        QCOMPARE(fallWert("statusnummer", k), QStringLiteral("0"));

        for (QPushButton *b : {p.XiButton19, p.XiButton20, p.XiButton21, p.XiButton22, p.XiButton23})
            b->click();
        for (int b = 0; b < BereichAnzahl; ++b)
            QCOMPARE(p.tabBild(Bereich(b)), 0);
        // With every area done "Abrechenbar" is set straight away, on the case's own row.
        p.Abrechenbar1Click();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(fallWert("statusnummer", k), QStringLiteral("2"));
        QCOMPARE(one(QStringLiteral("SELECT statusnummer FROM v5_ecatfall WHERE fallnummer = ?"), {k}),
                 QStringLiteral("2"));
        // Opening an area sets it back at once.
        p.XiButton22Click();
        QCOMPARE(fallWert("statusnummer", k), QStringLiteral("0"));
        QCOMPARE(p.tabBild(Bereich::Grouper), 1);
        p.XiButton22Click();
        p.Geprft1Click();
        QCOMPARE(fallWert("statusnummer", k), QStringLiteral("1"));
        p.Ungeprft1Click();
        QCOMPARE(fallWert("statusnummer", k), QStringLiteral("0"));

        // The next case shows its own areas; a list without cases offers no status.
        laden(p, QStringLiteral("1002"));
        QCOMPARE(p.tabBild(Bereich::Medregel), 0);
        laden(p, QStringLiteral("nichts"));
        p.Geprft1Click();
        p.XiButton19Click();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(p.tabBild(Bereich::Fall), 1);
    }

    // "Ungeprüft" and "Geprüft" on a case that only the case tables hold (an HL7 case, found by the search) say that
    // it has no row to hold a status, and change nothing.
    void statusOfCaseWithoutAuditRow()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        Tfrm_eCatSuche &s = *p.frm_eCatSuche();
        s.FormShow();
        s.txt_SuchenNach->setText(QStringLiteral("2001"));
        s.btn_SucheClick();
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {1}), QStringList{"2001"});
        const QString keineZeile = QStringLiteral("Der Fall 2001 hat keine Zeile in den Prüftabellen (die haben nur "
                                                  "Fälle des P21-Imports): sein Status kann nicht gesetzt werden. Es "
                                                  "wurde nichts geändert.");
        p.Ungeprft1Click();
        p.Geprft1Click();
        p.Abrechenbar1Click();
        QCOMPARE(answers.texts(), (QStringList{keineZeile, keineZeile, keineZeile}));
        QCOMPARE(answers.messages.first().kind, dlg::Kind::Warning);
        QCOMPARE(one(QStringLiteral("SELECT statusnummer FROM v5_ecatfall WHERE fallnummer = '2001'")),
                 QStringLiteral("0"));
    }

    // The weight box takes no number the weight column cannot hold: what it shows is what is stored. A digit it
    // keeps out for that is said beside it, until the next change; a letter is discarded without a word.
    void weightBounded()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        laden(p, QStringLiteral("1001"));
        QLineEdit *gewicht = p.txt_PruefungFalldatenAuditAufnahmegewicht;
        auto *hinweis = p.findChild<QLabel *>(QStringLiteral("lbl_AufnahmegewichtZuGross"));
        QVERIFY(hinweis);
        p.JvPageControl3->setCurrentIndex(1);
        gewicht->selectAll();
        QTest::keyClicks(gewicht, QStringLiteral("2147483647"));
        QVERIFY(!hinweis->isVisibleTo(&p));
        QTest::keyClicks(gewicht, QStringLiteral("9"));
        QCOMPARE(gewicht->text(), QStringLiteral("2147483647"));
        QVERIFY(hinweis->isVisibleTo(&p));
        QCOMPARE(hinweis->text(), QStringLiteral("Ein Aufnahmegewicht über 2147483647 kann nicht gespeichert werden: "
                                                 "die Ziffer wurde nicht übernommen."));
        QTest::keyClick(gewicht, Qt::Key_Backspace);
        QVERIFY(!hinweis->isVisibleTo(&p));
        QTest::keyClicks(gewicht, QStringLiteral("a7"));
        QVERIFY(!hinweis->isVisibleTo(&p));
        QCOMPARE(gewicht->text(), QStringLiteral("2147483647"));
        QTest::keyClick(gewicht, Qt::Key_Return);
        QCOMPARE(fallWert("aud_aufnahmegewicht", QStringLiteral("1001")), QStringLiteral("2147483647"));
        QCOMPARE(gewicht->text(), QStringLiteral("2147483647"));
        gewicht->selectAll();
        QTest::keyClicks(gewicht, QStringLiteral("3000000000"));
        QCOMPARE(gewicht->text(), QStringLiteral("300000000"));
        QTest::keyClick(gewicht, Qt::Key_Return);
        QCOMPARE(fallWert("aud_aufnahmegewicht", QStringLiteral("1001")), gewicht->text());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    void searchDialog()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        Tfrm_eCatSuche &s = *p.frm_eCatSuche();
        QCOMPARE(s.windowTitle(), QStringLiteral("Suche...."));
        QCOMPARE(s.box_SuchenIn->currentText(), QStringLiteral("Fallnummer"));
        QCOMPARE(s.box_Vergleichen->currentText(), QStringLiteral("Ganzes Feld"));
        QCOMPARE(s.dat_DatumVon->date(), QDate(2006, 7, 21));
        s.FormShow();
        QCOMPARE(s.box_Fachbereich->count(), 3);
        QCOMPARE(s.box_Fachbereich->currentIndex(), -1);

        s.txt_SuchenNach->setText(QStringLiteral("1"));
        s.box_Vergleichen->setCurrentText(QStringLiteral("Anfang des Feldinhaltes"));
        s.btn_SucheClick();
        QCOMPARE(s.result(), int(QDialog::Accepted));
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {0, 1, 4, 6, 8}),
                 (QStringList{"ungeprüft|1001|12.03.2012 10:00:00|G67C|0,486", "geprüft|1002||G67C|0,486",
                              "abrechenbar|1200|09.03.2012 11:00:00|G67C|0,486"}));
        QCOMPARE(p.grid_FallauswahlFallauswahl->cellText(p.grid_FallauswahlFallauswahl->rootChild(0), 2), QString());
        QCOMPARE(p.lbl_FallasuwahlAnzahlFallauswahl->text(), QStringLiteral("3"));
        // The first case is looked up in the audit tables by its number.
        QCOMPARE(p.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"));
        QVERIFY(s.btn_Suche->isEnabled());

        // Enter lists the same texts; a department narrows the search.
        s.setResult(0);
        s.FormShow();
        s.box_Fachbereich->setCurrentText(QStringLiteral("CHI"));
        s.txt_SuchenNachKeyPress();
        QCOMPARE(rows(p.grid_FallauswahlFallauswahl, {0, 1}), (QStringList{"geprüft|1002", "abrechenbar|1200"}));

        // Nothing found: an empty list and cleared tabs.
        s.FormShow();
        s.txt_SuchenNach->setText(QStringLiteral("x'y"));
        s.btn_SucheClick();
        QCOMPARE(p.grid_FallauswahlFallauswahl->rootNodeCount(), 0);
        QCOMPARE(p.lbl_FallasuwahlAnzahlFallauswahl->text(), QStringLiteral("0"));
        QCOMPARE(p.lbl_PruefungFalldatenFallnummer->text(), QString());
        QCOMPARE(answers.messages.size(), 0);

        // A click on the dialog's own background closes it, like "Abbrechen".
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!s.isVisible());
        QCOMPARE(s.result(), int(QDialog::Rejected));

        // A failing search says so and leaves the dialog open and usable.
        Dialect(conn::Audit).dropTable(QStringLiteral("v5_ecatfall"));
        s.setResult(0);
        s.btn_SucheClick();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        QVERIFY(answers.messages[0].text.startsWith(QLatin1String("Die Suche ist fehlgeschlagen.")));
        QCOMPARE(s.result(), 0);
        QVERIFY(s.btn_Suche->isEnabled() && s.btn_Abbrechen->isEnabled());
        QVERIFY(!s.pnl_eCatSuche->isVisible());
    }

    // A failing load tells why, hides the busy panel and starts no job.
    void loadFails()
    {
        Env env;
        PAGE(env);
        ScriptedAnswerer answers;
        Dialect(conn::Audit).dropTable(QStringLiteral("v5_auditicd"));
        laden(p, QStringLiteral("1001"));
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY(answers.messages[0].text.startsWith(QLatin1String("Der Fall konnte nicht geladen werden.")));
        QVERIFY(p.grid_FallauswahlFallauswahl->isEnabled());
        QVERIFY(!p.pnl_eCatSuche->isVisible());
        Dialect(conn::Audit).dropTable(QStringLiteral("v5_auditfall"));
        env.jobs.clear();
        laden(p, QStringLiteral("1001"));
        QCOMPARE(answers.messages.size(), 2);
        QVERIFY2(answers.messages[1].text.startsWith(QStringLiteral("Die Fälle konnten nicht geladen werden.")),
                 qPrintable(answers.messages[1].text));
        QVERIFY(env.jobs.isEmpty());
    }

    // The first load creates the audit database beside the main one.
    void createdOnFirstUse()
    {
        QTemporaryDir dir;
        MainFields main;
        DatabaseLocation mainLoc;
        mainLoc.file = dir.filePath(QStringLiteral("Datenbank/v50.db"));
        const DatabaseLocation loc = location(AuditSettings(), mainLoc, dir.path());
        AuditDatabase database([loc] { return loc; });
        AuditPage page(main, database);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Datenbank/audit.db"))));
        page.XiButton18Click();
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Datenbank/audit.db"))));
        QVERIFY(Dialect(conn::Audit).tableExists(QStringLiteral("v5_auditfall")));
        QCOMPARE(page.lbl_FallasuwahlAnzahlFallauswahl->text(), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestAuditPage)
#include "tst_auditpage.moc"
