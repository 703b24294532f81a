// Code page, settings file and path rule: the places where Windows habits meet Linux.
#include "platform/ansi.h"
#include "platform/dbtext.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/tabledef.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestText : public QObject {
    Q_OBJECT
private slots:
    void cp1252_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("umlauts") << QStringLiteral("ÄÖÜäöüß") << QByteArray("\xC4\xD6\xDC\xE4\xF6\xFC\xDF");
        QTest::newRow("euro and quotes") << QStringLiteral("€„“–") << QByteArray("\x80\x84\x93\x96");
        QTest::newRow("ascii") << QStringLiteral("IK 123") << QByteArray("IK 123");
    }
    void cp1252()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ansi::encode(text), bytes);
        QCOMPARE(ansi::decode(bytes), text);
        // Into a text that held a longer line before: nothing of that line may stay.
        QString reused = QStringLiteral("a longer line that was decoded before this one");
        ansi::decodeInto(bytes, reused);
        QCOMPARE(reused, text);
    }
    void cp1252_unrepresentable()
    {
        QCOMPARE(ansi::encode(QStringLiteral("a\u4E2Db")), QByteArray("a?b"));
        QVERIFY(!ansi::isRepresentable(QStringLiteral("\u4E2D")));
    }
    void textFileHasCrLf()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.txt"));
        QVERIFY(ansi::writeTextFile(path, {QStringLiteral("Köln"), QStringLiteral("€")}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("K\xF6ln\r\n\x80\r\n"));
    }

    // A small file reaches the disk only when it is closed: a full disk must fail the write there, or the site
    // file written beside and renamed over the old one would be replaced by an empty one.
    void fullDiskFailsTheWrite()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        QVERIFY(!ansi::writeTextFile(QStringLiteral("/dev/full"), {QStringLiteral("[Standort]")}));
        ansi::TextWriter w(QStringLiteral("/dev/full"));
        QVERIFY(w.isOpen());
        w.writeLine(QStringLiteral("IK=261517391"));
        QVERIFY(!w.close());
    }

    void iniFile()
    {
        const IniFile ini = IniFile::fromText(QStringLiteral("[PFADE]\r\ndatenbank=\\Datenbank\\v50.accdb\r\n"
                                                             "; comment\n[Other]\nx = 1\n"));
        QCOMPARE(ini.value(QStringLiteral("Pfade"), QStringLiteral("Datenbank")),
                 QStringLiteral("\\Datenbank\\v50.accdb"));
        QCOMPARE(ini.value(QStringLiteral("other"), QStringLiteral("X")), QStringLiteral("1"));
        QVERIFY(!ini.contains(QStringLiteral("Pfade"), QStringLiteral("x")));
        QCOMPARE(ini.value(QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("fb")), QStringLiteral("fb"));
    }

    void pathRule_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one backslash is relative")
            << QStringLiteral("\\Daten\\v50.db") << QStringLiteral("/opt/q/Daten/v50.db");
        QTest::newRow("one slash is relative")
            << QStringLiteral("/Daten/v50.db") << QStringLiteral("/opt/q/Daten/v50.db");
        QTest::newRow("two backslashes stand")
            << QStringLiteral("\\\\srv\\share\\v50.db") << QStringLiteral("/srv/share/v50.db");
        QTest::newRow("two slashes stand")
            << QStringLiteral("//var/lib/q/v50.db") << QStringLiteral("/var/lib/q/v50.db");
        QTest::newRow("drive path stands") << QStringLiteral("C:\\Daten\\v50.db") << QStringLiteral("C:/Daten/v50.db");
        // Not below whatever folder the process was started in.
        QTest::newRow("bare relative is below the program folder")
            << QStringLiteral("Daten\\v50.db") << QStringLiteral("/opt/q/Daten/v50.db");
    }
    void pathRule()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(paths::resolve(value, QStringLiteral("/opt/q")), expected);
        const DatabaseLocation loc = DatabaseLocation::fromSetting(value, QStringLiteral("/opt/q"));
        QCOMPARE(loc.kind, DatabaseLocation::SQLite);
        QCOMPARE(loc.file, expected);
        // Only the embedded default is created when it is missing.
        QVERIFY(!loc.mayCreate);
        QCOMPARE(loc.refused.isEmpty(), !value.startsWith(QLatin1Char('C')));
        QVERIFY(DatabaseLocation::fromSetting(QString(), QStringLiteral("/opt/q")).mayCreate);
    }

    // A postgresql:// value that does not parse is refused with its value (password hidden), not taken for a
    // server on 127.0.0.1:5432.
    void malformedServerAddress_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("port no number") << QStringLiteral("postgresql://q:geheim@db.local:54x2/quendal")
                                        << QStringLiteral("postgresql://q:***@db.local:54x2/quendal");
        QTest::newRow("password with @") << QStringLiteral("postgresql://q:ge@heim@db.local:54x2/quendal")
                                         << QStringLiteral("postgresql://q:***@db.local:54x2/quendal");
        QTest::newRow("password with @ and /") << QStringLiteral("postgresql://q:ge/h@eim@[::1]:54x2/quendal")
                                               << QStringLiteral("postgresql://q:***@[::1]:54x2/quendal");
        QTest::newRow("user with @") << QStringLiteral("postgresql://pruefer@klinik:Geheim42@db.local/quendal")
                                     << QStringLiteral("postgresql://pruefer@klinik:***@db.local/quendal");
        QTest::newRow("password with /, no database")
            << QStringLiteral("postgresql://q:ge/heim@db.local") << QStringLiteral("postgresql://q:***@db.local");
        QTest::newRow("user with @, password with / and @, no database")
            << QStringLiteral("postgresql://a@b:ge/h@eim@db.local:5432")
            << QStringLiteral("postgresql://a@b:***@db.local:5432");
        // A password as a parameter of the address, hidden as the one before "@" is.
        QTest::newRow("password as parameter") << QStringLiteral("postgresql://q@db.local/quendal?password=Geheim42")
                                               << QStringLiteral("postgresql://q@db.local/quendal?password=***");
        QTest::newRow("password as parameter among others, with & and @")
            << QStringLiteral("postgresql://q@db.local/quendal?sslmode=require&PASSWORD=Ge&h@eim&connect_timeout=5")
            << QStringLiteral("postgresql://q@db.local/quendal?sslmode=require&PASSWORD=***&connect_timeout=5");
        QTest::newRow("password before @ and as parameter")
            << QStringLiteral("postgresql://q:geheim@db.local/quendal?sslpassword=ge@heim")
            << QStringLiteral("postgresql://q:***@db.local/quendal?sslpassword=***");
        QTest::newRow("no host") << QStringLiteral("postgresql:///quendal") << QStringLiteral("postgresql:///quendal");
        QTest::newRow("no database") << QStringLiteral("postgresql://q@db.local:5432/")
                                     << QStringLiteral("postgresql://q@db.local:5432/");
        QTest::newRow("port too large") << QStringLiteral("postgresql://db.local:70000/quendal")
                                        << QStringLiteral("postgresql://db.local:70000/quendal");
        QTest::newRow("blank in host") << QStringLiteral("postgresql://db local/quendal")
                                       << QStringLiteral("postgresql://db local/quendal");
        QTest::newRow("path with folders")
            << QStringLiteral("postgresql://db.local/a/b") << QStringLiteral("postgresql://db.local/a/b");
    }
    void malformedServerAddress()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        const DatabaseLocation loc = DatabaseLocation::fromSetting(value, QStringLiteral("/opt/q"));
        QCOMPARE(loc.kind, DatabaseLocation::PostgreSQL);
        QCOMPARE(loc.refused, QStringLiteral("Es konnte keine Verbindung zur Datenbank hergestellt werden: „%1“ ist "
                                             "keine gültige Datenbankadresse "
                                             "(postgresql://benutzer:passwort@rechner:port/datenbank).")
                                  .arg(shown));
        QCOMPARE(loc.describe(), shown);
        QVERIFY(!loc.refused.contains(QStringLiteral("heim")));
        // A well-formed one is taken as it stands.
        const DatabaseLocation good =
            DatabaseLocation::fromSetting(QStringLiteral("postgresql://q:geheim@db.local/quendal"), QString());
        QVERIFY(good.refused.isEmpty());
        QCOMPARE(good.host, QStringLiteral("db.local"));
        QCOMPARE(good.port, 5432);
    }
    void databaseLocation()
    {
        QTemporaryDir dir;
        // No quendal.ini: the default file below the program folder.
        QCOMPARE(DatabaseLocation::fromIni(dir.path()).file, dir.path() + QStringLiteral("/Datenbank/v50.db"));
        QVERIFY(ansi::writeTextFile(
            dir.filePath(QStringLiteral("quendal.ini")),
            {QStringLiteral("[Pfade]"), QStringLiteral("Datenbank=postgresql://q:gehe%C3%AFm@db.local:5433/quendal")}));
        const DatabaseLocation pg = DatabaseLocation::fromIni(dir.path());
        QCOMPARE(pg.kind, DatabaseLocation::PostgreSQL);
        QCOMPARE(pg.host, QStringLiteral("db.local"));
        QCOMPARE(pg.port, 5433);
        QCOMPARE(pg.user, QStringLiteral("q"));
        QCOMPARE(pg.password, QStringLiteral("geheïm"));
        QCOMPARE(pg.database, QStringLiteral("quendal"));
        // An empty value counts as missing.
        QVERIFY(ansi::writeTextFile(dir.filePath(QStringLiteral("quendal.ini")),
                                    {QStringLiteral("[Pfade]"), QStringLiteral("Datenbank=")}));
        QCOMPARE(DatabaseLocation::fromIni(dir.path()).file, dir.path() + QStringLiteral("/Datenbank/v50.db"));

        // A quendal.ini that is there but cannot be read is refused, not taken for one without a setting: a new
        // default database would stand in for the configured one.
        QTemporaryDir other;
        QVERIFY(QDir(other.path()).mkdir(QStringLiteral("quendal.ini")));
        const DatabaseLocation unreadable = DatabaseLocation::fromIni(other.path());
        QCOMPARE(unreadable.refused, QStringLiteral("Es konnte keine Verbindung zur Datenbank hergestellt werden: Die "
                                                    "Datei „%1“ lässt sich nicht lesen.")
                                         .arg(QDir::toNativeSeparators(other.filePath(QStringLiteral("quendal.ini")))));
        QVERIFY(!QFileInfo::exists(other.filePath(QStringLiteral("Datenbank"))));
    }

    // A quendal.ini that is there but no settings file (binary bytes, a file saved as UTF-16, no section, empty) is
    // refused as damaged, naming the file; comments, a byte order mark and a final end-of-file mark are text.
    void damagedIniFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("damage");
        QTest::newRow("binary") << QByteArray("\x7F"
                                              "ELF\x02\x01\x01\x00\x00\x00[Pfade]\r\n",
                                              20)
                                << "sie enthält keinen Text";
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE[\0P\0f\0a\0d\0e\0]\0", 16) << "sie enthält keinen Text";
        QTest::newRow("no section") << QByteArray("Datenbank=Daten/v50.db\r\n")
                                    << "sie enthält keinen Abschnitt wie [Pfade]";
        QTest::newRow("empty") << QByteArray() << "sie enthält keinen Abschnitt wie [Pfade]";
        QTest::newRow("sound") << QByteArray("\xEF\xBB\xBF; Kommentar\r\n[Pfade]\r\nDatenbank=\r\n\x1A") << "";
    }
    void damagedIniFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, damage);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("quendal.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        const DatabaseLocation loc = DatabaseLocation::fromIni(dir.path());
        if (damage.isEmpty()) {
            QVERIFY(loc.refused.isEmpty());
            QCOMPARE(loc.file, dir.path() + QStringLiteral("/Datenbank/v50.db"));
        } else {
            QCOMPARE(loc.refused, QStringLiteral("Es konnte keine Verbindung zur Datenbank hergestellt werden: Die "
                                                 "Datei „%1“ ist beschädigt (%2).")
                                      .arg(QDir::toNativeSeparators(f.fileName()), damage));
        }
    }

    void tableSpecs()
    {
        const QList<TableSpec> t =
            tabledef::parse(QStringLiteral("x:v5_krankenhausname:y\r\nik(varchar;9)name1(varchar;100)id(identity)\r\n"
                                           "a:v5_b:c:d\nx(varchar)n(integer;4)z(varchar)\n"));
        QCOMPARE(t.size(), 2);
        QCOMPARE(t[0].name, QStringLiteral("v5_krankenhausname"));
        QCOMPARE(t[0].columns.size(), 3);
        QCOMPARE(t[0].columns[1].length, QStringLiteral("100"));
        QCOMPARE(t[0].columns[2].type, QStringLiteral("identity"));
        QCOMPARE(t[1].name, QStringLiteral("v5_b")); // more than two ":" still take the first two
        QVERIFY(t[1].columns[0].length.isEmpty());
        QCOMPARE(t[1].columns[2].length, QStringLiteral("4")); // carried from the last column with a length
        QCOMPARE(tabledef::parse(tabledef::format(t)).at(0).columns.at(1).name, QStringLiteral("name1"));
        QVERIFY(tabledef::parse(QString()).isEmpty());
    }

    void isinteger_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("expected");
        QTest::newRow("digits") << QStringLiteral("0123") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("sign") << QStringLiteral("-1") << false;
        QTest::newRow("blank") << QStringLiteral("1 2") << false;
        QTest::newRow("arabic-indic digit") << QStringLiteral("\u0661") << false;
    }
    void isinteger()
    {
        QFETCH(QString, input);
        QFETCH(bool, expected);
        QCOMPARE(text::isinteger(input), expected);
    }
    // A connection the server ended or lost while it worked reads as one German sentence, without the server's
    // words and the row it quoted; any other failure is not taken for one.
    void lostConnection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("lost");
        QTest::newRow("ended by the administrator, mid-copy")
            << "FATAL:  terminating connection due to administrator command\nCONTEXT:  COPY v5_arzt, line 4182: "
               "\"HES\tH1\tMeier\""
            << true;
        QTest::newRow("server gone") << "server closed the connection unexpectedly\n\tThis probably means the server "
                                        "terminated abnormally\n\tbefore or while processing the request."
                                     << true;
        QTest::newRow("severity in the server's language")
            << "FATAL:  Verbindung wird abgebrochen aufgrund von Anweisung des Administrators" << true;
        QTest::newRow("socket reset") << "could not receive data from server: Connection reset by peer" << true;
        QTest::newRow("value refused") << "ERROR:  value too long for type character varying(9)\nCONTEXT:  COPY "
                                          "v5_arzt, line 3, column enr: \"x\""
                                       << false;
        QTest::newRow("lock time-out") << "ERROR:  canceling statement due to lock timeout" << false;
        QTest::newRow("the program's own words") << "Die Tabelle v5_arzt fehlt." << false;
    }
    void lostConnection()
    {
        QFETCH(QString, text);
        QFETCH(bool, lost);
        const QString sentence =
            QStringLiteral("Die Verbindung zum Datenbankserver ist abgebrochen: der Server hat die "
                           "Sitzung beendet oder ist nicht mehr erreichbar.");
        QCOMPARE(dbtext::verbindungVerloren(text), lost ? sentence : QString());
        // Every message of a failed statement says so as well.
        QCOMPARE(dbtext::satz(text) == sentence, lost);
    }

    void versionDigits()
    {
        QCOMPARE(text::versionDigits(QStringLiteral("6.00.01")), QStringLiteral("60001"));
        QCOMPARE(text::versionDigits(QString()), QString());
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
