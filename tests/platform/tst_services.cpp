// Shell, dialogs and ZIP services of the platform layer.
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "platform/zipreader.h"
#include "scripted.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestServices : public QObject {
    Q_OBJECT
private slots:
    void deleteFileEx()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("arztimport"));
        QDir().mkpath(folder + QStringLiteral("/sub"));
        writeFile(folder + QStringLiteral("/sub/a.v50"), "x");
        QVERIFY(shell::DeleteFileEx(folder));
        QVERIFY(!QFileInfo::exists(folder));
        writeFile(dir.filePath(QStringLiteral("f.txt")), "x");
        QVERIFY(shell::DeleteFileEx(dir.filePath(QStringLiteral("f.txt"))));
        QVERIFY(!shell::DeleteFileEx(dir.filePath(QStringLiteral("missing.txt"))));
    }
    void copyFileEx()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("a.hl7"));
        const QString dst = dir.filePath(QStringLiteral("out/a.hl7"));
        writeFile(src, "one");
        QVERIFY(shell::CopyFileEx(src, dst, true));
        QCOMPARE(readFile(dst), QByteArray("one"));
        writeFile(src, "two");
        // Rename check: the existing target stays, the copy gets a new name.
        QVERIFY(shell::CopyFileEx(src, dst, true));
        QCOMPARE(readFile(dst), QByteArray("one"));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("out/a - Kopie.hl7"))), QByteArray("two"));
        QString kopie;
        QVERIFY(shell::CopyFileEx(src, dst, true, &kopie));
        QCOMPARE(kopie, dir.filePath(QStringLiteral("out/a - Kopie (2).hl7")));
        QVERIFY(QFileInfo::exists(kopie));
        // Without it the target is replaced.
        QVERIFY(shell::CopyFileEx(src, dst, false));
        QCOMPARE(readFile(dst), QByteArray("two"));
        QVERIFY(!shell::CopyFileEx(dir.filePath(QStringLiteral("none")), dst, false));
    }
    // The archive keeps what the file held when it is deleted where it lay, takes a free name beside an existing one,
    // and is a copy where no link can be made (another file system).
    void archiveFile()
    {
        QTemporaryDir dir;
        QTemporaryDir anderes(QStringLiteral("/dev/shm/quendal-XXXXXX"));
        QStringList ordnerListe = {dir.filePath(QStringLiteral("out"))};
        if (anderes.isValid())
            ordnerListe << anderes.filePath(QStringLiteral("out"));
        for (const QString &ordner : std::as_const(ordnerListe)) {
            const QString src = dir.filePath(QStringLiteral("a.hl7"));
            writeFile(src, "one");
            QString kopie;
            QVERIFY(shell::ArchiveFile(src, ordner + QStringLiteral("/a.hl7"), &kopie));
            QCOMPARE(kopie, ordner + QStringLiteral("/a.hl7"));
            QVERIFY(QFile::remove(src));
            QCOMPARE(readFile(kopie), QByteArray("one"));
            writeFile(src, "two");
            QVERIFY(shell::ArchiveFile(src, ordner + QStringLiteral("/a.hl7"), &kopie));
            QCOMPARE(kopie, ordner + QStringLiteral("/a - Kopie.hl7"));
            QCOMPARE(readFile(ordner + QStringLiteral("/a.hl7")), QByteArray("one"));
            QCOMPARE(readFile(kopie), QByteArray("two"));
            QVERIFY(QFile::remove(src));
            QVERIFY(!shell::ArchiveFile(src, ordner + QStringLiteral("/a.hl7")));
        }
    }
    void recorderAndKeys()
    {
        ShellRecorder rec;
        rec.keysDown.insert(shell::VK_LSHIFT);
        QVERIFY(shell::KeyPressed(160));
        QVERIFY(!shell::KeyPressed(shell::VK_CONTROL));
        QVERIFY(shell::ExecuteFile(QStringLiteral("/opt/q/updater")));
        QVERIFY(shell::openDocument(QStringLiteral("mailto:info@example.org")));
        QCOMPARE(rec.starts.size(), 1);
        QCOMPARE(rec.starts[0].program, QStringLiteral("/opt/q/updater"));
        QCOMPARE(rec.opened, QStringList{QStringLiteral("mailto:info@example.org")});
    }
    void scriptedDialogs()
    {
        ScriptedAnswerer answers;
        answers.answer(dlg::Answer::Yes);
        answers.answer(dlg::Answer::No);
        dlg::info(QStringLiteral("Hinweis"));
        QVERIFY(dlg::confirm(QStringLiteral("Wirklich?")));
        QVERIFY(!dlg::confirm(QStringLiteral("Noch einmal?")));
        dlg::task(QStringLiteral("Kopf"), QStringLiteral("Text"), dlg::Kind::Warning);
        QCOMPARE(answers.messages.size(), 4);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Information);
        QCOMPARE(answers.messages[3].heading, QStringLiteral("Kopf"));
        QCOMPARE(answers.texts().at(1), QStringLiteral("Wirklich?"));
        QCOMPARE(answers.pendingAnswers(), 0);
    }
    void dialogsWithoutWindows()
    {
        // A program without windows has nobody to ask: the text is logged and the question declined.
        QTest::ignoreMessage(QtWarningMsg, "Datei überschreiben?");
        QVERIFY(!dlg::confirm(QStringLiteral("Datei überschreiben?")));
        QTest::ignoreMessage(QtWarningMsg, "Kopf\nText");
        dlg::task(QStringLiteral("Kopf"), QStringLiteral("Text"));
        QVERIFY(dlg::openFileName(QStringLiteral("Öffnen")).isEmpty());
    }
    void zipWithPassword()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("demo.zip"));
        const QString password = QStringLiteral("qPwxaRtkZMLE5192Äö7)%46+vbshkl");
        // The cipher checks a password against one byte per member: in one archive of 256 a given wrong password
        // passes that check for id.v50 (and then reads as damage), so such an archive is written again.
        for (bool refusesOther = false; !refusesOther;) {
            ZipWriter w(path, password);
            QVERIFY(w.add(QStringLiteral("id.v50"), "123456789\r\n6.00.12\r\n6.00.01\r\n"));
            QVERIFY(w.add(QStringLiteral("sub/V5_Institutionen"), QByteArray("a\tb\t\r\n")));
            QVERIFY2(w.close(), qPrintable(w.errorString()));
            ZipReader probe(path);
            probe.setPassword(QString::fromLatin1(password.toUtf8()));
            refusesOther = !probe.openMember(QStringLiteral("id.v50"));
        }
        ZipReader r(path);
        QVERIFY(r.isOpen());
        QCOMPARE(r.members(), (QStringList{QStringLiteral("id.v50"), QStringLiteral("V5_Institutionen")}));
        r.setPassword(password);
        QByteArray data;
        QVERIFY2(r.read(QStringLiteral("ID.V50"), data, 1000), qPrintable(r.errorString()));
        QVERIFY(data.startsWith("123456789"));
        QVERIFY(r.extract(QStringLiteral("v5_institutionen"), dir.filePath(QStringLiteral("x")), 1000));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("x/V5_Institutionen"))), QByteArray("a\tb\t\r\n"));
        QVERIFY(!r.read(QStringLiteral("tablespecs.v50"), data, 1000));
        // The password is the Windows-1252 bytes: the UTF-8 bytes of the same text do not open the members.
        ZipReader wrong(path);
        wrong.setPassword(QString::fromLatin1(password.toUtf8()));
        QVERIFY(!wrong.read(QStringLiteral("id.v50"), data, 1000));
        // Failures are told in German: the library's English texts would end up inside German messages.
        QCOMPARE(wrong.errorString(), QStringLiteral("Das Kennwort ist falsch."));
        QVERIFY(wrong.passwordRefused());
        // Not an archive.
        writeFile(dir.filePath(QStringLiteral("no.zip")), "hello");
        const ZipReader no(dir.filePath(QStringLiteral("no.zip")));
        QVERIFY(!no.isOpen());
        QCOMPARE(no.errorString(), QStringLiteral("Die Datei ist kein ZIP-Archiv oder unvollständig."));
    }
};

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
