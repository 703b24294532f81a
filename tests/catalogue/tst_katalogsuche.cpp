// The catalogue core on a small fixture catalogue, on SQLite and PostgreSQL: installed years, the detail
// statements, the search of both alphabetical views, the ICD and OPS details and the catalogue search history.
#include "app/maindata.h"
#include "catalogue/katalogdetails.h"
#include "catalogue/katalogsuche.h"
#include "katalogfixture.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "testdb.h"

#include <QTest>

#include <memory>

namespace {

// Turns each row into "key|title" so that expected results can be written as plain strings. A row
// without a key keeps the bar in front, as in "|Cholera-Zusatzkennzeichen". Only these two members
// take part in a comparison; a difference in another member of the row goes unnoticed.
QStringList zeilen(const QList<ICDTreeData> &rows)
{
    QStringList out;
    for (const ICDTreeData &d : rows)
        out << d.FSchluesselnummerohne1 + QLatin1Char('|') + d.FKlassentitel;
    return out;
}

// The transition rows get a third part. If it is empty the bar stays at the end, as in
// "A00.8|Sonstige Cholera|", so an expected string needs both bars.
QStringList zeilen(const QList<ICDOPSUeberleitungsTreeData> &rows)
{
    QStringList out;
    for (const auto &d : rows)
        out << d.FSchluessel + QLatin1Char('|') + d.FBezeichnung + QLatin1Char('|') + d.FUeberleitung;
    return out;
}

// Works on its own copy, so the caller's list keeps its order. Duplicates stay in, so a line
// expected twice must also be found twice.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

// Each test function runs once for every backend row of initTestCase_data and begins with open(),
// which supplies the filled database on conn::Main. The functions share that database. One that
// changes the catalogue tables clears m_backend at its end, so that the next open() builds a new
// one; history() changes only v5_suchhistory and leaves m_backend alone.
class TestKatalogSuche : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The backend whose complete fixture is open on conn::Main; empty means that the next open()
    // has to build one. It is set only after both years are filled, so an attempt that stops
    // halfway does not count as open.
    QString m_backend;

    // The fixture of the backend (2012 and 2011), opened once and kept for the functions that follow.
    bool open()
    {
        // Qt Test runs a function with all its data rows for one global row, then for the next.
        // The data rows of search() thus share one fixture per backend, while a change of backend
        // between two functions leads to a rebuild.
        QFETCH_GLOBAL(QString, backend);
        if (m_backend == backend)
            return true;
        // The connection must be closed before m_dir is replaced below, because the old
        // QTemporaryDir deletes its directory when it is destroyed.
        appdb::closeMain();
        // Cleared before anything can fail. Suppose the SQLite fixture was open and PostgreSQL is
        // then skipped: with the old name still here, the next SQLite call would return true on a
        // closed connection.
        m_backend.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        const std::optional<DatabaseLocation> loc = testdb::freshOrSkip(backend, *m_dir);
        // No location means that this backend cannot be tested here. A skip or failure inside a
        // helper ends only the helper, so each caller has to test the result of open() and return
        // by itself.
        if (!loc)
            return false;
        appdb::openMain(*loc, QStringLiteral("6.00.01"));
        // Both years live in one database and differ in their titles, for example "Cholera
        // (Fassung 2011)". A query that used the wrong year's tables would therefore show up in
        // the results.
        katalogfixture::fill(conn::Main, 2012);
        katalogfixture::fill(conn::Main, 2011);
        m_backend = backend;
        return true;
    }
    // Call it only after open() and for a year that is installed, here 2012 or 2011. The result of
    // aus() is dereferenced without a test, and for a missing year such as 2013 it is empty.
    static Katalogjahr jahr(int j = 2012) { return *Katalogjahr::aus(conn::Main, j); }

private slots:
    // The rows of this function are global data, so they multiply every test function. open()
    // fetches them under the column name "backend".
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Closes the connection while m_dir still exists; the directory goes later, with the test
    // object.
    void cleanupTestCase() { appdb::closeMain(); }

    void installedYears()
    {
        if (!open())
            return;
        // The order counts here: the newest year comes first.
        QCOMPARE(Katalogjahr::installiert(conn::Main), (QList<int>{2012, 2011}));
        QVERIFY(!Katalogjahr::aus(conn::Main, 2013));
        QCOMPARE(jahr().tabelle(QStringLiteral("v5_IcdKodes")), QStringLiteral("v5_IcdKodes2012"));
        // A year in a table name never comes from anywhere but the database's own table list.
        db::exec(conn::Main, QStringLiteral("DROP TABLE v5_IcdKodes2011"));
        // Dropping the one ICD code table is enough to take the year off the list, although the
        // fixture's other 2011 tables are still there.
        QCOMPARE(Katalogjahr::installiert(conn::Main), QList<int>{2012});
        QVERIFY(!Katalogjahr::aus(conn::Main, 2011));
        m_backend.clear(); // the next function starts from the whole fixture again
    }

    // The start list takes the first thousand titles in the order of their bytes on both engines, also on a
    // server whose column sorts by a language (ICU German: "abc" before "Äpfel" before "Zeh").
    void firstTitlesInByteOrder()
    {
        if (!open())
            return;
        // Needed on PostgreSQL only, since SQLite compares text by bytes unless told otherwise.
        // With this collation a plain ORDER BY on the column would give abc, Äpfel, Zeh and the
        // comparison below would fail.
        if (Dialect(conn::Main).isPostgres())
            db::exec(conn::Main, QStringLiteral("ALTER TABLE v5_IcdKodes2012 ALTER COLUMN titel TYPE text COLLATE "
                                                "\"de-DE-x-icu\""));
        // The first bytes fix the expected order: "Z" is 0x5A, "a" is 0x61 and "Ä" starts with
        // 0xC3. The same byte picks the code, so the titles get Z99.1, Z99.2 and Z99.3, and "Ä"
        // lands in the last branch.
        for (const char *t : {"Zeh-Sortierprobe", "abc-Sortierprobe", "\xc3\x84pfel-Sortierprobe"})
            db::exec(conn::Main, QStringLiteral("INSERT INTO v5_IcdKodes2012 (code, titel) VALUES (?, ?)"),
                     {QStringLiteral("Z99.%1").arg(QLatin1Char(t[0] == 'Z'   ? '1'
                                                               : t[0] == 'a' ? '2'
                                                                             : '3')),
                      QString::fromUtf8(t)});
        QStringList titel;
        // The common ending picks the three inserted titles out of the start list, so only their
        // order among themselves is tested, whatever else the fixture holds.
        for (const ICDTreeData &d : Tumod_ICDOPSSuche(conn::Main).ersteCodes(true, jahr(), true))
            if (d.FKlassentitel.endsWith(QLatin1String("-Sortierprobe")))
                titel << d.FKlassentitel;
        QCOMPARE(titel, (QStringList{"Zeh-Sortierprobe", "abc-Sortierprobe", "Äpfel-Sortierprobe"}));
        m_backend.clear(); // the next function starts from the whole fixture again
    }

    // Each row gives the view, the year, the term as typed and the expected "key|title" lines. The
    // order of the lines matters for the OPS rows only; search() sorts both sides for ICD.
    void search_data()
    {
        QTest::addColumn<int>("ansicht");
        QTest::addColumn<int>("jahr");
        QTest::addColumn<QString>("begriff");
        QTest::addColumn<QStringList>("erwartet"); // key|title, in list order
        // The views travel through the data table as int and are cast back in search().
        const int icd = int(Ansicht::ICDAlphabetisch), ops = int(Ansicht::OPSAlphabetisch);
        // This row and the next expect the same entry, so the dot in a code must not matter to the
        // search.
        QTest::newRow("ICD code with dot")
            << icd << 2012 << "A00.1" << QStringList{"A00.1|Übelkeit bei Cholera El Tor"};
        QTest::newRow("ICD code without dot")
            << icd << 2012 << "A001" << QStringList{"A00.1|Übelkeit bei Cholera El Tor"};
        // The blanks around the term are dropped and the case is ignored for "Ü" as well. SQLite's
        // built-in LIKE and lower() fold ASCII letters only, so they would not be enough for this
        // row.
        QTest::newRow("umlaut and case") << icd << 2012 << "  ÜBELKEIT "
                                         << QStringList{"A00.1|Übelkeit bei Cholera El Tor"};
        // The blank inside the term belongs to what is searched for: the two words have to stand
        // side by side in the title.
        QTest::newRow("phrase, not words")
            << icd << 2012 << "akute bronchitis"
            << QStringList{"J20.-|Akute Bronchitis", "J20.0|Akute Bronchitis durch Mycoplasma pneumoniae"};
        // The term may match the beginning of a word. The index row is listed under the star key
        // G01*, the same key that detailStatements() reaches from A39.0+.
        QTest::newRow("code and index rows, dagger under star key")
            << icd << 2012 << "menin"
            << QStringList{"G01*|Meningitis bei anderenorts klassifizierten bakteriellen Krankheiten",
                           "G01*|Meningokokkenmeningitis"};
        // The empty-key test applies to the title alone: the index number still finds the entry.
        QTest::newRow("index entry without key, by title") << icd << 2012 << "Zusatzkennzeichen" << QStringList{};
        QTest::newRow("index entry without key, by number")
            << icd << 2012 << "I00004" << QStringList{"|Cholera-Zusatzkennzeichen"};
        // The apostrophe would end a string literal if the term were pasted into the SQL, so this
        // row only works with a bound value.
        QTest::newRow("term with quotes")
            << icd << 2012 << "\"El Tor\" nach O'Brien" << QStringList{"A00.9|Cholera \"El Tor\" nach O'Brien"};
        // The code list and the index both hold this title under A00.0, and the search does not
        // merge them. As sorted() keeps duplicates, losing one of the two lines fails the test.
        QTest::newRow("code in both sources, listed twice")
            << icd << 2012 << "A00.0"
            << QStringList{"A00.0|Cholera durch Vibrio cholerae", "A00.0|Cholera durch Vibrio cholerae",
                           "A00.0|Cholera asiatica"};
        QTest::newRow("year 2011") << icd << 2011 << "cholera" << QStringList{"A00.0|Cholera (Fassung 2011)"};
        // Blanks alone leave an empty term, which has to give no rows. As a pattern with wildcards
        // on both sides it would match every title instead.
        QTest::newRow("empty term") << icd << 2012 << "   " << QStringList{};
        // Levels 0 to 3 and the F levels are left out; the lines come in key order, then the index.
        QTest::newRow("OPS word") << ops << 2012 << "kraniotomie"
                                  << QStringList{"5-010.0|Kraniotomie (Kalotte)", "5-010.0|Kraniotomie, frontal"};
        // The first three lines come from the catalogue in key order; the last two are index
        // entries, where the order starts again at 5-010.0. The parent key 5-010 contains the term
        // too, but is left out because of its level.
        QTest::newRow("OPS code") << ops << 2012 << "5-010"
                                  << QStringList{"5-010.0|Kraniotomie (Kalotte)", "5-010.0|Hinweis zur Kalotte",
                                                 "5-010.00|Kalotte, frontal", "5-010.0|Kraniotomie, frontal",
                                                 "5-010.00|Trepanation"};
        QTest::newRow("OPS year 2011") << ops << 2011 << "kraniotomie"
                                       << QStringList{"5-010.0|Kraniotomie (Fassung 2011)"};
    }
    void search()
    {
        if (!open())
            return;
        QFETCH(int, ansicht);
        // This local variable hides the member function of the same name, hence the
        // this->jahr(jahr) in the calls below.
        QFETCH(int, jahr);
        QFETCH(QString, begriff);
        QFETCH(QStringList, erwartet);
        const Tumod_ICDOPSSuche s(conn::Main);
        QList<ICDTreeData> rows = s.ICDOPSSuche(Ansicht(ansicht), begriff, this->jahr(jahr));
        // The database's order within each source is not fixed without ORDER BY: compare the ICD rows as sets.
        if (Ansicht(ansicht) == Ansicht::ICDAlphabetisch)
            QCOMPARE(sorted(zeilen(rows)), sorted(erwartet));
        else
            QCOMPARE(zeilen(rows), erwartet);
        // A "%" or "_" pattern of the user stays a pattern: the search is no SQL text.
        QCOMPARE(s.ICDOPSSuche(Ansicht(ansicht), QStringLiteral("x') OR 1=1 --"), this->jahr(jahr)).size(), 0);
        // The systematic view yields no search statements, whatever the term of the row.
        QVERIFY(s.suchStatements(Ansicht::ICDSystematisch, begriff, this->jahr(jahr)).isEmpty());
    }

    // getQuery() fills a statement for a case number, and most cases are then executed, so their
    // SQL is tried on both engines. The same st is reused throughout: each call has to replace the
    // old text and values, or the placeholders would no longer match.
    void detailStatements()
    {
        if (!open())
            return;
        const Tumod_ICDOPSSuche s(conn::Main);
        // Runs the statement with its bound values and returns the number of rows; the query
        // object ends with the call.
        const auto rows = [](const KatalogStatement &st) {
            Query q(conn::Main);
            q.open(st.sql, st.values);
            return q.recordCount();
        };
        KatalogStatement st;
        QVERIFY(s.getQuery(0, QStringLiteral("A00.0"), st, jahr()));
        QCOMPARE(rows(st), 1);
        QVERIFY(s.getQuery(1, QStringLiteral("A00.0"), st, jahr()));
        QCOMPARE(rows(st), 1);
        // A chapter node of the tree finds no key.
        QVERIFY(s.getQuery(1, QStringLiteral("01"), st, jahr()));
        QCOMPARE(rows(st), 0);
        // A key whose mortality-list code has no list row finds nothing.
        QVERIFY(s.getQuery(0, QStringLiteral("A00.9"), st, jahr()));
        QCOMPARE(rows(st), 0);
        // A dagger key stands for its star key.
        QVERIFY(s.getQuery(0, QStringLiteral("A39.0+"), st, jahr()));
        // The key is the last bound value, so the replacement of the dagger key can be seen there
        // before the statement runs.
        QCOMPARE(st.values.last().toString(), QStringLiteral("G01*"));
        QCOMPARE(rows(st), 1);
        // Case 7 is left open for the caller's key conditions.
        QVERIFY(s.getQuery(7, QString(), st, jahr()));
        // The statement ends inside an open bracket that the caller closes. The two values must be
        // appended in the order of their placeholders, after those getQuery() has bound already.
        st.sql += QStringLiteral("kodes.Code = ? OR kodes.Code = ?)");
        st.values << QStringLiteral("A00.0") << QStringLiteral("J20.0");
        QCOMPARE(rows(st), 2);
        // The transition statement names the previous year's tables and columns.
        QVERIFY(s.getQuery(6, QStringLiteral("A00.0"), st, jahr(2011)));
        // Only the text is checked here, the statement is not run. For 2011 the previous year is
        // 2010, which gives the table ending 20102011 and the column Auto2010_2011.
        QVERIFY(st.sql.contains(QLatin1String("v5_IcdUMSTEIGER2011")));
        QVERIFY(st.sql.contains(QLatin1String("v5_ICD10v20102011")));
        QVERIFY(st.sql.contains(QLatin1String("Auto2010_2011")));
        // An unknown case number must return false and leave the caller's statement as it was; the
        // copy is there to compare the text.
        const KatalogStatement unchanged = st;
        QVERIFY(!s.getQuery(8, QStringLiteral("A00.0"), st, jahr()));
        QCOMPARE(st.sql, unchanged.sql);
    }

    void icdDetails()
    {
        if (!open())
            return;
        const Tumod_ICDOPSSuche s(conn::Main);
        KatalogDetail d;
        // The title is needed besides the key because A00.0 has several index entries, "Cholera
        // asiatica" among them. It selects the entry I00001 expected below.
        katalogdetails::ICDDetails(s, conn::Main, jahr(), QStringLiteral("A00.0"),
                                   QStringLiteral("Cholera durch Vibrio cholerae"), false, d);
        // The keys are the label names under which the details are stored, and a name does not
        // always tell its content: for an ICD key lbl_SystematikOPSSchluessel holds the index
        // number and lbl_HinweiseDetailangabenBezeichnung the title.
        const QHash<QString, QString> erwartet = {
            {"lbl_ExklusivaDetailangabenSchluessel", "A00.0"},
            {"lbl_HinweiseDetailangabenBezeichnung", "Cholera durch Vibrio cholerae"},
            {"lbl_InklusivaAlphaID", "I00001"},
            {"lbl_SystematikOPSSchluessel", "I00001"},
            {"lbl_SystematikKapitel", "01"},
            {"lbl_SystematikKapitelBezeichnung", "Bestimmte infektiöse und parasitäre Krankheiten"},
            {"lbl_SystematikGruppe", "A00"},
            {"lbl_SystematikGruppeBezeichnung", "Infektiöse Darmkrankheiten"},
            {"lbl_SystematikDreisteller", "A00"},
            {"lbl_SystematikDreistellerBezeichnung", "Cholera"},
            {"lbl_SystematikSchluessel", "A00.0"},
            {"lbl_VerwendungEbeneimBaum", "Viersteller"},
            {"lbl_VerwendungKlassifikationsOrt", "terminale Schlüsselnummer (kodierbarer Endpunkt)"},
            {"lbl_VerwendungBildung", "explizit aufgeführt (präkombiniert)"},
            {"lbl_VerwendungAmbulanteVerwendung", "zur Primärverschlüsselung zugelassene Schlüsselnummer"},
            {"lbl_VerwendungStationaereVerwendung", "zur Primärverschlüsselung zugelassen"},
            {"lbl_Mortalitaetsliste1Schluessel", "1-001"},
            {"lbl_Mortalitaetsliste1Bezeichnung", "Cholera (Liste 1)"},
            {"lbl_MorbiditaetslisteBezeichnung", "Cholera (Morbidität)"},
            {"lbl_UNtereAltersgrenze", "t028 Tag(e)"},
            {"lbl_ObereAltersgrenze", "irrelevant"},
            {"lbl_AltersFehler", "Muss-Fehler"},
            {"lbl_Geschlechtsbezug", "weiblich"},
            {"lbl_Geschlechtsfehler", "Kann-Fehler"},
            {"lbl_WeitereInformationenEuropaselten", "Ja"},
            {"lbl_WeitereInformationenMeldepflichtig", "Ja"},
            {"lbl_WeitereInformationenEBM", "Nein"},
            {"lbl_WeitereInformationenInhaltbelegt", "Ja"},
        };
        // The message names the field and the value found, which a bare comparison in a loop would
        // not. Fields outside the table are not checked, and the first mismatch ends the function.
        for (auto it = erwartet.constBegin(); it != erwartet.constEnd(); ++it)
            QVERIFY2(d.feld(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(": ") + d.feld(it.key())));
        QCOMPARE(d.liste("re_InklusivaKapitel"),
                 QStringList{"Inkl.: Krankheiten, die allgemein als ansteckend gelten"});
        QCOMPARE(d.liste("re_ExklusivaKapitel"), QStringList{"Exkl.: Keimträger (Z22.-)"});
        // Only the lines of the key's own group and subgroup, not those of Tuberkulose or Typhus.
        QCOMPARE(d.liste("re_ExklusivaGruppe"), QStringList{"Exkl.: Darminfektionen der Neugeborenen"});
        QCOMPARE(d.liste("re_HinweiseUntergruppe"), QStringList{"Die Erreger sind anzugeben."});
        QVERIFY(d.liste("re_InklusivaUntergruppe").isEmpty());
        QCOMPARE(d.liste("re_InklusivaCode"), QStringList{"Inkl.: Klassische Cholera"});
        QCOMPARE(d.liste("re_HinweiseCode"), QStringList{"Meldepflichtig nach IfSG."});
        // Only the result is sorted, so the expected lines have to be written in sorted order.
        QCOMPARE(sorted(zeilen(d.ueberleitung)),
                 (QStringList{"A00.0|Cholera klassisch|A", "A00.7|Cholera gravis|B", "A00.8|Sonstige Cholera|"}));

        // Other values of the value table; a tree node is looked up by its NormCode.
        KatalogDetail e;
        // A fresh object, so that no value of A00.0 can remain and pass for one of A00.1. The
        // title "x" matches no index entry on purpose, see the last check of this block.
        katalogdetails::ICDDetails(s, conn::Main, jahr(), QStringLiteral("A00.1"), QStringLiteral("x"), true, e);
        // The letter in front decides the unit, "j" for years here and "t" for days in t028 above;
        // the coded value itself stays in the text.
        QCOMPARE(e.feld("lbl_UNtereAltersgrenze"), QStringLiteral("j005 Jahr(e)"));
        QCOMPARE(e.feld("lbl_AltersFehler"), QStringLiteral("Kann-Fehler"));
        QCOMPARE(e.feld("lbl_Geschlechtsbezug"), QStringLiteral("männlich"));
        QCOMPARE(e.feld("lbl_VerwendungBildung"), QStringLiteral("per Subklassifikation (postkombiniert)"));
        QCOMPARE(e.feld("lbl_VerwendungAmbulanteVerwendung"),
                 QStringLiteral("nur als Sternschlüsselnummer zugelassen"));
        QCOMPARE(e.feld("lbl_VerwendungStationaereVerwendung"),
                 QStringLiteral("nur als Ausrufezeichenschlüsselnummer zugelassen"));
        QCOMPARE(e.feld("lbl_SystematikOPSSchluessel"), QString()); // no index entry with that title

        // A key without its list rows, or a chapter node, leaves the panel empty.
        KatalogDetail leer;
        // Both calls write to the same object, so the one check after them covers both. A00.9 is
        // the key for which detailStatements() finds no row in case 0.
        katalogdetails::ICDDetails(s, conn::Main, jahr(), QStringLiteral("A00.9"), QString(), false, leer);
        katalogdetails::ICDDetails(s, conn::Main, jahr(), QStringLiteral("01"), QString(), true, leer);
        QVERIFY(leer.leer());

        QString key, titel;
        // The key is the text between the brackets, and the title starts after the blanks that
        // follow them.
        katalogdetails::baumText(QStringLiteral("[A00.0]   Cholera durch Vibrio cholerae"), &key, &titel);
        QCOMPARE(key, QStringLiteral("A00.0"));
        QCOMPARE(titel, QStringLiteral("Cholera durch Vibrio cholerae"));
    }

    // Expectations are written as "name=value" and taken apart in opsDetails(). Nothing after the
    // equals sign means that the field or list must be empty.
    void opsDetails_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("felder"); // name=value
        QTest::addColumn<QStringList>("listen"); // name=line;line
        // A key of five digits (5, 0, 1, 0, 0) fills every level above it: chapter 5, group
        // 5-01...5-05, 5-01 and 5-010. The blank at the start of some values is part of the
        // result: the two title lines of 5-010.0 are joined with a blank before each.
        QTest::newRow("five-digit key")
            << "5-010.0"
            << QStringList{"lbl_VerwendungEbeneimBaum=Fünfsteller",
                           "lbl_ExklusivaDetailangabenSchluessel=5-010.0",
                           "lbl_ExklusivaDetailangabenBezeichnung= Kraniotomie (Kalotte) Hinweis zur Kalotte",
                           "lbl_SystematikKapitel=5",
                           "lbl_SystematikKapitelBezeichnung=Operationen",
                           "lbl_SystematikGruppe=5-01...5-05",
                           "lbl_SystematikGruppeBezeichnung=Operationen am Nervensystem",
                           "lbl_SystematikDreisteller=5-01",
                           "lbl_SystematikDreistellerBezeichnung=Inzision (Trepanation) und Exzision an Schädel",
                           "lbl_SystematikSchluessel=5-010",
                           "lbl_SystematikSchluesselBezeichnung= Schädeleröffnung über die Kalotte",
                           "lbl_SystematikOPSSchluessel=5-010.0",
                           "lbl_SystematikOPSSchluesselBezeichnung= Kraniotomie (Kalotte) Hinweis zur Kalotte",
                           "lbl_VerwendungKlassifikationsOrt=term. Schlüsselnummer (kodierb. Endpunkt)",
                           "lbl_VerwendungBildung=generiert (postkombiniert unterteilt)",
                           "lbl_VerwendungAmbulanteVerwendung=generiert (postkombiniert unterteilt)",
                           "lbl_VerwendungSeitenangabeErforderlich=Ja",
                           "lbl_VerwendungStationaereVerwendung=",
                           "lbl_InklusivaAlphaID="}
            << QStringList{"re_HinweiseGruppe=Die Anwendung eines Navigationssystems ist gesondert zu kodieren.",
                           "re_ExklusivaUntergruppe=Exkl.: Operationen an Schädelknochen",
                           "re_InklusivaCode=Inkl.: Kraniotomie", "re_HinweiseCode=Hinweis zur Kalotte",
                           "re_ExklusivaCode="};
        // Levels below the key's own stay empty, so 5-01 has no lbl_SystematikSchluessel.
        QTest::newRow("three-digit key")
            << "5-01"
            << QStringList{"lbl_VerwendungEbeneimBaum=Dreisteller",
                           "lbl_SystematikKapitel=5",
                           "lbl_SystematikKapitelBezeichnung=Operationen",
                           "lbl_SystematikGruppe=5-01...5-05",
                           "lbl_SystematikDreisteller=5-01",
                           "lbl_SystematikDreistellerBezeichnung=Inzision (Trepanation) und Exzision an Schädel",
                           "lbl_SystematikSchluessel=",
                           "lbl_VerwendungKlassifikationsOrt="}
            << QStringList{"re_ExklusivaUntergruppe=Exkl.: Operationen an Schädelknochen", "re_InklusivaCode="};
        // As the key itself the chapter has its title with a blank in front, " Operationen"; as
        // the parent of the keys above it has none.
        QTest::newRow("chapter") << "5"
                                 << QStringList{"lbl_VerwendungEbeneimBaum=Kapitel", "lbl_SystematikKapitel=5",
                                                "lbl_SystematikKapitelBezeichnung= Operationen",
                                                "lbl_SystematikGruppe="}
                                 << QStringList{"re_HinweiseGruppe="};
    }
    void opsDetails()
    {
        if (!open())
            return;
        QFETCH(QString, key);
        QFETCH(QStringList, felder);
        QFETCH(QStringList, listen);
        KatalogDetail d;
        katalogdetails::OPSDetails(conn::Main, jahr(), key, d);
        for (const QString &f : felder) {
            // Splits at the first equals sign only, so the value may contain further ones and
            // keeps its leading blank.
            const QString name = f.section(QLatin1Char('='), 0, 0), wert = f.section(QLatin1Char('='), 1);
            QVERIFY2(d.feld(name) == wert, qPrintable(name + QStringLiteral(": ") + d.feld(name)));
        }
        for (const QString &l : listen) {
            const QString name = l.section(QLatin1Char('='), 0, 0), wert = l.section(QLatin1Char('='), 1);
            // An empty list joins to an empty string and so matches an entry like
            // "re_ExklusivaCode=". Several lines would be expected with semicolons between them.
            QCOMPARE(d.liste(name).join(QLatin1Char(';')), wert);
        }
    }

    void opsDetails2011()
    {
        // The 2011 set names its classification columns with "Amtl".
        if (!open())
            return;
        KatalogDetail d;
        katalogdetails::OPSDetails(conn::Main, jahr(2011), QStringLiteral("5-010.0"), d);
        // Both answers are the opposite of those for the same key in 2012, so reading the other
        // year's set could not pass.
        QCOMPARE(d.feld("lbl_VerwendungKlassifikationsOrt"),
                 QStringLiteral("nichtterm. Schlüsselnummer (kein kodierb. Endpunkt)"));
        QCOMPARE(d.feld("lbl_VerwendungSeitenangabeErforderlich"), QStringLiteral("Nein"));
    }

    // Writes more searches than the list shows, then checks order, content, reading by id and
    // deletion.
    void history()
    {
        if (!open())
            return;
        const Tumod_ICDOPSSuche s(conn::Main);
        db::exec(conn::Main, QStringLiteral("DELETE FROM v5_suchhistory"));
        // A row of another area in the same table. It must not appear among the catalogue searches
        // and must survive their deletion.
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_suchhistory (bereich, begriff, v2011, v2012) "
                                            "VALUES ('§301', 'AOK', '', '')"));
        // Odd numbers go to the ICD view and even ones to the OPS view, and only the last search
        // uses 2011. Number 22 is therefore OPSa with v2011 "ja", and number 21 is ICDa.
        for (int i = 1; i <= 22; ++i)
            s.historieSchreiben(i % 2 ? Ansicht::ICDAlphabetisch : Ansicht::OPSAlphabetisch,
                                QStringLiteral(" Begriff \"%1\" ").arg(i), i == 22 ? 2011 : 2012);
        const QList<KatalogHistorieZeile> liste = s.historie(true);
        // Of the 22 searches the list gives the newest 20, from 22 down to 3.
        QCOMPARE(liste.size(), 20);
        QCOMPARE(liste.first().begriff, QStringLiteral(" Begriff \"22\" ")); // stored as typed, newest first
        QCOMPARE(liste.first().bereich, QStringLiteral("OPSa"));
        QCOMPARE(liste.first().v2011, QStringLiteral("ja"));
        QCOMPARE(liste.first().v2012, QStringLiteral("nein"));
        QCOMPARE(liste[1].bereich, QStringLiteral("ICDa"));
        QCOMPARE(s.historie(false).size(), 20);
        // The id comes from the list, so reading it back must return the same search, number 21.
        const std::optional<KatalogHistorieZeile> z = s.historieLesen(liste[1].id);
        QVERIFY(z);
        QCOMPARE(z->begriff, QStringLiteral(" Begriff \"21\" "));
        // An id that is not a number finds nothing; taken as a condition, this text would match
        // every row.
        QVERIFY(!s.historieLesen(QStringLiteral("1 OR 1=1")));
        s.historieLoeschen();
        // The row left over is the §301 one inserted at the start, and the empty list below shows
        // that historie() passes it over.
        QCOMPARE(Dialect(conn::Main).countRows(QStringLiteral("SELECT * FROM v5_suchhistory")), 1);
        QVERIFY(s.historie(true).isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// after the class because a class with Q_OBJECT is defined here in a source file.
QTEST_GUILESS_MAIN(TestKatalogSuche)
#include "tst_katalogsuche.moc"
