// Shows the case-audit page with generated cases, a small code catalogue and the stand-in grouper, and saves
// pictures of it.
//   shot_auditpage <png of the case selection> [<png of the case-data review>]
//   shot_auditpage --show      the page maximized until it is closed, to be driven by hand or by xdotool
#include "app/maindata.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "audit/grouping.h"
#include "auditfixture.h"
#include "platform/database.h"
#include "platform/settingsstore.h"
#include "platform/virtualtree.h"
#include "waitfor.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// The codes of the generated cases with titles, in the catalogues of the main database.
void katalog(const QString &c)
{
    for (const char *t : {"v5_icdstamm2007", "v5_icdstamm2006"})
        db::exec(c, QStringLiteral("CREATE TABLE %1 (id integer, schluesselnummerohne3 text, klassentitel text)")
                        .arg(QLatin1String(t)));
    db::exec(c, QStringLiteral("CREATE TABLE v5_opsstamm2007 (id integer, schluesselnummer text, klassentitel text)"));
    const QList<QPair<const char *, const char *>> icd = {
        {"C34.1", "Bösartige Neubildung: Oberlappen (-Bronchus)"},
        {"E11.90", "Diabetes mellitus, Typ 2: Ohne Komplikationen: Nicht als entgleist bezeichnet"},
        {"E78.0", "Reine Hypercholesterinämie"},
        {"E86", "Volumenmangel"},
        {"I10.00", "Benigne essentielle Hypertonie: Ohne Angabe einer hypertensiven Krise"},
        {"I21.0", "Akuter transmuraler Myokardinfarkt der Vorderwand"},
        {"I48.0", "Vorhofflimmern, paroxysmal"},
        {"I63.3", "Hirninfarkt durch Thrombose zerebraler Arterien"},
        {"J18.9", "Pneumonie, nicht näher bezeichnet"},
        {"K35.8", "Akute Appendizitis, nicht näher bezeichnet"},
        {"N18.3", "Chronische Nierenkrankheit, Stadium 3"},
        {"N39.0", "Harnwegsinfektion, Lokalisation nicht näher bezeichnet"},
        {"S72.01", "Schenkelhalsfraktur: Intrakapsulär"},
        {"Z95.1", "Vorhandensein eines aortokoronaren Bypasses"}};
    int id = 0;
    for (const auto &[kode, titel] : icd)
        for (const char *t : {"v5_icdstamm2007", "v5_icdstamm2006"})
            db::exec(c, QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?)").arg(QLatin1String(t)),
                     {++id, QString::fromUtf8(kode), QString::fromUtf8(titel)});
    const QList<QPair<const char *, const char *>> ops = {
        {"1-632.0", "Diagnostische Ösophagogastroduodenoskopie: Bei normalem Situs"},
        {"3-200", "Native Computertomographie des Schädels"},
        {"5-470.11", "Appendektomie: Laparoskopisch: Absetzung durch Klammern (Stapler)"},
        {"5-820.00", "Implantation einer Endoprothese am Hüftgelenk: Totalendoprothese: Nicht zementiert"},
        {"8-837.00", "Perkutan-transluminale Gefäßintervention an Herz und Koronargefäßen: Ballon-Angioplastie"},
        {"8-930", "Monitoring von Atmung, Herz und Kreislauf ohne Messung des Pulmonalarteriendruckes"}};
    for (const auto &[kode, titel] : ops)
        db::exec(c, QStringLiteral("INSERT INTO v5_opsstamm2007 VALUES (?, ?, ?)"),
                 {++id, QString::fromUtf8(kode), QString::fromUtf8(titel)});
}

// The P21 codes of the generated cases also in the case tables, whose codes grouping reads, and the audit team's
// case values equal to the hospital's.
void falltabellen(const QString &c)
{
    db::exec(c, QStringLiteral("INSERT INTO v5_ecatdiagnosen (pruefung, laufendenummer, fallnummer, art, kh_kode, "
                               "aud_kode) SELECT 'ok', laufendenummer, khinterneskennzeichen, diagnoseart, "
                               "diagnoseschluessel, diagnoseschluessel FROM v5_auditicd"));
    db::exec(c, QStringLiteral("INSERT INTO v5_ecatprozeduren (pruefung, laufendenummer, fallnummer, kh_kode, "
                               "aud_kode, opsdatum, art) SELECT 'ok', laufendenummer, khinterneskennzeichen, "
                               "prozedurenschluessel, prozedurenschluessel, opsdatum, prozedurenart FROM v5_auditops"));
    db::exec(c, QStringLiteral("UPDATE v5_ecatfall SET aud_aufnahmedatum = aufnahmedatum, aud_entlassungsdatum = "
                               "entlassungsdatum, aud_aufnahmeanlass = 'E', aud_entlassungsgrund = '019', "
                               "aufnahmeanlass = 'E', entlassungsgrund = '019', beatmungsstunden = '0', "
                               "aud_beatmungsstunden = '0', aufnahmegewicht = 0, aud_aufnahmegewicht = 0, "
                               "belegungstageausserhalb = 0"));
}

// The stand-in grouper's answers, one line per main diagnosis.
QString grouperTabelle(const QString &dir)
{
    const QString pfad = dir + QStringLiteral("/grouper.txt");
    QFile f(pfad);
    if (f.open(QIODevice::WriteOnly))
        f.write("C34.1;04;Krankheiten und Störungen der Atmungsorgane;E71C;Neubildungen der Atmungsorgane;2;7,4;"
                "0,883;0;0;0;2634,40\n"
                "I21.0;05;Krankheiten und Störungen des Kreislaufsystems;F60B;Kreislauferkrankungen mit akutem "
                "Myokardinfarkt;3;6,9;1,2345;0;1;85,10;3683,09\n"
                "I63.3;01;Krankheiten und Störungen des Nervensystems;B70C;Apoplexie, mehr als 72 Stunden;2;9,8;"
                "1,1712;0;0;0;3494,25\n"
                "J18.9;04;Krankheiten und Störungen der Atmungsorgane;E77C;Andere Infektionen und Entzündungen der "
                "Atmungsorgane;1;6,7;0,9020;0;0;0;2691,08\n"
                "K35.8;06;Krankheiten und Störungen der Verdauungsorgane;G23C;Appendektomie außer bei Peritonitis;"
                "0;3,9;0,7210;0;0;0;2151,05\n"
                "S72.01;08;Krankheiten und Störungen an Muskel-Skelett-System und Bindegewebe;I47B;Revision oder "
                "Ersatz des Hüftgelenkes;2;12,1;2,1203;0;0;0;6325,69\n"
                "N39.0;11;Krankheiten und Störungen der Harnorgane;L63D;Infektionen der Harnorgane;1;5,3;0,6040;0;0;"
                "0;1802,03\n"
                "E86;10;Endokrine, Ernährungs- und Stoffwechselkrankheiten;K62C;Verschiedene "
                "Stoffwechselerkrankungen;1;4,8;0,6510;0;0;0;1942,19\n");
    return pfad;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const bool zeigen = QString::fromLocal8Bit(argv[1]) == QLatin1String("--show");
    QTemporaryDir dir;
    DatabaseLocation loc;
    loc.file = dir.filePath(QStringLiteral("audit.db"));
    audit::AuditDatabase database([loc] { return loc; });
    database.ensureOpen();
    auditfixture::generate(conn::Audit, 120, 2012);
    falltabellen(conn::Audit);

    DatabaseLocation mainLoc;
    mainLoc.file = dir.filePath(QStringLiteral("v50.db"));
    db::open(mainLoc, conn::Main);
    db::exec(conn::Main, QStringLiteral("CREATE TABLE v5_einstellungen (schluessel text, wert text)"));
    katalog(conn::Main);
    const QString grouper = QCoreApplication::applicationDirPath() + QStringLiteral("/fakegrouper");
    if (QFile::exists(grouper)) {
        SettingsStore(conn::Main).upsert(audit::KeyGrouper, grouper);
        SettingsStore(conn::Main).upsert(audit::KeyBaserate, QStringLiteral("2983,50"));
        qputenv("FAKEGROUPER_TABELLE", grouperTabelle(dir.path()).toLocal8Bit());
        qputenv("FAKEGROUPER_LOG", dir.filePath(QStringLiteral("grouper.log")).toLocal8Bit());
    }

    MainFields main;
    main.LokalBenutzername = QStringLiteral("Prüfer");
    AuditPage page(main, database);
    page.setWindowTitle(QStringLiteral("Trusvik-Quendal – Audit"));
    page.resize(1280, 820);
    if (zeigen)
        page.showMaximized();
    else
        page.show();
    page.XiButton18Click();
    // A case whose audit team disagrees with the hospital, so the review shows both results.
    for (int r = 0; r < page.grid_FallauswahlFallauswahl->rootNodeCount(); ++r) {
        VNode *n = page.grid_FallauswahlFallauswahl->rootChild(r);
        const QString key = page.grid_FallauswahlFallauswahl->cellText(n, 1);
        const auto f = audit::falldaten(conn::Audit, key);
        if (r > 3 && f && f->FPruefung == QLatin1String("fe") &&
            page.grid_FallauswahlFallauswahl->cellText(n, 0) == QStringLiteral("ungeprüft")) {
            page.grid_FallauswahlFallauswahl->setFocusedNode(n);
            break;
        }
    }
    page.XiButton19Click();
    page.XiButton20Click();
    page.JvPageControl3->setCurrentIndex(0);
    if (zeigen)
        return app.exec();
    bool ok = waitfor::settled(&page) && page.grab().save(QString::fromLocal8Bit(argv[1]));
    if (argc > 2) {
        page.JvPageControl3->setCurrentIndex(1);
        ok = waitfor::settled(&page) && page.grab().save(QString::fromLocal8Bit(argv[2])) && ok;
    }
    return ok ? 0 : 1;
}
