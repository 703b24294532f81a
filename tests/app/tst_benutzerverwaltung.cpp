// The user-management tab and its dialog through their real controls: groups and users, duplicate names
// without regard to case, deleting, switching user management on with its checks in order, and changes while
// it is on.
#include "app/benutzerverwaltung.h"
#include "app/deencrypt.h"
#include "app/maindata.h"
#include "platform/cipher.h"
#include "platform/settingsstore.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"
#include "scripted.h"
#include "testdb.h"
#include "userfixture.h"
#include "waitfor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The page and the dialog wired up as in the program, around one shared MainFields. The order of
// the members is part of the code: main and de are handed on by reference, so they must be built
// before the dialog and the page and destroyed after them. The tests create a Tab after openMain,
// so the page finds a database from the start.
struct Tab {
    MainFields main;
    Tumod_DeEncrypt de{main};
    Tfrm_Benutzerverwaltung dialog{main, de};
    BenutzerverwaltungPage page{main, de, dialog};

    // Clicks a page button; when the dialog comes up, act runs on it and must close it.
    bool clickWithDialog(QPushButton *b, const std::function<void(Tfrm_Benutzerverwaltung &)> &act)
    {
        bool opened = false;
        // Queued before the click, because the click does not return while the dialog is open: the
        // timer then fires in the dialog's own event loop, with the dialog visible. If no dialog
        // comes up, it fires in processEvents below and finds the dialog hidden.
        QTimer::singleShot(0, &dialog, [&] {
            if (!dialog.isVisible())
                return;
            opened = true;
            act(dialog);
            // A dialog left open would keep click() from returning, and the test would hang. It is
            // recorded as a failure with qFail and then closed; a QVERIFY here would leave the
            // lambda at once, with the dialog still open.
            if (dialog.isVisible()) {
                QTest::qFail("dialog left open", __FILE__, __LINE__);
                dialog.reject();
            }
        });
        b->click();
        // Lets the timer fire if the click opened no dialog. It must not be left pending, since
        // its lambda refers to opened and act, which end with this call.
        QCoreApplication::processEvents();
        return opened;
    }

    // Looks through the top-level rows for an exact match in column 1, the name, and returns the
    // first one, or null if there is none. Case matters, so names must be given as the list shows
    // them: "müller", not "Müller".
    VNode *find(VirtualTree *tree, const QString &name)
    {
        for (int i = 0; i < tree->rootNodeCount(); ++i)
            if (tree->cellText(tree->rootChild(i), 1) == name)
                return tree->rootChild(i);
        return nullptr;
    }
    // The edit and delete buttons work on the focused row, so this comes before clicking them. A
    // missing name is recorded as a failure and the focus stays where it was.
    void focus(VirtualTree *tree, const QString &name)
    {
        VNode *n = find(tree, name);
        QVERIFY2(n, qPrintable(name));
        tree->setFocusedNode(n);
    }
    // One text per row, the cells joined with "|". A group reads "service|n|n|j|j|n": the name,
    // then its five rights. A user reads "müller|service|j|": name, group, active, last login.
    // Column 0 is left out. The rows come back sorted, so "service" stands before "ärzte", whose
    // first letter has the higher code point.
    QStringList rows(VirtualTree *tree)
    {
        QStringList out;
        for (int i = 0; i < tree->rootNodeCount(); ++i) {
            QStringList cells;
            for (int c = 1; c < tree->treeModel()->headers().size(); ++c)
                cells << tree->cellText(tree->rootChild(i), c);
            out << cells.join(QLatin1Char('|'));
        }
        // The database orders by name, but where "ä" falls depends on its collation: compare by code point.
        out.sort();
        return out;
    }
};

QString setting(const QString &key)
{
    return SettingsStore(conn::Main).value(key, QStringLiteral("<none>"));
}

// The three refusals follow the order of the checks: is there a user at all, is one of them
// active, has an active one the service right. The first check that fails gives the message.
const QString msgKeinAccount =
    QStringLiteral("Die Benutzerverwaltung konnte nicht aktiviert werden, da kein Benutzeraccount existiert.");
const QString msgKeinAktiver =
    QStringLiteral("Die Benutzerverwaltung konnte nicht aktiviert werden, da kein Benutzeraccount aktiv ist.");
const QString msgKeinService =
    QStringLiteral("Die Benutzerverwaltung konnte nicht aktiviert werden, da Ihnen ein Benutzeraccount fehlt, der "
                   "Zugriff auf den Servicebereich zugewiesen bekommen hat.");
// Editing and deleting share one question each, for groups here and for users below.
const QString gruppenFrage = QStringLiteral("Änderungen an den Gruppen sind nur bei deaktivierter Benutzerverwaltung "
                                            "möglich. Möchten Sie diese nun deaktivieren, um fortzufahren?");
const QString benutzerFrage = QStringLiteral("Änderungen an den Benutzeraccounts sind nur bei deaktivierter "
                                             "Benutzerverwaltung möglich. Möchten Sie diese nun deaktivieren, um "
                                             "fortzufahren?");

} // namespace

// Each test opens a database of its own, puts a ScriptedAnswerer in place of the message boxes and
// drives the controls of page and dialog. What happened is then read from three sides: the
// recorded messages, the rows of the lists and, where it matters, the database itself. The methods
// ending in _data supply the rows, mostly one per backend.
class TestBenutzerverwaltung : public QObject {
    Q_OBJECT
private slots:
    // Also runs after a test that stopped at a failed check, so the next row can open its own
    // database.
    void cleanup() { appdb::closeMain(); }

    void groupsAndUsers_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // A single story in which each step needs the ones before it: two groups, a user in one of
    // them, changes to both, then deleting. The messages are cleared between the steps, so that
    // each comparison covers its own step.
    void groupsAndUsers()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        // Stands in for the message boxes: it records text and kind of each message, and takes the
        // replies to questions from a queue filled by answer(). It has to exist before the first
        // click, as a real box would wait for a user.
        ScriptedAnswerer answers;
        Tab t;

        // No group yet: no new user.
        QVERIFY(!t.clickWithDialog(t.page.btn_BenutzerverwaltungNeuerBenutzer, [](auto &) {}));
        // The refusal comes as a message and the dialog stays closed, which is why the step passed
        // above is empty.
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Bevor Sie einen neuen Benutzer anlegen können, muss "
                                                             "mindestens eine Gruppe vorhanden sein.")});
        answers.messages.clear();

        // A new group: stored and listed in lower case, umlauts included, with all seven fields.
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeueGruppe, [](Tfrm_Benutzerverwaltung &d) {
            // One dialog serves all four tasks and shows one panel for each, so the other panel
            // must be hidden.
            QVERIFY(d.pnl_NeueGruppe->isVisible());
            QVERIFY(!d.pnl_NeuerBenutzer->isVisible());
            // insert() adds to what the field already holds, where setText() would replace it.
            // Text left from an earlier opening would end up in the name and show in the
            // comparison below.
            d.txt_NeueGruppeGruppenbezeichnung->insert(QStringLiteral("Ärzte"));
            d.chk_NeueGruppeAdressen->setChecked(true);
            d.chk_NeueGruppeeCat->setChecked(true);
            QTest::mouseClick(d.btn_NeueGruppeOK, Qt::LeftButton);
        }));
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Die Gruppe wurde erfolgreich hinzugefügt.")});
        // The rights stand in the order of the columns: the first j is the address right, the last
        // one eCat; "Ärzte" as typed has become "ärzte".
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen), QStringList{QStringLiteral("ärzte|j|n|n|n|j")});

        // Duplicate names, whatever their case.
        for (const QString &name : {QStringLiteral("ärzte"), QStringLiteral("ÄRZTE"), QStringLiteral("Ärzte")}) {
            // texts() gives everything recorded since the last clear, so without this the second
            // name would also find the refusal of the first.
            answers.messages.clear();
            QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeueGruppe, [&](Tfrm_Benutzerverwaltung &d) {
                d.txt_NeueGruppeGruppenbezeichnung->insert(name);
                QTest::mouseClick(d.btn_NeueGruppeOK, Qt::LeftButton);
                QVERIFY(d.isVisible()); // stays open after the refusal
                QTest::mouseClick(d.btn_NeueGruppeAbbruch, Qt::LeftButton);
            }));
            QCOMPARE(answers.texts(),
                     QStringList{QStringLiteral("Eine Gruppe mit dieser Bezeichnung existiert bereits. "
                                                "Bitte ändern Sie die Bezeichnung.")});
            QCOMPARE(answers.messages[0].kind, dlg::Kind::Warning);
        }
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeueGruppe, [](Tfrm_Benutzerverwaltung &d) {
            // The same dialog object is used again, so the panel has to forget the name and the
            // rights entered before.
            QVERIFY(d.txt_NeueGruppeGruppenbezeichnung->text().isEmpty());
            QVERIFY(!d.chk_NeueGruppeAdressen->isChecked());
            d.txt_NeueGruppeGruppenbezeichnung->insert(QStringLiteral("Service"));
            d.chk_NeueGruppeServicebereich->setChecked(true);
            d.chk_NeueGruppeKostentraegerstammpruefung->setChecked(true);
            QTest::mouseClick(d.btn_NeueGruppeOK, Qt::LeftButton);
        }));
        // The service right is the third flag and the check of the cost bearer master data the
        // fourth, hence n, n, j, j, n.
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen),
                 (QStringList{QStringLiteral("service|n|n|j|j|n"), QStringLiteral("ärzte|j|n|n|n|j")}));

        // A new user without a group is refused; with one it is stored with the enciphered password.
        answers.messages.clear();
        // Started by hand, so that the later check for a stopped timer proves something: a timer
        // that never ran would be inactive anyway.
        t.page.Timer2->start();
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeuerBenutzer, [](Tfrm_Benutzerverwaltung &d) {
            QVERIFY(d.pnl_NeuerBenutzer->isVisible());
            QVERIFY(d.chk_NeuerBenutzerAccountaktiviert->isChecked());
            QCOMPARE(d.box_NeuerBenutzerGruppe->count(), 2);
            // No group is chosen in advance, so a user cannot land in the first group by
            // oversight, and the first OK below is refused.
            QCOMPARE(d.box_NeuerBenutzerGruppe->currentIndex(), -1);
            d.txt_NeuerBenutzerbenutzername->insert(QStringLiteral("Müller"));
            d.txt_NeuerBenutzerPasswort->insert(QStringLiteral("Kennwort"));
            QTest::mouseClick(d.btn_NeuerBenutzerOK, Qt::LeftButton);
            QVERIFY(d.isVisible());
            // findText compares exactly, with case, so the name is given in lower case as the box
            // lists it.
            d.box_NeuerBenutzerGruppe->setCurrentIndex(d.box_NeuerBenutzerGruppe->findText(QStringLiteral("service")));
            QTest::mouseClick(d.btn_NeuerBenutzerOK, Qt::LeftButton);
        }));
        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("Bitte wählen Sie eine Gruppe!"),
                                               QStringLiteral("Der Benutzer wurde erfolgreich hinzugefügt.")}));
        QVERIFY(!t.page.Timer2->isActive()); // stays off until the tab is selected again
        // The last cell is empty, as this user has not logged in yet.
        QCOMPARE(t.rows(t.page.tree_Benutzer), QStringList{QStringLiteral("müller|service|j|")});
        Query q(conn::Main);
        q.open(QStringLiteral("SELECT passwort, gruppe, letzterlogin FROM v5_benutzerverwaltung"));
        // The cipher gives the same result for the same text, so the stored value can be compared
        // with a fresh encryption; the plain text must not be in the table.
        QCOMPARE(q.field(QStringLiteral("passwort")), cipher::encrypt(QStringLiteral("Kennwort")));
        QCOMPARE(q.field(QStringLiteral("letzterlogin")), QString());

        answers.messages.clear();
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeuerBenutzer, [](Tfrm_Benutzerverwaltung &d) {
            QVERIFY(d.txt_NeuerBenutzerbenutzername->text().isEmpty());
            d.txt_NeuerBenutzerbenutzername->insert(QStringLiteral("MÜLLER"));
            // A group is chosen here so that the name is the one remaining reason to refuse.
            d.box_NeuerBenutzerGruppe->setCurrentIndex(0);
            // The refusal leaves the dialog open; the click on Abbruch then closes it without
            // storing anything.
            QTest::mouseClick(d.btn_NeuerBenutzerOK, Qt::LeftButton);
            QTest::mouseClick(d.btn_NeuerBenutzerAbbruch, Qt::LeftButton);
        }));
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Ein Benutzer mit dieser Bezeichnung existiert bereits. "
                                                             "Bitte ändern Sie die Bezeichnung.")});

        // Editing a user: the deciphered password in the masked field, the group selected; a rename only in
        // case skips the duplicate check.
        answers.messages.clear();
        // Rows are picked by the name in the list, and the edit button takes whichever row has the
        // focus.
        t.focus(t.page.tree_Benutzer, QStringLiteral("müller"));
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungBenutzerbearbeiten, [](Tfrm_Benutzerverwaltung &d) {
            QVERIFY(d.pnl_BenutzerBearbeiten->isVisible());
            // The panel gets the password back in plain text, so that leaving the field untouched
            // stores the same password again; the password echo mode keeps it from being read on
            // the screen.
            QCOMPARE(d.txt_BenutzerbearbeitenPasswort->text(), QStringLiteral("Kennwort"));
            QCOMPARE(d.txt_BenutzerbearbeitenPasswort->echoMode(), QLineEdit::Password);
            QCOMPARE(d.box_BenutzerbarbeitenGruppe->currentText(), QStringLiteral("service"));
            // Lower-cased, "MÜLLER" is the user's own name. A duplicate check that did not leave
            // out this case would find the user's own row and refuse the change.
            d.txt_BenutzerbearbeitenBenutzername->setText(QStringLiteral("MÜLLER"));
            d.txt_BenutzerbearbeitenPasswort->setText(QStringLiteral("Neu"));
            d.chk_BenutzerbearbeitenAccountaktiviert->setChecked(false);
            d.box_BenutzerbarbeitenGruppe->setCurrentIndex(
                d.box_BenutzerbarbeitenGruppe->findText(QStringLiteral("ärzte")));
            QTest::mouseClick(d.btn_BenutzerbearbeitenOK, Qt::LeftButton);
        }));
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Die Änderungen wurden erfolgreich übernommen.")});
        QCOMPARE(t.rows(t.page.tree_Benutzer), QStringList{QStringLiteral("müller|ärzte|n|")});
        // The password passed through the shared field on its way in and out of the cipher, and
        // must not stay there in plain text.
        QVERIFY(t.main.TempInhalt.isEmpty());
        q.open(QStringLiteral("SELECT passwort FROM v5_benutzerverwaltung"));
        QCOMPARE(q.field(QStringLiteral("passwort")), cipher::encrypt(QStringLiteral("Neu")));

        // Editing a group: renaming onto another group's name is refused; the flags are stored.
        answers.messages.clear();
        t.focus(t.page.tree_Benutzergruppen, QStringLiteral("service"));
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungGruppebearbeiten, [](Tfrm_Benutzerverwaltung &d) {
            QVERIFY(d.pnl_Gruppebearbeiten->isVisible());
            // Shows that the rights come from the stored row: the service right was set when the
            // group was created, the address right was not.
            QVERIFY(d.chk_GruppeBearbeitenServicebereich->isChecked());
            QVERIFY(!d.chk_GruppebearbeitenAdressen->isChecked());
            // Another group's name in other case is refused; "SERVICE" a few lines down is the
            // group's own name and is accepted.
            d.txt_GruppebearbeitenGruppenbezeichnung->setText(QStringLiteral("ÄRZTE"));
            QTest::mouseClick(d.btn_GruppebearbeitenOK, Qt::LeftButton);
            QVERIFY(d.isVisible());
            d.txt_GruppebearbeitenGruppenbezeichnung->setText(QStringLiteral("SERVICE"));
            d.chk_GruppeBearbeiteneCat->setChecked(true);
            QTest::mouseClick(d.btn_GruppebearbeitenOK, Qt::LeftButton);
        }));
        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("Eine Gruppe mit dieser Bezeichnung existiert bereits. "
                                                              "Bitte ändern Sie die Bezeichnung."),
                                               QStringLiteral("Die Änderungen wurden erfolgreich übernommen.")}));
        // Compared with the row before, the last flag has changed from n to j, by ticking eCat,
        // and the name is still in lower case.
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen),
                 (QStringList{QStringLiteral("service|n|n|j|j|j"), QStringLiteral("ärzte|j|n|n|n|j")}));

        // A group with a user cannot be deleted; an empty one can, and the list keeps its "Audit" column.
        answers.messages.clear();
        t.focus(t.page.tree_Benutzergruppen, QStringLiteral("ärzte"));
        // No answer is queued, since the refusal must come before any question: "ärzte" has got
        // the user from the edit above.
        t.page.btn_BenutzerverwaltungGruppeloeschen->click();
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Bevor Sie diese Gruppe löschen können, müssen Sie "
                                                             "sicherstellen, dass keine Benutzer mehr dieser Gruppe "
                                                             "angehören.")});
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen).size(), 2);
        answers.messages.clear();
        // Written straight into the table, past the page, so the list does not show it yet.
        userfixture::gruppe(QStringLiteral("leer"), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"),
                            QStringLiteral("n"), QStringLiteral("j"));
        // Selecting the tab reads the lists again and brings in the new row.
        t.page.JvPageControl1Change(true);
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen),
                 (QStringList{QStringLiteral("leer|n|n|n|n|j"), QStringLiteral("service|n|n|j|j|j"),
                              QStringLiteral("ärzte|j|n|n|n|j")}));
        t.focus(t.page.tree_Benutzergruppen, QStringLiteral("leer"));
        answers.answer(dlg::Answer::No);
        // With No as the answer all three groups must still be there.
        t.page.btn_BenutzerverwaltungGruppeloeschenClick();
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen).size(), 3);
        answers.answer(dlg::Answer::Yes);
        // The focus was not set again after the No, so "leer" has to be still selected for the
        // second question to name it.
        t.page.btn_BenutzerverwaltungGruppeloeschenClick();
        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("Möchten Sie die Gruppe \"leer\" wirklich löschen?"),
                                               QStringLiteral("Möchten Sie die Gruppe \"leer\" wirklich löschen?"),
                                               QStringLiteral("Die Gruppe wurde erfolgreich gelöscht.")}));
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen),
                 (QStringList{QStringLiteral("service|n|n|j|j|j"), QStringLiteral("ärzte|j|n|n|n|j")}));

        // Deleting a user, after a warning.
        answers.messages.clear();
        t.focus(t.page.tree_Benutzer, QStringLiteral("müller"));
        answers.answer(dlg::Answer::Yes);
        t.page.btn_BenutzerverwaltungBenutzerloeschen->click();
        // Index 0 is the question before deleting, which is raised as a warning; the report of
        // success follows as the second message.
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Warning);
        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("Möchten Sie den Benutzer \"müller\" wirklich löschen?"),
                                               QStringLiteral("Der Benutzer wurde erfolgreich gelöscht.")}));
        QVERIFY(t.rows(t.page.tree_Benutzer).isEmpty());
    }

    void editWithoutGroup_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void editWithoutGroup()
    {
        // A user whose group row is gone: the edit panel offers no group and must not store an empty one.
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        userfixture::gruppe(QStringLiteral("a"), QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("j"),
                            QStringLiteral("j"), QStringLiteral("j"));
        // Two ways in which a group can be missing: 999 looks like an id but has no row, and "abc"
        // is not a number at all. PostgreSQL fails the whole statement when it has to turn such
        // text into a number, so one bad row could cost the entire user list.
        userfixture::benutzer(QStringLiteral("waise"), QStringLiteral("pw"), QStringLiteral("999"),
                              QStringLiteral("j"));
        userfixture::benutzer(QStringLiteral("kaputt"), QStringLiteral("pw"), QStringLiteral("abc"),
                              QStringLiteral("j"));
        ScriptedAnswerer answers;
        Tab t;
        // With ErsteMal set, one tick fills all the lists, whichever tab is shown.
        t.main.ErsteMal = true;
        t.page.Timer2Timer();
        // Both users stay in the list, with an empty group cell; a join that demands a group would
        // drop them, and they could no longer be repaired here.
        QCOMPARE(t.rows(t.page.tree_Benutzer),
                 (QStringList{QStringLiteral("kaputt||j|"), QStringLiteral("waise||j|")}));
        t.focus(t.page.tree_Benutzer, QStringLiteral("waise"));
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungBenutzerbearbeiten, [](Tfrm_Benutzerverwaltung &d) {
            // Index -1 means nothing is selected. OK must then ask for a group and keep the panel
            // open, not take the first entry or an empty text.
            QCOMPARE(d.box_BenutzerbarbeitenGruppe->currentIndex(), -1);
            QTest::mouseClick(d.btn_BenutzerbearbeitenOK, Qt::LeftButton);
            QVERIFY(d.isVisible());
            QTest::mouseClick(d.btn_BenutzerbearbeitenAbbruch, Qt::LeftButton);
        }));
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Bitte wählen Sie eine Gruppe!")});
        Query q(conn::Main);
        q.open(QStringLiteral("SELECT gruppe FROM v5_benutzerverwaltung WHERE benutzername = ?"),
               {QStringLiteral("waise")});
        // The old value is still there, so the refused OK and the cancel wrote nothing.
        QCOMPARE(q.field(QStringLiteral("gruppe")), QStringLiteral("999"));
    }

    void quotesInNames_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void quotesInNames()
    {
        // Names are values, never part of a statement: quotes are stored as typed and cannot widen a look-up.
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        // Gives a widened look-up something to hit: with a condition that is true for every row,
        // the duplicate check would find this group and refuse the new names.
        userfixture::gruppe(QStringLiteral("andere"), QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("j"),
                            QStringLiteral("j"), QStringLiteral("j"));
        ScriptedAnswerer answers;
        Tab t;
        // One name with double and one with single quotes, as either kind could end a text early
        // if the name were pasted into the statement.
        for (const QString &name : {QStringLiteral("x\" or \"1\"=\"1"), QStringLiteral("o'brien ' or '1'='1")}) {
            QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeueGruppe, [&](Tfrm_Benutzerverwaltung &d) {
                d.txt_NeueGruppeGruppenbezeichnung->insert(name);
                QTest::mouseClick(d.btn_NeueGruppeOK, Qt::LeftButton);
            }));
            QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeuerBenutzer, [&](Tfrm_Benutzerverwaltung &d) {
                d.txt_NeuerBenutzerbenutzername->insert(name);
                // The box lists the name as stored, in lower case.
                d.box_NeuerBenutzerGruppe->setCurrentIndex(d.box_NeuerBenutzerGruppe->findText(name.toLower()));
                QTest::mouseClick(d.btn_NeuerBenutzerOK, Qt::LeftButton);
            }));
        }
        // Four reports of success and no refusal: neither name was taken for one that already
        // exists.
        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("Die Gruppe wurde erfolgreich hinzugefügt."),
                                               QStringLiteral("Der Benutzer wurde erfolgreich hinzugefügt."),
                                               QStringLiteral("Die Gruppe wurde erfolgreich hinzugefügt."),
                                               QStringLiteral("Der Benutzer wurde erfolgreich hinzugefügt.")}));
        // Both cells show the complete name, so it survived storing as well as the look-up of the
        // group by its name.
        QCOMPARE(t.rows(t.page.tree_Benutzer),
                 (QStringList{QStringLiteral("o'brien ' or '1'='1|o'brien ' or '1'='1|j|"),
                              QStringLiteral("x\" or \"1\"=\"1|x\" or \"1\"=\"1|j|")}));
        // "andere" and the two new ones: the look-ups with quotes have neither added nor removed
        // another group.
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen).size(), 3);
    }

    // Two backends, two blank names and four actions make 16 rows, labelled for example "sqlite:
    // new group, empty".
    void blankNames_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString gruppe = QStringLiteral("Bitte geben Sie eine Gruppenbezeichnung ein.");
        const QString benutzer = QStringLiteral("Bitte geben Sie einen Benutzernamen ein.");
        for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("postgres")})
            for (const QString &name : {QString(), QStringLiteral("   ")}) {
                // Creates the row and already fills its first column, backend. The three values
                // added with << at each call must follow the order of the addColumn calls.
                const auto row = [&](const char *what) -> QTestData & {
                    return QTest::newRow(qPrintable(
                               QStringLiteral("%1: %2, %3")
                                   .arg(backend, QLatin1String(what),
                                        name.isEmpty() ? QStringLiteral("empty") : QStringLiteral("blanks"))))
                           << backend;
                };
                row("new group") << QStringLiteral("Neue Gruppe") << name << gruppe;
                row("edit group") << QStringLiteral("Gruppe bearbeiten") << name << gruppe;
                row("new user") << QStringLiteral("Neuer Benutzer") << name << benutzer;
                row("edit user") << QStringLiteral("Benutzer bearbeiten") << name << benutzer;
            }
    }
    // The four ways to enter a name share this one body; action decides which button is clicked,
    // and the visible panel which field is filled.
    void blankNames()
    {
        // A name of nothing or of blanks is no name: it is refused with the dialog left open, and nothing is
        // stored. Enter at once in "Neue Gruppe" is the common way to meet it.
        QFETCH(QString, backend);
        QFETCH(QString, action);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        // Returns the id of the new row, which the user below stores as its group.
        const QString g = userfixture::gruppe(QStringLiteral("aufnahme"), QStringLiteral("j"), QStringLiteral("n"),
                                              QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"));
        userfixture::benutzer(QStringLiteral("meier"), QStringLiteral("pw"), g, QStringLiteral("j"));
        ScriptedAnswerer answers;
        Tab t;
        // Fills the lists from the rows just written. Both then get a focused row, because the
        // edit buttons need one.
        t.page.JvPageControl1Change(true);
        t.focus(t.page.tree_Benutzergruppen, QStringLiteral("aufnahme"));
        t.focus(t.page.tree_Benutzer, QStringLiteral("meier"));
        // Any action that is not one of the first three falls through to editing the user, so a
        // new name in the data rows needs its own branch here.
        QPushButton *b = action == QLatin1String("Neue Gruppe")         ? t.page.btn_BenutzerverwaltungNeueGruppe
                         : action == QLatin1String("Gruppe bearbeiten") ? t.page.btn_BenutzerverwaltungGruppebearbeiten
                         : action == QLatin1String("Neuer Benutzer")    ? t.page.btn_BenutzerverwaltungNeuerBenutzer
                                                                     : t.page.btn_BenutzerverwaltungBenutzerbearbeiten;
        QVERIFY(t.clickWithDialog(b, [&](Tfrm_Benutzerverwaltung &d) {
            QLineEdit *field = d.pnl_NeueGruppe->isVisible()         ? d.txt_NeueGruppeGruppenbezeichnung
                               : d.pnl_Gruppebearbeiten->isVisible() ? d.txt_GruppebearbeitenGruppenbezeichnung
                               : d.pnl_NeuerBenutzer->isVisible()    ? d.txt_NeuerBenutzerbenutzername
                                                                     : d.txt_BenutzerbearbeitenBenutzername;
            // Serves the row for a new user: with a group chosen, the name is the one thing left
            // to refuse.
            d.box_NeuerBenutzerGruppe->setCurrentIndex(0);
            field->setText(name);
            // Return in the field goes to the default button, the way a user meets this case
            // without touching the mouse.
            QTest::keyClick(field, Qt::Key_Return);
            // The refusal must leave the dialog open, or the input would be lost.
            QVERIFY(d.isVisible());
            // The same dialog still takes a proper name.
            field->setText(QStringLiteral("Neu"));
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(!d.isVisible());
        }));
        // value(0) gives an empty text if nothing was recorded, so a missing message fails the
        // comparison, where texts()[0] would reach past the end of the list.
        QCOMPARE(answers.texts().value(0), message);
        QCOMPARE(answers.messages.value(0).kind, dlg::Kind::Information);
        // Two messages, the refusal and the report for the name "Neu"; a third would mean that the
        // blank name was refused twice or stored after all.
        QCOMPARE(answers.texts().size(), 2);
        Query q(conn::Main);
        // Both statements name their column n, so one loop can check the groups as well as the
        // users.
        for (const QString &sql : {QStringLiteral("SELECT gruppenname AS n FROM v5_gruppenverwaltung"),
                                   QStringLiteral("SELECT benutzername AS n FROM v5_benutzerverwaltung")})
            for (q.open(sql); !q.eof(); q.next())
                QVERIFY2(!q.field(QStringLiteral("n")).trimmed().isEmpty(), qPrintable(sql));
    }

    void namesOfOlderInstallations_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // New names are compared with rows that keep their capital umlaut. SQLite's own lower()
    // changes A to Z and nothing else, so it would leave "Ärzte" as it is and miss the match with
    // "ärzte".
    void namesOfOlderInstallations()
    {
        // Older installations lower-cased A to Z only, so "Ärzte" was stored as typed: it is still the same
        // name as "ärzte", and choosing it still finds the group.
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        const QString id = userfixture::gruppe(QStringLiteral("Ärzte"), QStringLiteral("j"), QStringLiteral("j"),
                                               QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"));
        userfixture::benutzer(QStringLiteral("Übel"), QStringLiteral("pw"), id, QStringLiteral("j"));
        ScriptedAnswerer answers;
        Tab t;
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeueGruppe, [&](Tfrm_Benutzerverwaltung &d) {
            // Differs from the stored "Ärzte" in the umlaut alone, so the refusal proves that the
            // comparison covers letters beyond Z.
            d.txt_NeueGruppeGruppenbezeichnung->insert(QStringLiteral("ärzte"));
            QTest::mouseClick(d.btn_NeueGruppeOK, Qt::LeftButton);
            QTest::mouseClick(d.btn_NeueGruppeAbbruch, Qt::LeftButton);
        }));
        QVERIFY(t.clickWithDialog(t.page.btn_BenutzerverwaltungNeuerBenutzer, [&](Tfrm_Benutzerverwaltung &d) {
            d.txt_NeuerBenutzerbenutzername->insert(QStringLiteral("übel"));
            // The one group there is, listed in its stored spelling; the chosen entry has to lead
            // to its id although the name is not in lower case.
            d.box_NeuerBenutzerGruppe->setCurrentIndex(0);
            QTest::mouseClick(d.btn_NeuerBenutzerOK, Qt::LeftButton);
            // The dialog is still open after the refusal and keeps the group, so a new name is
            // enough for the second OK.
            d.txt_NeuerBenutzerbenutzername->setText(QStringLiteral("Neu"));
            QTest::mouseClick(d.btn_NeuerBenutzerOK, Qt::LeftButton);
        }));
        QCOMPARE(answers.texts(),
                 (QStringList{QStringLiteral("Eine Gruppe mit dieser Bezeichnung existiert bereits. Bitte ändern Sie "
                                             "die Bezeichnung."),
                              QStringLiteral("Ein Benutzer mit dieser Bezeichnung existiert bereits. Bitte ändern Sie "
                                             "die Bezeichnung."),
                              QStringLiteral("Der Benutzer wurde erfolgreich hinzugefügt.")}));
        // A new name is stored in lower case, while the old rows are not rewritten: "Übel" and
        // "Ärzte" keep their capitals. "neu" comes first because n has a lower code point than Ü.
        QCOMPARE(t.rows(t.page.tree_Benutzer),
                 (QStringList{QStringLiteral("neu|Ärzte|j|"), QStringLiteral("Übel|Ärzte|j|")}));
    }

    void activation_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("users"); // name:group:aktiviert, groups "service" (service right) and "lesen"
        QTest::addColumn<QString>("message");   // empty: switched on
        for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QLatin1String(name))) << backend;
            };
            // With no user at all the first check already stops, so its message comes and not the
            // one about active users.
            row("no user") << QStringList{} << msgKeinAccount;
            // Passes the first check and fails the second, although one of the users has the
            // service right: an account that is switched off does not count.
            row("no active user") << QStringList{QStringLiteral("a:service:n"), QStringLiteral("b:lesen:n")}
                                  << msgKeinAktiver;
            row("no service user") << QStringList{QStringLiteral("a:lesen:j")} << msgKeinService;
            // One user has the right and another is active. Both must be true of the same user;
            // two separate checks would wrongly let this case through.
            row("service user deactivated")
                << QStringList{QStringLiteral("a:service:n"), QStringLiteral("b:lesen:j")} << msgKeinService;
            // One active user with the service right is enough; the inactive second one does not
            // matter.
            row("active service user") << QStringList{QStringLiteral("a:service:j"), QStringLiteral("b:lesen:n")}
                                       << QString();
        }
    }
    // Builds the users of the row, clicks the button once and checks either the refusal or the
    // change to on. After a change to on, a second click switches back off.
    void activation()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, users);
        QFETCH(QString, message);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        // Leads from the group names in the data rows to the ids the database gave, which differ
        // from run to run and so cannot stand in the data.
        QMap<QString, QString> ids;
        ids[QStringLiteral("service")] =
            userfixture::gruppe(QStringLiteral("service"), QStringLiteral("n"), QStringLiteral("n"),
                                QStringLiteral("j"), QStringLiteral("n"), QStringLiteral("n"));
        ids[QStringLiteral("lesen")] =
            userfixture::gruppe(QStringLiteral("lesen"), QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("n"),
                                QStringLiteral("n"), QStringLiteral("n"));
        for (const QString &u : users) {
            // Splits "a:service:n" into the name a, the group service and the flag n.
            const QStringList p = u.split(QLatin1Char(':'));
            userfixture::benutzer(p[0], QStringLiteral("pw"), ids[p[1]], p[2]);
        }
        ScriptedAnswerer answers;
        Tab t;
        // Without a stored setting the page starts as switched off, with the label in red.
        QCOMPARE(t.page.lbl_StatusBenutzerverwaltung->text(), QStringLiteral("Status: Benutzerverwaltung deaktiviert"));
        QVERIFY(t.page.lbl_StatusBenutzerverwaltung->styleSheet().contains(QStringLiteral("red")));
        t.page.btn_benutzerverwaltungaktivieren->click();
        if (!message.isEmpty()) {
            QCOMPARE(answers.texts(), QStringList{message});
            QCOMPARE(answers.messages[0].kind, dlg::Kind::Information);
            // A refusal must not write the setting at all; a stored "0" would show that the page
            // had already begun to change it.
            QCOMPARE(setting(QStringLiteral("BV:Aktiv")), QStringLiteral("<none>"));
            QCOMPARE(t.page.lbl_StatusBenutzerverwaltung->text(),
                     QStringLiteral("Status: Benutzerverwaltung deaktiviert"));
            return;
        }
        QVERIFY(answers.texts().isEmpty());
        // The setting is what the next start reads, so it is checked along with the label and the
        // button, which now offers the opposite action.
        QCOMPARE(setting(QStringLiteral("BV:Aktiv")), QStringLiteral("1"));
        QCOMPARE(t.page.lbl_StatusBenutzerverwaltung->text(), QStringLiteral("Status: Benutzerverwaltung aktiviert"));
        QVERIFY(t.page.lbl_StatusBenutzerverwaltung->styleSheet().contains(QStringLiteral("green")));
        QCOMPARE(t.page.btn_benutzerverwaltungaktivieren->text(), QStringLiteral("Benutzerverwaltung deaktivieren"));
        t.page.btn_benutzerverwaltungaktivieren->click();
        // Switching off stores "0"; the row stays in the table and is not removed.
        QCOMPARE(setting(QStringLiteral("BV:Aktiv")), QStringLiteral("0"));
        QCOMPARE(t.page.btn_benutzerverwaltungaktivieren->text(), QStringLiteral("Benutzerverwaltung aktivieren"));
        QVERIFY(t.page.lbl_StatusBenutzerverwaltung->styleSheet().contains(QStringLiteral("red")));
    }

    void changeWhileOn_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("action");
        // The kind travels as an int, a type QTest can store and print in a failure message
        // without further declarations.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("question");
        for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QLatin1String(name))) << backend;
            };
            row("edit group") << QStringLiteral("Gruppe bearbeiten") << int(dlg::Kind::Information) << gruppenFrage;
            // Of the four actions this one asks with the kind Confirmation, the others with
            // Information; the text is the same as for editing a group.
            row("delete group") << QStringLiteral("Gruppe löschen") << int(dlg::Kind::Confirmation) << gruppenFrage;
            row("edit user") << QStringLiteral("Benutzer bearbeiten") << int(dlg::Kind::Information) << benutzerFrage;
            row("delete user") << QStringLiteral("Benutzer löschen") << int(dlg::Kind::Information) << benutzerFrage;
        }
    }
    // Runs one action three times on the same page: answered with No, answered with Yes and then
    // cancelled, and once more with management already off. The data must be unchanged after the
    // first two passes.
    void changeWhileOn()
    {
        QFETCH(QString, backend);
        QFETCH(QString, action);
        QFETCH(int, kind);
        QFETCH(QString, question);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        const QString service = userfixture::gruppe(QStringLiteral("service"), QStringLiteral("j"), QStringLiteral("j"),
                                                    QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("j"));
        // A group without users, so that deleting it gets as far as the confirmation and is not
        // refused because of its members.
        userfixture::gruppe(QStringLiteral("frei"), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"),
                            QStringLiteral("n"), QStringLiteral("n"));
        userfixture::benutzer(QStringLiteral("admin"), QStringLiteral("pw"), service, QStringLiteral("j"));
        // Written straight to the table, so the page does not come to "on" through its own button
        // and the checks behind it.
        SettingsStore(conn::Main).upsert(QStringLiteral("BV:Aktiv"), QStringLiteral("1"));
        ScriptedAnswerer answers;
        Tab t;
        t.page.zeigeStatus(true); // as the start-up shows it after a login
        t.page.JvPageControl1Change(true);
        t.focus(t.page.tree_Benutzergruppen, QStringLiteral("frei"));
        t.focus(t.page.tree_Benutzer, QStringLiteral("admin"));
        QPushButton *b = action == QLatin1String("Gruppe bearbeiten") ? t.page.btn_BenutzerverwaltungGruppebearbeiten
                         : action == QStringLiteral("Gruppe löschen") ? t.page.btn_BenutzerverwaltungGruppeloeschen
                         : action == QLatin1String("Benutzer bearbeiten")
                             ? t.page.btn_BenutzerverwaltungBenutzerbearbeiten
                             : t.page.btn_BenutzerverwaltungBenutzerloeschen;
        // Editing opens the dialog; deleting works with questions alone. The flag decides below
        // how many answers are queued and whether a dialog is expected.
        const bool withDialog = action.endsWith(QLatin1String("bearbeiten"));

        // No: nothing changes.
        answers.answer(dlg::Answer::No);
        // The question is the only message and no dialog follows, so the empty step never runs.
        QVERIFY(!t.clickWithDialog(b, [](auto &) {}));
        QCOMPARE(answers.texts(), QStringList{question});
        QCOMPARE(int(answers.messages[0].kind), kind);
        QCOMPARE(setting(QStringLiteral("BV:Aktiv")), QStringLiteral("1"));
        QCOMPARE(t.page.lbl_StatusBenutzerverwaltung->text(), QStringLiteral("Status: Benutzerverwaltung aktiviert"));

        // Yes, then cancel: management stays off, the label keeps its colour, the data is unchanged.
        answers.messages.clear();
        // Answers are used in the order they were queued: first the question about switching off,
        // then, when deleting, the confirmation.
        answers.answer(dlg::Answer::Yes);
        if (!withDialog)
            answers.answer(dlg::Answer::No); // the delete confirmation
        // For the two delete actions no dialog opens and this step does not run; for the others
        // the visible panel tells which cancel button belongs to it.
        const bool opened = t.clickWithDialog(b, [](Tfrm_Benutzerverwaltung &d) {
            QPushButton *cancel =
                d.pnl_Gruppebearbeiten->isVisible() ? d.btn_GruppeBearbeitenAbbruch : d.btn_BenutzerbearbeitenAbbruch;
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        QCOMPARE(opened, withDialog);
        // Nothing left in the queue proves that each expected question was really asked, including
        // the confirmation before deleting.
        QCOMPARE(answers.pendingAnswers(), 0);
        // Switching off takes effect with the Yes, before the change itself, and cancelling the
        // change does not take it back.
        QCOMPARE(setting(QStringLiteral("BV:Aktiv")), QStringLiteral("0"));
        QCOMPARE(t.page.lbl_StatusBenutzerverwaltung->text(), QStringLiteral("Status: Benutzerverwaltung deaktiviert"));
        QCOMPARE(t.page.btn_benutzerverwaltungaktivieren->text(), QStringLiteral("Benutzerverwaltung aktivieren"));
        // Still green although the text says off; the button in the test activation, by contrast,
        // turns the label red.
        QVERIFY(t.page.lbl_StatusBenutzerverwaltung->styleSheet().contains(QStringLiteral("green")));
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen).size(), 2);
        QCOMPARE(t.rows(t.page.tree_Benutzer).size(), 1);

        // Now off: the next change asks nothing.
        answers.messages.clear();
        // The confirmation before deleting has nothing to do with user management and still comes,
        // so it needs its answer.
        if (!withDialog)
            answers.answer(dlg::Answer::No);
        t.clickWithDialog(b, [](Tfrm_Benutzerverwaltung &d) { d.reject(); });
        QVERIFY(!answers.texts().contains(question));
    }

    void refresh_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // First one tick called by hand, for the content of the lists, then the real timer, for its
    // rhythm.
    void refresh()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        // One complete session and, below, one without a user name and without a start time, as
        // the list has to cope with gaps in the row.
        db::exec(
            conn::Main,
            QStringLiteral("INSERT INTO v5_aktuellebenutzer (benutzername, rechnername, startdatum, startzeit) "
                           "VALUES (?, ?, ?, ?)"),
            {QStringLiteral("meier"), QStringLiteral("PC1"), QStringLiteral("12.12.2026"), QStringLiteral("09:30:00")});
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_aktuellebenutzer (benutzername, rechnername, startdatum, startzeit) "
                                "VALUES (?, ?, ?, NULL)"),
                 {QString(), QStringLiteral("PC2"), QStringLiteral("12.12.2026")});
        const QString g = userfixture::gruppe(QStringLiteral("g"), QStringLiteral("j"), QStringLiteral("n"),
                                              QStringLiteral("j"), QStringLiteral("n"), QStringLiteral("j"));
        userfixture::benutzer(QStringLiteral("meier"), QStringLiteral("pw"), g, QStringLiteral("j"));
        ScriptedAnswerer answers;
        Tab t;
        // The first tick after the hand-over fills all three lists, whichever tab is shown, and stays off.
        t.main.ErsteMal = true;
        // Called directly, so the result does not depend on when a timer fires.
        t.page.Timer2Timer();
        // Date and time share a cell. With the time missing the whole cell is empty, although the
        // date is stored. The nameless row sorts last because "|" has a higher code point than
        // "m".
        QCOMPARE(t.rows(t.page.tree_AngemeldeteBenutzer),
                 (QStringList{QStringLiteral("meier|PC1|12.12.2026 09:30:00"), QStringLiteral("|PC2|")}));
        QCOMPARE(t.rows(t.page.tree_Benutzergruppen), QStringList{QStringLiteral("g|j|n|j|n|j")});
        QCOMPARE(t.rows(t.page.tree_Benutzer), QStringList{QStringLiteral("meier|g|j|")});
        // The flag holds for one tick: it has to be cleared, or each later tick would again fill
        // all three lists.
        QVERIFY(!t.main.ErsteMal);
        QVERIFY(!t.page.Timer2->isActive());
        // On the user tab it refreshes every five seconds; leaving the tab stops it.
        t.page.JvPageControl1Change(true);
        QVERIFY(t.page.Timer2->isActive());
        // The first tick is due after 10 ms, so the lists fill almost at once when the tab is
        // selected; that tick then sets the interval to 5000.
        QCOMPARE(t.page.Timer2->interval(), 10);
        // Keeps the event loop running until the tick has come; a plain comparison would see the
        // 10, as no timer fires without the loop.
        QTRY_COMPARE_WITH_TIMEOUT(t.page.Timer2->interval(), 5000, waitfor::DeadlineMs);
        QVERIFY(t.page.Timer2->isActive());
        t.page.JvPageControl1Change(false);
        QVERIFY(!t.page.Timer2->isActive());
        // Refreshing runs in the background and must not show the user any message.
        QVERIFY(answers.texts().isEmpty());
    }

    // "Neue Gruppe" as the user meets it: the dialog opens over its window and as wide as its title, and Enter in
    // the name takes "OK"; "Neuer Benutzer" likewise.
    void dialogOverItsWindowAndEnter()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        ScriptedAnswerer answers;
        // Qt may add the display name to the titles of windows, which makes them longer; it is set
        // before the dialog is built, so that the width is checked against the full title.
        QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
        widgets::keepTitlesWhole();
        // Declared before the dialog, which becomes its child. Locals are destroyed in reverse
        // order, so the dialog goes first and leaves its parent; the other way round the window
        // would try to delete an object on the stack.
        QWidget window;
        // Inside the screen, where Qt can centre the dialog over it.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        window.setGeometry(screen.adjusted(20, 20, -20, -20));
        window.show();
        MainFields main;
        Tumod_DeEncrypt de{main};
        // Built here and not through Tab, whose dialog has no parent window to be centred over.
        Tfrm_Benutzerverwaltung dialog{main, de, &window};
        BenutzerverwaltungPage page{main, de, dialog};

        // Acts on the dialog once it is open. A dialog that does not open lets the click return: what act
        // records stays false.
        const auto whenOpen = [&dialog](const std::function<void()> &act) {
            // Polls until the dialog is visible, where clickWithDialog looks just once: position
            // and size are of interest here, so the step must not run before the dialog is shown.
            auto *poll = new QTimer(&dialog);
            // Takes act by value. The parameter refers to a temporary made from the caller's
            // lambda, which is gone by the time the timer fires.
            QObject::connect(poll, &QTimer::timeout, &dialog, [poll, &dialog, act] {
                if (!dialog.isVisible())
                    return;
                // Stopped before act runs, since key presses can handle events and a further tick
                // would start the step a second time. deleteLater is used because the timer is
                // just sending this very signal.
                poll->stop();
                poll->deleteLater();
                act();
            });
            poll->start(20);
        };
        // Two pixels of tolerance for rounding, as the centre of an even width or height falls
        // between two pixels.
        const auto centred = [&] {
            return qAbs(dialog.geometry().center().x() - window.geometry().center().x()) <= 2 &&
                   qAbs(dialog.geometry().center().y() - window.geometry().center().y()) <= 2;
        };

        // Collected while the dialog is open and checked after the click has returned. A failing
        // QVERIFY inside the step would leave it early, with the dialog still open and the click
        // waiting.
        bool placed = false, wide = false, isDefault = false;
        whenOpen([&] {
            placed = centred();
            wide = dialog.width() >= widgets::titleWidth(&dialog);
            isDefault = dialog.btn_NeueGruppeOK->isDefault();
            QTest::keyClicks(dialog.txt_NeueGruppeGruppenbezeichnung, QStringLiteral("aufnahme"));
            QTest::keyClick(dialog.txt_NeueGruppeGruppenbezeichnung, Qt::Key_Return);
            // Reached with the dialog open if Enter did not take OK; closing it lets the click
            // return, and the missing success message then fails the test.
            if (dialog.isVisible())
                dialog.reject();
        });
        page.btn_BenutzerverwaltungNeueGruppe->click();
        QVERIFY2(placed, qPrintable(QStringLiteral("dialog %1, window %2")
                                        .arg(dialog.geometry().center().x())
                                        .arg(window.geometry().center().x())));
        QVERIFY(wide);
        QVERIFY(isDefault);
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Die Gruppe wurde erfolgreich hinzugefügt.")});

        answers.messages.clear();
        whenOpen([&] {
            placed = centred();
            wide = dialog.width() >= widgets::titleWidth(&dialog);
            // The default button has to move with the panel: if OK of the group panel kept the
            // role, Enter would go to a button that is not on view.
            isDefault = dialog.btn_NeuerBenutzerOK->isDefault() && !dialog.btn_NeueGruppeOK->isDefault();
            QTest::keyClicks(dialog.txt_NeuerBenutzerbenutzername, QStringLiteral("mueller"));
            QTest::keyClicks(dialog.txt_NeuerBenutzerPasswort, QStringLiteral("geheim"));
            // "aufnahme" from the first half is the one group there is; without a choice OK would
            // be refused.
            dialog.box_NeuerBenutzerGruppe->setCurrentIndex(0);
            // Pressed in the password field this time, so Enter has to work from there as well as
            // from the name.
            QTest::keyClick(dialog.txt_NeuerBenutzerPasswort, Qt::Key_Return);
            if (dialog.isVisible())
                dialog.reject();
        });
        page.btn_BenutzerverwaltungNeuerBenutzer->click();
        QVERIFY(placed);
        QVERIFY(wide);
        QVERIFY(isDefault);
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Der Benutzer wurde erfolgreich hinzugefügt.")});
    }
};

// Creates a full QApplication, which the widgets, the dialogs and the screen geometry need.
QTEST_MAIN(TestBenutzerverwaltung)
#include "tst_benutzerverwaltung.moc"
