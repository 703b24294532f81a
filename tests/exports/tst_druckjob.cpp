// The print as the job window runs it, on both engines: its progress in the window and "Abbrechen", which ends a
// PDF with the file of the print before kept; a printer that gets a print only once it is whole; the question
// before a print of tens of thousands of pages; and the rows of a print read in one state of the database while
// another workstation commits an update.
#include "app/coreschema.h"
#include "app/maindata.h"
#include "app/mainwindow.h"
#include "exports/druck.h"
#include "exports/druckmenues.h"
#include "exports/report.h"
#include "jobs/updatebildschirm.h"
#include "pdfseiten.h"
#include "platform/database.h"
#include "platform/drucker.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// `n` physicians "Arzt 100001" ... with every field of the detailed print, as the register has them, in one
// statement.
void aerzte(const QString &connection, int n)
{
    coreschema::ensureDirectoryTables(connection);
    db::exec(connection,
             QStringLiteral("INSERT INTO v5_arzt (enr, anr, titel, vorname, nachname, fachbereich, strasse, plz, ort, "
                            "telefon1, telefax1, lanr, bsnr, landkreis, email, teilnahmeform, arzttyp) "
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                            "SELECT 'E' || CAST(i AS VARCHAR(20)), CAST(500000 + i AS VARCHAR(20)), 'Dr. med.', "
                            "'Eva', 'Arzt ' || CAST(100000 + i AS VARCHAR(20)), 'Innere Medizin', 'Hohe Str. 5', "
                            "'50667', 'Köln', '0221 123456', '0221 123457', '123456701', '380000100', 'Stadt Köln', "
                            "'praxis@example.org', 'Vertragsarzt', 'Facharzt' FROM n"),
             {n});
}

// The job window of a main window with the print job, as the program wires it.
struct Programm {
    Tfrm_Main main;
    Tfrm_Updatebildschirm jobs;
    Programm()
    {
        jobs.registerJob(QStringLiteral("Drucken"), druckmenues::druckJob(), Tfrm_Updatebildschirm::Thread::Worker);
        main.setJobStarter(&jobs);
    }
};

// "Datei" in the print options, once they are open.
void alsDatei(waitfor::Modals &m)
{
    m.then<QDialog>(QStringLiteral("frm_Druckoptionen"), [](QDialog *setup) {
        setup->findChild<QRadioButton *>(QStringLiteral("rBtn_Datei"))->setChecked(true);
        setup->accept();
    });
}

// A printer's queue that keeps what it was sent.
struct Warteschlange : drucker::Backend {
    drucker::Backend *vorher = drucker::setBackend(this);
    QList<QByteArray> dateien;
    ~Warteschlange() override { drucker::setBackend(vorher); }
    bool senden(const QString &pdf, const QPrinter &) override
    {
        QFile f(pdf);
        dateien << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        return true;
    }
};

int seitenIn(const QByteArray &pdf)
{
    static const QRegularExpression seite(QStringLiteral("/Type\\s*/Page\\b"));
    return int(QString::fromLatin1(pdf).count(seite));
}

} // namespace

class TestDruckJob : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { db::close(conn::Main); }

    // A print of about a thousand pages as a PDF: the window, titled "Druckstatus", tells the rows read, the pages
    // laid out and the pages written; "Abbrechen" while the pages are written, answered "Ja", ends the print with
    // the file of the print before as it was and nothing else left in its folder.
    void progressAndAbbrechen_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void progressAndAbbrechen()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        db::open(location, conn::Main);
        aerzte(conn::Main, 4000);
        const QString ordner = dir.filePath(QStringLiteral("druck"));
        QVERIFY(QDir().mkpath(ordner));
        const QString pdf = QDir(ordner).filePath(QStringLiteral("aerzte.pdf"));
        const QByteArray vorher = "%PDF- der Druck davor";
        {
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(vorher), vorher.size());
        }
        ScriptedAnswerer answers;
        answers.answerFile(pdf);
        answers.answer(dlg::Answer::Yes);
        Programm p;
        QStringList schritte, stufen, titel;
        bool gedrueckt = false;
        QTimer zusehen;
        zusehen.setInterval(2);
        QObject::connect(&zusehen, &QTimer::timeout, [&] {
            if (!p.jobs.isVisible())
                return;
            const QString s = p.jobs.lbl_Einzelfortschritt->text();
            if (schritte.isEmpty() || schritte.last() != s)
                schritte << s;
            if (stufen.isEmpty() || stufen.last() != p.jobs.lbl_Gesamtfortschritt->text())
                stufen << p.jobs.lbl_Gesamtfortschritt->text();
            if (!s.isEmpty() && !titel.contains(p.jobs.windowTitle()))
                titel << p.jobs.windowTitle();
            static const QRegularExpression dritte(QStringLiteral("^Schreibe Seite ([3-9]|\\d\\d+) von"));
            if (!gedrueckt && dritte.match(s).hasMatch()) {
                gedrueckt = true;
                p.jobs.XiButton14->click();
            }
        });
        zusehen.start();
        waitfor::Modals optionen;
        alsDatei(optionen);
        druckmenues::ausgeben(*druck::adressen(Kategorie::Arzt, druck::Art::Detail, false), &p.main);
        zusehen.stop();
        QVERIFY2(optionen.done(), qPrintable(optionen.why()));
        QVERIFY2(gedrueckt, qPrintable(schritte.join(QStringLiteral(" | "))));
        QCOMPARE(p.jobs.lastJob, QStringLiteral("Drucken"));
        QCOMPARE(p.jobs.lastEnd, job::End::Cancelled);
        QCOMPARE(titel, QStringList{QStringLiteral("Druckstatus")});
        // A stopped print loses nothing, and the question says no more than that.
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Möchten Sie den Druck wirklich abbrechen?")});
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), vorher);
        QCOMPARE(QDir(ordner).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("aerzte.pdf")});
        // Each stage with its count, the pages counting up.
        auto zahlen = [&schritte](const QString &muster) {
            QList<int> out;
            const QRegularExpression r(muster);
            for (const QString &s : std::as_const(schritte))
                if (const auto m = r.match(s); m.hasMatch())
                    out << m.captured(1).remove(QLatin1Char('.')).toInt();
            return out;
        };
        QVERIFY2(stufen.contains(QStringLiteral("Einträge lesen")) &&
                     stufen.contains(QStringLiteral("Seiten aufbauen")) &&
                     stufen.contains(QStringLiteral("Seiten ausgeben")),
                 qPrintable(stufen.join(QStringLiteral(" | "))));
        const QList<int> gelesen = zahlen(QStringLiteral("^Eintrag ([\\d.]+) von 4\\.000$"));
        const QList<int> erstellt = zahlen(QStringLiteral("^Erstelle Seite ([\\d.]+)$"));
        const QList<int> geschrieben = zahlen(QStringLiteral("^Schreibe Seite ([\\d.]+) von ([\\d.]+)$"));
        QVERIFY2(!gelesen.isEmpty() && erstellt.size() >= 2 && !geschrieben.isEmpty(),
                 qPrintable(schritte.join(QStringLiteral(" | "))));
        QVERIFY(std::is_sorted(erstellt.cbegin(), erstellt.cend()));
        QVERIFY2(erstellt.last() > 500, qPrintable(QString::number(erstellt.last())));
    }

    // A printer gets the print whole, once its pages are all made: stopped at its third page it gets nothing; run
    // to its end it gets one file of every page.
    void druckerBekommtNurGanzes()
    {
        report::Daten d{{"anr", "nachname", "ort"}, {}};
        for (int i = 0; i < 300; ++i)
            d.zeilen << QStringList{QString::number(500000 + i), QStringLiteral("Arzt %1").arg(i),
                                    QStringLiteral("Köln")};
        const druck::Auftrag a = *druck::adressen(Kategorie::Arzt, druck::Art::Liste, false);
        report::Druck druck(a, report::Zeilen::aus(a, d));
        Warteschlange queue;
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(report::seite(a.report));
        QList<int> gezeichnet;
        const int gestoppt = druckmenues::drucken(druck, printer, [&gezeichnet](const report::Fortschritt &f) {
            if (f.gezaehlt)
                gezeichnet << f.seite;
            return !f.gezaehlt || f.seite < 3;
        });
        QCOMPARE(gestoppt, 0);
        QCOMPARE(gezeichnet, (QList<int>{1, 2, 3}));
        QVERIFY(queue.dateien.isEmpty());

        const int seiten = druckmenues::drucken(druck, printer);
        QVERIFY(seiten > 3);
        QCOMPARE(queue.dateien.size(), 1);
        QVERIFY(queue.dateien[0].startsWith("%PDF-"));
        QCOMPARE(seitenIn(queue.dateien[0]), seiten);
    }

    // The detailed print of 36 000 physicians, three to a page: asked before the pages are made, saying
    // about how many there will be; "Nein" ends the job and writes nothing.
    void sehrGrosserDruckFragtVorher_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void sehrGrosserDruckFragtVorher()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        db::open(location, conn::Main);
        aerzte(conn::Main, 36000);
        const QString pdf = dir.filePath(QStringLiteral("alle.pdf"));
        ScriptedAnswerer answers;
        answers.answerFile(pdf);
        answers.answer(dlg::Answer::No);
        Programm p;
        waitfor::Modals optionen;
        alsDatei(optionen);
        druckmenues::ausgeben(*druck::adressen(Kategorie::Arzt, druck::Art::Detail, false), &p.main);
        QVERIFY2(optionen.done(), qPrintable(optionen.why()));
        QCOMPARE(answers.messages.size(), 1);
        const QRegularExpression frage(
            QStringLiteral("^Der Druck wird etwa ([\\d.]+) Seiten umfassen\\. Möchten Sie ihn trotzdem erstellen\\?$"));
        const auto m = frage.match(answers.messages[0].text);
        QVERIFY2(m.hasMatch(), qPrintable(answers.messages[0].text));
        const int etwa = m.captured(1).remove(QLatin1Char('.')).toInt();
        QVERIFY2(etwa >= 11000 && etwa <= 13000, qPrintable(m.captured(1)));
        QCOMPARE(p.jobs.lastEnd, job::End::Cancelled);
        QVERIFY(!QFile::exists(pdf));
    }

    // The print of a selection while another workstation commits an update of the physicians between the count
    // and the rows: the print holds the rows of one state, all of the selection with their names before the
    // update, and says as many entries as it holds; the update is committed all the same.
    void auswahlAusEinemStand_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void auswahlAusEinemStand()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        db::open(location, conn::Main);
        aerzte(conn::Main, 200);
        QList<druck::Zeile> zeilen;
        for (int i = 1; i <= 60; ++i)
            zeilen << druck::Zeile{QString::number(500000 + i), QString()};
        const druck::Auftrag a = *druck::adressen(Kategorie::Arzt, druck::Art::Liste, true, zeilen);

        std::atomic<bool> bereit{false}, fertig{false}, gescheitert{false};
        QString fehler;
        std::thread schreiber;
        const auto endeSchreiber = qScopeGuard([&schreiber] {
            if (schreiber.joinable())
                schreiber.join();
        });
        QList<int> gemeldet;
        const auto zeilenDruck = report::Zeilen::lesen(conn::Main, a, [&](int gelesen, int von) {
            gemeldet << von;
            if (gelesen > 0 || schreiber.joinable())
                return true;
            // The update: every name changed, every tenth physician gone.
            const quint64 wartenVorher = db::sqliteLockWaitsBegun();
            schreiber = std::thread([&] {
                const QString c = QStringLiteral("anderer_arbeitsplatz");
                try {
                    db::open(location, c);
                    {
                        db::Transaction tx(c, db::Transaction::Lock::Write);
                        db::exec(c, QStringLiteral("UPDATE v5_arzt SET nachname = ?"), {QStringLiteral("Neu")});
                        db::exec(c, QStringLiteral("DELETE FROM v5_arzt WHERE enr LIKE ?"), {QStringLiteral("E%0")});
                        bereit = true;
                        tx.commit();
                    }
                    fertig = true;
                } catch (const DbError &e) {
                    fehler = e.text();
                    gescheitert = true;
                }
                db::close(c);
            });
            // Until the update is committed (PostgreSQL) or its commit waits for this print's read to end (SQLite).
            QDeadlineTimer frist(waitfor::DeadlineMs);
            while (!fertig && !gescheitert && !(bereit && db::sqliteLockWaitsBegun() > wartenVorher) &&
                   !frist.hasExpired())
                QThread::msleep(5);
            return true;
        });
        schreiber.join();
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        QVERIFY(fertig);
        QVERIFY(zeilenDruck);
        QCOMPARE(zeilenDruck->anzahl(), 60);
        QVERIFY(!gemeldet.isEmpty());
        for (int von : std::as_const(gemeldet))
            QCOMPARE(von, 60);
        if (!pdfseiten::da())
            return;
        report::Druck druck(a, zeilenDruck);
        const QString pdf = dir.filePath(QStringLiteral("auswahl.pdf"));
        report::pdf(druck, pdf);
        const QString text = pdfseiten::seiten(pdf).join(QLatin1Char('\f'));
        QVERIFY(text.contains(QStringLiteral("60 Einträge")));
        QVERIFY(text.contains(QStringLiteral("Arzt 100010")));
        QVERIFY(!text.contains(QStringLiteral("Neu")));
        // The update is there for the next print.
        const auto danach = report::Zeilen::lesen(conn::Main, a);
        QCOMPARE(danach->anzahl(), 54);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestDruckJob t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_druckjob.moc"
