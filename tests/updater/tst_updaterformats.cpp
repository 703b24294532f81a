// The updater's file and answer formats without a database: row files, register lines, packages, the server's
// list and release answers, program packages and the error texts.
#include "packagebuilder.h"
#include "platform/ansi.h"
#include "platform/cipher.h"
#include "platform/http.h"
#include "platform/zipreader.h"
#include "updater/package.h"
#include "updater/programpackage.h"
#include "updater/registerlines.h"
#include "updater/updatecheck.h"
#include "updater/updaterun.h"
#include "updater/updatesettings.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace upd;

// Checks the updater's parsers, readers and text builders by feeding them small inputs made on the
// spot and comparing exact results. Qt Test runs each private slot as a test. A slot ending in
// _data fills a table, and the slot of the same name without the ending runs once for each row,
// fetching the columns by name with QFETCH. Packages and program folders are written into a
// QTemporaryDir, so a test leaves nothing behind and none depends on another. Bad input is
// expected either as an UpdateError or as an exact German message, so changing a message's wording
// in the updater breaks a test here.
class TestUpdaterFormats : public QObject {
    Q_OBJECT
private slots:
    // In a row file a tab ends a field instead of separating two, so "a", tab, "b", tab is two
    // values and not three with an empty last one. Values come back as text exactly as written,
    // with no trimming, quoting or conversion.
    void rowFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("final tabs, CR LF")
            << QStringLiteral("a\tb\t\r\nc\td\t\r\n") << QList<QStringList>{{"a", "b"}, {"c", "d"}};
        // The last line has no line end at all and still counts as a row.
        QTest::newRow("bare LF") << QStringLiteral("a\tb\t\nc\td\t") << QList<QStringList>{{"a", "b"}, {"c", "d"}};
        // Text after the last tab is a field too when it is not empty: "Müller", tab, "0815" gives
        // two values although no tab closes the second.
        QTest::newRow("missing final tab keeps the value")
            << QStringLiteral("Müller\t0815\r\n") << QList<QStringList>{{"Müller", "0815"}};
        QTest::newRow("apostrophe kept") << QStringLiteral("St. Mary's\tO'Neill\t\r\n")
                                         << QList<QStringList>{{"St. Mary's", "O'Neill"}};
        // Each leading tab closes an empty field, so an empty value keeps its place and "x" stays
        // in the third column. Dropping empty fields would shift values into the wrong columns.
        QTest::newRow("empty values") << QStringLiteral("\t\tx\t\r\n") << QList<QStringList>{{"", "", "x"}};
        // "03" must stay text, as a number would lose its zero. The blank line after it gives no
        // row, not a row with one empty value.
        QTest::newRow("leading zero and blank line") << QStringLiteral("03\t\r\n\r\n") << QList<QStringList>{{"03"}};
    }
    void rowFile()
    {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, rows);
        QCOMPARE(parseRowFile(text), rows);
    }

    // A line of millions of tabs is split only one field past the limit: the import refuses it without first
    // collecting every field.
    void rowLineSplitStopsPastTheLimit()
    {
        // Three lines: three fields closed by tabs, two million empty fields, and two fields of
        // which the second has no closing tab.
        const QByteArray raw = "a\tb\tc\t\r\n" + QByteArray(2'000'000, '\t') + "\r\nd\te\r\n";
        QList<qsizetype> sizes;
        QList<int> lines;
        // With a limit of 3 the first line fits exactly and reports 3 fields. The second stops at
        // 4, which is how a caller sees that the line is too long without knowing its true length.
        // The third line still comes with its own number, so stopping the split early must not
        // lose the place in the file.
        forEachRowLine(
            raw,
            [&](const QList<QByteArrayView> &fields, int lineNo) {
                sizes << fields.size();
                lines << lineNo;
            },
            3);
        QCOMPARE(sizes, (QList<qsizetype>{3, 4, 2}));
        QCOMPARE(lines, (QList<int>{1, 2, 3}));
        // Without a limit every field is collected.
        qsizetype all = 0;
        forEachRowLine(raw, [&](const QList<QByteArrayView> &fields, int lineNo) {
            if (lineNo == 2)
                all = fields.size();
        });
        // Two million tabs close two million empty fields. Nothing follows the last tab before the
        // line end, so it opens no further field.
        QCOMPARE(all, qsizetype(2'000'000));
    }

    void registerLines()
    {
        RegisterLine l;
        // The first two parts are the land and the table, the rest are values. Blanks around a
        // value are trimmed, so " 0815 " becomes "0815", and the caret ends the line: " ignored"
        // reaches no value.
        QVERIFY(parseRegisterLine(QStringLiteral("BAY|v5_arztleistungen| 0815 |Akupunktur ^ ignored"), l));
        QCOMPARE(l.land, QStringLiteral("BAY"));
        QCOMPARE(l.table, QStringLiteral("v5_arztleistungen"));
        QCOMPARE(l.values, (QStringList{"0815", "Akupunktur"}));
        // A land without a table is refused through the return value, not by an exception, so a
        // caller has to test the result before it uses l.
        QVERIFY(!parseRegisterLine(QStringLiteral("BAY"), l));
        QVERIFY(isLandCode(QStringLiteral("HES")));
        QVERIFY(!isLandCode(QStringLiteral("hes")));

        // Each line is enciphered on its own: any line deciphers without the ones before it.
        const QString a = QStringLiteral("HES|v5_arzt|1|Allgemeinmedizin|Kreis|Schäfer^");
        // The second line is deciphered before the first. A cipher that carried state from one
        // line to the next would fail here, and the batches on worker threads rely on there being
        // none.
        const QString b = QStringLiteral("HES|v5_arzttexte|1|Öffnungszeiten nach Vereinbarung^");
        QCOMPARE(decipherRegisterLine(encipherRegisterLine(b)), b);
        QCOMPARE(decipherRegisterLine(encipherRegisterLine(a)), a);
        // The register cipher is the settings cipher under the register's passphrase.
        QCOMPARE(QString::fromLatin1(encipherRegisterLine(a)), cipher::encrypt(a, registerPassphrase()));
        QVERIFY_THROWS_EXCEPTION(UpdateError, decipherRegisterLine("not base64 !"));
    }

    // A register file of thousands of lines, read in pieces and deciphered in batches on worker threads: every line
    // comes out as the line-by-line decipherer gives it, in file order and with its number and end, blank lines
    // passed over, whatever the pieces cut (a line, its CR LF); its parts are those of parseRegisterLine.
    void registerFileLines_data()
    {
        QTest::addColumn<int>("pieceBytes"); // 0: the file whole
        QTest::newRow("whole") << 0;
        QTest::newRow("pieces of 3 bytes") << 3;
        QTest::newRow("pieces of 64 KB") << 65536;
    }
    void registerFileLines()
    {
        QFETCH(int, pieceBytes);
        QStringList plain;
        QByteArray file;
        QList<int> numbers;
        QList<qint64> ends;
        int number = 0;
        // The loop builds the file and, beside it, what the reader has to report: the plain text,
        // the line number and the offset just past the line end. Blank lines come before k = 0,
        // 997, 1994, 2991, 3988 and 4985, six in all, alternating between an empty line and one of
        // blank and tab.
        for (int k = 0; k < 5000; ++k) {
            if (k % 997 == 0) {
                file += k % 2 ? " \t\r\n" : "\r\n"; // blank lines
                // A blank line raises the count but gets no entry in numbers, so the reader must
                // count lines it does not return. The first line returned therefore has number 2.
                ++number;
            }
            // One to 299 random bytes, as the upper bound of bounded() is exclusive. The bytes may
            // include separators, carets and control characters, so the ciphers and both splitters
            // meet content that no hand-written sample would have.
            QByteArray bytes(QRandomGenerator::global()->bounded(1, 300), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(QRandomGenerator::global()->bounded(256));
            plain << ansi::decode(bytes);
            file += encipherRegisterLine(plain.last()) + "\r\n";
            numbers << ++number;
            // The size is taken after the CR LF was added, so a line's end is the offset at which
            // the next line starts.
            ends << file.size();
        }
        // The last line tests the edges of the split: a no-break space, blanks and a tab around a
        // value, and more text and a separator after the caret. Without a line end, its end is the
        // file size.
        file += encipherRegisterLine(QStringLiteral("BAY|v5_arzt|\u00A0 A1\t |Müller|x ^ rest|y")); // no line end
        plain << QStringLiteral("BAY|v5_arzt|\u00A0 A1\t |Müller|x ^ rest|y");
        numbers << ++number;
        ends << file.size();

        // Both constructors must give the same lines. The second gets a function that hands the
        // file over piece by piece and in order. With 3 bytes a piece, nearly every line is spread
        // over several pieces and a CR can arrive without its LF.
        const auto lines =
            pieceBytes == 0
                ? std::make_unique<RegisterLines>(file)
                : std::make_unique<RegisterLines>([&file, pieceBytes](const std::function<void(QByteArrayView)> &take) {
                      // The last piece is cut to what remains, because sliced() must not reach
                      // past the end of the view.
                      for (qsizetype at = 0; at < file.size(); at += pieceBytes)
                          take(QByteArrayView(file).sliced(at, qMin<qsizetype>(pieceBytes, file.size() - at)));
                  });
        RegisterLines::Line line;
        int k = 0;
        while (lines->next(line)) {
            // Guards the lookups below: a reader that returned too many lines would otherwise
            // index past the end of the expected lists.
            QVERIFY(k < plain.size());
            QCOMPARE(line.number, numbers[k]);
            QCOMPARE(line.end, ends[k]);
            // QVERIFY2 reports the index of the line on failure.
            QVERIFY2(ansi::decode(line.text.toByteArray()) == plain[k], qPrintable(QString::number(k)));
            QCOMPARE(decipherRegisterLine(encipherRegisterLine(plain[k])), plain[k]);
            RegisterFields fields;
            RegisterLine reference;
            const bool split = splitRegisterLine(line.text, fields);
            // Most random lines have no valid shape, so the two splitters must also agree on
            // refusing. The fields are compared just when both accepted the line, since they mean
            // nothing otherwise.
            QCOMPARE(split, parseRegisterLine(plain[k], reference));
            if (split) {
                QCOMPARE(ansi::decode(fields.land.toByteArray()), reference.land);
                QCOMPARE(ansi::decode(fields.table.toByteArray()), reference.table);
                QStringList values;
                // as_const keeps the loop from detaching the list, which a range-for over a
                // non-const Qt container may do.
                for (const QByteArrayView v : std::as_const(fields.values))
                    values << ansi::decode(v.toByteArray());
                QCOMPARE(values, reference.values);
            }
            ++k;
        }
        QCOMPARE(k, plain.size());
        // When next() returns false, line still holds the number of the last line: 5000 enciphered
        // lines, 6 blank ones and the one without a line end make 5007.
        QCOMPARE(line.number, number);
    }

    // A line that is no Base64 comes as a line that is not readable, with its number, and the lines after it follow,
    // so that the import learns how many lines are damaged; also when it is in a later batch than the first.
    void registerFileWithABadLine_data()
    {
        QTest::addColumn<int>("bad");
        QTest::newRow("first line") << 1;
        QTest::newRow("in a later batch") << 4100;
    }
    void registerFileWithABadLine()
    {
        QFETCH(int, bad);
        QByteArray file;
        // Counting from 1 makes k the line number itself, so the expected number and text of a
        // line follow from how many have been read.
        for (int k = 1; k <= 5000; ++k)
            file +=
                (k == bad ? QByteArray("kein Base64 ???") : encipherRegisterLine(QStringLiteral("HES|x|%1^").arg(k))) +
                "\r\n";
        RegisterLines lines(file);
        RegisterLines::Line line;
        QList<int> unreadable;
        int read = 0;
        while (lines.next(line)) {
            ++read;
            QCOMPARE(line.number, read);
            // A damaged line still counts as read and must carry no text, so a caller has to look
            // at readable before using it. An empty text alone would not tell the two cases apart.
            if (!line.readable) {
                unreadable << line.number;
                QVERIFY(line.text.isEmpty());
            } else {
                QCOMPARE(line.text, QStringLiteral("HES|x|%1^").arg(read).toLatin1());
            }
        }
        // All 5000 lines come although one is damaged: the reader neither stops nor throws at it.
        QCOMPARE(read, 5000);
        QCOMPARE(unreadable, QList<int>{bad});
    }

    void packageMembers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.zip"));
        PackageBuilder()
            .header(QStringLiteral("260000000"), QStringLiteral("6.00.12"), QStringLiteral("6.00.01"))
            .table(tabledef::make(QStringLiteral("v5_krankenhausname"),
                                  {{"ik", "varchar", "9"}, {"name1", "varchar", "100"}, {"id", "identity", ""}}),
                   {{"260100023", "Klinikum Süd"}})
            .write(path);
        // The password is used as its Windows-1252 bytes: a reader with the UTF-8 bytes cannot open the members.
        const QByteArray password = ansi::encode(packagePassword());
        QCOMPARE(password.size(), 30);
        QVERIFY(password.contains("\xC4\xF6"));
        ZipReader wrong(path);
        // Taking each UTF-8 byte for one Latin-1 character turns every umlaut into two characters,
        // so this reader gets a longer password than the one the members were written with.
        wrong.setPassword(QString::fromLatin1(packagePassword().toUtf8()));
        QByteArray out;
        QVERIFY(!wrong.read(QStringLiteral("id.v50"), out, 1000));

        UpdatePackage p(path);
        const PackageHeader h = p.header();
        QCOMPARE(h.ik, QStringLiteral("260000000"));
        QCOMPARE(h.dbVersion, QStringLiteral("6.00.12"));
        QCOMPARE(h.tbVersion, QStringLiteral("6.00.01"));
        QVERIFY(p.has(QStringLiteral("V5_KRANKENHAUSNAME"))); // members match without regard to case
        const QList<TableSpec> specs = p.tableSpecs();
        QCOMPARE(specs.size(), 1);
        QCOMPARE(specs[0].name, QStringLiteral("v5_krankenhausname"));
        // The identity column is part of the table description, yet the row file has no value for
        // it: three columns here, two values in the row below.
        QCOMPARE(specs[0].columns.size(), 3);
        QCOMPARE(parseRowFile(p.readText(QStringLiteral("v5_krankenhausname"), 1000)),
                 (QList<QStringList>{{"260100023", "Klinikum Süd"}}));
    }

    void notAPackage()
    {
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("liesmich.txt"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kein Paket");
        // Closing writes the buffered bytes to disk. UpdatePackage opens the file by its path and
        // would otherwise find it empty.
        f.close();
        try {
            UpdatePackage p(text);
            // Reached when the constructor does not throw. The catch below checks the class name
            // and the file name, which is given without its folder.
            QFAIL("a text file opened as a package");
        } catch (const UpdateError &e) {
            QCOMPARE(e.className(), QStringLiteral("EInOutError"));
            QCOMPARE(e.fileName(), QStringLiteral("liesmich.txt"));
        }
        const QString zip = dir.filePath(QStringLiteral("ohne.zip"));
        PackageBuilder().withoutHeader().write(zip);
        // An archive without id.v50 can still be opened. The missing header shows when header() is
        // called, so the throw is expected there and not in the constructor.
        UpdatePackage p(zip);
        QVERIFY_THROWS_EXCEPTION(UpdateError, p.header());
    }

    // A file given as a package is checked before anything happens, and what is wrong is said in German.
    void packageProblems_data()
    {
        // Selects the branch in packageProblems() that makes the file. A kind that starts with
        // "claims:" also carries a member and the size to state for it, as in "claims:id.v50=31".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // "" = a package; "<f>" stands for the file's name
        // Start of the messages for a file that is no update package at all. A package that is one
        // but cannot be used gets "ist beschädigt" instead, and the rows keep the two apart.
        const QString no = QStringLiteral("Die Datei „<f>“ ist kein Updatepaket.\n");
        QTest::newRow("package") << "package"
                                 << "";
        QTest::newRow("physician table from the register") << "register"
                                                           << "";
        // The physician tables would be emptied.
        QTest::newRow("physician table without the register")
            << "noregister"
            << "Die Datei „<f>“ ist beschädigt: Sie nennt die Tabellen des Arztregisters, enthält aber keine "
               "Arztstammdaten (Arztstammdaten_<Land>.v50).";
        QTest::newRow("no such file") << "missing"
                                      << "Die von Ihnen angegebene Datei existiert nicht.";
        QTest::newRow("text file") << "text" << no + "Die Datei ist kein ZIP-Archiv oder unvollständig.";
        QTest::newRow("truncated") << "truncated" << no + "Die Datei ist kein ZIP-Archiv oder unvollständig.";
        QTest::newRow("other password") << "password"
                                        << no + "Sie lässt sich mit dem Kennwort der Updatepakete nicht öffnen.";
        QTest::newRow("not enciphered") << "plain"
                                        << no + "Sie ist nicht mit dem Kennwort der Updatepakete verschlüsselt.";
        QTest::newRow("no header") << "noheader" << no + "Die Paketkennung (id.v50) fehlt.";
        QTest::newRow("no table descriptions") << "nospecs" << no + "Die Tabellenbeschreibung (tablespecs.v50) fehlt.";
        QTest::newRow("no row file") << "norows" << no + "Die Daten der Tabelle v5_kbvsuchnamen fehlen.";
        QTest::newRow("damaged header") << "damaged"
                                        << "Die Datei „<f>“ ist beschädigt: id.v50 kann nicht gelesen werden.\n"
                                           "Der gepackte Inhalt ist beschädigt.";
        // Same message as for damaged data: content that inflates without an error must still be
        // refused when its checksum differs.
        QTest::newRow("wrong checksum") << "checksum"
                                        << "Die Datei „<f>“ ist beschädigt: id.v50 kann nicht gelesen werden.\n"
                                           "Der gepackte Inhalt ist beschädigt.";
        // A hostile archive states sizes its members do not have: refused before anything of that size is held.
        QTest::newRow("written by hand, honest") << "claims:"
                                                 << "";
        QTest::newRow("header claims a terabyte")
            << "claims:id.v50=1099511627776"
            << "Die Datei „<f>“ ist beschädigt: id.v50 ist größer als erlaubt (mehr als 4 MB).";
        // 3 GB fits into 32 bits without a sign but not into a signed 32-bit number, where it
        // would turn negative and slip under the limit. The terabyte above needs more than 32
        // bits.
        QTest::newRow("header claims 3 GB") << "claims:id.v50=3221225472"
                                            << "Die Datei „<f>“ ist beschädigt: id.v50 ist größer als erlaubt "
                                               "(mehr als 4 MB).";
        QTest::newRow("table descriptions claim a terabyte")
            << "claims:tablespecs.v50=1099511627776"
            << "Die Datei „<f>“ ist beschädigt: tablespecs.v50 ist größer als erlaubt (mehr als 4 MB).";
        // 31 is far below the limit of 4 MB, so the size test lets it pass and the read itself has
        // to notice that the data end early.
        QTest::newRow("header claims a byte more than it has")
            << "claims:id.v50=31"
            << "Die Datei „<f>“ ist beschädigt: id.v50 kann nicht gelesen werden.\nDas ZIP-Archiv ist beschädigt "
               "oder unvollständig.";
    }
    void packageProblems()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("paket.zip"));
        PackageBuilder good;
        good.table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                   {{"260100023", "Klinikum", "", "", ""}});
        const QString other = QStringLiteral("anderes Kennwort");
        // Each branch leaves one kind of file at path. The kind "missing" matches none of them, so
        // no file is there when packageProblem() looks for it.
        if (kind == QLatin1String("package")) {
            QVERIFY(good.write(path));
        } else if (kind == QLatin1String("register")) {
            // The description names v5_arzt but no row file comes with it. The register file
            // supplies the physicians instead, which makes the package complete; the next branch
            // leaves just that file out.
            QVERIFY(good.tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt")))
                        .registerFile(QStringLiteral("Hessen"), {QStringLiteral("HES|v5_arzt|H1|||Meier|||||A1^")})
                        .write(path));
        } else if (kind == QLatin1String("noregister")) {
            QVERIFY(good.tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt"))).write(path));
        } else if (kind == QLatin1String("text")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is closed when f goes out of scope at the end of this branch, so its text
            // is on disk before packageProblem() reads it.
            f.write("Notiz");
        } else if (kind == QLatin1String("truncated")) {
            QVERIFY(good.write(path));
            QFile f(path);
            // A ZIP archive keeps its directory at the end, so cutting off the second half takes
            // the directory away.
            QVERIFY(f.resize(f.size() / 2));
        } else if (kind == QLatin1String("password")) {
            QVERIFY(good.write(path, &other));
        } else if (kind == QLatin1String("plain")) {
            const QString none;
            QVERIFY(good.write(path, &none));
        } else if (kind == QLatin1String("noheader")) {
            QVERIFY(good.withoutHeader().write(path));
        } else if (kind == QLatin1String("nospecs")) {
            // Written member by member to get an archive with a readable header and nothing else,
            // so the check gets past id.v50 and stops at the table descriptions.
            ZipWriter z(path, packagePassword());
            QVERIFY(z.add(QStringLiteral("id.v50"), "260000000\r\n6.00.12\r\n6.00.01\r\n"));
            QVERIFY(z.close());
        } else if (kind == QLatin1String("norows")) {
            // Unlike the physician table, this one cannot be filled from a register, so its
            // missing row file is reported with the table's name.
            QVERIFY(good.tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_kbvsuchnamen")))
                        .write(path));
        } else if (kind == QLatin1String("damaged")) {
            QVERIFY(good.write(path));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The first member is id.v50: its local header (30 bytes and its name), the 12 bytes that check the
            // password, then its data. Every bit of four bytes is flipped, whatever the random encryption made of them.
            const qint64 at = 30 + 6 + 12 + 2;
            QVERIFY(f.seek(at));
            QByteArray bytes = f.read(4);
            QCOMPARE(bytes.size(), 4);
            for (char &c : bytes)
                c = char(~c);
            // Reading moved the position to 54. Without going back, the flipped bytes would
            // overwrite the next four and leave the original ones in place.
            QVERIFY(f.seek(at));
            QCOMPARE(f.write(bytes), qint64(4));
        } else if (kind.startsWith(QLatin1String("claims:"))) {
            QHash<QString, quint64> claims;
            // "claims:" has 7 characters. For "claims:id.v50=31" the rest is split at the equals
            // sign into id.v50 and 31. When nothing follows the colon, claims stays empty and the
            // archive states its true sizes.
            const QString claim = kind.mid(7);
            if (!claim.isEmpty())
                claims.insert(claim.section(QLatin1Char('='), 0, 0), claim.section(QLatin1Char('='), 1).toULongLong());
            QVERIFY(good.header(QStringLiteral("260000000"), QStringLiteral("6.00.12"), QStringLiteral("6.00.01"))
                        .writeClaiming(path, claims));
        } else if (kind == QLatin1String("checksum")) {
            // The content reads and inflates as stored, only its checksum in the directory at the end disagrees.
            // The low byte is changed: the high byte doubles as the password check of the old ZIP encryption.
            QVERIFY(good.write(path));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray zip = f.readAll();
            // The signature of a directory entry. The first one found belongs to id.v50, the first
            // member, and its checksum starts 16 bytes in with the low byte first.
            const qsizetype entry = zip.indexOf(QByteArray("PK\x01\x02", 4));
            QVERIFY(entry > 0);
            zip[entry + 16] = char(zip.at(entry + 16) ^ 0x01);
            QVERIFY(f.seek(0));
            QCOMPARE(f.write(zip), zip.size());
        }
        expected.replace(QStringLiteral("<f>"), QStringLiteral("paket.zip"));
        const QString problem = packageProblem(path);
        // One foreign password in 256 passes the one-byte check of the old ZIP encryption; its content then fails
        // to inflate or its checksum, and the file is called damaged instead.
        if (kind == QLatin1String("password") && problem.contains(QStringLiteral("beschädigt")))
            return;
        // An empty expected text means that the file is accepted: packageProblem() returns a
        // message just when something is wrong.
        QCOMPARE(problem, expected);
    }

    // The pattern has to cover the whole text, and case does not matter: "ab" does not match
    // "ABC", while "a*" does.
    void like_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("match");
        QTest::newRow("ABC a*") << "ABC"
                                << "a*" << true;
        QTest::newRow("ABC a?c") << "ABC"
                                 << "a?c" << true;
        QTest::newRow("ABC ab") << "ABC"
                                << "ab" << false;
        QTest::newRow("ab ab??") << "ab"
                                 << "ab??" << true;
        QTest::newRow("ab abx") << "ab"
                                << "abx" << false;
    }
    void like()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, match);
        QCOMPARE(Like(text, pattern), match);
    }

    void updateList()
    {
        // Text before the first NEW; is passed over, and so is the line break between entries.
        // Both entries have the same fields, but one comes out as "DU" and the other as "PU".
        const UpdateList l = parseUpdateList(QStringLiteral(
            "Vorspann NEW;TITL:Datenbankupdate;VERS:60012;SIZE:2048;PATH:http://h/v50/db.zip;FILE:db.zip;END;\r\n"
            "NEW;TITL:Programmupdate 6.0.13;VERS:60013;SIZE:1023;PATH:http://h/v50/prog.zip;FILE:prog.zip;END;"));
        QCOMPARE(l.entries.size(), 2);
        QCOMPARE(l.entries[0].Art, QStringLiteral("DU"));
        QCOMPARE(l.entries[0].Pfad, QStringLiteral("http://h/v50/db.zip"));
        QCOMPARE(l.entries[0].Groesse, QStringLiteral("2048"));
        QCOMPARE(l.entries[1].Art, QStringLiteral("PU"));
        QCOMPARE(l.entries[1].Datei, QStringLiteral("prog.zip"));
        // nodes holds the display form of the entry at the same index. Sizes are whole units of
        // 1024 rounded down: 2048 gives "2 kb" and 1023 gives "0 kb", while the entry keeps the
        // number as sent.
        QCOMPARE(l.nodes[0].FGroesse, QStringLiteral("2 kb"));
        QCOMPARE(l.nodes[1].FGroesse, QStringLiteral("0 kb"));
        QCOMPARE(l.nodes[1].FVersion, QStringLiteral("60013"));
        // Taken from the database entry, not the program entry: 60012 is split into 6, 00 and 12.
        // The node's version above stays as it was sent.
        QCOMPARE(l.datenbankversion, QStringLiteral("6.00.12"));
        // An answer without any entry means that there are no updates and is not an error. An
        // entry that has begun but is broken throws, as malformedList() checks.
        QVERIFY(parseUpdateList(QString()).entries.isEmpty());
        QVERIFY(parseUpdateList(QStringLiteral("Keine Updates")).entries.isEmpty());
    }
    void malformedList_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("no END") << QStringLiteral("NEW;TITL:x;VERS:1;SIZE:1;PATH:p;FILE:f;");
        QTest::newRow("size not a number") << QStringLiteral("NEW;TITL:x;VERS:1;SIZE:zwei;PATH:p;FILE:f;END;");
    }
    void malformedList()
    {
        QFETCH(QString, answer);
        QVERIFY_THROWS_EXCEPTION(UpdateError, parseUpdateList(answer));
    }

    // Just a body that is "0" once blanks and line breaks are trimmed withholds the update, and
    // Shift overrides even that. Other text and an empty body allow it.
    void releaseSwitch_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("allows");
        QTest::newRow("1") << QByteArray("1") << false << true;
        QTest::newRow("0") << QByteArray("0") << false << false;
        QTest::newRow("0 with line breaks") << QByteArray("\r\n0\r\n") << false << false;
        QTest::newRow("0 with blanks") << QByteArray("  0 ") << false << false;
        QTest::newRow("0 with Shift") << QByteArray("0") << true << true;
        QTest::newRow("other text") << QByteArray("gesperrt") << false << true;
        QTest::newRow("empty") << QByteArray() << false << true;
    }
    void releaseSwitch()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, shift);
        QFETCH(bool, allows);
        QCOMPARE(releaseAllows(body, shift), allows);
    }

    void serverAddresses()
    {
        const UpdateServer s(QStringLiteral("http://127.0.0.1:9"));
        // The value "26 & 1" contains a blank and an ampersand. Both must be percent-encoded, or
        // the ampersand would end the ik parameter and start another one.
        QCOMPARE(
            s.listUrl(QStringLiteral("6.00.01"), QStringLiteral("6.00.12"), QStringLiteral("26 & 1"))
                .toString(QUrl::FullyEncoded),
            QStringLiteral("http://127.0.0.1:9/v50/"
                           "script_onlineupdate_Liste2.php?passwort=Tq8vKe2W&pv=6.00.01&dv=6.00.12&ik=26%20%26%201"));
        QCOMPARE(s.releaseUrl().toString(),
                 QStringLiteral("http://127.0.0.1:9/v50/script_updateerlaubt.php?passwort=Tq8vKe2W"));
        // Without a server address the result is an invalid URL, which a caller can test for, and
        // no exception.
        QVERIFY(!UpdateServer(QString()).newsUrl().isValid());
    }

    void ports_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("refused");
        QTest::newRow("empty") << ""
                               << "0" << false;
        QTest::newRow("blanks") << "   "
                                << "0" << false;
        QTest::newRow("8080") << "8080"
                              << "8080" << false;
        QTest::newRow("letters") << "80a"
                                 << "80a" << true;
        QTest::newRow("negative") << "-1"
                                  << "-1" << true;
        QTest::newRow("too large") << "70000"
                                   << "70000" << true;
    }
    void ports()
    {
        QFETCH(QString, port);
        QFETCH(QString, stored);
        QFETCH(bool, refused);
        // checkPort() returns an error text, empty when the port is accepted, and changes its
        // argument in place. So it has to run before port is compared: "" and blanks become "0",
        // while refused input stays as typed. "70000" is refused because port numbers end at
        // 65535.
        QCOMPARE(!checkPort(port).isEmpty(), refused);
        QCOMPARE(port, stored);
    }

    void settingsRows()
    {
        UpdateSettings s;
        // Set beforehand, so that the first call shows whether an unknown flag value leaves the
        // box alone. s keeps its state through the three calls below, so their order matters.
        s.proxyActive = true;
        applySettingsRows({{"OU:PServer", "proxy.local"},
                           {"OU:PPort", "0"},
                           {"OU:PPass", Encrypt_old(QStringLiteral("geheim"))},
                           {"OU:AUTO", "2"},
                           {"OU:PAktiv", "ja"}},
                          s, ProxyFlagRule::LeaveOnOther);
        QCOMPARE(s.server, QStringLiteral("proxy.local"));
        QCOMPARE(s.password, QStringLiteral("geheim"));
        QVERIFY(!s.noStartSearch); // "OU:PPort" = "0" does not move the box, nor does "OU:AUTO" = "2"
        QVERIFY(s.proxyActive);    // "ja" is not "Ja": the box stays as it was
        applySettingsRows({{"OU:PAktiv", "ja"}, {"OU:AUTO", "0"}}, s, ProxyFlagRule::ClearOnOther);
        // The same "ja" now clears the box, because the rule passed in decides what a value other
        // than "Ja" does.
        QVERIFY(!s.proxyActive);
        // "OU:AUTO" says whether to search at start, while the field says not to, so "0" sets it
        // to true.
        QVERIFY(s.noStartSearch);
        // Two rows of one key: the last wins.
        applySettingsRows({{"OU:PUser", "a"}, {"OU:PUser", "b"}}, s, ProxyFlagRule::LeaveOnOther);
        QCOMPARE(s.user, QStringLiteral("b"));
    }

    void programFiles()
    {
        QVERIFY(isProgramMember(QStringLiteral("quendal")));
        // Program names match without regard to case. Libraries are recognised by .so at the end
        // or followed by a version number, and settings, Windows programs and text files are left
        // out.
        QVERIFY(isProgramMember(QStringLiteral("Updater")));
        QVERIFY(isProgramMember(QStringLiteral("quendalmsg")));
        QVERIFY(isProgramMember(QStringLiteral("libzip.so.4")));
        QVERIFY(isProgramMember(QStringLiteral("libx.so")));
        QVERIFY(!isProgramMember(QStringLiteral("quendal.ini")));
        QVERIFY(!isProgramMember(QStringLiteral("quendal.exe")));
        QVERIFY(!isProgramMember(QStringLiteral("readme.txt")));
        QCOMPARE(formatFileVersion(QStringLiteral("6.0.12.3")), QStringLiteral("6.00.12"));
        QCOMPARE(formatFileVersion(QStringLiteral("10.1.0.0")), QStringLiteral("10.01.00"));
        QCOMPARE(formatFileVersion(QStringLiteral("6.0.1.0")), QStringLiteral("6.00.01"));

        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("prog"));
        QDir().mkpath(folder);
        QFile old(folder + QStringLiteral("/quendal"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();
        QFile ini(folder + QStringLiteral("/quendal.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Pfade]\r\n");
        ini.close();
        const QString zip = dir.filePath(QStringLiteral("prog.zip"));
        ZipWriter w(zip, packagePassword());
        w.add(QStringLiteral("bin/quendal"), "neu");
        w.add(QStringLiteral("quendal.version"), "6.0.12.3\n");
        // The same name again in another folder: put in place once.
        w.add(QStringLiteral("x64/quendal"), "neu");
        w.add(QStringLiteral("quendal.ini"), "[Pfade]\r\nDatenbank=\\x.db\r\n");
        w.add(QStringLiteral("liesmich.txt"), "x");
        QVERIFY(w.close());
        // The result lists the files put in place, by name without their folder in the archive.
        // bin/quendal and x64/quendal give one entry; quendal.ini and liesmich.txt are no program
        // members and are skipped.
        QCOMPARE(installProgramPackage(zip, folder), (QStringList{"quendal", "quendal.version"}));
        QFile now(folder + QStringLiteral("/quendal"));
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), QByteArray("neu"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/quendal")).isExecutable());
        // The new content is first written beside the target with .neu added to its name, and no
        // such file may be left after a successful installation.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/quendal.neu")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/liesmich.txt")));
        QFile keptIni(folder + QStringLiteral("/quendal.ini"));
        QVERIFY(keptIni.open(QIODevice::ReadOnly));
        // The user's settings survive: the package brought a quendal.ini with another content, and
        // the one in the folder is unchanged.
        QCOMPARE(keptIni.readAll(), QByteArray("[Pfade]\r\n"));
        // Read from quendal.version, which the package has just installed, and formatted like the
        // versions above. A folder that does not exist throws.
        QCOMPARE(installedProgramVersion(folder), QStringLiteral("6.00.12"));
        QVERIFY_THROWS_EXCEPTION(UpdateError, installedProgramVersion(dir.filePath(QStringLiteral("nichts"))));
    }

    // A program package is installed whole or not at all: a member that cannot be put in place leaves every
    // program file as it was, so the program never runs beside a library or version file of another release.
    void programPackageWholeOrNothing_data()
    {
        QTest::addColumn<QString>("blocked"); // a folder where the member's file must go
        QTest::newRow("temporary file") << "updater.neu";
        QTest::newRow("target") << "updater";
    }
    void programPackageWholeOrNothing()
    {
        QFETCH(QString, blocked);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("prog"));
        // A file cannot be written or renamed over a folder of the same name. "updater.neu" makes
        // writing the new content fail, "updater" makes it fail when the finished file is to take
        // its place.
        QDir().mkpath(folder + QLatin1Char('/') + blocked);
        // This lambda has to return nothing, since a failing QVERIFY leaves it with a bare return.
        // That ends the lambda and not the test.
        const auto write = [&](const QString &name, const QByteArray &data) {
            QFile f(folder + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        write(QStringLiteral("quendal"), "alt");
        write(QStringLiteral("quendal.version"), "6.0.11.0\n");
        const QString zip = dir.filePath(QStringLiteral("prog.zip"));
        ZipWriter w(zip, packagePassword());
        w.add(QStringLiteral("quendal"), "neu");
        w.add(QStringLiteral("quendal.version"), "6.0.12.3\n");
        // The blocked member is packed last, so that an installer working in archive order has
        // already dealt with the other two and must undo what it did.
        w.add(QStringLiteral("updater"), "neu");
        QVERIFY(w.close());
        QVERIFY_THROWS_EXCEPTION(UpdateError, installProgramPackage(zip, folder));
        const auto read = [&](const QString &name) {
            QFile f(folder + QLatin1Char('/') + name);
            // A file that is gone reads as "fehlt", so the comparison below shows a deleted
            // program file as such and not as an empty one.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("fehlt");
        };
        QCOMPARE(read(QStringLiteral("quendal")), QByteArray("alt"));
        QCOMPARE(installedProgramVersion(folder), QStringLiteral("6.00.11"));
        // Lists files and not folders, so the blocking folder does not appear. Exactly the two old
        // files may remain; a forgotten .neu file would show up here.
        QStringList left = QDir(folder).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, (QStringList{"quendal", "quendal.version"}));
    }

    // Program files that anybody could have packed are not installed, and nothing of them stays.
    void programPackageNotEnciphered()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("prog"));
        QDir().mkpath(folder);
        QFile old(folder + QStringLiteral("/quendal"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();
        const QString zip = dir.filePath(QStringLiteral("prog.zip"));
        // Without a password the members are stored in the clear. The name and content would be
        // accepted otherwise, so the refusal rests on the missing encryption alone.
        ZipWriter w(zip);
        w.add(QStringLiteral("quendal"), "neu");
        QVERIFY(w.close());
        try {
            installProgramPackage(zip, folder);
            QFAIL("installed");
        } catch (const UpdateError &e) {
            QCOMPARE(e.message(), QStringLiteral("Die Datei ist kein Updatepaket: quendal ist nicht mit dem Kennwort "
                                                 "der Updatepakete verschlüsselt."));
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"quendal"});
        QFile now(folder + QStringLiteral("/quendal"));
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), QByteArray("alt"));
    }

    // Of the name sent by the server just the last part is used, with slash and backslash both
    // counting as separators, so a download cannot leave the Downloads folder.
    void downloadNames_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QString>("local");
        QTest::newRow("plain") << "db.zip"
                               << "db.zip";
        QTest::newRow("climbing out") << "../../etc/passwd"
                                      << "passwd";
        QTest::newRow("absolute") << "/tmp/x.zip"
                                  << "x.zip";
        QTest::newRow("windows path") << "C:\\Windows\\system32\\x.dll"
                                      << "x.dll";
    }
    void downloadNames()
    {
        QFETCH(QString, datei);
        QFETCH(QString, local);
        QTemporaryDir dir;
        HttpClient http;
        UpdateApplier a(QStringLiteral("none"), dir.path(), http);
        // The call also creates the Downloads folder, so the check for the folder has to come
        // after it.
        QCOMPARE(a.localFileFor(datei), QDir(dir.filePath(QStringLiteral("Downloads"))).filePath(local));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Downloads"))).isDir()); // created when missing
        // After the last separator no name is left, and that is refused: the result would be the
        // folder itself.
        QVERIFY_THROWS_EXCEPTION(UpdateError, a.localFileFor(QStringLiteral("../")));
    }

    void errorTexts()
    {
        // The fields are filled by position: class name, message, file name, and a fourth that
        // stays empty in both samples.
        const FailureInfo io{QStringLiteral("EInOutError"), QStringLiteral("Datei fehlt"), QStringLiteral("db.zip"),
                             QString()};
        // The file name follows the message after " - ". In the second sample there is no file
        // name, and the dash is gone as well. The unusual order of the line break characters is
        // part of the expected text.
        QCOMPARE(downloadErrorText(io),
                 QStringLiteral(
                     "Bei der Aktualisierung ist folgender Fehler aufgetreten: \n\r\n\rEInOutError\n\rDatei fehlt - "
                     "db.zip\n\r\n\r\n\rBitte wenden Sie sich an den Support."));
        const FailureInfo dbe{QStringLiteral("EDatabaseError"), QStringLiteral("kaputt"), QString(), QString()};
        QCOMPARE(
            manualErrorText(dbe),
            QStringLiteral(
                "Bei der Aktualisierung ist folgender Fehler aufgetreten: \n\r\n\rEDatabaseError\n\rkaputt\n\r\n\r\n\r"
                "Bitte wenden Sie sich an den Support."));
    }
};

// Provides main() with a QCoreApplication, so the tests run without a display. The moc file has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUpdaterFormats)
#include "tst_updaterformats.moc"
