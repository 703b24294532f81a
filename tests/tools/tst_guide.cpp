// The user guide: every text of the program that it quotes is one the program shows (so a caption changed in the
// code cannot leave the guide behind unnoticed), the build puts it into the program folder with its pages, and
// "?" > "Hilfe" opens that file. Also the faults in its source that must stop the build with their place.
#include "app/benutzerverwaltung.h"
#include "app/mainwindow.h"
#include "directory/adressenfilter.h"
#include "directory/adressenpage.h"
#include "fixture.h"
#include "markup.h"
#include "pdfwriter.h"
#include "platform/paths.h"
#include "platform/settingsstore.h"
#include "scripted.h"
#include "testdb.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The string literals of C++ source text as the program sees them: adjacent literals joined as the compiler joins
// them, escapes resolved, comments and character literals skipped.
QStringList literals(const QString &src)
{
    QStringList out;
    QByteArray current;
    bool open = false; // a literal was read and only blanks or comments followed
    auto finish = [&] {
        if (open)
            out << QString::fromUtf8(current);
        current.clear();
        open = false;
    };
    const qsizetype n = src.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = src[i];
        if (src.mid(i, 2) == QLatin1String("//")) {
            i = src.indexOf(QLatin1Char('\n'), i);
            if (i < 0)
                break;
            continue;
        }
        if (src.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = src.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            finish();
            for (++i; i < n && src[i] != QLatin1Char('\''); ++i)
                if (src[i] == QLatin1Char('\\'))
                    ++i;
            ++i;
            continue;
        }
        if (c != QLatin1Char('"')) {
            if (!c.isSpace())
                finish();
            ++i;
            continue;
        }
        open = true;
        if (i > 0 && src[i - 1] == QLatin1Char('R')) { // R"delimiter( ... )delimiter"
            const qsizetype paren = src.indexOf(QLatin1Char('('), i);
            const QString close = QLatin1Char(')') + src.mid(i + 1, paren - i - 1) + QLatin1Char('"');
            const qsizetype end = src.indexOf(close, paren);
            current += src.mid(paren + 1, end - paren - 1).toUtf8();
            i = end + close.size();
            continue;
        }
        for (++i; i < n && src[i] != QLatin1Char('"'); ++i) {
            if (src[i] != QLatin1Char('\\')) {
                current += QString(src[i]).toUtf8();
                continue;
            }
            const QChar e = src[++i];
            if (e == QLatin1Char('x') || e == QLatin1Char('u')) {
                qsizetype k = i + 1;
                while (k < n && k - i <= (e == QLatin1Char('u') ? 4 : 2) && isxdigit(src[k].toLatin1()))
                    ++k;
                const uint v = src.mid(i + 1, k - i - 1).toUInt(nullptr, 16);
                if (e == QLatin1Char('x'))
                    current += char(v);
                else
                    current += QString(QChar(char16_t(v))).toUtf8();
                i = k - 1;
            } else {
                const char *from = "nrt0", *to = "\n\r\t\0";
                const char *p = strchr(from, e.toLatin1());
                current += p ? to[p - from] : e.toLatin1();
            }
        }
        ++i;
    }
    finish();
    return out;
}

// A text as it is compared: markup of rich-text labels removed, runs of blanks and line breaks as one blank.
QString normal(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString t = text;
    if (t.contains(QLatin1Char('<')))
        t.remove(tag);
    return t.simplified();
}

// Whether a quotation stands in one of the texts. A caption must be the whole text (a label may add a colon); a
// message, which ends with a full stop, "!" or "?", may be quoted as a run of whole sentences of a longer text.
// "…" stands for what the program fills in (a name, a number).
bool quoted(const QString &quotation, const QStringList &texts)
{
    const QString q = normal(quotation);
    QString pattern = QRegularExpression::escape(q);
    pattern.replace(QRegularExpression::escape(QStringLiteral("\u2026")), QStringLiteral(".*"));
    const bool sentence = q.endsWith(QLatin1Char('.')) || q.endsWith(QLatin1Char('!')) || q.endsWith(QLatin1Char('?'));
    const QRegularExpression re(sentence ? QStringLiteral("^(?:.*[.!?:] )?%1(?: .*)?$").arg(pattern)
                                         : QStringLiteral("^%1:?$").arg(pattern));
    for (const QString &t : texts)
        if (re.match(normal(t)).hasMatch())
            return true;
    return false;
}

QStringList programTexts()
{
    QStringList out;
    QDirIterator it(QStringLiteral(QUENDAL_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out += literals(QString::fromUtf8(f.readAll()));
    }
    out.removeDuplicates();
    return out;
}

// The pictures a PDF written by Qt draws: the image objects its page contents paint (each page's content is a
// deflated stream).
QSet<QByteArray> drawnPictures(const QByteArray &pdf)
{
    static const QRegularExpression stream(QStringLiteral("stream\\r?\\n"));
    static const QRegularExpression draw(QStringLiteral("/(Im\\d+)\\s+Do"));
    QSet<QByteArray> out;
    const QString text = QString::fromLatin1(pdf);
    for (auto it = stream.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype end = pdf.indexOf("endstream", m.capturedEnd());
        if (end < 0)
            continue;
        QByteArray packed = pdf.mid(m.capturedEnd(), end - m.capturedEnd());
        packed.prepend(QByteArray::fromHex("00100000")); // qUncompress wants a size to begin with
        const QString content = QString::fromLatin1(qUncompress(packed));
        for (auto d = draw.globalMatch(content); d.hasNext();)
            out.insert(d.next().captured(1).toLatin1());
    }
    return out;
}

// A chapter's source as one line of text, so that a sentence reads the same however its lines are broken.
QString chapterText(const QString &file)
{
    QFile f(QStringLiteral(QUENDAL_SOURCE_DIR "/docs/guide/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).simplified();
}

int pageCount(const QByteArray &pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(pdf).count(page));
}

} // namespace

class TestGuide : public QObject {
    Q_OBJECT
private slots:
    void quotationsAreTheProgramsOwnTexts()
    {
        const QList<guide::Block> blocks = guide::readFolder(QStringLiteral(QUENDAL_SOURCE_DIR "/docs/guide"));
        const QList<guide::Quotation> quotes = guide::quotations(blocks);
        QVERIFY(quotes.size() > 100);
        const QStringList texts = programTexts();
        QStringList strangers;
        for (const guide::Quotation &q : quotes)
            if (!quoted(q.text, texts))
                strangers << QStringLiteral("%1:%2: \"%3\"").arg(q.file).arg(q.line).arg(q.text);
        QVERIFY2(strangers.isEmpty(),
                 qPrintable(QStringLiteral("not a text of the program:\n") + strangers.join(QLatin1Char('\n'))));
    }

    // The check above is only as good as its reading of the source: too lenient a reading would let a changed
    // caption pass.
    void quotationCheck_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("quotation");
        QTest::addColumn<bool>("found");
        const QString label = QStringLiteral("l->addRow(QStringLiteral(\"Verknüpfung:\"), box);");
        QTest::newRow("caption") << label << QStringLiteral("Verknüpfung:") << true;
        QTest::newRow("caption without its colon") << label << QStringLiteral("Verknüpfung") << true;
        QTest::newRow("part of a caption")
            << QStringLiteral("new QLabel(QStringLiteral(\"Suche nach\"));") << QStringLiteral("Suche") << false;
        QTest::newRow("umlaut written out") << label << QStringLiteral("Verknuepfung") << false;
        QTest::newRow("letter case") << label << QStringLiteral("verknüpfung:") << false;
        const QString message = QStringLiteral(
            "dlg::warning(QStringLiteral(\"Für das Institutionskennzeichen %1 ist in der \"\n"
            "                           \"Datenbank kein Standort hinterlegt.\\nTrusvik-Quendal wird \"\n"
            "                           \"beendet.\").arg(ik));");
        QTest::newRow("message over joined literals, placeholder")
            << message
            << QStringLiteral("Für das Institutionskennzeichen … ist in der Datenbank kein Standort "
                              "hinterlegt.")
            << true;
        QTest::newRow("second sentence") << message << QStringLiteral("Trusvik-Quendal wird beendet.") << true;
        QTest::newRow("part of a sentence") << message << QStringLiteral("kein Standort hinterlegt.") << false;
        QTest::newRow("placeholder not marked") << message
                                                << QStringLiteral("Für das Institutionskennzeichen ist in der "
                                                                  "Datenbank kein Standort hinterlegt.")
                                                << false;
        QTest::newRow("literals apart are not joined")
            << QStringLiteral("f(QStringLiteral(\"Datei \"), x, QStringLiteral(\"fehlt.\"));")
            << QStringLiteral("Datei fehlt.") << false;
        QTest::newRow("comment") << QStringLiteral("// \"Hilfe\" opens the guide\nint x;") << QStringLiteral("Hilfe")
                                 << false;
        QTest::newRow("quote in a character literal")
            << QStringLiteral("if (c == '\"') s = QStringLiteral(\"Finden\");") << QStringLiteral("Finden") << true;
        QTest::newRow("escaped umlaut") << QStringLiteral("QStringLiteral(\"Gr\\u00F6\\u00DFe\")")
                                        << QStringLiteral("Größe") << true;
        QTest::newRow("rich-text label") << QStringLiteral("new QLabel(QStringLiteral(\"<b>Suchverlauf</b>\"));")
                                         << QStringLiteral("Suchverlauf") << true;
    }
    void quotationCheck()
    {
        QFETCH(QString, source);
        QFETCH(QString, quotation);
        QFETCH(bool, found);
        QCOMPARE(quoted(quotation, literals(source)), found);
    }

    // What stops the build names the file and the line.
    void markupFaults_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("quotation without its end") << QStringLiteral("# A\n\nKlicken Sie auf \"Finden.\n") << 3;
        QTest::newRow("quotation ends in the next paragraph")
            << QStringLiteral("# A\n\nKlicken Sie \"auf\n\nFinden\".\n") << 3;
        QTest::newRow("heading of a fourth level") << QStringLiteral("# A\n\n#### B\n") << 3;
        QTest::newRow("picture without a caption") << QStringLiteral("# A\n\ntext\n\n![](bild.png)\n") << 5;
        QTest::newRow("table rows of different width") << QStringLiteral("# A\n\n| a | b |\n|---|---|\n| c |\n") << 3;
        QTest::newRow("list line of no item") << QStringLiteral("# A\n\n- eins\nzwei\n") << 4;
    }
    void markupFaults()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        try {
            guide::parse(text, QStringLiteral("kapitel.md"));
            QFAIL("no error");
        } catch (const guide::MarkupError &e) {
            QCOMPARE(e.file, QStringLiteral("kapitel.md"));
            QCOMPARE(e.line, line);
        }
    }

    // The contents name the pages the chapters begin on, every page is written (the layout works only as far as
    // it is asked), and a section heading goes to the next page with a picture that does not fit below it.
    void pages()
    {
        QTemporaryDir dir;
        QImage tall(600, 900, QImage::Format_RGB32); // about two thirds of a page
        tall.fill(Qt::gray);
        QVERIFY(tall.save(dir.filePath(QStringLiteral("hoch.png"))));
        QString text = QStringLiteral("% Titel\n\n# Eins\n\n");
        for (int i = 0; i < 12; ++i) // a third of a page
            text += QStringLiteral("Ein Absatz mit etwas Text, der eine Zeile füllt.\n\n");
        text += QStringLiteral("## Zwei\n\n![Ein hohes Bild](hoch.png)\n\n# Drei\n\nEnde.\n");
        const QString pdf = dir.filePath(QStringLiteral("g.pdf"));
        const guide::Layout l = guide::writePdf(guide::parse(text, QStringLiteral("g.md")), dir.path(), QString(), pdf);
        // Title page, contents, chapter one, the section with its picture, chapter three.
        QCOMPARE(l.headingPages, (QList<int>{3, 4, 5}));
        QCOMPARE(l.pages, 5);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(pageCount(f.readAll()), 5);

        QFile::remove(dir.filePath(QStringLiteral("hoch.png")));
        try {
            guide::writePdf(guide::parse(text, QStringLiteral("g.md")), dir.path(), QString(), pdf);
            QFAIL("no error");
        } catch (const guide::MarkupError &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("hoch.png")));
            QCOMPARE(e.line, 31);
        }
    }

    // What the guide says about the sort of the address list is what the list does. Each row is a sentence the
    // guide says, checked against the program; a sentence the guide no longer says fails its row.
    void sortAsTheGuideSays_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher"); // empty: the two are equal
        QTest::newRow("letter case")
            << "Sortiert wird nach dem Text, wie er in der Spalte steht, ohne Rücksicht auf Groß- und "
               "Kleinschreibung;"
            << 1 << "aok bayern" << QString();
        QTest::newRow("umlauts after Z") << "Umlaute kommen nach „Z“." << 1 << "Zwickauer Kasse"
                                         << "Ärztekasse";
        QTest::newRow("umlaut in lower case") << "Umlaute kommen nach „Z“." << 3 << "zeitz"
                                              << "öhringen";
        QTest::newRow("date, not day") << "Die Gültigkeit ordnet sich nach dem Datum" << 5 << "31.12.2010"
                                       << "01.01.2012";
        QTest::newRow("date in Gültig bis") << "Die Gültigkeit ordnet sich nach dem Datum" << 6 << "02.03.2009"
                                            << "01.04.2009";
        QTest::newRow("KBV quarter, year first") << "bei der KBV nach Jahr und Quartal" << 5 << "42011"
                                                 << "12012";
        QTest::newRow("KBV quarter within a year") << "bei der KBV nach Jahr und Quartal" << 6 << "22012"
                                                   << "32012";
        QTest::newRow("empty date first") << "leere Felder stehen beim Aufsteigen vorn." << 6 << ""
                                          << "01.01.1990";
        QTest::newRow("empty name first") << "leere Felder stehen beim Aufsteigen vorn." << 3 << ""
                                          << "Aachen";
    }
    void sortAsTheGuideSays()
    {
        QFETCH(QString, sentence);
        QFETCH(int, column);
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        QVERIFY2(chapterText(QStringLiteral("04-adressen.md")).contains(sentence), qPrintable(sentence));
        const auto row = [column](const QString &text) {
            AdressenTreeData r;
            QString *fields[] = {&r.FIK, &r.FKurzname, &r.FPLZ, &r.FOrt, &r.FAnschrift, &r.FGueltigvon, &r.FGueltigbis};
            *fields[column] = text;
            return r;
        };
        if (higher.isEmpty()) {
            QCOMPARE(adressenfilter::compareNodes(row(lower), row(lower.toUpper()), column), 0);
            return;
        }
        QVERIFY(adressenfilter::compareNodes(row(lower), row(higher), column) < 0);
        QVERIFY(adressenfilter::compareNodes(row(higher), row(lower), column) > 0);
    }

    // "Eine neue Suche behält die gewählte Ordnung", as the address page does it: found in one order, shown in the
    // order of the arrow.
    void newSearchAsTheGuideSays()
    {
        QVERIFY(chapterText(QStringLiteral("04-adressen.md"))
                    .contains(QStringLiteral("Eine neue Suche behält die gewählte Ordnung: Ihre Treffer erscheinen "
                                             "gleich so sortiert, wie der Pfeil es zeigt.")));
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        fixture::fill(conn::Main);
        int n = 0;
        for (const char *ort : {"Mainz", "Aachen", "Bonn"}) {
            const QString ik = QStringLiteral("12100020%1").arg(++n);
            fixture::insert(conn::Main, QStringLiteral("v5_institutionen"),
                            {{"ik", ik},
                             {"teilprojekt", "4"},
                             {"verband", "EKK"},
                             {"kurzname", QStringLiteral("Leitfadenkasse %1").arg(QLatin1String(ort))},
                             {"institutionsart", "02"},
                             {"erw_institutionsart", 2}});
            fixture::insert(conn::Main, QStringLiteral("v5_institutionsanschrift"),
                            {{"ik", ik},
                             {"teilprojekt", "4"},
                             {"verband", "EKK"},
                             {"anschriftsart", "1"},
                             {"plz", "99990"},
                             {"ort", ort},
                             {"strasse", "Weg 1"}});
        }
        ScriptedAnswerer answers;
        {
            MainFields main;
            Tumod_DeEncrypt de(main);
            AdressenPage page(main, de);
            page.resize(1200, 800);
            page.show();
            page.kategorieRadio(Kategorie::K301)->setChecked(true);
            const auto towns = [&page] {
                QStringList out;
                for (int r = 0; r < page.tree_Adressen->rootNodeCount(); ++r)
                    out << page.tree_Adressen->cellText(page.tree_Adressen->rootChild(r), 3);
                return out;
            };
            page.txt_Suchenach->setText(QStringLiteral("Leitfadenkasse"));
            page.btn_AdressenFinden->click();
            QCOMPARE(towns(), (QStringList{"Mainz", "Aachen", "Bonn"}));
            emit page.tree_Adressen->header()->sectionClicked(3);
            page.btn_AdressenFinden->click();
            QCOMPARE(towns(), (QStringList{"Aachen", "Bonn", "Mainz"}));
            QVERIFY(page.tree_Adressen->header()->isSortIndicatorShown());
        }
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(u';')));
        appdb::closeMain();
    }

    // What the guide says about changes while user management is on is what the tab does: editing and deleting
    // ask first, creating does not.
    void userManagementAsTheGuideSays_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("asks");
        QTest::newRow("edit group") << "btn_BenutzerverwaltungGruppebearbeiten" << true;
        QTest::newRow("delete group") << "btn_BenutzerverwaltungGruppeloeschen" << true;
        QTest::newRow("edit user") << "btn_BenutzerverwaltungBenutzerbearbeiten" << true;
        QTest::newRow("delete user") << "btn_BenutzerverwaltungBenutzerloeschen" << true;
        QTest::newRow("new group") << "btn_BenutzerverwaltungNeueGruppe" << false;
        QTest::newRow("new user") << "btn_BenutzerverwaltungNeuerBenutzer" << false;
    }
    void userManagementAsTheGuideSays()
    {
        QFETCH(QString, button);
        QFETCH(bool, asks);
        const QString chapter = chapterText(QStringLiteral("08-benutzer.md"));
        for (const QString &sentence :
             {QStringLiteral("Ist sie eingeschaltet, fragen \"Gruppe bearbeiten\", \"Gruppe löschen\", \"Benutzer "
                             "bearbeiten\" und \"Benutzer löschen\" zuerst, ob quendal sie dafür ausschalten soll;"),
              QStringLiteral("\"Neue Gruppe\" und \"Neuer Benutzer\" fragen nicht: Neue Gruppen und Benutzer legen "
                             "Sie auch bei eingeschalteter Benutzerverwaltung an.")})
            QVERIFY2(chapter.contains(sentence), qPrintable(sentence));

        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_gruppenverwaltung (gruppenname, adressen, icdops, service, ktr, ecat) "
                                "VALUES ('service', 'j', 'j', 'j', 'j', 'j')"));
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_benutzerverwaltung (benutzername, passwort, gruppe, "
                                            "aktiviert, letzterlogin) SELECT 'admin', '', id, 'j', '' FROM "
                                            "v5_gruppenverwaltung"));
        SettingsStore(conn::Main).upsert(QStringLiteral("BV:Aktiv"), QStringLiteral("1"));
        ScriptedAnswerer answers;
        bool opened = false;
        {
            MainFields main;
            Tumod_DeEncrypt de(main);
            Tfrm_Benutzerverwaltung dialog(main, de);
            BenutzerverwaltungPage page(main, de, dialog);
            page.zeigeStatus(true);
            page.JvPageControl1Change(true);
            page.tree_Benutzergruppen->setFocusedNode(page.tree_Benutzergruppen->rootChild(0));
            page.tree_Benutzer->setFocusedNode(page.tree_Benutzer->rootChild(0));
            if (asks)
                answers.answer(dlg::Answer::No);
            QTimer::singleShot(0, &dialog, [&] {
                opened = dialog.isVisible();
                dialog.reject();
            });
            page.findChild<QPushButton *>(button)->click();
            QCOMPARE(page.statusAktiviert(), true);
        }
        QCOMPARE(answers.messages.size(), asks ? 1 : 0);
        QCOMPARE(opened, !asks);
        appdb::closeMain();
    }

    // The build writes the guide into the program folder with every picture drawn (Qt's layout, once changed in
    // place, left some of what it had laid out undrawn), and "Hilfe" opens that very file.
    void helpOpensTheBuiltGuide()
    {
        const QString file = paths::inProgramFolder(QStringLiteral("programmdokumentation.pdf"));
        QFile f(file);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        const QByteArray pdf = f.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        int chapters = 0, figures = 0;
        for (const guide::Block &b : guide::readFolder(QStringLiteral(QUENDAL_SOURCE_DIR "/docs/guide"))) {
            chapters += b.kind == guide::Block::Chapter;
            figures += b.kind == guide::Block::Figure;
        }
        QVERIFY(pageCount(pdf) >= chapters + 2);
        QCOMPARE(drawnPictures(pdf).size(), figures);

        Tfrm_Main main;
        main.Menueeintraege();
        ShellRecorder shell;
        main.findChild<QAction *>(QStringLiteral("Hilfe1"))->trigger();
        QCOMPARE(shell.opened, QStringList{file});
    }
};

QTEST_MAIN(TestGuide)
#include "tst_guide.moc"
