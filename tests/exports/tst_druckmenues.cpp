// The print menus on the main window: which order each entry makes from the category or view and the selected
// rows, and which entries print nothing.
#include "app/coreschema.h"
#include "app/maindata.h"
#include "app/mainwindow.h"
#include "app/noderecords.h"
#include "directory/adressenpage.h"
#include "exports/druckmenues.h"
#include "exports/report.h"
#include "jobs/updatebildschirm.h"
#include "pdfseiten.h"
#include "platform/database.h"
#include "platform/virtualtree.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

struct Menus {
    Tfrm_Main main;
    AdressenPage *page;
    DruckMenues *menus;
    QList<druck::Auftrag> orders;
    Menus()
    {
        page = new AdressenPage(main, main.umod_DeEncrypt);
        main.setPageWidget(Tfrm_Main::Page::Adressen, page);
        menus = new DruckMenues(main, page);
        menus->ausgeben = [this](const druck::Auftrag &a) { orders << a; };
    }
    // The category without the load its click runs (no database here).
    void kategorie(Kategorie k)
    {
        QRadioButton *r = page->kategorieRadio(k);
        const QSignalBlocker quiet(r);
        r->setChecked(true);
    }
    void select(VirtualTree *tree, const QList<int> &rows)
    {
        tree->selectionModel()->clearSelection();
        for (int r : rows)
            tree->selectionModel()->select(tree->treeModel()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

QStringList actionNames(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->findChildren<QAction *>())
        if (!a->objectName().isEmpty())
            out << a->objectName();
    out.sort();
    return out;
}

// Answers the print options once they are open, from the loop the print waits in: polls for the window, for as
// long as a busy machine may take to show it.
class Optionen {
public:
    explicit Optionen(std::function<void(QDialog *)> antwort) : m_antwort(std::move(antwort))
    {
        m_frist.setRemainingTime(60000);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *setup = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (setup && setup->objectName() == QLatin1String("frm_Druckoptionen")) {
                m_timer.stop();
                m_beantwortet = true;
                m_antwort(setup);
            } else if (m_frist.hasExpired()) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }
    bool beantwortet() const { return m_beantwortet; }

private:
    std::function<void(QDialog *)> m_antwort;
    QTimer m_timer;
    QDeadlineTimer m_frist;
    bool m_beantwortet = false;
};

} // namespace

class TestDruckMenues : public QObject {
    Q_OBJECT
private slots:
    void menus()
    {
        Menus m;
        QCOMPARE(actionNames(m.menus->pm_Adressen),
                 (QStringList{"AlsListe1Click", "Detailiert1Click", "Detailiert2Click", "Liste1Click"}));
        QCOMPARE(actionNames(m.menus->pm_Baum), (QStringList{"DruckDetailAllesBaumClick", "DruckDetailAuswahlBaumClick",
                                                             "DruckListeAuswahlBaumClick"}));
        QVERIFY(!m.menus->attachKatalog());
    }

    void adressen()
    {
        Menus m;
        VirtualTree *t = m.page->tree_Adressen;
        // The first row shows the IK of a link partner; its own row id is 7.
        t->addNode<AdressenTreeData>(nullptr, {"999999999", "AOK", "", "", "", "", "", "7"});
        t->addNode<AdressenTreeData>(nullptr, {"102000002", "BKK", "", "", "", "", "", "8"});
        m.kategorie(Kategorie::K301);

        m.menus->Liste1Click();
        QVERIFY(m.orders.isEmpty());
        // Chosen from the bottom up, taken as the list shows them.
        m.select(t, {1, 0});
        m.menus->Liste1Click();
        m.menus->Detailiert2Click();
        m.menus->AlsListe1Click();
        QCOMPARE(m.orders.size(), 3);
        QCOMPARE(m.orders[0].report, QStringLiteral("adressenliste"));
        QCOMPARE(m.orders[0].values, QVariantList{"4"});
        QCOMPARE(m.orders[0].auswahl, (QList<QStringList>{{"7", "8"}}));
        QCOMPARE(m.orders[1].report, QStringLiteral("adressendetails"));
        QCOMPARE(m.orders[1].auswahl, (QList<QStringList>{{"7", "8"}}));
        QCOMPARE(m.orders[2].values, QVariantList{"4"});
        QVERIFY(m.orders[2].auswahl.isEmpty());

        // A branch office found by the search goes by its head office's IK, not by its own id.
        m.page->markiereGeschaeftsstelle(
            t->addNode<AdressenTreeData>(nullptr, {"101234567", "Filiale (GST)", "", "", "", "", "", "8"}));
        m.orders.clear();
        m.select(t, {0, 2});
        m.menus->Detailiert2Click();
        QCOMPARE(m.orders.size(), 1);
        QCOMPARE(m.orders[0].auswahl, (QList<QStringList>{{"7"}, {"101234567"}}));
        QVERIFY(m.orders[0].sql.contains(QLatin1String("S.ik IN (SELECT")));

        m.orders.clear();
        m.kategorie(Kategorie::KH);
        m.select(t, {0});
        m.menus->Detailiert2Click();
        m.kategorie(Kategorie::KBV);
        m.menus->Detailiert1Click();
        m.kategorie(Kategorie::Arzt);
        m.menus->Liste1Click();
        QCOMPARE(m.orders.size(), 3);
        QCOMPARE(m.orders[0].report, QStringLiteral("detailsKH"));
        QCOMPARE(m.orders[0].auswahl, QList<QStringList>{{"999999999"}});
        QCOMPARE(m.orders[1].report, QStringLiteral("adressendetailskbv"));
        QCOMPARE(m.orders[1].title, QStringLiteral("Adressen Kostenträger"));
        QCOMPARE(m.orders[2].report, QStringLiteral("adressenlistearzt"));
        QCOMPARE(m.orders[2].subject, QStringLiteral("Liste der Ärzte"));
    }

    // Only while §301 or §302 is chosen does the tree print, selections by the institution id.
    void baum()
    {
        Menus m;
        VirtualTree *t = m.page->tree_Baumstruktur;
        t->addNode<BaumstrukturTreeData>(nullptr, {"AOK Rheinland", "11"});
        t->addNode<BaumstrukturTreeData>(nullptr, {"BKK Mitte", "12"});
        m.select(t, {1});
        m.kategorie(Kategorie::K300);
        m.menus->DruckDetailAllesBaumClick();
        m.menus->DruckListeAuswahlBaumClick();
        QVERIFY(m.orders.isEmpty());
        m.kategorie(Kategorie::K302);
        m.menus->DruckListeAuswahlBaumClick();
        m.menus->DruckDetailAllesBaumClick();
        QCOMPARE(m.orders.size(), 2);
        QCOMPARE(m.orders[0].report, QStringLiteral("adressenliste"));
        QCOMPARE(m.orders[0].values, QVariantList{"5"});
        QCOMPARE(m.orders[0].auswahl, QList<QStringList>{{"12"}});
        QCOMPARE(m.orders[1].report, QStringLiteral("adressendetails"));
        QCOMPARE(m.orders[1].values, QVariantList{"5"});
    }

    // A print keeps the order of the page, on both engines: everything in the order the menu entry lists the
    // physicians (two of one name by their number, umlauts and small letters where the page puts them) and the KBV
    // by their names; the chosen rows as the list shows them after a click on "Ort", whatever order they were
    // chosen in.
    void ordnungDerSeite_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void ordnungDerSeite()
    {
        if (!pdfseiten::da())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        appdb::openMain(location, QStringLiteral("6.00.01"));
        coreschema::ensureDirectoryTables(conn::Main);
        // Stored out of every order; the two of one name with the higher number first.
        const char *const aerzte[][4] = {{"A0009", "Braun", "Eva", "Aachen"},   {"A0003", "Brückner", "Jens", "Bonn"},
                                         {"A0006", "Özdemir", "Ali", "Berlin"}, {"A0002", "Braun", "Eva", "Zwickau"},
                                         {"A0005", "de Vries", "Jan", "Köln"},  {"A0004", "Böhm", "Ute", "Essen"},
                                         {"A0007", "Zander", "Max", "Ulm"}};
        for (const auto &a : aerzte)
            testdb::insertRow(conn::Main, QStringLiteral("v5_arzt"),
                              {{"anr", QString::fromUtf8(a[0])},
                               {"nachname", QString::fromUtf8(a[1])},
                               {"vorname", QString::fromUtf8(a[2])},
                               {"ort", QString::fromUtf8(a[3])}});
        for (const auto &[vknr, name] : {std::pair("38101", "Zeta Kasse"), std::pair("38102", "Alpha Kasse")})
            testdb::insertRow(conn::Main, QStringLiteral("v5_kbvstamm"),
                              {{"vknr", QString::fromUtf8(vknr)}, {"kassenname", QString::fromUtf8(name)}});
        Menus m;
        VirtualTree *t = m.page->tree_Adressen;
        const auto seite = [t](const QList<int> &rows) {
            QStringList out;
            for (int r : rows)
                out << t->cellText(t->rootChild(r), 0);
            return out;
        };
        const auto alle = [t] {
            QList<int> rows;
            for (int r = 0; r < t->rootNodeCount(); ++r)
                rows << r;
            return rows;
        };
        // The keys in the order the pages of the print show them: the first word of a row.
        const auto gedruckt = [&](const QStringList &keys) {
            if (m.orders.size() != 1)
                return QStringList{QStringLiteral("%1 orders").arg(m.orders.size())};
            const druck::Auftrag a = m.orders.takeFirst();
            const QString pdf = dir.filePath(a.report + QStringLiteral(".pdf"));
            report::pdf(a, report::lesen(conn::Main, a), pdf);
            QStringList out;
            for (const QString &page : pdfseiten::seiten(pdf))
                for (const QString &line : page.split(QLatin1Char('\n'))) {
                    const QString first = line.trimmed().section(QLatin1Char(' '), 0, 0);
                    if (keys.contains(first))
                        out << first;
                }
            return out;
        };

        m.page->MenueKategorie(Kategorie::Arzt);
        const QStringList aufSeite = seite(alle());
        QCOMPARE(aufSeite.size(), 7);
        m.menus->AlsListe1Click();
        QCOMPARE(gedruckt(aufSeite), aufSeite);

        m.page->tree_AdressenHeaderClick(3);
        QCOMPARE(t->cellText(t->rootChild(0), 3), QStringLiteral("Aachen"));
        m.select(t, {6, 0, 3, 1});
        m.menus->Liste1Click();
        QCOMPARE(gedruckt(aufSeite), seite({0, 1, 3, 6}));

        m.page->MenueKategorie(Kategorie::KBV);
        const QStringList kbv = seite(alle());
        QCOMPARE(kbv, (QStringList{"38102", "38101"}));
        m.menus->AlsListe1Click();
        QCOMPARE(gedruckt(kbv), kbv);
        QVERIFY(m.orders.isEmpty());
        appdb::closeMain();
    }

    // A catalogue page of the frame with its list and view buttons.
    void katalog()
    {
        Menus m;
        auto *page = new QWidget;
        auto *l = new QVBoxLayout(page);
        auto *tree = new VirtualTree;
        tree->setObjectName(QStringLiteral("tree_ICDOPS"));
        auto radio = [&](const char *name) {
            auto *r = new QRadioButton(QLatin1String(name));
            r->setObjectName(QLatin1String(name));
            l->addWidget(r);
            return r;
        };
        QRadioButton *icd = radio("rBtn_ICDAlphabetisch");
        QRadioButton *ops = radio("rBtn_OPSAlphabetisch");
        radio("rBtn_ICDSystematisch")->setChecked(true);
        auto *jahr = new QWidget;
        new QVBoxLayout(jahr);
        l->addWidget(jahr);
        auto *y2011 = new QRadioButton(QStringLiteral("2011"), jahr);
        y2011->setObjectName(QStringLiteral("rbtn_ICDOPS2011"));
        l->addWidget(tree);
        m.main.setPageWidget(Tfrm_Main::Page::ICDOps, page);
        QVERIFY(m.menus->attachKatalog());
        QCOMPARE(actionNames(m.menus->pm_ICDOPS), (QStringList{"Detailiert3Click", "Liste3Click", "Liste4Click"}));

        tree->addNode<ICDTreeData>(nullptr, {"I10.0", "Benigne essentielle Hypertonie"});
        m.select(tree, {0});
        // Systematic view: nothing.
        m.menus->Liste3Click();
        m.menus->Liste4Click();
        QVERIFY(m.orders.isEmpty());
        icd->setChecked(true);
        // Detail needs a focused row.
        m.menus->Detailiert3Click();
        QVERIFY(m.orders.isEmpty());
        tree->setFocusedNode(tree->rootChild(0));
        m.menus->Detailiert3Click();
        m.menus->Liste4Click();
        ops->setChecked(true);
        y2011->setChecked(true);
        m.menus->Liste3Click();
        m.menus->Detailiert3Click();
        QCOMPARE(m.orders.size(), 3);
        QCOMPARE(m.orders[0].report, QStringLiteral("icdDetail"));
        QVERIFY(m.orders[0].sql.contains(QLatin1String("v5_icdMorbL2012")));
        QCOMPARE(m.orders[1].report, QStringLiteral("icdliste"));
        QCOMPARE(m.orders[1].auswahl, QList<QStringList>{{"I10.0"}});
        QCOMPARE(m.orders[2].report, QStringLiteral("opsliste"));
        QVERIFY(m.orders[2].sql.contains(QLatin1String("v5_OpsCodes2011")));
    }

    // On a database, in the job window: a selection of more rows than one statement could name prints (here as
    // PDF), and an error box says in German what went wrong, without the engine's words and the statement; the
    // file of the print before stays.
    void aufDerDatenbank_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void aufDerDatenbank()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        db::open(location, conn::Main);
        coreschema::ensureDirectoryTables(conn::Main);
        const int n = 1200;
        {
            db::Transaction tx(conn::Main);
            for (int i = 0; i < n; ++i)
                testdb::insertRow(conn::Main, QStringLiteral("v5_arzt"),
                                  {{"anr", QString::number(500000 + i)}, {"nachname", "Müller"}});
            tx.commit();
        }
        ScriptedAnswerer answers;
        Menus m;
        Tfrm_Updatebildschirm jobs;
        jobs.registerJob(QStringLiteral("Drucken"), druckmenues::druckJob(), Tfrm_Updatebildschirm::Thread::Worker);
        m.main.setJobStarter(&jobs);
        m.menus->ausgeben = [&m](const druck::Auftrag &a) { druckmenues::ausgeben(a, &m.main); };
        m.kategorie(Kategorie::Arzt);
        VirtualTree *t = m.page->tree_Adressen;
        for (int i = 0; i < n; ++i)
            t->addNode<AdressenTreeData>(nullptr, {QString::number(500000 + i), "Müller", "", "", "", "", "", ""});
        t->selectAll();
        const QString pdf = dir.filePath(QStringLiteral("auswahl.pdf"));
        answers.answerFile(pdf);
        {
            Optionen datei([](QDialog *setup) {
                setup->findChild<QRadioButton *>(QStringLiteral("rBtn_Datei"))->setChecked(true);
                setup->accept();
            });
            m.menus->Liste1Click();
            QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
            QVERIFY2(datei.beantwortet(), "the print options did not open");
        }
        if (pdfseiten::da())
            QVERIFY(pdfseiten::seiten(pdf).value(0).contains(QStringLiteral("1.200 Einträge")));
        else
            QVERIFY(QFileInfo(pdf).size() > 0);

        QFile vorher(pdf);
        QVERIFY(vorher.open(QIODevice::ReadOnly));
        const QByteArray gedruckt = vorher.readAll();
        db::exec(conn::Main, QStringLiteral("DROP TABLE v5_arzt"));
        for (auto handler : {&DruckMenues::AlsListe1Click, &DruckMenues::Liste1Click}) {
            answers.answerFile(pdf);
            Optionen datei([](QDialog *setup) {
                setup->findChild<QRadioButton *>(QStringLiteral("rBtn_Datei"))->setChecked(true);
                setup->accept();
            });
            (m.menus->*handler)();
            QVERIFY2(datei.beantwortet(), "the print options did not open");
        }
        QFile nachher(pdf);
        QVERIFY(nachher.open(QIODevice::ReadOnly));
        QCOMPARE(nachher.readAll(), gedruckt);
        QCOMPARE(answers.messages.size(), 2);
        for (const ShownMessage &box : std::as_const(answers.messages)) {
            QCOMPARE(box.kind, dlg::Kind::Error);
            QCOMPARE(box.text, QStringLiteral("Der Druck konnte nicht erstellt werden: Die Einträge konnten nicht aus "
                                              "der Datenbank gelesen werden. Bitte versuchen Sie es später noch "
                                              "einmal."));
        }
        db::close(conn::Main);
    }

    // A print as a file is offered under the heading of its first page, in the documents folder, and then in the
    // folder the last one went to, by "Datei" and by the print dialog's file printer alike; never the spooler's job
    // title in the home folder.
    void dateiVorschlag()
    {
        QTemporaryDir home;
        const QByteArray homeVorher = qgetenv("HOME");
        const QByteArray xdgVorher = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        const auto zurueck = qScopeGuard([&] {
            qputenv("HOME", homeVorher);
            qputenv("XDG_CONFIG_HOME", xdgVorher);
        });
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("ablage")));
        const QString dokumente = home.filePath(QStringLiteral("Documents"));
        const QString ablage = home.filePath(QStringLiteral("ablage"));

        const druck::Auftrag a = *druck::adressen(Kategorie::Arzt, druck::Art::Liste, false);
        const QString name = a.subject + QStringLiteral(".pdf");
        QVERIFY(!name.contains(QLatin1String("Trusvik")));
        Menus m;
        ScriptedAnswerer answers;
        // A print by "Datei", the file dialog answered as the script says.
        const auto alsDatei = [&] {
            waitfor::Modals optionen;
            optionen.then<QDialog>(QStringLiteral("frm_Druckoptionen"), [](QDialog *setup) {
                setup->findChild<QRadioButton *>(QStringLiteral("rBtn_Datei"))->setChecked(true);
                setup->accept();
            });
            druckmenues::ausgeben(a, &m.main);
            return optionen.done() ? QString() : optionen.why();
        };
        // "Datei": the documents folder, before any print went to a file.
        answers.answerFile(QDir(ablage).filePath(QStringLiteral("eigener Name.pdf")));
        QCOMPARE(alsDatei(), QString());
        QCOMPARE(answers.fileRequests.size(), 1);
        QCOMPARE(answers.fileRequests[0].offered, QDir(dokumente).filePath(name));

        // The print dialog's file printer, and "Datei" again: the folder the file went to.
        QString imDialog;
        {
            waitfor::Modals dialoge;
            dialoge
                .then<QDialog>(QStringLiteral("frm_Druckoptionen"),
                               [](QDialog *setup) {
                                   setup->findChild<QRadioButton *>(QStringLiteral("rBtn_Drucker"))->setChecked(true);
                                   setup->accept();
                               })
                .then<QPrintDialog>(QStringLiteral("QPrintDialog"), [&](QPrintDialog *d) {
                    if (auto *feld = d->findChild<QLineEdit *>(QStringLiteral("filename")))
                        imDialog = feld->text();
                    d->reject();
                });
            druckmenues::ausgeben(a, &m.main);
            QVERIFY2(dialoge.done(), qPrintable(dialoge.why()));
        }
        QCOMPARE(imDialog, QDir(ablage).filePath(name));
        answers.answerFile(QString());
        QCOMPARE(alsDatei(), QString());
        QCOMPARE(answers.fileRequests.size(), 2);
        QCOMPARE(answers.fileRequests[1].offered, QDir(ablage).filePath(name));
        QVERIFY(answers.messages.isEmpty());
    }
};

QTEST_MAIN(TestDruckMenues)
#include "tst_druckmenues.moc"
