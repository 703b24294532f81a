// The settings cipher must match what existing databases and the updater hold: known answer, round trips.
#include "platform/cipher.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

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
    // The decipherer that lays the registers of many bytes side by side gives the bytes of libgcrypt's own CFB-8,
    // for texts shorter than a register, across the bounds of its calls, and for several texts in one call, each
    // from the register before it.
    void cfb8DeciphererGivesTheSameBytes_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("nothing") << QList<int>{0};
        QTest::newRow("one byte") << QList<int>{1};
        QTest::newRow("shorter than a register") << QList<int>{7};
        QTest::newRow("a register") << QList<int>{8};
        QTest::newRow("one call and one byte") << QList<int>{2049};
        QTest::newRow("several calls") << QList<int>{10000};
        QTest::newRow("lines of a register file") << QList<int>{97, 0, 3, 2046, 180, 1, 5000, 64};
    }
    void cfb8DeciphererGivesTheSameBytes()
    {
        QFETCH(QList<int>, sizes);
        const cipher::Cfb8Key key(cipher::settingsPassphrase());
        cipher::Cfb8Decipherer decipherer(key);
        QList<QByteArray> plain, cipherTexts, expected;
        std::vector<QByteArray> before;
        for (int n : sizes) {
            QByteArray p(n, Qt::Uninitialized);
            for (char &c : p)
                c = char(QRandomGenerator::global()->bounded(256));
            plain << p;
            // Half the texts start from the zero block, half go on from eight cipher bytes of a stream before them.
            const bool fresh = plain.size() % 2 == 1;
            const QByteArray head = fresh ? QByteArray() : QByteArray("8 bytes!");
            const QByteArray whole = cipher::encryptBytes(head + p, cipher::settingsPassphrase());
            cipherTexts << whole.mid(head.size());
            before.push_back(fresh ? QByteArray(reinterpret_cast<const char *>(key.zeroBlock().data()), 8)
                                   : whole.left(8));
            expected << cipher::decryptBytes(whole, cipher::settingsPassphrase()).mid(head.size());
            QCOMPARE(expected.last(), p);
        }
        std::vector<cipher::Cfb8Decipherer::Piece> pieces;
        for (qsizetype i = 0; i < cipherTexts.size(); ++i)
            pieces.push_back({reinterpret_cast<uint8_t *>(cipherTexts[i].data()), size_t(cipherTexts[i].size()),
                              reinterpret_cast<const uint8_t *>(before[size_t(i)].constData())});
        decipherer.decipher(pieces.data(), pieces.size());
        for (qsizetype i = 0; i < cipherTexts.size(); ++i)
            QVERIFY2(cipherTexts[i] == expected[i], qPrintable(QString::number(i)));

        // The independent vector.
        QByteArray known = QByteArray::fromBase64("qrDM/LbP");
        decipherer.decipher(reinterpret_cast<uint8_t *>(known.data()), size_t(known.size()), key.zeroBlock().data());
        QCOMPARE(known, QByteArray("geheim"));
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
