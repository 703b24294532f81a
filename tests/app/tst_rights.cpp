// What the group's rights leave visible: pages, page buttons and the run-time menu.
#include "app/rights.h"

#include <QTest>

// Builds a MainFields from five flag strings, passes it to rightsView() and compares the returned
// view with what the data row expects: menu captions, hidden control names, the address page at
// start and the size of the "?" menu. Qt Test runs view() once for each row of view_data(),
// finding the data by the method's name. menuItems() uses a default MainFields instead and pins
// down each menu entry together with its handler. The tests share no state and look only at
// returned values.
class TestRights : public QObject {
    Q_OBJECT
private slots:
    // Values are streamed in the order of the addColumn calls and must have the column's type, so
    // a new column means a change to every row. The expected lists are compared whole: their order
    // counts as much as their content.
    void view_data()
    {
        QTest::addColumn<QStringList>("flags"); // adressen, icdops, service, ecat, ktr
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<int>("helpItems");
        QTest::addColumn<bool>("addressPage");

        // The full menu in its expected order, reused by the rows in which nothing is denied.
        const QStringList all = {QStringLiteral("Datei"), QStringLiteral("Adressen"), QStringLiteral("ICD/OPS"),
                                 QStringLiteral("Servicebereich"), QStringLiteral("?")};
        QTest::newRow("no user management")
            << QStringList{QString(), QString(), QString(), QString(), QString()} << all << QStringList{} << 3 << true;
        QTest::newRow("all j") << QStringList{QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("j"),
                                              QStringLiteral("j"), QStringLiteral("j")}
                               << all << QStringList{} << 3 << true;
        // A capital N, a leading blank and a longer word beginning with n all leave the full menu,
        // so the flag is compared whole, with its case and without trimming.
        QTest::newRow("only exact n denies")
            << QStringList{QStringLiteral("N"), QStringLiteral(" n"), QStringLiteral("nein"), QStringLiteral("x"),
                           QStringLiteral("")}
            << all << QStringList{} << 3 << true;
        // The "?" caption stays although its menu then holds 0 items, which no other row expects.
        // "catalogues only" differs from this row just in the second flag and already has 3 items
        // again.
        QTest::newRow("all n") << QStringList{QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"),
                                              QStringLiteral("n"), QStringLiteral("n")}
                               << QStringList{QStringLiteral("Datei"), QStringLiteral("?")}
                               << QStringList{QStringLiteral("pnl_Adressen"), QStringLiteral("img_Adressverzeichnis"),
                                              QStringLiteral("img_icdopsrecherche"),
                                              QStringLiteral("img_Einstellungen"), QStringLiteral("img_eCat")}
                               << 0 << false;
        // The first flag takes away the menu "Adressen", two controls and the address page at
        // start; the second takes away "ICD/OPS" and one control.
        QTest::newRow("no addresses, no catalogues")
            << QStringList{QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("j"), QStringLiteral("j"),
                           QStringLiteral("j")}
            << QStringList{QStringLiteral("Datei"), QStringLiteral("Servicebereich"), QStringLiteral("?")}
            << QStringList{QStringLiteral("pnl_Adressen"), QStringLiteral("img_Adressverzeichnis"),
                           QStringLiteral("img_icdopsrecherche")}
            << 3 << false;
        // Here img_eCat goes as well as img_Einstellungen. The last row sets the fourth flag to
        // "j" and loses only img_Einstellungen, so the two depend on different flags.
        QTest::newRow("catalogues only") << QStringList{QStringLiteral("n"), QStringLiteral("j"), QStringLiteral("n"),
                                                        QStringLiteral("n"), QStringLiteral("n")}
                                         << QStringList{QStringLiteral("Datei"), QStringLiteral("ICD/OPS"),
                                                        QStringLiteral("?")}
                                         << QStringList{QStringLiteral("pnl_Adressen"),
                                                        QStringLiteral("img_Adressverzeichnis"),
                                                        QStringLiteral("img_Einstellungen"), QStringLiteral("img_eCat")}
                                         << 3 << false;
        // The third and fifth flags are both "n", but only the third leaves a trace:
        // "Servicebereich" and img_Einstellungen go.
        QTest::newRow("no service, ktr denied changes nothing")
            << QStringList{QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("n"), QStringLiteral("j"),
                           QStringLiteral("n")}
            << QStringList{QStringLiteral("Datei"), QStringLiteral("Adressen"), QStringLiteral("ICD/OPS"),
                           QStringLiteral("?")}
            << QStringList{QStringLiteral("img_Einstellungen")} << 3 << true;
    }
    void view()
    {
        QFETCH(QStringList, flags);
        QFETCH(QStringList, menu);
        QFETCH(QStringList, hidden);
        QFETCH(int, helpItems);
        QFETCH(bool, addressPage);
        MainFields f;
        // The positions follow the order noted at the flags column; each row must therefore supply
        // five values.
        f.LokalAdressen = flags[0];
        f.LokalICDOPS = flags[1];
        f.LokalService = flags[2];
        f.LokalBenutzereCat = flags[3];
        f.LokalKTR = flags[4];
        const RightsView v = rightsView(f);
        QCOMPARE(v.menuCaptions(), menu);
        QCOMPARE(v.hiddenControls, hidden);
        QCOMPARE(v.addressPageAtStart, addressPage);
        // QVERIFY leaves the test when the entry is missing, so the pointer is not dereferenced as
        // null in the next line.
        QVERIFY(v.menuEntry(QStringLiteral("?")));
        QCOMPARE(v.menuEntry(QStringLiteral("?"))->items.size(), helpItems);
        QCOMPARE(v.menuEntry(QStringLiteral("Datei"))->items.size(), 1);
        QCOMPARE(v.menuEntry(QStringLiteral("Datei"))->items[0].handler, QStringLiteral("Beenden1Click"));
    }

    void menuItems()
    {
        // Fields left at their defaults deny nothing, which gives the complete menu.
        const RightsView v = rightsView(MainFields{});
        QStringList items;
        // Flattening menus and items into one list of lines checks caption, handler, grouping and
        // order in a single comparison.
        for (const MenuView &m : v.menu)
            for (const MenuItemView &i : m.items)
                items << m.caption + QStringLiteral(" > ") + i.caption + QStringLiteral(" = ") + i.handler;
        // The outer parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces.
        QCOMPARE(items, (QStringList{
                            QStringLiteral("Datei > Beenden = Beenden1Click"),
                            QStringLiteral("Adressen > Kostenträger §105 = KostentrgerPflege1Click"),
                            QStringLiteral("Adressen > Kostenträger §300 = Kostentrger3001Click"),
                            QStringLiteral("Adressen > Kostenträger §301 = Kostentrger3011Click"),
                            QStringLiteral("Adressen > Kostenträger §302 = Kostentrger3021Click"),
                            QStringLiteral("Adressen > Kostenträger KBV = KostentrgerKBV1Click"),
                            QStringLiteral("Adressen > Krankenhäuser / Reha = KrankenhuserReha1Click"),
                            QStringLiteral("Adressen > Niedergelassene Ärzte = Niedergelassenerzte1Click"),
                            QStringLiteral("ICD/OPS > ICD Alphabetisch = ICDAlphabetisch1Click"),
                            QStringLiteral("ICD/OPS > OPS Alphabetisch = OPSAlphabetisch1Click"),
                            QStringLiteral("Servicebereich > Update / Import = UpdateImport1Click"),
                            QStringLiteral("Servicebereich > Export = Export1Click"),
                            QStringLiteral("Servicebereich > Benutzerverwaltung = Benutzerverwaltung1Click"),
                            QStringLiteral("? > Hilfe = Hilfe1Click"),
                            QStringLiteral("? > Fehler / Korrekturwunsch melden = FehlerKorrekturwunschmelden1Click"),
                            QStringLiteral("? > Info = Info1Click"),
                        }));
    }
};

// Runs without a GUI application object. The moc file is included after it because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRights)
#include "tst_rights.moc"
