// The physician-register import: the register cipher against the platform's Blowfish, files of one continuing
// stream, the replacement of one state's rows in one transaction (a failing or cancelled file keeps the old rows),
// the refusal of files that do not decipher or hold no state's line, the field counts, on both engines.
#include "arztregisterfile.h"
#include "exportfixture.h"
#include "exports/arztregistercipher.h"
#include "exports/arztregisterimport.h"
#include "fakejobcontext.h"
#include "platform/ansi.h"
#include "platform/cipher.h"
#include "platform/dialect.h"
#include "platform/suchindex.h"
#include "testdb.h"
#include "tworuns.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using exportfixture::column;
using exportfixture::one;

namespace {
const QString C = QStringLiteral("reg");

QString arzt(const QString &land, const QString &anr, const QString &nachname, const QString &ort = "Köln")
{
    // enr, fachbereich, landkreis, nachname, vorname, titel, strasse, plz, anr, ort, email, telefon1..3,
    // telefax1..3, teilnahmeform, arzttyp
    return QStringLiteral("%1|v5_arzt|E%2|Innere Medizin|Stadt %4|%3|Anna|Dr. med.|Hauptstr. 1|50667|%2|%4|"
                          "a@b.de|0221 1|||0221 2|||Vertragsarzt|Facharzt^")
        .arg(land, anr, nachname, ort);
}

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// Rows of another state and old rows of the state the files replace.
void oldRows()
{
    for (const auto &[land, anr] : {std::pair{"BAY", "OLD1"}, std::pair{"NOR", "OLD2"}, std::pair{"NOR", "OLD3"}}) {
        exportfixture::insert(C, QStringLiteral("v5_arzt"),
                              {{"anr", anr}, {"enr", anr}, {"nachname", "Alt"}, {"bundesland", land}});
        exportfixture::insert(C, QStringLiteral("v5_arztleistungen"),
                              {{"anr", anr}, {"bezeichnung", "Alt"}, {"bundesland", land}});
    }
}
} // namespace

class TestArztregister : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(C); }

    // The stream is CFB-8 over all lines as one text: the concatenated cipher bytes are what the platform's
    // Blowfish (another implementation) gives for the concatenated plain lines, in both directions, also for a
    // file large enough to be deciphered in parallel pieces.
    void cipherIsOneContinuingStream()
    {
        QStringList lines = {QStringLiteral("NOR|v5_arzt|1|Süd^"), QStringLiteral("x"), QString(),
                             QStringLiteral("BAY|v5_arzttexte|E1|Öffnungszeiten nach Vereinbarung^")};
        QByteArray plain;
        for (const QString &l : lines)
            plain += ansi::encode(l);
        QByteArray cipherBytes;
        for (const QByteArray &b64 : ArztregisterImport::encipherLines(lines).split('\n'))
            cipherBytes += QByteArray::fromBase64(b64.trimmed());
        QCOMPARE(cipherBytes, cipher::encryptBytes(plain, ArztregisterCipher::passphrase()));

        QByteArray big(3 * 1024 * 1024 + 5, '\0');
        for (char &c : big)
            c = char(QRandomGenerator::global()->bounded(256));
        const QByteArray reference = cipher::encryptBytes(big, ArztregisterCipher::passphrase());
        ArztregisterCipher stream;
        QByteArray pieces = stream.encipher(big.left(7));
        pieces += stream.encipher(big.mid(7));
        QVERIFY(pieces == reference);
        ArztregisterCipher reader;
        // Pieces of the stream (one shorter than the register) decipher as the whole does.
        QByteArray back = reader.decipher(reference.left(3));
        back += reader.decipher(reference.mid(3, 1 << 20));
        back += reader.decipher(reference.mid(3 + (1 << 20)));
        QVERIFY(back == big);
    }

    void importReplacesTheStatesOfTheFile()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        const QStringList lines = {
            arzt(QStringLiteral("NOR"), QStringLiteral("1001"), QStringLiteral("O'Brien"),
                 QStringLiteral("Düsseldorf")),
            // blanks and line breaks around values go; anything after "^" is ignored
            QStringLiteral("NOR|v5_arztleistungen|  1001\t|\r Akupunktur  ^ignoriert|x"),
            QStringLiteral("NOR|v5_arztoeffnungszeiten|1001|MO|800|1200^"),
            QStringLiteral("NOR|v5_arztfachgebiete|1001|IN^"), // a value short: the last one is empty
            QStringLiteral("NOR|v5_arztfachgebietestamm|IN|Innere Medizin|zuviel|mehr^"), // first two only
            // no "^": the last field has no end and is empty, the ones before it stand
            QStringLiteral("NOR|v5_arzttexte|E1001|Termine nach Vereinbarung"),
            QStringLiteral("NOR|v5_arztoeffnungszeiten|1001|DI|900|1300"),
            QStringLiteral("XXX|v5_arzttexte|E1|unbekanntes Land^"),
            QStringLiteral("NOR|V5_ARZTTEXTE|E1|Groß geschrieben^"), QStringLiteral("NOR|v5_unbekannt|E1|x^"),
            // the updater's register form with 27 values: the first 19 are taken
            arzt(QStringLiteral("NOR"), QStringLiteral("1002"), QStringLiteral("Groß")).chopped(1) +
                QStringLiteral("|LANR|BSNR|||||Einzelpraxis^"),
            QStringLiteral("BAY|v5_arztleistungen|2001|aus Bayern^"), // another state: replaced as well
        };
        const QString path = write(dir, QStringLiteral("nor.v50"), ArztregisterImport::encipherLines(lines));

        FakeJobContext ctx;
        ArztregisterImport imp(C);
        QCOMPARE(imp.run(ctx, {path}), job::End::Return);
        QCOMPARE(ctx.caption, QStringLiteral("Importiere Arztstammdaten..."));
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Import der Arztstammdaten erfolgreich!")});
        QCOMPARE(column(C, "SELECT enr || '/' || bezeichnung || '/' FROM v5_arzttexte"), QStringList{"E1001//"});
        QCOMPARE(column(C, "SELECT von || '-' || bis || '/' || tag FROM v5_arztoeffnungszeiten ORDER BY tag"),
                 (QStringList{"900-/DI", "800-1200/MO"}));
        QCOMPARE(ctx.stepMaximum, int(lines.size()) + 1);
        QCOMPARE(ctx.overallTexts, QStringList{QStringLiteral("Schritt 1/1")});
        QVERIFY(ctx.stepTexts.contains(QStringLiteral("Importiere Ärztestamm für Nordrhein-Westfalen")));
        QVERIFY(ctx.stepTexts.contains(QStringLiteral("Importiere Öffnungszeiten für Nordrhein-Westfalen")));
        QVERIFY(ctx.stepTexts.contains(QStringLiteral("Lese Daten ein...")));
        QCOMPARE(imp.laender, (QStringList{"NOR", "BAY"}));
        QCOMPARE(imp.rowsInserted, 9);
        QCOMPARE(imp.linesSkipped, 3);

        QCOMPARE(column(C, "SELECT anr FROM v5_arzt WHERE bundesland = 'NOR' ORDER BY anr"),
                 (QStringList{"1001", "1002"}));
        QCOMPARE(column(C, "SELECT anr FROM v5_arzt WHERE bundesland = 'BAY'"), QStringList{});
        QCOMPARE(one(C, "SELECT nachname FROM v5_arzt WHERE anr = '1001'"), QStringLiteral("O'Brien"));
        QCOMPARE(one(C, "SELECT ort FROM v5_arzt WHERE anr = '1001'"), QStringLiteral("Düsseldorf"));
        QCOMPARE(one(C, "SELECT arzttyp FROM v5_arzt WHERE anr = '1002'"), QStringLiteral("Facharzt"));
        QCOMPARE(one(C, "SELECT COALESCE(lanr, '-') FROM v5_arzt WHERE anr = '1002'"), QStringLiteral("-"));
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arzt WHERE telefon2 = '' AND anr = '1001'"), QStringLiteral("1"));
        QCOMPARE(column(C, "SELECT anr || '/' || bezeichnung || '/' || bundesland FROM v5_arztleistungen "
                           "ORDER BY bundesland, anr"),
                 (QStringList{"2001/aus Bayern/BAY", "1001/Akupunktur/NOR"}));
        QCOMPARE(one(C, "SELECT abkuerzung || '/' || schwerpunkt || '/' FROM v5_arztfachgebiete"),
                 QStringLiteral("IN//"));
        QCOMPARE(one(C, "SELECT bezeichnung FROM v5_arztfachgebietestamm"), QStringLiteral("Innere Medizin"));
    }

    // A file of several states, or one whose first line is blank or of no state, replaces every state it brings,
    // each once and before its first row, and leaves the others: no physician is there twice afterwards.
    void everyStateOfTheFileIsReplacedOnce_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("nor");
        QTest::addColumn<QStringList>("bay");
        QTest::addColumn<QStringList>("hes");
        const QString lei = QStringLiteral("%1|v5_arztleistungen|%2|Neu^");
        QTest::newRow("two states") << QStringList{arzt("HES", "H1", "A"), arzt("BAY", "B1", "B"), lei.arg("BAY", "B1")}
                                    << QStringList{"OLD2", "OLD3"} << QStringList{"B1"} << QStringList{"H1"};
        QTest::newRow("blank first line") << QStringList{QString(), arzt("NOR", "N1", "A"), lei.arg("NOR", "N1")}
                                          << QStringList{"N1"} << QStringList{"OLD1"} << QStringList{};
        QTest::newRow("first line of no state") << QStringList{arzt("XYZ", "9", "X"), arzt("BAY", "B1", "Y")}
                                                << QStringList{"OLD2", "OLD3"} << QStringList{"B1"} << QStringList{};
        // a state met again further on keeps what the file gave it before
        QTest::newRow("state met again") << QStringList{arzt("NOR", "N1", "A"), arzt("BAY", "B1", "B"),
                                                        arzt("NOR", "N2", "C"), lei.arg("NOR", "N2")}
                                         << QStringList{"N1", "N2"} << QStringList{"B1"} << QStringList{};
    }
    void everyStateOfTheFileIsReplacedOnce()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, nor);
        QFETCH(QStringList, bay);
        QFETCH(QStringList, hes);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        FakeJobContext ctx;
        const QString path = write(dir, QStringLiteral("mehrere.v50"), ArztregisterImport::encipherLines(lines));
        QCOMPARE(ArztregisterImport(C).run(ctx, {path}), job::End::Return);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Import der Arztstammdaten erfolgreich!")});
        for (const auto &[land, anr] : {std::pair{"NOR", nor}, std::pair{"BAY", bay}, std::pair{"HES", hes}}) {
            const QString where = QStringLiteral(" WHERE bundesland = '%1' ORDER BY anr").arg(QLatin1String(land));
            QCOMPARE(column(C, qPrintable(QStringLiteral("SELECT anr FROM v5_arzt") + where)), anr);
            // the old rows of a replaced state go from every table, not only from the ones the file fills
            QStringList leistungen;
            for (const QString &a : anr)
                if (a.startsWith(QLatin1String("OLD")) ||
                    lines.contains(QStringLiteral("%1|v5_arztleistungen|%2|Neu^").arg(QLatin1String(land), a)))
                    leistungen << a;
            QCOMPARE(column(C, qPrintable(QStringLiteral("SELECT anr FROM v5_arztleistungen") + where)), leistungen);
        }
    }

    // Lines of an odd or unknown state are skipped and the rest of the file goes in: a code in small letters, of
    // two letters, an empty one, one with umlauts.
    void linesOfOddStatesAreSkipped_data()
    {
        QTest::addColumn<QString>("odd");
        QTest::newRow("small letters") << arzt("nor", "9", "Klein");
        QTest::newRow("two letters") << arzt("XY", "9", "Kurz");
        QTest::newRow("empty") << arzt("", "9", "Leer");
        QTest::newRow("umlauts") << arzt("ÄÖÜ", "9", "Umlaut");
    }
    void linesOfOddStatesAreSkipped()
    {
        QFETCH(QString, odd);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        FakeJobContext ctx;
        ArztregisterImport imp(C);
        const QString path =
            write(dir, QStringLiteral("nor.v50"),
                  ArztregisterImport::encipherLines({arzt("NOR", "1001", "A"), odd, arzt("NOR", "1002", "B")}));
        QCOMPARE(imp.run(ctx, {path}), job::End::Return);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Import der Arztstammdaten erfolgreich!")});
        QCOMPARE(imp.linesSkipped, 1);
        QCOMPARE(column(C, "SELECT anr FROM v5_arzt WHERE bundesland = 'NOR' ORDER BY anr"),
                 (QStringList{"1001", "1002"}));
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arzt"), QStringLiteral("3"));
    }

    // Files that do not decipher as one stream are refused whole with the count of their bad lines, and the state
    // keeps its rows: lines enciphered each with a fresh register (the update packages' form; every line after
    // the first deciphers with its Land code garbled), a file cut short in the Base64 of a line or after whole
    // Base64 groups, and a damaged Base64 text in the middle.
    void undecipherableLinesRefuseTheFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QStringList lines = {arzt("NOR", "1001", "Erste"), arzt("NOR", "1002", "Zweite"),
                                   QStringLiteral("NOR|v5_arztleistungen|1001|Akupunktur^")};
        const QByteArray whole = ArztregisterImport::encipherLines(lines);
        QTest::newRow("enciphered line by line")
            << ArztregisterImport::encipherLines(lines, true) << QStringLiteral("2 von 3 Zeilen");
        // the last line loses its end and a few characters: not a multiple of four, or whole groups without "^"
        QTest::newRow("cut inside a Base64 group") << whole.left(whole.size() - 5) << QStringLiteral("1 von 3 Zeilen");
        QTest::newRow("cut after whole groups") << whole.left(whole.size() - 10) << QStringLiteral("1 von 3 Zeilen");
        QByteArray damaged = whole;
        damaged[whole.indexOf('\n') + 5] = '*';
        QTest::newRow("damaged Base64") << damaged << QStringLiteral("(die erste ist Zeile 2)");
    }
    void undecipherableLinesRefuseTheFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        const QString path = write(dir, QStringLiteral("nor.v50"), content);
        FakeJobContext ctx;
        ArztregisterImport imp(C);
        QCOMPARE(imp.run(ctx, {path}), job::End::Return);
        QCOMPARE(ctx.messages.size(), 1);
        QCOMPARE(ctx.messages[0].kind, job::MessageKind::Error);
        QVERIFY2(ctx.messages[0].text.contains(expected), qPrintable(ctx.messages[0].text));
        QVERIFY(ctx.messages[0].text.contains(QStringLiteral("„nor.v50“")));
        QVERIFY(ctx.messages[0].text.contains(QStringLiteral("Die Arztstammdaten bleiben unverändert.")));
        QCOMPARE(column(C, "SELECT anr FROM v5_arzt WHERE bundesland = 'NOR' ORDER BY anr"),
                 (QStringList{"OLD2", "OLD3"}));
        QCOMPARE(column(C, "SELECT anr FROM v5_arztleistungen WHERE bundesland = 'NOR' ORDER BY anr"),
                 (QStringList{"OLD2", "OLD3"}));
    }

    // A file none of whose lines belongs to a state is no register: an empty file, a plain-text register, random
    // bytes and a file of well-formed lines of unknown states only. Nothing is deleted.
    void fileWithoutALineOfAStateIsRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("ist leer");
        QTest::newRow("plain text") << (arzt("NOR", "1", "Klar") + QStringLiteral("\r\n")).toUtf8()
                                    << QStringLiteral("1 von 1 Zeilen lassen sich nicht");
        QByteArray random(4000, '\0');
        for (char &c : random)
            c = char(QRandomGenerator::global()->bounded(256));
        QTest::newRow("random bytes") << random << QStringLiteral("lassen sich nicht entschlüsseln");
        QTest::newRow("unknown states only")
            << ArztregisterImport::encipherLines({arzt("XYZ", "9", "X"), arzt("ABC", "8", "Y")})
            << QStringLiteral("keine ihrer 2 Zeilen gehört zu einem Bundesland");
    }
    void fileWithoutALineOfAStateIsRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        FakeJobContext ctx;
        QCOMPARE(ArztregisterImport(C).run(ctx, {write(dir, QStringLiteral("x.v50"), content)}), job::End::Return);
        QCOMPARE(ctx.messages.size(), 1);
        QCOMPARE(ctx.messages[0].kind, job::MessageKind::Error);
        QVERIFY2(ctx.messages[0].text.contains(expected), qPrintable(ctx.messages[0].text));
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arzt"), QStringLiteral("3"));
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arztleistungen"), QStringLiteral("3"));
    }

    // The import takes the write lock at its start: while another workstation writes to the shared file it
    // waits within the busy time-out instead of being refused at its first write.
    void waitsForAnotherWriter()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        if (backend != QLatin1String("sqlite"))
            return; // the lock is SQLite's
        oldRows();
        // The search index's triggers, as on a database in use, on a connection that has not used them yet.
        suchindex::ergaenzen(C);
        db::close(C);
        db::open(location, C);
        const QString path =
            write(dir, QStringLiteral("nor.v50"), ArztregisterImport::encipherLines({arzt("NOR", "1001", "Neu")}));
        FakeJobContext ctx;
        {
            testdb::OtherWriter other(location, QStringLiteral("BEGIN IMMEDIATE"), 300);
            QCOMPARE(ArztregisterImport(C).run(ctx, {path}), job::End::Return);
        }
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Import der Arztstammdaten erfolgreich!")});
        QCOMPARE(column(C, "SELECT anr FROM v5_arzt WHERE bundesland = 'NOR'"), QStringList{"1001"});
    }

    // Two imports of one state's register at once, as on two workstations: the second waits for the first and
    // then replaces its rows. Both succeed, and the state holds the rows of one file, not of both.
    void twoImportsAtOnceEndAsOneAfterTheOther()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        QStringList lines;
        for (int i = 0; i < 100; ++i)
            lines << arzt(QStringLiteral("NOR"), QStringLiteral("%1").arg(1000 + i), QStringLiteral("Neu"));
        const QString path = write(dir, QStringLiteral("nor.v50"), ArztregisterImport::encipherLines(lines));
        tworuns::HeldContext first;
        first.holdAt = 50;
        tworuns::SecondContext second;
        QStringList errors;
        const auto import = [&path](const QString &connection, FakeJobContext &ctx) {
            if (ArztregisterImport(connection).run(ctx, {path}) != job::End::Return)
                throw std::runtime_error("the import did not end normally");
        };
        tworuns::run(C, location, import, import, first, second, errors);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        for (const FakeJobContext *ctx :
             {static_cast<FakeJobContext *>(&first), static_cast<FakeJobContext *>(&second)})
            QCOMPARE(ctx->messageTexts(), QStringList{QStringLiteral("Import der Arztstammdaten erfolgreich!")});
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arzt WHERE bundesland = 'NOR'"), QStringLiteral("100"));
        QCOMPARE(one(C, "SELECT COUNT(DISTINCT anr) FROM v5_arzt WHERE bundesland = 'NOR'"), QStringLiteral("100"));
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arzt WHERE bundesland = 'BAY'"), QStringLiteral("1"));
    }

    // A statement that fails in the middle of the file, and a cancelled run: the state keeps its old rows.
    void failingOrCancelledImportKeepsTheOldRows_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("failing") << false;
        QTest::newRow("cancelled") << true;
    }
    void failingOrCancelledImportKeepsTheOldRows()
    {
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        db::exec(C, QStringLiteral("DROP TABLE v5_arztleistungen"));
        db::exec(C, QStringLiteral("CREATE TABLE v5_arztleistungen (anr varchar(20), bezeichnung varchar(255) "
                                   "CHECK (bezeichnung <> 'BOOM'), bundesland varchar(3))"));
        oldRows();
        const QStringList lines = {arzt("NOR", "1001", "Neu"), QStringLiteral("NOR|v5_arztleistungen|1001|gut^"),
                                   arzt("NOR", "1002", "Neu"), QStringLiteral("NOR|v5_arztleistungen|1002|BOOM^")};
        const QString path = write(dir, QStringLiteral("nor.v50"), ArztregisterImport::encipherLines(lines));
        FakeJobContext ctx;
        ctx.cancelAtAsk = cancel ? 3 : 0;
        ArztregisterImport imp(C);
        if (cancel) {
            QCOMPARE(imp.run(ctx, {path}), job::End::Cancelled);
            QCOMPARE(ctx.questions, QStringList{job::cancelQuestion()});
        } else {
            QVERIFY_THROWS_EXCEPTION(DbError, imp.run(ctx, {path}));
        }
        QVERIFY(ctx.messages.isEmpty());
        QCOMPARE(column(C, "SELECT anr FROM v5_arzt WHERE bundesland = 'NOR' ORDER BY anr"),
                 (QStringList{"OLD2", "OLD3"}));
        QCOMPARE(column(C, "SELECT anr FROM v5_arztleistungen WHERE bundesland = 'NOR' ORDER BY anr"),
                 (QStringList{"OLD2", "OLD3"}));
    }

    // "Nein" to the cancel question goes on with the next line.
    void cancelAnsweredNoGoesOn()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        const QStringList lines = {arzt("HES", "1", "A"), arzt("HES", "2", "B"), arzt("HES", "3", "C")};
        const QString path = write(dir, QStringLiteral("hes.v50"), ArztregisterImport::encipherLines(lines));
        FakeJobContext ctx;
        ctx.cancelAtAsk = 2;
        ctx.answers = {false};
        QCOMPARE(ArztregisterImport(C).run(ctx, {path}), job::End::Return);
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arzt WHERE bundesland = 'HES'"), QStringLiteral("3"));
    }

    // A file of the register tool: every line of its generated physicians goes in.
    void generatedRegisterFile()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        datagen::Options o;
        o.physicianStates = {QStringLiteral("SAC")};
        o.physiciansPerState = 30;
        const QStringList lines = arztregisterfile::plainLines(o);
        QVERIFY(lines.size() > 30);
        const QString path = dir.filePath(QStringLiteral("sac.v50"));
        arztregisterfile::write(lines, path);
        FakeJobContext ctx;
        ArztregisterImport imp(C);
        QCOMPARE(imp.run(ctx, {path}), job::End::Return);
        QCOMPARE(imp.linesSkipped, 0);
        QCOMPARE(imp.rowsInserted, int(lines.size()));
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arzt WHERE bundesland = 'SAC'"), QStringLiteral("30"));
        QVERIFY(ctx.stepTexts.contains(QStringLiteral("Importiere Fachgebietestamm für Sachsen")));
    }

    // A database as a package leaves it holds the search index of v5_arzt: the import keeps it for all its rows at
    // once, and afterwards the index names exactly the rows a scan finds, the new state's and the others', and the
    // triggers that keep it in step are back. A run that fails or is cancelled leaves the index as it was.
    void searchIndexIsKeptInStep_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("imported") << "imported";
        QTest::newRow("cancelled") << "cancelled";
        QTest::newRow("refused") << "refused";
    }
    void searchIndexIsKeptInStep()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        exportfixture::insert(C, QStringLiteral("v5_arzt"),
                              {{"anr", "OLD4"}, {"enr", "OLD4"}, {"nachname", "Müller"}, {"bundesland", "NOR"}});
        suchindex::ergaenzen(C);
        QStringList lines = {arzt("NOR", "1001", "Schmitz"), arzt("NOR", "1002", "Müller", "Bonn"),
                             arzt("BAY", "2001", "Huber", "München")};
        if (how == QLatin1String("refused"))
            lines << QStringLiteral("kein Base64 *");
        const QString path = write(dir, QStringLiteral("nor.v50"), ArztregisterImport::encipherLines(lines));
        FakeJobContext ctx;
        ctx.cancelAtAsk = how == QLatin1String("cancelled") ? 3 : 0;
        const QStringList before = column(C, "SELECT anr FROM v5_arzt ORDER BY anr");
        ArztregisterImport(C).run(ctx, {path});
        const QStringList after = column(C, "SELECT anr FROM v5_arzt ORDER BY anr");
        if (how == QLatin1String("imported")) {
            QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Import der Arztstammdaten erfolgreich!")});
            QCOMPARE(after, (QStringList{"1001", "1002", "2001"}));
        } else {
            QCOMPARE(after, before);
        }
        QVERIFY(suchindex::vorhanden(C, QStringLiteral("v5_arzt")));
        QVERIFY(suchindex::stimmig(C, QStringLiteral("v5_arzt")));

        // What the index names against what a scan finds, term by term.
        const auto found = [](const QString &column, const QString &term) {
            const QStringList scan =
                exportfixture::column(C,
                                      QStringLiteral("SELECT anr FROM v5_arzt WHERE %1 ORDER BY anr")
                                          .arg(Dialect(C).fold(column) + QStringLiteral(" LIKE ?")),
                                      {QStringLiteral("%") + term + QStringLiteral("%")});
            if (Dialect(C).isPostgres())
                return std::pair{scan, scan};
            const QStringList indexed = exportfixture::column(
                C,
                QStringLiteral("SELECT anr FROM v5_arzt WHERE rowid IN (SELECT rowid FROM %1 WHERE %1 MATCH ?) "
                               "ORDER BY anr")
                    .arg(suchindex::name(QStringLiteral("v5_arzt"))),
                {suchindex::abfrage({column}, {QStringLiteral("%") + term + QStringLiteral("%")})});
            return std::pair{indexed, scan};
        };
        for (const auto &[column, term] :
             {std::pair{"nachname", "müller"}, std::pair{"nachname", "schmitz"}, std::pair{"nachname", "alt"},
              std::pair{"ort", "köln"}, std::pair{"ort", "münchen"}, std::pair{"anr", "old"}}) {
            const auto [indexed, scan] = found(QLatin1String(column), QString::fromUtf8(term));
            QCOMPARE(indexed, scan);
        }
        QCOMPARE(found(QStringLiteral("nachname"), QStringLiteral("müller")).second,
                 how == QLatin1String("imported") ? QStringList{"1002"} : QStringList{"OLD4"});

        // The triggers keep the index in step with a row written afterwards.
        exportfixture::insert(C, QStringLiteral("v5_arzt"),
                              {{"anr", "3001"}, {"enr", "3001"}, {"nachname", "Nachher"}, {"bundesland", "HES"}});
        const auto [indexed, scan] = found(QStringLiteral("nachname"), QStringLiteral("nachher"));
        QCOMPARE(indexed, QStringList{"3001"});
        QCOMPARE(scan, QStringList{"3001"});
    }

    // The file is read in pieces of whole lines: pieces far smaller than a line, a few lines or the whole file give
    // the same rows, the same counts and the same refusals; a line longer than any line of a register is refused in
    // German with nothing changed.
    void filesReadInPiecesGiveTheSameImport_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"register", "damaged", "cut short", "several states", "too long"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void filesReadInPiecesGiveTheSameImport()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        datagen::Options o;
        o.physicianStates = {QStringLiteral("SAC")};
        o.physiciansPerState = 12;
        QStringList lines = arztregisterfile::plainLines(o);
        if (kind == QLatin1String("several states"))
            lines += {arzt("NOR", "N1", "A"), arzt("BAY", "B1", "B"), arzt("NOR", "N2", "C")};
        QByteArray content = ArztregisterImport::encipherLines(lines);
        if (kind == QLatin1String("damaged"))
            content[content.size() / 2] = '*';
        else if (kind == QLatin1String("cut short"))
            content.chop(7);
        else if (kind == QLatin1String("too long"))
            content.insert(content.indexOf('\n') + 1, QByteArray(1024 * 1024 + 4, 'A') + "\r\n");
        const QString path = write(dir, QStringLiteral("sac.v50"), content);

        // Every row of the six tables.
        const auto tables = [] {
            QStringList out;
            for (const ArztregisterImport::Layout &l : ArztregisterImport::layouts())
                out += testdb::rowTexts(C, QStringLiteral("SELECT %1, bundesland FROM %2 ORDER BY 1")
                                               .arg(l.columns.join(QStringLiteral(", ")), l.table));
            out.sort();
            return out;
        };
        const QStringList before = tables();
        // The file read in pieces of `piece` bytes into the database as it was before.
        struct Run {
            QStringList messages, rows, laender;
            int linesRead, rowsInserted, linesSkipped, stepMaximum;
        };
        const auto importIn = [&](qint64 piece) {
            for (const ArztregisterImport::Layout &l : ArztregisterImport::layouts())
                db::exec(C, QStringLiteral("DELETE FROM ") + l.table);
            oldRows();
            FakeJobContext ctx;
            ArztregisterImport imp(C);
            imp.pieceBytes = piece;
            const job::End end = imp.run(ctx, {path});
            return std::pair{end, Run{ctx.messageTexts(), tables(), imp.laender, imp.linesRead, imp.rowsInserted,
                                      imp.linesSkipped, ctx.stepMaximum}};
        };
        const auto [end, whole] = importIn(content.size() + 1);
        QCOMPARE(end, job::End::Return);
        if (kind == QLatin1String("too long")) {
            QCOMPARE(whole.messages,
                     QStringList{QStringLiteral("Die Datei „sac.v50“ kann nicht importiert werden: Zeile 2 ist länger "
                                                "als 1 MB. Die Datei ist beschädigt oder keine Datei der "
                                                "Arztstammdaten.\n\nDie Arztstammdaten bleiben unverändert.")});
            QCOMPARE(whole.rows, before);
        } else if (kind == QLatin1String("register") || kind == QLatin1String("several states")) {
            QCOMPARE(whole.messages, QStringList{QStringLiteral("Import der Arztstammdaten erfolgreich!")});
            QCOMPARE(whole.rowsInserted, int(lines.size()));
        } else {
            QCOMPARE(whole.messages.size(), 1);
            QVERIFY2(whole.messages[0].contains(QStringLiteral("lassen sich nicht entschlüsseln")),
                     qPrintable(whole.messages[0]));
            QCOMPARE(whole.rows, before);
        }
        // Pieces far smaller than a line and of a few lines, so lines straddle them.
        for (const qint64 piece : {qint64(64), qint64(333), qint64(4096)}) {
            const auto [pieceEnd, inPieces] = importIn(piece);
            const QByteArray where = "pieces of " + QByteArray::number(piece);
            QVERIFY2(pieceEnd == job::End::Return, where.constData());
            QVERIFY2(inPieces.messages == whole.messages, where.constData());
            QVERIFY2(inPieces.rows == whole.rows, where.constData());
            QVERIFY2(inPieces.stepMaximum == whole.stepMaximum, where.constData());
            if (kind == QLatin1String("too long"))
                continue; // refused where the line is met: in pieces, after the lines before it
            QVERIFY2(inPieces.laender == whole.laender, where.constData());
            QVERIFY2(inPieces.linesRead == whole.linesRead && inPieces.rowsInserted == whole.rowsInserted &&
                         inPieces.linesSkipped == whole.linesSkipped,
                     where.constData());
        }
    }

    void missingFileIsAnError()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        oldRows();
        FakeJobContext ctx;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ArztregisterImport(C).run(ctx, {dir.filePath(QStringLiteral("fehlt.v50"))}));
        QCOMPARE(one(C, "SELECT COUNT(*) FROM v5_arzt"), QStringLiteral("3"));
    }
};

QTEST_GUILESS_MAIN(TestArztregister)
#include "tst_arztregister.moc"
