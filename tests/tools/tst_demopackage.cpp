// The demo package as the README's first start uses it: applied with "updater --apply" to a new embedded
// database, it brings the postcodes of its addresses with their KV districts, so the site identification can
// propose the state, the KV and the billing office of the hospital the package tool names.
#include "app/identifikationdaten.h"
#include "demopackage.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "updater/applytool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString C = QStringLiteral("demopackage");
}

class TestDemoPackage : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        db::close(C);
        paths::setProgramFolder(QString());
    }

    void firstStartFindsThePostcodes()
    {
        QTemporaryDir dir;
        paths::setProgramFolder(dir.path());
        QFile version(dir.filePath(QStringLiteral("quendal.version")));
        QVERIFY(version.open(QIODevice::WriteOnly));
        version.write("6.0.1.0\n");
        version.close();
        const QString zip = dir.filePath(QStringLiteral("demo.zip"));
        const demopackage::Result r = demopackage::write(demopackage::demoOptions(), zip);
        QVERIFY(!r.hospitalIk.isEmpty());
        QCOMPARE(upd::applyFromCommandLine(zip), 0);
        db::open(DatabaseLocation::fromIni(dir.path()), C);
        const Dialect d(C);

        // Every postcode of an address has its district, once.
        QVERIFY(d.countRows(QStringLiteral("SELECT * FROM v5_plzkv")) > 100);
        QCOMPARE(d.countRows(QStringLiteral("SELECT plz FROM v5_plzkv GROUP BY plz HAVING COUNT(*) > 1")), 0);
        for (const char *table : {"v5_krankenhausanschrift", "v5_institutionsanschrift", "v5_kbvstamm"})
            QVERIFY2(d.countRows(QStringLiteral("SELECT * FROM %1 a WHERE coalesce(a.plz, '') <> '' AND NOT EXISTS "
                                                "(SELECT 1 FROM v5_plzkv p WHERE p.plz = a.plz)")
                                     .arg(QLatin1String(table))) == 0,
                     table);

        // The hospital the tool names: its postcode leads to a state and to a KV or a billing office of the
        // built-in KV table.
        Query q(C);
        q.open(QStringLiteral("SELECT p.kvnummer FROM v5_krankenhausanschrift a JOIN v5_plzkv p ON p.plz = a.plz "
                              "WHERE a.ik = ?"),
               {r.hospitalIk});
        QVERIFY(!q.isEmpty());
        const QString kvnummer = q.field(QStringLiteral("kvnummer"));
        QVERIFY2(!identifikationdaten::stateForDistrict(identifikationdaten::districtNumber(kvnummer)).isEmpty(),
                 qPrintable(kvnummer));
        bool kv = false;
        for (const identifikationdaten::KvRow &row : identifikationdaten::kvTableContent())
            kv = kv || row.kvldst == kvnummer;
        QVERIFY2(kv || !identifikationdaten::proposeForBillingOffice(identifikationdaten::kvTableContent(), kvnummer)
                            .selected.isEmpty(),
                 qPrintable(kvnummer));

        // Every district of the table is one the identification knows.
        q.open(QStringLiteral("SELECT DISTINCT kvnummer FROM v5_plzkv"));
        for (q.first(); !q.eof(); q.next()) {
            const QString k = q.field(QStringLiteral("kvnummer"));
            bool known = false;
            for (const identifikationdaten::KvRow &row : identifikationdaten::kvTableContent())
                known = known || row.kvldst == k || row.kvabrst == k;
            QVERIFY2(known, qPrintable(k));
        }
    }
};

QTEST_GUILESS_MAIN(TestDemoPackage)
#include "tst_demopackage.moc"
