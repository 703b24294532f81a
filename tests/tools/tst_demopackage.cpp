// The demo package as the README's first start uses it: applied with "updater --apply" to a new database, it
// brings the postcodes of its addresses with their KV districts, so the site identification can propose the state,
// the KV and the billing office of the hospital the package tool names; the README quotes what the tool prints;
// and the restructuring that the first start runs keeps the roles the package gives its offices.
#include "app/identifikationdaten.h"
#include "demopackage.h"
#include "exports/amigexport.h"
#include "fakejobcontext.h"
#include "jobs/neustrukturierung.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "testdb.h"
#include "updater/applytool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString C = QStringLiteral("demopackage");

// The own site the first start records for the hospital: the state and the district its postcode leads to.
neustrukturierung::Site siteOf(const QString &connection, const QString &hospitalIk)
{
    Query q(connection);
    q.open(QStringLiteral("SELECT p.kvnummer FROM v5_krankenhausanschrift a JOIN v5_plzkv p ON p.plz = a.plz "
                          "WHERE a.ik = ?"),
           {hospitalIk});
    const QString kvnummer = q.field(QStringLiteral("kvnummer"));
    const QString state = identifikationdaten::stateForDistrict(identifikationdaten::districtNumber(kvnummer));
    // The provider kind is not kept between runs: the restructuring of the next start has none.
    return {identifikationdaten::stateCode(state), kvnummer, QString(), hospitalIk};
}

// quendal.ini naming the database of the row, as a site with a shared server writes it.
void configure(const QString &folder, const DatabaseLocation &loc)
{
    if (loc.kind != DatabaseLocation::PostgreSQL)
        return;
    QFile ini(QDir(folder).filePath(QStringLiteral("quendal.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Pfade]\r\nDatenbank=" + testdb::iniValue(loc).toUtf8() + "\r\n");
}
} // namespace

class TestDemoPackage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_packageDir;
    QString m_zip;
    demopackage::Result m_demo;

    // A program folder with the version file, as the build leaves it.
    static void programFolder(const QTemporaryDir &dir)
    {
        paths::setProgramFolder(dir.path());
        QFile version(dir.filePath(QStringLiteral("quendal.version")));
        QVERIFY(version.open(QIODevice::WriteOnly));
        version.write("6.0.1.0\n");
    }

private slots:
    void initTestCase()
    {
        m_zip = m_packageDir.filePath(QStringLiteral("demo.zip"));
        m_demo = demopackage::write(demopackage::demoOptions(), m_zip);
        QVERIFY(!m_demo.hospitalIk.isEmpty());
    }

    void cleanup()
    {
        db::close(C);
        paths::setProgramFolder(QString());
    }

    // A newcomer types what the README says: the tool's line and the IK the site identification finds.
    void readmeQuotesTheDemoPackage()
    {
        QFile readme(QStringLiteral(QUENDAL_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("demo\\.zip: (\\d+) rows; hospital IK (\\d+)")).match(text);
        QVERIFY2(m.hasMatch(), "README.md quotes no line of quendal-demopackage");
        QCOMPARE(m.captured(2), m_demo.hospitalIk);
        QCOMPARE(m.captured(1).toLongLong(), m_demo.rows);
    }

    void firstStartFindsThePostcodes()
    {
        QTemporaryDir dir;
        programFolder(dir);
        QCOMPARE(upd::applyFromCommandLine(m_zip), 0);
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

        // The hospital the tool names: one hospital of the package, whose postcode leads to a state and to a KV or
        // a billing office of the built-in KV table.
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_krankenhaus WHERE ik = ?"), {m_demo.hospitalIk}), 1);
        Query q(C);
        q.open(QStringLiteral("SELECT p.kvnummer FROM v5_krankenhausanschrift a JOIN v5_plzkv p ON p.plz = a.plz "
                              "WHERE a.ik = ?"),
               {m_demo.hospitalIk});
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

    // The first start after "updater --apply" restructures the directory. A link names its partner within its own
    // association, and the restructuring follows it only there: an office outside its members' association would
    // lose its role, and the AMIG export would find no physical office.
    void restructuringKeepsTheRolesOfTheOffices_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void restructuringKeepsTheRolesOfTheOffices()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        programFolder(dir);
        TESTDB_FRESH(backend, dir, fresh);
        // The embedded database below the program folder, as on the first start, or a server of its own.
        const DatabaseLocation location =
            fresh.kind == DatabaseLocation::PostgreSQL ? fresh : DatabaseLocation::fromIni(dir.path());
        configure(dir.path(), location);
        QCOMPARE(upd::applyFromCommandLine(m_zip), 0);
        db::open(location, C);
        const Dialect d(C);

        // The offices that a link names, with the roles the package gives them.
        struct Office {
            QString id, name;
            bool phy, log;
        };
        QList<Office> offices;
        Query q(C);
        q.open(QStringLiteral("SELECT DISTINCT i.id, i.ik, i.teilprojekt, i.verband, i.phy, i.log FROM "
                              "v5_institutionen i JOIN v5_institutionsverknuepfungen v ON v.vkgpartnerik = i.ik AND "
                              "v.teilprojekt = i.teilprojekt WHERE i.phy = 'j' OR i.log = 'j'"));
        for (q.first(); !q.eof(); q.next())
            offices << Office{q.field(QStringLiteral("id")),
                              q.field(QStringLiteral("ik")) + QLatin1Char('/') +
                                  q.field(QStringLiteral("teilprojekt")) + QLatin1Char('/') +
                                  q.field(QStringLiteral("verband")),
                              q.field(QStringLiteral("phy")) == QLatin1String("j"),
                              q.field(QStringLiteral("log")) == QLatin1String("j")};
        int physical = 0, logical = 0;
        for (const Office &o : offices) {
            physical += o.phy ? 1 : 0;
            logical += o.log ? 1 : 0;
        }
        QVERIFY(physical >= 4 && logical >= 4);

        const neustrukturierung::Site site = siteOf(C, m_demo.hospitalIk);
        QVERIFY(!site.bundesland.isEmpty());
        FakeJobContext ctx;
        neustrukturierung::Job restructuring{C, site};
        restructuring(ctx);
        QCOMPARE(restructuring.institutions, d.countRows(QStringLiteral("SELECT * FROM v5_institutionen")));

        QStringList lost;
        for (const Office &o : offices) {
            q.open(QStringLiteral("SELECT phy, log FROM v5_institutionen WHERE id = ?"), {o.id.toLongLong()});
            if (o.phy && q.field(QStringLiteral("phy")) != QLatin1String("j"))
                lost << o.name + QStringLiteral(" phy");
            if (o.log && q.field(QStringLiteral("log")) != QLatin1String("j"))
                lost << o.name + QStringLiteral(" log");
        }
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QStringLiteral(", "))));
        // Every link to a physical or logical office names one of its own association.
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen v WHERE v.vkgart IN "
                                            "('02', '03') AND NOT EXISTS (SELECT 1 FROM v5_institutionen i WHERE "
                                            "i.ik = v.vkgpartnerik AND i.teilprojekt = v.teilprojekt AND i.verband "
                                            "= v.verband)")),
                 0);

        // The AMIG export of §301 writes its physical offices.
        amig::Einstellungen e;
        e.ordner = dir.filePath(QStringLiteral("amig"));
        QVERIFY(QDir().mkpath(e.ordner));
        e.teilprojekt = QStringLiteral("4");
        e.site = OwnSite{site.ik, site.bundesland, site.kvBezirk, site.leistungserbringerArt};
        FakeJobContext amigCtx;
        amig::AmigExport(C, e).run(amigCtx);
        QVERIFY(QFileInfo(QDir(e.ordner).filePath(QStringLiteral("zentrale_phys.csv"))).size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestDemoPackage)
#include "tst_demopackage.moc"
