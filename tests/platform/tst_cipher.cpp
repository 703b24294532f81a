// The settings cipher must match what existing databases and the updater hold: known answer, round trips.
#include "platform/cipher.h"

#include <QTest>

class TestCipher : public QObject {
    Q_OBJECT
private slots:
    void knownAnswer()
    {
        // Computed with an independent Blowfish implementation.
        QCOMPARE(cipher::encrypt(QStringLiteral("geheim")), QStringLiteral("qrDM/LbP"));
        QCOMPARE(cipher::decrypt(QStringLiteral("qrDM/LbP")), QStringLiteral("geheim"));
        QCOMPARE(Encrypt_old(QStringLiteral("geheim")), QStringLiteral("qrDM/LbP"));
    }
    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("umlauts and euro") << QStringLiteral("Passwort-ÄÖÜß€");
        QTest::newRow("one char") << QStringLiteral("x");
        QTest::newRow("quotes") << QStringLiteral("a\"b'c");
        QTest::newRow("long") << QString(1000, QLatin1Char('z'));
    }
    void roundTrip()
    {
        QFETCH(QString, plain);
        const QString enc = cipher::encrypt(plain);
        QVERIFY(enc != plain);
        QCOMPARE(cipher::decrypt(enc), plain);
        QCOMPARE(Decrypt_old(enc), plain);
        // A fresh cipher per call: the same text gives the same cipher text.
        QCOMPARE(cipher::encrypt(plain), enc);
        // CFB-8 keeps the length: one cipher byte per ANSI byte.
        QCOMPARE(QByteArray::fromBase64(enc.toLatin1()).size(), plain.size());
    }
    void emptyStaysEmpty()
    {
        QCOMPARE(cipher::encrypt(QString()), QString(QLatin1String("")));
        QCOMPARE(cipher::decrypt(QString()), QString(QLatin1String("")));
    }
    void outsideCodePageIsLost()
    {
        QCOMPARE(cipher::decrypt(cipher::encrypt(QStringLiteral("\u4E2D"))), QStringLiteral("?"));
    }
    // A stored value that is no Base64 cipher text (typed into the table by hand) deciphers to unreadable text:
    // no exception, never the input back, the same text every time.
    void notBase64GivesNoError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no Base64 character") << QStringLiteral("***");
        QTest::newRow("plain word") << QStringLiteral("geheim!");
        QTest::newRow("wrong padding") << QStringLiteral("qrDM=LbP");
    }
    void notBase64GivesNoError()
    {
        QFETCH(QString, text);
        QString out;
        bool threw = false;
        try {
            out = cipher::decrypt(text);
        } catch (...) {
            threw = true;
        }
        QVERIFY(!threw);
        QVERIFY(!out.isNull());
        QVERIFY(out != text);
        QCOMPARE(cipher::decrypt(text), out);
        QCOMPARE(Decrypt_old(text), out);
    }
};

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
