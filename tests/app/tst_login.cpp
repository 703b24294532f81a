// The login dialog through its real controls: the user name without regard to case, wrong and deactivated
// accounts, three failures ending the dialog, a bound user name that cannot open the door.
#include "app/deencrypt.h"
#include "app/login.h"
#include "app/maindata.h"
#include "scripted.h"
#include "testdb.h"
#include "userfixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Drives a modal login dialog from inside its own event loop and checks what it reports, shows and
// leaves in MainFields. Each data row lists Attempts, the texts to enter and how to submit them,
// and login() replays them against a fresh database filled with known users. A zero timer queued
// before ausfuehren() does the input, since that call returns only once the dialog has closed.
// Results are gathered in locals during the run and mostly compared afterwards. Two further tests
// use sqlite alone to check how the attempt counter moves.
struct Attempt {
    QString name;
    QString passwort;
    QString submit; // "click", "enterName" or "enterPassword"
};
using Attempts = QList<Attempt>;
// Lets a whole list of attempts travel as one test column, because addColumn and QFETCH pass
// values through the meta type system.
Q_DECLARE_METATYPE(Attempts)

class TestLogin : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row, even a failed one, so the
    // next openMain() does not meet a connection left open.
    void cleanup() { appdb::closeMain(); }

    // Each row is streamed in the order of the addColumn calls below; a value out of order would
    // not match its column's type or would land in the wrong one.
    void login_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<Attempts>("attempts");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("stillOpen"); // after the attempts; then it is cancelled
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("rights"); // adressen, icdops, service, ktr, ecat, user name

        const QString falsch = QStringLiteral("Die von Ihnen eingegebenen Daten sind falsch.");
        const QString deaktiviert = QStringLiteral("Dieser Benutzeraccount ist deaktiviert.");
        // Holds quotes and a condition that is always true. The rows expect it to count as a wrong
        // name, three messages for three attempts, and never as a login.
        const QString injection = QStringLiteral("x\" or \"1\"=\"1\" or \"");
        // Six null strings, which compare equal to empty ones: after a failed or cancelled login
        // no right and no user name may be set.
        const QStringList none = {QString(), QString(), QString(), QString(), QString(), QString()};
        for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            // Starts a row with the backend already streamed, so the rows below supply the other
            // five columns. The prefix keeps names distinct, as in "sqlite: cancel" and "postgres:
            // cancel".
            const auto row = [&](const char *name) -> QTestData * {
                return &(QTest::newRow(qPrintable(backend + QStringLiteral(": ") + QLatin1String(name))) << backend);
            };
            *row("name in capitals") << Attempts{{QStringLiteral("MEIER"), QStringLiteral("Geheim1"),
                                                  QStringLiteral("click")}}
                                     << true << false << QStringList{}
                                     << QStringList{QStringLiteral("j"), QStringLiteral("n"), QStringLiteral("j"),
                                                    QStringLiteral("n"), QStringLiteral("j"), QStringLiteral("MEIER")};
            *row("password is exact")
                << Attempts{{QStringLiteral("meier"), QStringLiteral("geheim1"), QStringLiteral("click")},
                            {QStringLiteral("meier"), QStringLiteral("GEHEIM1"), QStringLiteral("enterName")},
                            {QStringLiteral("meier"), QString(), QStringLiteral("enterPassword")}}
                << false << false << QStringList{falsch, falsch, falsch} << none;
            *row("deactivated") << Attempts{{QStringLiteral("alt"), QStringLiteral("x"), QStringLiteral("click")},
                                            {QStringLiteral("Alt"), QStringLiteral("x"), QStringLiteral("click")},
                                            {QStringLiteral("ALT"), QStringLiteral("x"), QStringLiteral("click")}}
                                << false << false << QStringList{deaktiviert, deaktiviert, deaktiviert} << none;
            *row("success on the second try")
                << Attempts{{QStringLiteral("meier"), QStringLiteral("x"), QStringLiteral("click")},
                            {QStringLiteral("Meier"), QStringLiteral("Geheim1"), QStringLiteral("enterPassword")}}
                << true << false << QStringList{falsch}
                << QStringList{QStringLiteral("j"), QStringLiteral("n"), QStringLiteral("j"),
                               QStringLiteral("n"), QStringLiteral("j"), QStringLiteral("Meier")};
            *row("two failures keep it open")
                << Attempts{{QStringLiteral("meier"), QStringLiteral("x"), QStringLiteral("click")},
                            {QString(), QString(), QStringLiteral("click")}}
                << false << true << QStringList{falsch, falsch} << none;
            *row("crafted name") << Attempts{{injection, QStringLiteral("egal"), QStringLiteral("click")},
                                             {injection, QString(), QStringLiteral("enterName")},
                                             {QStringLiteral("x' or '1'='1' or '"), QStringLiteral("egal"),
                                              QStringLiteral("click")}}
                                 << false << false << QStringList{falsch, falsch, falsch} << none;
            *row("odd activation flag is not counted")
                << Attempts{{QStringLiteral("komisch"), QStringLiteral("k"), QStringLiteral("click")},
                            {QStringLiteral("komisch"), QStringLiteral("k"), QStringLiteral("click")},
                            {QStringLiteral("komisch"), QStringLiteral("k"), QStringLiteral("click")},
                            {QStringLiteral("leer"), QStringLiteral("l"), QStringLiteral("click")}}
                << true << false << QStringList{}
                << QStringList{QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"),
                               QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("leer")};
            *row("umlaut name of an older installation")
                << Attempts{{QStringLiteral("ÄRGER"), QStringLiteral("a"), QStringLiteral("click")}} << true << false
                << QStringList{} << QStringList{QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"),
                                                QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("ÄRGER")};
            *row("umlaut name in capitals")
                << Attempts{{QStringLiteral("ÖDE"), QStringLiteral("x"), QStringLiteral("click")},
                            {QStringLiteral("Öde"), QStringLiteral("o"), QStringLiteral("click")}}
                << true << false << QStringList{falsch}
                << QStringList{QStringLiteral("j"), QStringLiteral("n"), QStringLiteral("j"),
                               QStringLiteral("n"), QStringLiteral("j"), QStringLiteral("Öde")};
            *row("cancel") << Attempts{} << false << true << QStringList{} << none;
        }
    }
    // Sets up users, lets the timer play the row's attempts while ausfuehren() blocks, then
    // compares result, messages and rights. The name expected in MainFields is the one typed, not
    // the one stored: "MEIER" stays "MEIER" although the user was created as "meier".
    void login()
    {
        QFETCH(QString, backend);
        QFETCH(Attempts, attempts);
        QFETCH(bool, loggedIn);
        QFETCH(bool, stillOpen);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, rights);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        // The flags alternate, so two neighbouring rights that were swapped on the way to
        // MainFields would show up as a difference.
        const QString verwaltung =
            userfixture::gruppe(QStringLiteral("verwaltung"), QStringLiteral("j"), QStringLiteral("n"),
                                QStringLiteral("j"), QStringLiteral("n"), QStringLiteral("j"));
        const QString nichts = userfixture::gruppe(QStringLiteral("nichts"), QStringLiteral("n"), QStringLiteral("n"),
                                                   QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"));
        userfixture::benutzer(QStringLiteral("meier"), QStringLiteral("Geheim1"), verwaltung, QStringLiteral("j"));
        userfixture::benutzer(QStringLiteral("alt"), QStringLiteral("x"), verwaltung, QStringLiteral("n"));
        // The flag is neither "j" nor "n". Three attempts on this account must bring no message
        // and not count, so that the fourth, as "leer", still finds the dialog open and succeeds.
        userfixture::benutzer(QStringLiteral("komisch"), QStringLiteral("k"), verwaltung, QStringLiteral("?"));
        userfixture::benutzer(QStringLiteral("leer"), QStringLiteral("l"), nichts, QStringLiteral("j"));
        // Stored by an older installation, which lower-cased A to Z only; and as names are stored now.
        userfixture::benutzer(QStringLiteral("Ärger"), QStringLiteral("a"), nichts, QStringLiteral("j"));
        // Typing "Öde" finds this user only if the umlaut is lower-cased too, as lowering A to Z
        // alone leaves "Öde". For the user above it is the reverse: "ÄRGER" becomes the stored
        // "Ärger" when just A to Z are lowered.
        userfixture::benutzer(QStringLiteral("öde"), QStringLiteral("o"), verwaltung, QStringLiteral("j"));

        ScriptedAnswerer answers;
        MainFields main;
        Tumod_DeEncrypt de(main);
        Tfrm_Login dialog(main, de);
        bool openAfter = false;
        int attemptsMade = 0;
        // Capturing by reference works because the locals outlive the blocking ausfuehren() call
        // below, during which this runs.
        QTimer::singleShot(0, &dialog, [&] {
            for (const Attempt &a : attempts) {
                // Stops once the dialog has closed, so closing too early leaves attemptsMade below
                // the number of attempts and fails the comparison further down.
                if (!dialog.isVisible())
                    break;
                ++attemptsMade;
                // insert() adds at the cursor, so without clearing, a second attempt would be
                // appended to the first one's text.
                dialog.txt_Benutzername->clear();
                dialog.txt_Passwort->clear();
                dialog.txt_Benutzername->insert(a.name);
                dialog.txt_Passwort->insert(a.passwort);
                if (a.submit == QLatin1String("click"))
                    QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);
                else if (a.submit == QLatin1String("enterName"))
                    QTest::keyClick(dialog.txt_Benutzername, Qt::Key_Return);
                else
                    QTest::keyClick(dialog.txt_Passwort, Qt::Key_Return);
            }
            // Read before the cancel click, which closes the dialog. The click is needed because
            // ausfuehren() would otherwise never return; after a login or a third failure the
            // dialog is already gone.
            openAfter = dialog.isVisible();
            if (openAfter)
                QTest::mouseClick(dialog.btn_Abbruch, Qt::LeftButton);
        });
        const bool ok = dialog.ausfuehren();

        QCOMPARE(ok, loggedIn);
        QCOMPARE(dialog.Loginkorrekt(), loggedIn);
        QCOMPARE(openAfter, stillOpen);
        QCOMPARE(attemptsMade, int(attempts.size()));
        // Compares number, order and wording, so an extra or missing message fails as well.
        QCOMPARE(answers.texts(), messages);
        for (const ShownMessage &m : answers.messages)
            QCOMPARE(m.kind, dlg::Kind::Error);
        // The outer parentheses keep the commas in the braces from being taken as separate macro
        // arguments. The order is that of the rights column.
        QCOMPARE((QStringList{main.LokalAdressen, main.LokalICDOPS, main.LokalService, main.LokalKTR,
                              main.LokalBenutzereCat, main.LokalBenutzername}),
                 rights);
    }

    // A failed query must show an error but use up no attempt. With the table in place, three
    // submissions with wrong data would end the dialog; here it must stay open.
    void databaseErrorIsNotCounted()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        // Dropped after openMain(), so opening works and only the login's access to the user table
        // fails.
        db::exec(conn::Main, QStringLiteral("DROP TABLE v5_benutzerverwaltung"));
        ScriptedAnswerer answers;
        MainFields main;
        Tumod_DeEncrypt de(main);
        Tfrm_Login dialog(main, de);
        bool open = false;
        QTimer::singleShot(0, &dialog, [&] {
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);
            open = dialog.isVisible();
            // Versuch() is the number of the current attempt, starting at 1, so three uncounted
            // errors leave it at 1.
            QCOMPARE(dialog.Versuch(), 1);
            QTest::mouseClick(dialog.btn_Abbruch, Qt::LeftButton);
        });
        QVERIFY(!dialog.ausfuehren());
        QVERIFY(open);
        QCOMPARE(answers.messages.size(), 3);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        // The user must not be told that the data are wrong when they could not be checked.
        QVERIFY(!answers.texts().contains(QStringLiteral("Die von Ihnen eingegebenen Daten sind falsch.")));
    }

    // Runs one dialog object twice with two failures each. If the counter carried over, the first
    // failure of the second run would be the third in all and would end the dialog.
    void showingAgainStartsAtTheFirstAttempt()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        ScriptedAnswerer answers;
        MainFields main;
        Tumod_DeEncrypt de(main);
        Tfrm_Login dialog(main, de);
        for (int run = 0; run < 2; ++run) {
            // A single shot fires once, so it is queued anew for each run.
            QTimer::singleShot(0, &dialog, [&] {
                QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);
                QTest::mouseClick(dialog.btn_OK, Qt::LeftButton);
                // Two counted failures move the number from 1 to 3; the third attempt is then left
                // unused by cancelling.
                QCOMPARE(dialog.Versuch(), 3);
                QTest::mouseClick(dialog.btn_Abbruch, Qt::LeftButton);
            });
            QVERIFY(!dialog.ausfuehren());
        }
        // Two messages in each of two runs; cancelling adds none.
        QCOMPARE(answers.messages.size(), 4);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
