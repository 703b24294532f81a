// quendal as the program entry wires it, on a real database: the start-up up to the main window with the address
// page, a search through that page, a login whose group denies the address page, and a schema upkeep that cannot
// add a column.
#include "app/installation.h"
#include "directory/adressenpage.h"
#include "platform/virtualtree.h"
#include "quendal/quendal.h"
#include "quendalrun.h"
#include "scripted.h"
#include "testdb.h"
#include "userfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace quendaltest;

namespace {

// One run of the program with the real wiring; the start-up runs when the test says so.
struct Program : Quendal {
    bool ended = false;
    Program()
    {
        Tfrm_Splash::fadeStepMs = 0;
        frm_Splash.Timer2.stop();
        QObject::connect(&frm_Splash, &Tfrm_Splash::programEnded, [this] { ended = true; });
    }
    ~Program() { frm_Splash.close(); }
    void start() { frm_Splash.Timer2Timer(); }
};

void institution(const QString &ik, const QString &tp, const QString &kurzname, const QString &strasse,
                 const QString &plz, const QString &ort)
{
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_institutionen (ik, teilprojekt, verband, kurzname, institutionsart, "
                            "erw_institutionsart, gueltigab, gueltigbis) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             {ik, tp, QStringLiteral("AOK"), kurzname, QStringLiteral("02"), 6, QStringLiteral("01.01.2010"),
              QStringLiteral("31.12.2099")});
    db::exec(
        conn::Main,
        QStringLiteral("INSERT INTO v5_institutionsanschrift (ik, teilprojekt, verband, anschriftsart, strasse, plz, "
                       "ort, postfach) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {ik, tp, QStringLiteral("AOK"), QStringLiteral("1"), strasse, plz, ort, QString()});
}

// A small directory, a stored address search and an identified site.
void database(const QString &folder, const DatabaseLocation &loc)
{
    installProgramFolder(folder, loc);
    seedDatabase(loc);
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_benutzerik (ik, bundesland, kvnummer, kvldst, neustrukturierung) "
                            "VALUES (?, ?, ?, ?, ?)"),
             {QStringLiteral("260910011"), QStringLiteral("03"), QStringLiteral("09"), QStringLiteral("17"),
              QStringLiteral("nein")});
    installation::write({QStringLiteral("260910011"), QStringLiteral("27")});
    institution(QStringLiteral("109000002"), QStringLiteral("6"), QStringLiteral("Pflegekasse Nord"),
                QStringLiteral("Nordweg 2"), QStringLiteral("20095"), QStringLiteral("Hamburg"));
    institution(QStringLiteral("109000001"), QStringLiteral("6"), QStringLiteral("AOK Pflegekasse Rheinland"),
                QStringLiteral("Kasernenstraße 1"), QStringLiteral("50667"), QStringLiteral("Köln"));
    institution(QStringLiteral("101000001"), QStringLiteral("4"), QStringLiteral("AOK Rheinland"),
                QStringLiteral("Kasernenstraße 1"), QStringLiteral("50667"), QStringLiteral("Köln"));
    institution(QStringLiteral("102000002"), QStringLiteral("4"), QStringLiteral("BKK Nord"),
                QStringLiteral("Nordstraße 2"), QStringLiteral("40210"), QStringLiteral("Düsseldorf"));
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_suchhistory (bereich, begriff, v2011, v2012) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("Kostenträger §301"), QStringLiteral("Altsuche"), QString(), QString()});
}

QStringList column(VirtualTree *tree, int col)
{
    QStringList out;
    for (int i = 0; i < tree->rootNodeCount(); ++i)
        out << tree->cellText(tree->rootChild(i), col);
    return out;
}

QStringList menuTitles(Tfrm_Main &m)
{
    QStringList out;
    for (QAction *a : m.menuBar()->actions())
        out << a->text();
    return out;
}

QAction *menuAction(Tfrm_Main &m, const QString &name)
{
    for (QMenu *menu : m.menuBar()->findChildren<QMenu *>())
        for (QAction *a : menu->actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

// Lets another workstation's open transaction go as soon as quendal reports the failure, so that ending the
// program (which records the run) is not kept waiting.
class ReleasingAnswerer : public ScriptedAnswerer {
public:
    std::function<void()> release;
    dlg::Answer message(dlg::Kind kind, const QString &heading, const QString &text, dlg::Buttons buttons) override
    {
        if (kind == dlg::Kind::Error && release) {
            release();
            release = nullptr;
        }
        return ScriptedAnswerer::message(kind, heading, text, buttons);
    }
};

} // namespace

class TestQuendal : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        appdb::closeMain();
        paths::setProgramFolder(QString());
    }

    void startAndSearch_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void startAndSearch()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        appdb::closeMain();
        ScriptedAnswerer answers;
        Program q;
        Tfrm_Main &m = q.frm_Main;
        AdressenPage *p = q.adressen;
        q.start();
        QCOMPARE(q.frm_Splash.outcome(), startup::Outcome::Running);
        QVERIFY(m.isVisible());

        // The address page is the start page, with the §105 list and the stored address searches.
        QCOMPARE(m.pageWidget(Tfrm_Main::Page::Adressen), p);
        QVERIFY(p->isVisible());
        QVERIFY(p->tree_Adressen->isVisible());
        QVERIFY(p->chk_AdressenKostentraegerPflege->isChecked());
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(),
                 QStringLiteral("Adressrecherche Kostenträger für Pflegeeinrichtungen"));
        QCOMPARE(column(p->tree_Adressen, 1),
                 (QStringList{QStringLiteral("AOK Pflegekasse Rheinland"), QStringLiteral("Pflegekasse Nord")}));
        QCOMPARE(column(p->tree_Adressen, 3), (QStringList{QStringLiteral("Köln"), QStringLiteral("Hamburg")}));
        QCOMPARE(column(p->tree_AdressenSuchhistory, 1), QStringList{QStringLiteral("Altsuche")});
        QCOMPARE(menuTitles(m),
                 (QStringList{QStringLiteral("Datei"), QStringLiteral("Adressen"), QStringLiteral("ICD/OPS"),
                              QStringLiteral("Servicebereich"), QStringLiteral("?")}));
        // Without user management the tab says so.
        QCOMPARE(q.benutzerverwaltung->lbl_StatusBenutzerverwaltung->text(),
                 QStringLiteral("Status: Benutzerverwaltung deaktiviert"));

        // The menu entry of §301, from the service page: the page comes back with the §301 list.
        m.UpdateImport1Click();
        QVERIFY(!p->isVisible());
        QAction *k301 = menuAction(m, QStringLiteral("Kostentrger3011"));
        QVERIFY(k301);
        k301->trigger();
        QCOMPARE(m.currentPage(), Tfrm_Main::Page::Adressen);
        QVERIFY(p->isVisible());
        QVERIFY(!m.Timer2.isActive());
        QVERIFY(p->chk_AdressenKostentraeger301->isChecked());
        QCOMPARE(column(p->tree_Adressen, 1),
                 (QStringList{QStringLiteral("AOK Rheinland"), QStringLiteral("BKK Nord")}));

        // A search as the user types it.
        QTest::keyClicks(p->txt_Suchenach, QStringLiteral("rheinland"));
        p->btn_AdressenFinden->click();
        QCOMPARE(column(p->tree_Adressen, 0), QStringList{QStringLiteral("101000001")});
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), QStringLiteral("Datensätze: 1"));
        QCOMPARE(column(p->tree_AdressenSuchhistory, 1),
                 (QStringList{QStringLiteral("rheinland"), QStringLiteral("Altsuche")}));
        p->tree_Adressen->setFocusedNode(p->tree_Adressen->rootChild(0));
        QCOMPARE(p->txt_AdressenHausadresseStrasse->text(), QStringLiteral("Kasernenstraße 1"));
        // The row id stays unreadable on the selected row too: its cell is all of one colour.
        QVERIFY(p->tree_Adressen->selectionModel()->isRowSelected(0, {}));
        const QModelIndex id = p->tree_Adressen->treeModel()->indexOf(p->tree_Adressen->rootChild(0), 7);
        p->tree_Adressen->scrollTo(id);
        QCoreApplication::processEvents();
        const QRect idCell = p->tree_Adressen->visualRect(id);
        const QImage shot = p->tree_Adressen->viewport()->grab().toImage();
        QVERIFY(QRect(QPoint(), shot.size() / shot.devicePixelRatio()).contains(idCell));
        QSet<QRgb> colours;
        for (int x = idCell.left() + 1; x < idCell.right(); ++x)
            for (int y = idCell.top() + 1; y < idCell.bottom(); ++y)
                colours.insert(shot.pixel(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()));
        QCOMPARE(colours.size(), 1);

        // The tree view of §302 runs its job in the job window, which closes at once while the job has no body.
        p->chk_Baumstruktur->setChecked(true);
        p->chk_AdressenKostentraeger302->setChecked(true);
        QCOMPARE(m.Updateart, QStringLiteral("Baumstrukturanzeigen"));
        QCOMPARE(m.BaumstrukturLabel, QStringLiteral("Baumstruktur für Kostenträger §302 (ohne Geschäftsstellen)"));
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(), m.BaumstrukturLabel);
        QVERIFY(!q.frm_Updatebildschirm.isVisible());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
    }

    void loginDeniesAddressPage_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void loginDeniesAddressPage()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        SettingsStore(conn::Main).upsert(QStringLiteral("BV:Aktiv"), QStringLiteral("1"));
        const QString gruppe =
            userfixture::gruppe(QStringLiteral("schreibstube"), QStringLiteral("n"), QStringLiteral("j"),
                                QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("n"));
        userfixture::benutzer(QStringLiteral("meier"), QStringLiteral("geheim"), gruppe, QStringLiteral("j"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Program q;
        Tfrm_Main &m = q.frm_Main;
        // A wrong password first, then the right one, typed into the real dialog.
        int attempts = 0;
        whenShown(&q.frm_Login, [&] {
            auto attempt = [&](const QString &password) {
                ++attempts;
                q.frm_Login.txt_Benutzername->setText(QStringLiteral("Meier"));
                q.frm_Login.txt_Passwort->setText(password);
                q.frm_Login.btn_OK->click();
            };
            attempt(QStringLiteral("falsch"));
            attempt(QStringLiteral("geheim"));
        });
        q.start();
        QCOMPARE(attempts, 2);
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Die von Ihnen eingegebenen Daten sind falsch.")});
        QCOMPARE(q.frm_Splash.outcome(), startup::Outcome::Running);
        QVERIFY(q.frm_Splash.Loginkorrekt);
        QVERIFY(m.isVisible());
        QCOMPARE(m.LokalBenutzername, QStringLiteral("Meier"));

        // The group denies the directory: no address page, no page button, no menu entries.
        QVERIFY(!m.pagePanel(Tfrm_Main::Page::Adressen)->isVisible());
        QVERIFY(!q.adressen->tree_Adressen->isVisible());
        QVERIFY(!q.adressen->btn_AdressenFinden->isVisible());
        QVERIFY(!m.img_Adressverzeichnis->isVisible());
        QVERIFY(m.img_icdopsrecherche->isVisible());
        QVERIFY(m.img_Einstellungen->isVisible());
        QCOMPARE(menuTitles(m), (QStringList{QStringLiteral("Datei"), QStringLiteral("ICD/OPS"),
                                             QStringLiteral("Servicebereich"), QStringLiteral("?")}));
        QVERIFY(!menuAction(m, QStringLiteral("Kostentrger3011")));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE rechnername = ? AND benutzername = ?"),
                       {m.LokalRechnername, QStringLiteral("Meier")}),
                 1);

        // The user tab knows user management is on, and the hand-over's first refresh fills its lists.
        BenutzerverwaltungPage *users = q.benutzerverwaltung;
        QCOMPARE(users->lbl_StatusBenutzerverwaltung->text(), QStringLiteral("Status: Benutzerverwaltung aktiviert"));
        QCOMPARE(users->btn_benutzerverwaltungaktivieren->text(), QStringLiteral("Benutzerverwaltung deaktivieren"));
        QTRY_COMPARE(users->tree_Benutzer->rootNodeCount(), 1);
        QCOMPARE(users->tree_Benutzergruppen->rootNodeCount(), 1);
        QCOMPARE(users->tree_AngemeldeteBenutzer->rootNodeCount(), 1);
        QVERIFY(!m.ErsteMal);
        QVERIFY(!m.Timer2.isActive()); // the user tab is not the active tab

        // The menu entry opens the tab; its timer then refreshes the running instances.
        QAction *tab = menuAction(m, QStringLiteral("Benutzerverwaltung1"));
        QVERIFY(tab);
        tab->trigger();
        QCOMPARE(m.currentPage(), Tfrm_Main::Page::Service);
        QVERIFY(users->isVisible());
        QVERIFY(users->tabAktiv());
        QVERIFY(m.Timer2.isActive());
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_aktuellebenutzer (benutzername, rechnername, startdatum, startzeit) "
                                "VALUES (?, ?, ?, ?)"),
                 {QStringLiteral("schulz"), QStringLiteral("station-2"), QStringLiteral("01.02.2012"),
                  QStringLiteral("08:00:00")});
        QTRY_COMPARE(users->tree_AngemeldeteBenutzer->rootNodeCount(), 2);
        m.img_icdopsrecherche->click();
        QVERIFY(!m.Timer2.isActive());
        QCOMPARE(answers.messages.size(), 1);
    }

    void schemaUpkeepFailure_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void schemaUpkeepFailure()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        // An old AMIG table that another workstation holds open: its new column cannot be added.
        Dialect(conn::Main)
            .createTable({QStringLiteral("v5_amig"),
                          {{QStringLiteral("kurzbezeichnung"), QStringLiteral("varchar"), QStringLiteral("255")}}});
        const QString holder = QStringLiteral("other workstation");
        db::cloneOpen(conn::Main, holder);
        appdb::closeMain();
        {
            QSqlDatabase other = QSqlDatabase::database(holder);
            QVERIFY(other.transaction());
            QSqlQuery hold(other);
            QVERIFY(hold.exec(QStringLiteral("SELECT * FROM v5_amig")));
            while (hold.next()) {}
        }
        ReleasingAnswerer answers;
        answers.release = [holder] { QSqlDatabase::database(holder).commit(); };
        {
            Program q;
            StartupReport report(q.frm_Splash);
            q.start();
            QCOMPARE(q.frm_Splash.outcome(), startup::Outcome::Failed);
            QCOMPARE(report.exitCode(), 1);
            QCOMPARE(report.message(), answers.messages.value(0).text);
            QVERIFY(q.ended);
            QVERIFY(!q.frm_Main.isVisible());
            QVERIFY(q.frm_Main.menuBar()->actions().isEmpty());
            // The upkeep's own message, as it stands.
            QCOMPARE(answers.messages.size(), 1);
            QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
            const QString text = answers.messages[0].text;
            QVERIFY2(
                text.startsWith(QStringLiteral("Die Spalte \"physkurzbezeichnung105\" konnte der Tabelle \"v5_amig\" "
                                               "nicht hinzugefügt werden.")),
                qPrintable(text));
        }
        db::close(holder);
        // The run was recorded; the next start adds the column and goes on.
        QVERIFY(!Dialect(conn::Main).columnExists(QStringLiteral("v5_amig"), QStringLiteral("physkurzbezeichnung105")));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        appdb::closeMain();
        Program again;
        StartupReport report(again.frm_Splash);
        again.start();
        QCOMPARE(again.frm_Splash.outcome(), startup::Outcome::Running);
        QCOMPARE(report.exitCode(), 0);
        QCOMPARE(report.message(), QString());
        QVERIFY(Dialect(conn::Main).columnExists(QStringLiteral("v5_amig"), QStringLiteral("physkurzbezeichnung105")));
        QCOMPARE(answers.messages.size(), 1);
    }

    // A database named in quendal.ini that is not there, or an address that does not parse: the start-up ends
    // with the connection message naming it, creates nothing, and reports a failed start (exit code, message
    // for standard error).
    void databaseNotThere_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("missing file") << "\\Daten\\v50.db"
                                      << "<dir>/Daten/v50.db";
        QTest::newRow("drive path") << "D:\\Daten\\v50.db"
                                    << "D:\\Daten\\v50.db";
        QTest::newRow("malformed address") << "postgresql://q:geheim@db.local:54x2/quendal"
                                           << "postgresql://q:***@db.local:54x2/quendal";
    }
    void databaseNotThere()
    {
        QFETCH(QString, value);
        QFETCH(QString, named);
        QTemporaryDir dir;
        named.replace(QStringLiteral("<dir>"), dir.path());
        QVERIFY(ansi::writeTextFile(dir.filePath(QStringLiteral("quendal.ini")),
                                    {QStringLiteral("[Pfade]"), QStringLiteral("Datenbank=") + value}));
        paths::setProgramFolder(dir.path());
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ScriptedAnswerer answers;
        {
            Program q;
            StartupReport report(q.frm_Splash);
            q.start();
            QCOMPARE(q.frm_Splash.outcome(), startup::Outcome::DatabaseError);
            QVERIFY(q.ended);
            QCOMPARE(answers.texts().size(), 1);
            QVERIFY2(answers.texts().value(0).startsWith(QStringLiteral(
                         "Ein Datenbankfehler ist aufgetreten.\n\rDbError\n\rEs konnte keine Verbindung zur "
                         "Datenbank hergestellt werden: ")),
                     qPrintable(answers.texts().value(0)));
            QVERIFY2(answers.texts().value(0).contains(QLatin1Char('"') + named + QLatin1Char('"')),
                     qPrintable(answers.texts().value(0)));
            QVERIFY(!answers.texts().value(0).contains(QStringLiteral("geheim")));
            QCOMPARE(report.exitCode(), 2);
            QCOMPARE(report.message(), answers.texts().value(0));
        }
        QDir::setCurrent(cwd);
        // Nothing was created: no database below the program folder or the working folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("quendal.ini")});
    }
};

QTEST_MAIN(TestQuendal)
#include "tst_quendal.moc"
