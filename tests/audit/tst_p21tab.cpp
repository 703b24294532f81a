// The import/export tab: choosing the folders (stored in the audit settings, the row made when missing), the
// status of the ten files, and what the start buttons hand to the jobs.
#include "audit/auditdb.h"
#include "audit/p21einstellungen.h"
#include "audit/p21tab.h"
#include "platform/database.h"
#include "platform/query.h"
#include "scripted.h"
#include "testdb.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace audit;

namespace {

const QString A = QStringLiteral("p21tab_test");

int zeilen()
{
    Query q(A);
    q.open(QStringLiteral("SELECT COUNT(*) FROM v5_auditeinstellungen"));
    return q.field(0).toInt();
}

} // namespace

class TestP21Tab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(A); }

    void folderChoiceAndFileStatus()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        P21Tab tab(database);
        QCOMPARE(tab.txt_EcatEinstellungenImportpfad->text(), QStringLiteral("16.05.2006"));
        QCOMPARE(tab.txt_EcatEinstellungenExportPfad->text(), QString());
        QVERIFY(tab.chk_AuditExportErweitertesDatenformat->isChecked());
        QCOMPARE(tab.lbl_eCatEinstellungenAusbildung->text(), QStringLiteral("fehlt"));

        const QString ordner = dir.filePath(QStringLiteral("daten"));
        QDir().mkpath(ordner);
        for (const char *name : {"fall.csv", "Ausbildung.csv", "ICD.CSV"})
            QVERIFY(QFile(QDir(ordner).filePath(QLatin1String(name))).open(QIODevice::WriteOnly));

        ScriptedAnswerer answers;
        answers.answerFile(ordner);
        tab.findChild<QPushButton *>(QStringLiteral("btn_EcatEinstellungenImportpfad"))->click();
        QCOMPARE(tab.txt_EcatEinstellungenImportpfad->text(), ordner + QLatin1Char('/'));
        QStringList vorhanden;
        for (QLabel *l : tab.findChildren<QLabel *>())
            if (l->objectName().startsWith(QLatin1String("lbl_eCatEinstellungen")) &&
                l->text() == QLatin1String("vorhanden"))
                vorhanden << l->objectName();
        vorhanden.sort();
        QCOMPARE(vorhanden, QStringList({"lbl_eCatEinstellungenAusbildung", "lbl_eCatEinstellungenFall",
                                         "lbl_eCatEinstellungenICD"}));
        QCOMPARE(tab.lbl_eCatEinstellungenOPS->text(), QStringLiteral("fehlt"));
        // The settings table had no row: one is made and holds the folder.
        QCOMPARE(zeilen(), 1);
        QCOMPARE(P21Einstellungen(A).importpfad(), ordner + QLatin1Char('/'));

        // The same folder again changes nothing and stores nothing.
        db::exec(A, QStringLiteral("DELETE FROM v5_auditeinstellungen"));
        answers.answerFile(ordner + QLatin1Char('/'));
        tab.btn_EcatEinstellungenImportpfad->click();
        QCOMPARE(zeilen(), 0);
        // Cancelling the folder dialog changes nothing either.
        tab.btn_EcatEinstellungenExportpfad->click();
        QCOMPARE(tab.txt_EcatEinstellungenExportPfad->text(), QString());

        answers.answerFile(ordner);
        tab.btn_EcatEinstellungenExportpfad->click();
        QCOMPARE(P21Einstellungen(A).exportpfad(), ordner + QLatin1Char('/'));
        QCOMPARE(zeilen(), 1);
        QVERIFY(answers.messages.isEmpty());
    }

    void startButtons()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        P21Tab tab(database);
        QStringList jobs;
        tab.starteJob = [&jobs, &tab](const QString &name) {
            jobs << name;
            QCOMPARE(tab.auftrag().verbindung, A);
        };
        tab.findChild<QPushButton *>(QStringLiteral("btn_EcatEinstellungenImportStarten"))->click();
        QCOMPARE(tab.auftrag().importOrdner, QStringLiteral("16.05.2006"));
        tab.chk_AuditExportErweitertesDatenformat->setChecked(false);
        tab.findChild<QPushButton *>(QStringLiteral("btn_EcatEinstellungenExportStarten"))->click();
        QCOMPARE(jobs, QStringList({"P21Import", "AuditExport"}));
        QCOMPARE(tab.auftrag().auditWerte, false);
        QCOMPARE(tab.auftrag().exportOrdner, QString());
        QVERIFY(database.isOpen());
    }
};

QTEST_MAIN(TestP21Tab)
#include "tst_p21tab.moc"
