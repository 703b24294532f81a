// The rules of the AMIG export one by one, without a database: telephone and street splitting, short names,
// association numbers and the association filter.
#include "exports/amigexport.h"

#include <QTest>

// Checks the text rules of the export by calling them directly with fixed inputs. The telephone
// and street tests are driven by tables: Qt Test runs each once for every row its _data function
// adds, and the split parts come back through two output strings. The other two tests hold their
// inputs and expected values themselves, and no test depends on another.
class TestAmigRules : public QObject {
    Q_OBJECT
private slots:
    void telefon_data()
    {
        QTest::addColumn<QString>("nummer");
        QTest::addColumn<QString>("vorwahl");
        QTest::addColumn<QString>("durchwahl");
        QTest::newRow("slash") << "0221/12345"
                               << "0221"
                               << "12345";
        // A dash alone does not split: without a blank or slash the whole text stays the number
        // and the area code is empty.
        QTest::newRow("dash without blank") << "0221-12345"
                                            << ""
                                            << "0221-12345";
        QTest::newRow("blank") << "0221 12345"
                               << "0221"
                               << "12345";
        // Here a blank follows later, so the split falls at the dash and the blank stays in "123
        // 45".
        QTest::newRow("dash then blank") << "0221-123 45"
                                         << "0221"
                                         << "123 45";
        // The separator that comes first splits: the blank here, so the dash stays in "123-45".
        QTest::newRow("blank before dash") << "0221 123-45"
                                           << "0221"
                                           << "123-45";
        // The slash splits although a blank stands before it, and the blanks around it are in
        // neither part.
        QTest::newRow("slash wins") << "0221 / 12345"
                                    << "0221"
                                    << "12345";
        QTest::newRow("one word") << "12345"
                                  << ""
                                  << "12345";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void telefon()
    {
        QFETCH(QString, nummer);
        QFETCH(QString, vorwahl);
        QFETCH(QString, durchwahl);
        QString v, d;
        amig::telefonTeilen(nummer, v, d);
        QCOMPARE(v, vorwahl);
        QCOMPARE(d, durchwahl);
    }

    void strasse_data()
    {
        QTest::addColumn<QString>("eingabe");
        QTest::addColumn<QString>("strasse");
        QTest::addColumn<QString>("hausnummer");
        // The split is at the last blank, so "12" stays with the street and only "a" becomes the
        // house number.
        QTest::newRow("letter last") << "Hauptstr. 12 a"
                                     << "Hauptstr. 12"
                                     << "a";
        // The outer blanks must go first, or the last blank would be the one after the "1".
        QTest::newRow("number") << " Domplatz 1 "
                                << "Domplatz"
                                << "1";
        QTest::newRow("no blank") << "Lindenallee"
                                  << "Lindenallee"
                                  << "";
        QTest::newRow("two blanks") << "Markt  7"
                                    << "Markt"
                                    << "7";
    }
    void strasse()
    {
        QFETCH(QString, eingabe);
        QFETCH(QString, strasse);
        QFETCH(QString, hausnummer);
        QString s, h;
        amig::strasseTeilen(eingabe, s, h);
        QCOMPARE(s, strasse);
        QCOMPARE(h, hausnummer);
    }

    void kurzbezeichnung()
    {
        // The first argument picks the prefix, the name is put in capitals and the number is
        // filled with zeros to five digits: 123 gives 00123.
        QCOMPARE(amig::kurzbezeichnung(QStringLiteral("4"), QStringLiteral("aok"), 1), QStringLiteral("P301AOK_00001"));
        QCOMPARE(amig::kurzbezeichnung(QStringLiteral("5"), QStringLiteral("Vda"), 123),
                 QStringLiteral("P302VDA_00123"));
        // The number wraps after 9999.
        QCOMPARE(amig::kurzbezeichnung(QStringLiteral("6"), QStringLiteral("bkk"), 10001),
                 QStringLiteral("P105BKK_00001"));
        QCOMPARE(amig::kkGruppe(QStringLiteral("UVT")), QStringLiteral("26"));
        // A name without a group of its own is not refused but gets "5".
        QCOMPARE(amig::kkGruppe(QStringLiteral("xyz")), QStringLiteral("5"));
        QCOMPARE(amig::kassenart(QStringLiteral("6")), QStringLiteral("8"));
        QCOMPARE(amig::kassenart(QStringLiteral("26")), QStringLiteral("2"));
        QCOMPARE(amig::kassenart(QStringLiteral("1")), QStringLiteral("1"));
    }

    // All nine boxes: no condition; none: all nine associations are left out, each in both cases.
    void verbandFilter()
    {
        // The list names the associations to leave out, so an empty one must give neither a
        // condition nor values.
        QVariantList values;
        QCOMPARE(amig::verbandFilter({}, values), QString());
        QVERIFY(values.isEmpty());
        QStringList alle;
        for (const amig::Verband &v : amig::verbaende())
            alle << QLatin1String(v.wert);
        const QString sql = amig::verbandFilter(alle, values);
        QVERIFY(sql.startsWith(QLatin1String(" AND NOT (")));
        // Nine associations in two cases each make 18 placeholders, and as many values must be
        // there to bind.
        QCOMPARE(sql.count(QLatin1Char('?')), 18);
        QCOMPARE(values.size(), 18);
        // Values 16 and 17 are the last pair, small letters before capitals.
        QCOMPARE(values.mid(16), (QVariantList{"vda", "VDA"}));
    }
};

QTEST_GUILESS_MAIN(TestAmigRules)
#include "tst_amigrules.moc"
