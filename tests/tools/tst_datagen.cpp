// The synthetic data that benchmarks and the demo package stand on: valid institution codes, links that lead
// somewhere, catalogue keys in the real formats whose detail joins find their rows, package files the import
// can read, and the same data for the same seed.
#include "datagen/datagen.h"
#include "datagen/vocabulary.h"
#include "directory/kategoriedetails.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "testdb.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Collects generated tables in memory and checks them for valid codes, formats, joins between
// tables and repeatability. One small data set is generated before the first test and afterwards
// only read; tests that need other options or another target run the generator again into a sink
// of their own. The generator announces a table, passes its rows and ends it, and the sink files
// the rows under the table's name. Rows carry no value for auto-number columns, so cells are found
// by column name through a lookup that leaves those columns out.
struct MemorySink : datagen::Sink {
    QList<TableSpec> specs;
    // Keyed by table name. The values of a row stand in the order of the spec's columns, without
    // the auto-number ones.
    QHash<QString, QList<QStringList>> rows;
    QStringList badRows; // rows whose value count differs from the non-identity columns
    QString current;
    int columns = 0;

    void beginTable(const TableSpec &t) override
    {
        specs << t;
        current = t.name;
        // Creates the entry even if no row follows, so an empty table is still a key. The tests
        // that walk over all keys, such as the seed comparison and the row counts in the database,
        // then cover it too.
        rows[current];
        columns = 0;
        // Counts the values a row must have. A table of an auto-number id, ik and teilprojekt
        // would expect two values per row, not three.
        for (const ColumnSpec &c : t.columns)
            columns += tabledef::isAutoNumber(c.type) ? 0 : 1;
    }
    void row(const QStringList &values) override
    {
        // A row of the wrong length is only noted here and still stored; everyTableWellFormed()
        // turns the note into a failure. The table's name is added once per such row, so it can
        // appear several times in the message.
        if (values.size() != columns)
            badRows << current;
        rows[current] << values;
    }
    void endTable() override { current.clear(); }

    // The reference points into specs and holds only as long as no further table is added. A name
    // that was not generated ends the whole test program through qFatal, so a misspelt table
    // cannot pass as an empty one.
    const TableSpec &spec(const QString &table) const
    {
        for (const TableSpec &t : specs)
            if (t.name == table)
                return t;
        qFatal("no table %s", qPrintable(table));
    }
    // Position of a column within a stored row, which is not its position in the spec. With the
    // columns id (auto-number), ik and teilprojekt, teilprojekt has index 1.
    int index(const QString &table, const QString &column) const
    {
        int k = 0;
        for (const ColumnSpec &c : spec(table).columns) {
            // Skipped before the name is compared, so asking for an auto-number column ends in
            // qFatal like an unknown name: there is no value for it in the rows.
            if (tabledef::isAutoNumber(c.type))
                continue;
            if (c.name == column)
                return k;
            ++k;
        }
        qFatal("no column %s.%s", qPrintable(table), qPrintable(column));
    }
    // One entry per row in the order of generation, duplicates and empty values included, so
    // callers can count values or compare the size with the number of rows.
    QStringList column(const QString &table, const QString &name) const
    {
        const int i = index(table, name);
        QStringList out;
        for (const QStringList &r : rows.value(table))
            out << r[i];
        return out;
    }
    // The row must come from the same table, because only the position is taken from the spec. The
    // lookup runs anew on each call, which is fast enough for data sets of this size.
    QString value(const QString &table, const QStringList &row, const QString &name) const
    {
        return row[index(table, name)];
    }
};

// The sizes are repeated as plain numbers in the tests: 300 institutions, 1500 links, 40
// hospitals, 500 ICD and 800 OPS keys, and 2 states with 15 physicians each, which makes 30.
// Whoever changes one here must change it there as well.
datagen::Options small(quint32 seed = 7)
{
    datagen::Options o;
    o.institutions = 300;
    o.links = 1500;
    o.hospitals = 40;
    o.icd = 500;
    o.ops = 800;
    o.physicianStates = {QStringLiteral("NOR"), QStringLiteral("BAY")};
    o.physiciansPerState = 15;
    o.seed = seed;
    return o;
}

// Stops at the first value that does not match and hands it back through bad for the message; bad
// stays untouched when all match. A match anywhere in the value counts, so the patterns need ^ and
// $. An empty list passes.
bool matchesAll(const QStringList &values, const QRegularExpression &re, QString *bad)
{
    for (const QString &v : values) {
        if (!re.match(v).hasMatch()) {
            *bad = v;
            return false;
        }
    }
    return true;
}

} // namespace

class TestDatagen : public QObject {
    Q_OBJECT
private:
    // Shared by the tests and not to be changed by them: row counts, positions and the comparison
    // by seed rely on it being exactly what small() generates.
    MemorySink m_data;

private slots:
    // Qt Test calls this before the first test function, also when a single test is chosen on the
    // command line, so the tests find m_data filled in any order.
    void initTestCase() { datagen::generate(small(), m_data); }

    void ikCheckDigit_data()
    {
        QTest::addColumn<QString>("firstEight");
        QTest::addColumn<int>("check");
        // The worked example of the IK circular, and one computed by hand (9,5,1,9,0,0 -> 9+5+2+9+0+0 = 25).
        QTest::newRow("circular example") << QStringLiteral("26032682") << 2;
        QTest::newRow("cost bearer") << QStringLiteral("10951900") << 5;
        // Differs from the circular's example only in the first two digits. The expected digit
        // stays 2, because the sum starts at the third digit.
        QTest::newRow("classification ignored") << QStringLiteral("99032682") << 2;
        // The digits 9,8,9,8,9,8 are weighted 2,1,2,1,2,1. Each 18 counts with its digit sum 9, so
        // the sum is 9+8+9+8+9+8 = 51 and the check digit 1.
        QTest::newRow("products above nine") << QStringLiteral("10989898") << (9 + 8 + 9 + 8 + 9 + 8) % 10;
        // Input that is not exactly eight digits has no check digit, and the function reports that
        // as -1.
        QTest::newRow("seven digits") << QStringLiteral("2603268") << -1;
        QTest::newRow("not a digit") << QStringLiteral("2603268x") << -1;
    }
    void ikCheckDigit()
    {
        QFETCH(QString, firstEight);
        QFETCH(int, check);
        QCOMPARE(datagen::ikCheckDigit(firstEight), check);
        // With a check digit of 2, 260326822 must be valid and 260326823 not. The remainder by ten
        // keeps the wrong digit a single one: after 9 comes 0. Rows expecting -1 have no digit to
        // append and skip this part.
        if (check >= 0) {
            QVERIFY(datagen::isValidIk(firstEight + QString::number(check)));
            QVERIFY(!datagen::isValidIk(firstEight + QString::number((check + 1) % 10)));
        }
        // Holds for each row, the faulty ones included: without its ninth digit a code is not
        // valid, even if the first eight are sound.
        QVERIFY(!datagen::isValidIk(firstEight));
    }

    void everyTableWellFormed()
    {
        QVERIFY2(m_data.badRows.isEmpty(), qPrintable(m_data.badRows.join(QLatin1Char(','))));
        QSet<QString> names;
        // A table generated twice would have its rows run together under one key in the sink, and
        // counts and lookups by name would then mix both.
        for (const TableSpec &t : m_data.specs) {
            QVERIFY2(!names.contains(t.name), qPrintable(t.name));
            names.insert(t.name);
        }
        // The tables that must exist and hold at least one row. For these, a later test that loops
        // over the rows cannot pass merely because there were none.
        for (const char *t : {"v5_institutionen", "v5_institutionsanschrift", "v5_institutionsname",
                              "v5_institutionsverknuepfungen", "v5_institutionsgeschaeftsstellen", "v5_kbvstamm",
                              "v5_kbvik", "v5_krankenhaus", "v5_arzt", "v5_arztoeffnungszeiten", "v5_baumstruktur",
                              "v5_instart_institutionen", "v5_IcdKodes2012", "v5_icdMortL3Grp2012",
                              "v5_IcdUMSTEIGER2012", "v5_ICD10v20112012", "v5_OpsCodes2012", "v5_opsinfotexte2012"}) {
            QVERIFY2(names.contains(QLatin1String(t)), t);
            QVERIFY2(!m_data.rows.value(QLatin1String(t)).isEmpty(), t);
        }
        QCOMPARE(m_data.rows.value(QStringLiteral("v5_institutionen")).size(), 300);
        QCOMPARE(m_data.rows.value(QStringLiteral("v5_institutionsverknuepfungen")).size(), 1500);
        QCOMPARE(m_data.rows.value(QStringLiteral("v5_krankenhaus")).size(), 40);
        QCOMPARE(m_data.rows.value(QStringLiteral("v5_IcdKodes2012")).size(), 500);
        QCOMPARE(m_data.rows.value(QStringLiteral("v5_OpsCodes2012")).size(), 800);
        // Both states must have exactly their 15 physicians; the total of 30 rules out a third
        // state.
        const QStringList states = m_data.column(QStringLiteral("v5_arzt"), QStringLiteral("bundesland"));
        QCOMPARE(states.size(), 30);
        QCOMPARE(states.count(QStringLiteral("NOR")), 15);
        QCOMPARE(states.count(QStringLiteral("BAY")), 15);
        for (const char *t : {"v5_arztfachgebiete", "v5_arztoeffnungszeiten", "v5_arztfachgebietestamm"})
            for (const QString &s : m_data.column(QLatin1String(t), QStringLiteral("bundesland")))
                QVERIFY2(s == QLatin1String("NOR") || s == QLatin1String("BAY"), t);
    }

    // Each column that holds a full institution code is checked for the right check digit. The
    // main columns must be filled in every row, the others may be empty.
    void institutionCodesValid()
    {
        const QList<QPair<QString, QString>> columns = {{"v5_institutionen", "ik"},
                                                        {"v5_institutionsanschrift", "ik"},
                                                        {"v5_institutionsverknuepfungen", "ik"},
                                                        {"v5_institutionsverknuepfungen", "vkgpartnerik"},
                                                        {"v5_institutionsverknuepfungen", "abik"},
                                                        {"v5_institutionsgeschaeftsstellen", "hauptik"},
                                                        {"v5_institutionsgeschaeftsstellen", "geschaeftsik"},
                                                        {"v5_krankenhaus", "ik"},
                                                        {"v5_baumstruktur", "ik"},
                                                        {"v5_baumstruktur", "vik"}};
        QSet<QString> all;
        for (const auto &c : columns) {
            for (const QString &ik : m_data.column(c.first, c.second)) {
                // Only abik, hauptik, geschaeftsik and vik may be empty. An empty ik or
                // vkgpartnerik goes on to the check below and fails there.
                if (ik.isEmpty() && c.second != QLatin1String("ik") && c.second != QLatin1String("vkgpartnerik"))
                    continue;
                QVERIFY2(datagen::isValidIk(ik),
                         qPrintable(c.first + QLatin1Char('.') + c.second + QLatin1Char('=') + ik));
                all.insert(ik);
            }
        }
        // The KBV list holds the IK without its first two digits.
        QSet<QString> tails;
        // The full code 109519005 becomes 9519005. A KBV entry must have these seven digits and
        // belong to a generated institution.
        for (const QString &ik : m_data.column(QStringLiteral("v5_institutionen"), QStringLiteral("ik")))
            tails.insert(ik.mid(2));
        for (const QString &ik : m_data.column(QStringLiteral("v5_kbvik"), QStringLiteral("ik")))
            QVERIFY2(ik.size() == 7 && tails.contains(ik), qPrintable(ik));
    }

    void institutionsAndAddresses()
    {
        const QString inst = QStringLiteral("v5_institutionen");
        QSet<QString> keys;
        QSet<QString> verbaende;
        for (const QStringList &r : m_data.rows.value(inst)) {
            // An institution is identified by its ik together with the teilprojekt; the ik alone
            // may occur in several of them. The slash keeps the two parts apart within the key.
            const QString key = m_data.value(inst, r, QStringLiteral("ik")) + QLatin1Char('/') +
                                m_data.value(inst, r, QStringLiteral("teilprojekt"));
            QVERIFY2(!keys.contains(key), qPrintable(key));
            keys.insert(key);
            verbaende.insert(m_data.value(inst, r, QStringLiteral("verband")));
        }
        const QSet<QString> known = {"AOK", "BKK", "BKN", "EKK", "IKK", "KBS",
                                     "LKK", "PKV", "SEE", "SKT", "UVT", "VDA"};
        // The two must occur in the data. The remaining names of the known list may be missing,
        // but nothing outside that list may appear.
        QVERIFY(verbaende.contains(QStringLiteral("AOK")) && verbaende.contains(QStringLiteral("BKK")));
        QVERIFY2((verbaende - known).isEmpty(), qPrintable(QStringList((verbaende - known).values()).join(u',')));
        const QStringList tps = m_data.column(inst, QStringLiteral("teilprojekt"));
        // Compared as sets, so each of the four values must occur at least once and a fifth is an
        // error.
        QCOMPARE(QSet<QString>(tps.begin(), tps.end()), (QSet<QString>{"3", "4", "5", "6"}));
        // Exactly one house address per institution row, so the list join yields one row each.
        const QString adr = QStringLiteral("v5_institutionsanschrift");
        // Counts the addresses of kind 1 per institution and teilprojekt. Other kinds do not
        // create an entry, so an institution without a house address is missing from the hash and
        // shows in the size comparison below.
        QHash<QString, int> houses;
        for (const QStringList &r : m_data.rows.value(adr)) {
            const QString kind = m_data.value(adr, r, QStringLiteral("anschriftsart"));
            QVERIFY(kind == QLatin1String("1") || kind == QLatin1String("2") || kind == QLatin1String("3"));
            if (kind == QLatin1String("1"))
                ++houses[m_data.value(adr, r, QStringLiteral("ik")) + QLatin1Char('/') +
                         m_data.value(adr, r, QStringLiteral("teilprojekt"))];
            if (kind == QLatin1String("2"))
                QVERIFY(!m_data.value(adr, r, QStringLiteral("postfach")).isEmpty());
        }
        // As many keys with a house address as there are institutions, and one address for each
        // key. A second one would give its institution two rows in the join that databaseSink()
        // runs, 301 instead of 300.
        QCOMPARE(houses.size(), keys.size());
        for (auto it = houses.cbegin(); it != houses.cend(); ++it)
            QCOMPARE(it.value(), 1);

        QString bad;
        // The pattern settles the form, with two digits for day and month, and QDate settles
        // whether the day exists: 31.02.2012 fits the pattern but is not a date.
        const QRegularExpression dateRe(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}$"));
        for (const auto &c : QList<QPair<QString, QString>>{{"v5_institutionen", "gueltigab"},
                                                            {"v5_institutionen", "gueltigbis"},
                                                            {"v5_krankenhaus", "gueltigab"},
                                                            {"v5_krankenhaus", "gueltigbis"}}) {
            for (const QString &d : m_data.column(c.first, c.second)) {
                // Only the end of a validity may be empty, for an entry without an end; a missing
                // beginning fails.
                if (d.isEmpty() && c.second == QLatin1String("gueltigbis"))
                    continue;
                QVERIFY2(dateRe.match(d).hasMatch() && QDate::fromString(d, QStringLiteral("dd.MM.yyyy")).isValid(),
                         qPrintable(d));
            }
        }
        QVERIFY2(
            matchesAll(m_data.column(adr, QStringLiteral("plz")), QRegularExpression(QStringLiteral("^\\d{5}$")), &bad),
            qPrintable(bad));
        // Allows 00, 10 to 29 and 99. Whether a code also has a text is decided more strictly in
        // hospitalKindsAsTheDetailViewNamesThem().
        QVERIFY2(matchesAll(m_data.column(QStringLiteral("v5_krankenhaus"), QStringLiteral("institutionsart")),
                            QRegularExpression(QStringLiteral("^(00|1\\d|2\\d|99)$")), &bad),
                 qPrintable(bad));
        // Times are written without a colon and without a leading zero: 800 and 1330 match, while
        // 0800, 2400 and 1360 do not. An hour of zero is not accepted either.
        QVERIFY2(matchesAll(m_data.column(QStringLiteral("v5_arztoeffnungszeiten"), QStringLiteral("von")),
                            QRegularExpression(QStringLiteral("^([1-9]|1\\d|2[0-3])[0-5]\\d$")), &bad),
                 qPrintable(bad));
        // Transfer media as the exports write them: the medium a code, its parameter a number of one to three
        // digits on every row (the PCS export writes it as a number, the ISD301 export into three places).
        const QString media = QStringLiteral("v5_institutionsuebermittlungsmedium");
        // The class reads as the digits 1 to 7 and 9, not as a range up to 79; 0 and 8 are
        // refused.
        QVERIFY2(matchesAll(m_data.column(media, QStringLiteral("mediumart")),
                            QRegularExpression(QStringLiteral("^[1-79]$")), &bad),
                 qPrintable(bad));
        QVERIFY2(matchesAll(m_data.column(media, QStringLiteral("parameter")),
                            QRegularExpression(QStringLiteral("^\\d{1,3}$")), &bad),
                 qPrintable(bad));
        // German texts: umlauts and ß reach the tables.
        const QString towns = m_data.column(adr, QStringLiteral("ort")).join(u'|') +
                              m_data.column(adr, QStringLiteral("strasse")).join(u'|');
        // One of the two umlauts is enough, since the towns drawn depend on the seed. The ß must
        // occur, be it in a town or a street.
        QVERIFY(towns.contains(QStringLiteral("ü")) || towns.contains(QStringLiteral("ö")));
        QVERIFY(towns.contains(QStringLiteral("ß")));
    }

    // A hospital shows the same kind on screen and in its detail print: the print reads the kind table, the
    // detail view its fixed texts, and every generated hospital has a kind of that table.
    void hospitalKindsAsTheDetailViewNamesThem()
    {
        const QString instart = QStringLiteral("v5_instart_krankenhaus");
        QHash<QString, QString> texts;
        for (const QStringList &r : m_data.rows.value(instart)) {
            const QString kind = m_data.value(instart, r, QStringLiteral("institutionsart"));
            const QString text = m_data.value(instart, r, QStringLiteral("bezeichnung"));
            // Compares the generated table with the function the detail view takes its text from.
            // A text changed on one side only fails here.
            QCOMPARE(text, kategoriedetails::krankenhausartText(kind));
            texts.insert(kind, text);
        }
        QCOMPARE(texts.value(QStringLiteral("10")), QStringLiteral("Krankenhaus nach § 107 (1) SGB V"));
        // The hash counts distinct kinds, so a kind listed twice would not make up for a missing
        // one. The pattern in institutionsAndAddresses() lets 22 codes through; the loop below
        // narrows the hospitals to these 14.
        QCOMPARE(texts.size(), 14);
        for (const QString &kind : m_data.column(QStringLiteral("v5_krankenhaus"), QStringLiteral("institutionsart")))
            QVERIFY2(texts.contains(kind), qPrintable(kind));
    }

    void linksLeadToInstitutions()
    {
        const QString inst = QStringLiteral("v5_institutionen");
        QSet<QString> existing;
        for (const QStringList &r : m_data.rows.value(inst))
            existing.insert(m_data.value(inst, r, QStringLiteral("ik")) + QLatin1Char('/') +
                            m_data.value(inst, r, QStringLiteral("teilprojekt")));
        const QString ln = QStringLiteral("v5_institutionsverknuepfungen");
        const QSet<QString> kinds = {"01", "02", "03", "04", "09", "12", "13"};
        QSet<QString> seenKinds;
        int restricted = 0;
        for (const QStringList &r : m_data.rows.value(ln)) {
            const QString tp = m_data.value(ln, r, QStringLiteral("teilprojekt"));
            const QString partner = m_data.value(ln, r, QStringLiteral("vkgpartnerik"));
            // The partner must exist within the link's own teilprojekt. An institution with the
            // same ik in another teilprojekt does not count, as a join over both columns would not
            // find it.
            QVERIFY2(existing.contains(partner + QLatin1Char('/') + tp), qPrintable(partner));
            QVERIFY(existing.contains(m_data.value(ln, r, QStringLiteral("ik")) + QLatin1Char('/') + tp));
            QCOMPARE(m_data.value(ln, r, QStringLiteral("legruppe")), tp);
            // Seven kinds are permitted, but only 01, 02, 03 and 09 must turn up among the 1500
            // links; 04, 12 and 13 may be absent.
            const QString kind = m_data.value(ln, r, QStringLiteral("vkgart"));
            QVERIFY2(kinds.contains(kind), qPrintable(kind));
            seenKinds.insert(kind);
            const QString lebld = m_data.value(ln, r, QStringLiteral("lebld"));
            QVERIFY2(lebld.isEmpty() || QRegularExpression(QStringLiteral("^\\d{2}$")).match(lebld).hasMatch(),
                     qPrintable(lebld));
            // Counts a link once, however many of the four columns are filled, so the limit below
            // is a share of rows and not of cells.
            if (!lebld.isEmpty() || !m_data.value(ln, r, QStringLiteral("lebzk")).isEmpty() ||
                !m_data.value(ln, r, QStringLiteral("acode")).isEmpty() ||
                !m_data.value(ln, r, QStringLiteral("abik")).isEmpty())
                ++restricted;
        }
        for (const char *k : {"01", "02", "03", "09"})
            QVERIFY2(seenKinds.contains(QLatin1String(k)), k);
        // Own-site columns: some set, most empty.
        QVERIFY2(restricted > 0 && restricted < 1500 * 35 / 100, qPrintable(QString::number(restricted)));
        // The institution tree points at the institution rows by their position (the row id).
        const QString tree = QStringLiteral("v5_baumstruktur");
        // Keeps the rows in the order they were generated, which is what ikid refers to: ikid 1
        // means the first row, at index 0. Sorting them here would break the comparison.
        const QList<QStringList> instRows = m_data.rows.value(inst);
        for (const QStringList &r : m_data.rows.value(tree)) {
            const int id = m_data.value(tree, r, QStringLiteral("ikid")).toInt();
            // Must come before the access below. QVERIFY leaves the function on failure, so an
            // ikid out of range, or one that is no number and converts to 0, never reaches the
            // list.
            QVERIFY(id >= 1 && id <= instRows.size());
            QCOMPARE(m_data.value(inst, instRows[id - 1], QStringLiteral("ik")),
                     m_data.value(tree, r, QStringLiteral("ik")));
        }
    }

    void icdKeysInRealFormat()
    {
        const QString t = QStringLiteral("v5_IcdKodes2012");
        // Matches A00, A00.-, A00.1, A00.1- and A00.11, each with an optional * or ! at the end. A
        // point with nothing after it does not match.
        const QRegularExpression codeRe(QStringLiteral("^[A-Z]\\d{2}(\\.(-|\\d(-|\\d)?))?[*!]?$"));
        QSet<QString> threeDigit, codes;
        QSet<int> levels;
        for (const QStringList &r : m_data.rows.value(t)) {
            const QString code = m_data.value(t, r, QStringLiteral("Code"));
            QVERIFY2(codeRe.match(code).hasMatch(), qPrintable(code));
            QString norm = code;
            // Rebuilds the normalised key to compare it with the stored one: A00.- loses its dash
            // and then the point left at the end, giving A00; A00.1- gives A00.1, and
            // CodeOhnePunkt is then A001.
            norm.remove(QLatin1Char('*')).remove(QLatin1Char('!')).remove(QLatin1Char('-'));
            if (norm.endsWith(QLatin1Char('.')))
                norm.chop(1);
            QCOMPARE(m_data.value(t, r, QStringLiteral("NormCode")), norm);
            QCOMPARE(m_data.value(t, r, QStringLiteral("CodeOhnePunkt")), QString(norm).remove(QLatin1Char('.')));
            const int level = m_data.value(t, r, QStringLiteral("Ebene")).toInt();
            // The level follows from the length with the point included: A00 has 3 characters and
            // level 3, A00.1 has 5 and level 4, A00.11 has 6 and level 5.
            QCOMPARE(level, norm.size() == 3 ? 3 : norm.size() == 5 ? 4 : 5);
            levels.insert(level);
            const bool terminal = m_data.value(t, r, QStringLiteral("Ort")) == QLatin1String("T");
            // A dash says that the key is divided further, so exactly the keys without one are
            // marked T.
            QCOMPARE(terminal, !code.contains(QLatin1Char('-')));
            if (level == 3)
                threeDigit.insert(norm);
            // Kept as written, with dash, star or exclamation mark, because the index and the
            // transition table are compared with this form further down and not with NormCode.
            codes.insert(code);
        }
        QCOMPARE(levels, (QSet<int>{3, 4, 5}));
        QVERIFY(codes.contains(QStringLiteral("A00.-")) || codes.contains(QStringLiteral("A00")));
        // The joins of the detail statement: every key finds its three-digit key, chapter, group and list rows.
        const auto set = [&](const QString &table, const QString &column) {
            const QStringList v = m_data.column(table, column);
            return QSet<QString>(v.begin(), v.end());
        };
        const QSet<QString> chapters = set(QStringLiteral("v5_icdKapitel2012"), QStringLiteral("KapNr"));
        QCOMPARE(chapters.size(), 22);
        const QSet<QString> groups = set(QStringLiteral("v5_icdGruppen2012"), QStringLiteral("GrVon"));
        const QList<QPair<QString, QString>> lists = {{"MortL1Code", "v5_icdMortL12012"},
                                                      {"MortL2Code", "v5_icdMortL22012"},
                                                      {"MortL3Code", "v5_icdMortL32012"},
                                                      {"MortL4Code", "v5_icdMortL42012"},
                                                      {"MorbLCode", "v5_icdMorbL2012"}};
        // The column that refers to a list has the same name in the key table and in the list
        // itself, so the first name of each pair serves for both lookups.
        QHash<QString, QSet<QString>> listCodes;
        for (const auto &l : lists)
            listCodes[l.first] = set(l.second, l.first);
        for (const QStringList &r : m_data.rows.value(t)) {
            // A subdivided key needs its three-digit key as a row of its own: A00.11 requires a
            // row whose normalised code is A00.
            QVERIFY(threeDigit.contains(m_data.value(t, r, QStringLiteral("Code")).left(3)));
            QVERIFY(chapters.contains(m_data.value(t, r, QStringLiteral("KapNr"))));
            QVERIFY(groups.contains(m_data.value(t, r, QStringLiteral("GrVon"))));
            for (const auto &l : lists)
                QVERIFY2(listCodes[l.first].contains(m_data.value(t, r, l.first)), qPrintable(l.first));
        }
        const QSet<QString> l1Groups = set(QStringLiteral("v5_icdMortL1Grp2012"), QStringLiteral("MortL1GrpCode"));
        for (const QString &g : m_data.column(QStringLiteral("v5_icdMortL12012"), QStringLiteral("MortL1GrpCode")))
            QVERIFY(l1Groups.contains(g));
        // Dagger entries of the index name a star key that exists.
        const QString alpha = QStringLiteral("v5_IcdAlphabetisch2012");
        int daggers = 0;
        for (const QStringList &r : m_data.rows.value(alpha)) {
            // Entries whose primary key does not end in + are passed over. The counter makes sure
            // that at least one was left to check; otherwise the loop would prove nothing.
            if (!m_data.value(alpha, r, QStringLiteral("primaerschluessel")).endsWith(QLatin1Char('+')))
                continue;
            ++daggers;
            QVERIFY(codes.contains(m_data.value(alpha, r, QStringLiteral("sternschluessel"))));
        }
        QVERIFY(daggers > 0);
        // Transition: old keys have a title row of last year, new keys exist this year.
        const QSet<QString> old = set(QStringLiteral("v5_ICD10v20112012"), QStringLiteral("Code2011"));
        const QString um = QStringLiteral("v5_IcdUMSTEIGER2012");
        for (const QStringList &r : m_data.rows.value(um)) {
            QVERIFY(old.contains(m_data.value(um, r, QStringLiteral("Code2011"))));
            QVERIFY(codes.contains(m_data.value(um, r, QStringLiteral("Code2012"))));
        }
    }

    void opsCodesInRealFormat()
    {
        const QString t = QStringLiteral("v5_OpsCodes2012");
        // Allows 5-470, 5-470.1 and 5-470.1x. At least one character must follow the point, so a
        // length of 6 cannot occur.
        const QRegularExpression codeRe(QStringLiteral("^[1-9]-\\d{2}[0-9a-z](\\.[0-9a-z]{1,2})?$"));
        const QStringList kap = m_data.column(QStringLiteral("v5_OpsKapitel2012"), QStringLiteral("KapNr"));
        QSet<int> lengths;
        QSet<QString> codes;
        for (const QStringList &r : m_data.rows.value(t)) {
            const QString code = m_data.value(t, r, QStringLiteral("Code"));
            QVERIFY2(codeRe.match(code).hasMatch(), qPrintable(code));
            QVERIFY(code.startsWith(m_data.value(t, r, QStringLiteral("DCode"))));
            // DCode is the start of the code up to its second digit after the dash: 5-47 for
            // 5-470.1.
            QCOMPARE(m_data.value(t, r, QStringLiteral("DCode")).size(), 4);
            QVERIFY(kap.contains(m_data.value(t, r, QStringLiteral("KapNr"))));
            QCOMPARE(code.left(1), m_data.value(t, r, QStringLiteral("KapNr")));
            lengths.insert(int(code.size()));
            codes.insert(code);
        }
        // The lengths stand for codes without a point and with one or two characters after it. All
        // three must occur, so that each level of the title check below is exercised.
        QCOMPARE(lengths, (QSet<int>{5, 7, 8}));
        // Every code has its title line at its level; area headings span two three-digit keys.
        QHash<QString, QString> levelOf;
        const QString info = QStringLiteral("v5_opsinfotexte2012");
        for (const QStringList &r : m_data.rows.value(info)) {
            const QString key = m_data.value(info, r, QStringLiteral("schluesselnummer"));
            const QString level = m_data.value(info, r, QStringLiteral("ebene"));
            // Only lines marked B are taken as titles; other text lines for the same key must not
            // overwrite its level.
            if (m_data.value(info, r, QStringLiteral("element")) == QLatin1String("B"))
                levelOf.insert(key, level);
            // A heading on level 1 names a range with three literal points, in the form
            // 5-01...5-05.
            if (level == QLatin1String("1"))
                QVERIFY2(QRegularExpression(QStringLiteral("^\\d-\\d{2}\\.\\.\\.\\d-\\d{2}$")).match(key).hasMatch(),
                         qPrintable(key));
        }
        // Lengths 5, 7 and 8 belong to levels 3, 4 and 5. For a code without a title line the
        // lookup gives an empty string, which equals none of them, so a missing title fails too.
        for (const QString &code : codes)
            QCOMPARE(levelOf.value(code), QString::number(code.size() == 5 ? 3 : code.size() == 7 ? 4 : 5));
    }

    // The demo data as a hospital reads them: validities that end after they begin, names shortened at a word's
    // end, ICD titles of sound German.
    void kuerzen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("shortened");
        QTest::newRow("short enough") << "AOK Bayern" << 60 << "AOK Bayern";
        // The first 35 characters end within the last word, as "Mön". The cut goes back to the
        // blank before it and leaves 31 characters.
        QTest::newRow("at a blank") << "BKK Maschinenfabrik Kröger Bonn Mönchengladbach" << 35
                                    << "BKK Maschinenfabrik Kröger Bonn";
        // The limit of 16 falls exactly behind "Bad". The word is complete and stays, instead of
        // being dropped for want of a blank within the limit.
        QTest::newRow("exactly at a word's end") << "Reha-Zentrum Bad Neuenahr-Ahrweiler" << 16 << "Reha-Zentrum Bad";
        // Character 40 lies within the last part. The cut goes back to the hyphen before it and
        // drops the hyphen as well, leaving 28 characters.
        QTest::newRow("after a hyphen") << "aok-rheinland-pfalz-saarland-moenchengladbach" << 40
                                        << "aok-rheinland-pfalz-saarland";
        // The last separator within the limit decides, whichever kind it is: the slash at position
        // 20 wins over the earlier hyphen and blank.
        QTest::newRow("after a slash") << "AOK Rheinland-Pfalz/Saarland" << 25 << "AOK Rheinland-Pfalz";
        // Without any place to break, the text is cut hard at the limit, so the result is not
        // empty.
        QTest::newRow("one long word") << "Donaudampfschifffahrtsgesellschaft" << 10 << "Donaudampf";
    }
    void kuerzen()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, shortened);
        QCOMPARE(datagen::kuerzen(text, max), shortened);
    }

    void demoDataSound()
    {
        // The demo package uses options of its own, so its data is generated separately from
        // m_data.
        MemorySink demo;
        datagen::generate(datagen::Options::demo(), demo);
        // Findings are collected instead of failing at the first one, so a single run shows how
        // widespread a fault of the generator is.
        QStringList faults;

        // A validity that ends began before.
        for (const char *table : {"v5_institutionen", "v5_krankenhaus"})
            for (const QStringList &r : demo.rows.value(QLatin1String(table))) {
                const QString von = demo.value(QLatin1String(table), r, QStringLiteral("gueltigab")),
                              bis = demo.value(QLatin1String(table), r, QStringLiteral("gueltigbis"));
                const QDate a = QDate::fromString(von, QStringLiteral("dd.MM.yyyy")),
                            b = QDate::fromString(bis, QStringLiteral("dd.MM.yyyy"));
                // An empty or unreadable date gives an invalid QDate and is left out here; for
                // m_data the format is checked in institutionsAndAddresses(). An end on the same
                // day as the beginning counts as a fault.
                if (a.isValid() && b.isValid() && a >= b)
                    faults << QStringLiteral("%1: Gültig von %2, Gültig bis %3").arg(QLatin1String(table), von, bis);
            }

        // Names are shortened at a word's end: every word of a long name is a word of the generator's vocabulary
        // or of a name too short to have been shortened.
        const QList<QPair<QString, QString>> names = {{"v5_institutionen", "kurzname"},
                                                      {"v5_institutionsname", "name1"},
                                                      {"v5_krankenhaus", "kurzname"},
                                                      {"v5_krankenhausname", "name1"}};
        // Names of up to 50 characters are taken as uncut and supply known words, which covers
        // words the generator puts in itself and that are not in its lists.
        QSet<QString> words;
        for (const auto &n : names)
            for (const QString &name : demo.column(n.first, n.second))
                if (name.size() <= 50)
                    for (const QString &w : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        words.insert(w);
        QStringList whole;
        for (const datagen::vocab::Town &t : datagen::vocab::towns())
            whole << t.name;
        using namespace datagen::vocab;
        // The vocabulary is added word by word, since an entry may consist of several words while
        // the names below are compared one word at a time.
        for (const QStringList *l : {&stateNames(), &firms(), &aokRegions(), &ikkRegions(), &ekkNames(), &lkkRegions(),
                                     &pkvNames(), &bgBranches(), &saints()})
            whole += *l;
        for (const QString &part : std::as_const(whole))
            for (const QString &w : part.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                words.insert(w);
        // A word cut in the middle, such as "Maschinenfab", is in neither source and is reported.
        // All words of a long name are compared, not just the last one.
        for (const auto &n : names)
            for (const QString &name : demo.column(n.first, n.second))
                if (name.size() > 50)
                    for (const QString &w : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        if (!words.contains(w))
                            faults << QStringLiteral("%1: \"%2\" ends in \"%3\"").arg(n.first, name, w);

        // ICD titles: no word twice in a row, no adjective against its noun's gender, nothing both acute and
        // chronic, no two sides or two causes, no two neighbours alike.
        const QRegularExpression twice(QStringLiteral("\\b(\\w+)\\s+\\1\\b"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
        // The ending a noun asks of an adjective standing before it without an article: "er" for
        // masculine, "es" for neuter, "e" for feminine or plural, as in "Akuter Husten" or "Akutes
        // Fieber".
        const QList<QPair<QString, QString>> gender = {
            {"Hörverlust", "er"}, {"Husten", "er"},   {"Sturz", "er"},         {"Kopfschmerz", "er"},
            {"Fieber", "es"},     {"Glaukom", "es"},  {"Ödem", "es"},          {"Vorhofflimmern", "es"},
            {"Anämie", "e"},      {"Pneumonie", "e"}, {"Rückenschmerzen", "e"}};
        // An adjective of the generator directly before one of those nouns, its ending captured.
        QList<QPair<QRegularExpression, QString>> declined;
        // For "Akute Fieber" the pattern captures "e" where "es" is expected, and the title is
        // reported below. The Unicode option makes umlauts count as letters, so that \b does not
        // see a word boundary beside the Ö of "Ödem".
        for (const auto &[noun, ending] : gender)
            declined << qMakePair(QRegularExpression(QStringLiteral("\\b(?:Akut|Chronisch|Sonstig|Bestimmt)(e|er|es) "
                                                                    "%1\\b")
                                                         .arg(noun),
                                                     QRegularExpression::CaseInsensitiveOption |
                                                         QRegularExpression::UseUnicodePropertiesOption),
                                  ending);
        // At most one entry of each list may occur in a title. They are in lower case because they
        // are looked up in the lowered title.
        const QList<QStringList> exclusive = {{"akut", "chronisch"},
                                              {"links", "rechts", "beidseitig"},
                                              {"mit komplikationen", "ohne komplikationen"},
                                              {"durch bakterien", "durch viren"}};
        QStringList titles = demo.column(QStringLiteral("v5_IcdKodes2012"), QStringLiteral("Titel")) +
                             demo.column(QStringLiteral("v5_icdGruppen2012"), QStringLiteral("GrTi"));
        for (const QString &t : std::as_const(titles)) {
            if (twice.match(t).hasMatch())
                faults << QStringLiteral("word twice: %1").arg(t);
            for (const auto &[adjective, ending] : declined)
                for (auto m = adjective.globalMatch(t); m.hasNext();) {
                    const QRegularExpressionMatch hit = m.next();
                    if (hit.captured(1) != ending)
                        faults << QStringLiteral("declension: %1").arg(t);
                }
            const QString lower = t.toLower();
            for (const QStringList &kind : exclusive) {
                int named = 0;
                // Searches for parts of words, so "akute" and "akuter" count as "akut". A title
                // with "akute" and "chronische" reaches 2 and is reported.
                for (const QString &k : kind)
                    named += lower.contains(k) ? 1 : 0;
                if (named > 1)
                    faults << QStringLiteral("contradiction: %1").arg(t);
            }
        }
        // Keys side by side under one parent have titles of their own.
        QSet<QString> seen;
        const QString kodes = QStringLiteral("v5_IcdKodes2012");
        for (const QStringList &r : demo.rows.value(kodes)) {
            const QString code = demo.value(kodes, r, QStringLiteral("NormCode"));
            // The key one level up: A00.1 for A00.11, and A00 for A00.1. A three-digit key gets
            // itself.
            const QString parent = code.left(code.size() > 5 ? 5 : 3);
            // The level is part of the comparison because A00 and A00.1 both get the parent A00; a
            // key and its subdivision may share a title, two subdivisions side by side may not.
            const QString key = parent + QLatin1Char('|') + demo.value(kodes, r, QStringLiteral("Ebene")) +
                                QLatin1Char('|') + demo.value(kodes, r, QStringLiteral("Titel"));
            if (seen.contains(key))
                faults << QStringLiteral("same title beside: %1 %2")
                              .arg(code, demo.value(kodes, r, QStringLiteral("Titel")));
            seen.insert(key);
        }
        // The same title can be reported many times over. Duplicates go first, so the 20 lines
        // shown differ from each other and the total counts distinct findings.
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join(QLatin1Char('\n')) +
                                              QStringLiteral("\n(%1 in all)").arg(faults.size())));
    }

    void sameSeedSameData()
    {
        MemorySink again, other;
        datagen::generate(small(), again);
        datagen::generate(small(8), other);
        // The loop below only walks over the tables of m_data and would miss an additional table
        // in the second run; the equal number of tables rules that out.
        QCOMPARE(again.rows.keys().size(), m_data.rows.keys().size());
        for (auto it = m_data.rows.cbegin(); it != m_data.rows.cend(); ++it)
            QVERIFY2(again.rows.value(it.key()) == it.value(), qPrintable(it.key()));
        // The opposite check: a generator that ignored its seed would pass the comparison above.
        // Institutions and ICD keys are both looked at, so the seed has to reach both parts.
        QVERIFY(other.rows.value(QStringLiteral("v5_institutionen")) !=
                m_data.rows.value(QStringLiteral("v5_institutionen")));
        QVERIFY(other.rows.value(QStringLiteral("v5_IcdKodes2012")) !=
                m_data.rows.value(QStringLiteral("v5_IcdKodes2012")));
    }

    void packageFolderRoundTrip()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("paket"));
        {
            // The sink lives only in this block, so its destructor has run before anything is read
            // back from the folder.
            datagen::PackageFolderSink sink(folder);
            datagen::generate(small(), sink);
        }
        QString specText;
        QVERIFY(ansi::readTextFile(QDir(folder).filePath(QStringLiteral("tablespecs.v50")), specText));
        const QList<TableSpec> specs = tabledef::parse(specText);
        // Tables are compared by position from here on, so the spec file must list them in the
        // order in which they were generated.
        QCOMPARE(specs.size(), m_data.specs.size());
        for (int i = 0; i < specs.size(); ++i) {
            QCOMPARE(specs[i].name, m_data.specs[i].name);
            QCOMPARE(specs[i].columns.size(), m_data.specs[i].columns.size());
            for (int c = 0; c < specs[i].columns.size(); ++c) {
                QCOMPARE(specs[i].columns[c].name, m_data.specs[i].columns[c].name);
                QCOMPARE(specs[i].columns[c].type, m_data.specs[i].columns[c].type);
            }
            QFile f(QDir(folder).filePath(specs[i].name));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(specs[i].name));
            const QByteArray bytes = f.readAll();
            const QList<QStringList> expected = m_data.rows.value(specs[i].name);
            // Counting both ways shows that each line feed belongs to a CR LF pair and ends a row.
            // A bare line feed within a value would raise the second count above the number of
            // rows.
            QCOMPARE(bytes.count("\r\n"), qsizetype(expected.size()));
            QCOMPARE(bytes.count('\n'), qsizetype(expected.size()));
            const QStringList lines = ansi::splitLines(ansi::decode(bytes));
            int columns = 0;
            for (const ColumnSpec &c : specs[i].columns)
                columns += tabledef::isAutoNumber(c.type) ? 0 : 1;
            for (int r = 0; r < expected.size(); ++r) {
                // Each value is followed by a tab, the last one too. A row of two values, a and b,
                // therefore splits into a, b and an empty part, which is removed before the
                // comparison. A tab within a value would show as one part too many.
                QVERIFY(lines[r].endsWith(QLatin1Char('\t')));
                QStringList values = lines[r].split(QLatin1Char('\t'));
                QCOMPARE(values.size(), columns + 1);
                values.removeLast();
                QCOMPARE(values, expected[r]);
            }
        }
        // Windows-1252, not UTF-8: "ü" is the single byte 0xFC.
        QFile adr(QDir(folder).filePath(QStringLiteral("v5_institutionsanschrift")));
        QVERIFY(adr.open(QIODevice::ReadOnly));
        const QByteArray bytes = adr.readAll();
        QVERIFY(bytes.contains('\xFC') || bytes.contains('\xF6'));
        // In UTF-8 the letters ä, ö, ü and ß all begin with the byte 0xC3. In Windows-1252 that
        // byte is Ã, which has no place in a German address.
        QVERIFY(!bytes.contains("\xC3"));
    }

    void registerLines()
    {
        const TableSpec &arzt = m_data.spec(QStringLiteral("v5_arzt"));
        const QStringList row = m_data.rows.value(QStringLiteral("v5_arzt")).first();
        const QString line = datagen::registerLine(arzt, row);
        // The first physician belongs to NOR because small() names that state first. The line
        // opens with state and table name, followed by the row's enr.
        QVERIFY2(line.startsWith(QStringLiteral("NOR|v5_arzt|") +
                                 m_data.value(QStringLiteral("v5_arzt"), row, QStringLiteral("enr")) + u'|'),
                 qPrintable(line));
        QVERIFY(line.endsWith(QLatin1Char('^')));
        // State, table name and 27 values make 29 fields and so 28 separators.
        QCOMPARE(line.count(QLatin1Char('|')), 1 + 27);
        const QStringList parts = line.chopped(1).split(QLatin1Char('|'));
        // The offset 2 steps over state and table name: anr is the ninth value, and praxisart, at
        // 26, the last of the 27.
        QCOMPARE(parts[2 + 8], m_data.value(QStringLiteral("v5_arzt"), row, QStringLiteral("anr")));
        QCOMPARE(parts[2 + 26], m_data.value(QStringLiteral("v5_arzt"), row, QStringLiteral("praxisart")));

        const TableSpec &hours = m_data.spec(QStringLiteral("v5_arztoeffnungszeiten"));
        const QStringList h = m_data.rows.value(hours.name).first();
        // The state appears only at the front and not again among the values. The arg() with four
        // strings replaces all places in one pass, so a percent sign in a value would not be taken
        // for a placeholder.
        QCOMPARE(datagen::registerLine(hours, h), QStringLiteral("NOR|v5_arztoeffnungszeiten|%1|%2|%3|%4^")
                                                      .arg(m_data.value(hours.name, h, QStringLiteral("anr")),
                                                           m_data.value(hours.name, h, QStringLiteral("tag")),
                                                           m_data.value(hours.name, h, QStringLiteral("von")),
                                                           m_data.value(hours.name, h, QStringLiteral("bis"))));
        // For a table like v5_krankenhaus the result is an empty string and not a line with empty
        // fields.
        QVERIFY(datagen::registerLine(m_data.spec(QStringLiteral("v5_krankenhaus")), {}).isEmpty());
    }

    void databaseSink_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void databaseSink()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        const QString conn = QStringLiteral("datagen_test");
        db::open(loc, conn);
        const Dialect d(conn);
        // Returns the name of the first table whose row count is wrong, or an empty string, so a
        // failed comparison prints the table concerned. The factor is the number of times the data
        // should be present.
        const auto countsMatch = [&](int factor) {
            for (auto it = m_data.rows.cbegin(); it != m_data.rows.cend(); ++it)
                if (d.countRows(QStringLiteral("SELECT * FROM ") + it.key()) != factor * it.value().size())
                    return it.key();
            return QString();
        };
        {
            // As with the package folder, the sink is destroyed at the end of the block, before
            // the rows are counted.
            datagen::DatabaseSink sink(conn);
            datagen::generate(small(), sink);
        }
        QCOMPARE(countsMatch(1), QString());
        // Generating again replaces the tables; without dropping, rows are appended.
        {
            datagen::DatabaseSink sink(conn);
            datagen::generate(small(), sink);
        }
        QCOMPARE(countsMatch(1), QString());
        {
            // With false the existing tables are kept, so the same rows are there twice: 600
            // institutions instead of 300.
            datagen::DatabaseSink sink(conn, false);
            datagen::generate(small(), sink);
        }
        QCOMPARE(countsMatch(2), QString());
        {
            // Brings the tables back to a single copy after the appending run; the queries below
            // count on 300 institutions.
            datagen::DatabaseSink sink(conn);
            datagen::generate(small(), sink);
        }
        // The list join of the benchmark: one house address per institution; codes keep their leading zero and
        // empty values are '' (not NULL).
        Query q(conn);
        // The kind of address is part of the join condition and not of a WHERE clause. An
        // institution without a house address would thus stay in the result with an empty plz and
        // fail the length check below, instead of vanishing.
        q.open(QStringLiteral("SELECT i.id, i.ik, i.kurzname, a.plz, a.ort FROM v5_institutionen i LEFT JOIN "
                              "v5_institutionsanschrift a ON a.ik = i.ik AND a.teilprojekt = i.teilprojekt AND "
                              "a.anschriftsart = ? ORDER BY i.id"),
               {QStringLiteral("1")});
        QCOMPARE(q.recordCount(), 300);
        QCOMPARE(q.field(QStringLiteral("id")), QStringLiteral("1"));
        // The first stored value of an institution is its ik, as the auto-number id is not among
        // the stored values. Together with id 1 this shows that rows are numbered in the order of
        // generation, which ikid in the tree relies on.
        QCOMPARE(q.field(QStringLiteral("ik")), m_data.rows.value(QStringLiteral("v5_institutionen")).first().first());
        // Five characters are left only if the column keeps text: as a number, 01067 would come
        // back with four.
        for (; !q.eof(); q.next())
            QCOMPARE(q.field(QStringLiteral("plz")).size(), 5);
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE vkgart = ?"),
                             {QStringLiteral("01")}),
                 int(m_data.column(QStringLiteral("v5_institutionsverknuepfungen"), QStringLiteral("vkgart"))
                         .count(QStringLiteral("01"))));
        // Most links have no lebld, so this would find many rows if empty values were written as
        // NULL.
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE lebld IS NULL")), 0);
        // The search term is in capitals while the towns are in mixed case, so a hit needs Ü and
        // ü, or Ö and ö, to be treated as equal on each backend. One of the two towns is enough,
        // as the seed decides which are drawn.
        QVERIFY(d.countRows(QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ") +
                                d.likeCI(QStringLiteral("ort")),
                            {QStringLiteral("%MÜNCHEN%")}) > 0 ||
                d.countRows(QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ") +
                                d.likeCI(QStringLiteral("ort")),
                            {QStringLiteral("%KÖLN%")}) > 0);
        // The next backend row opens a connection under the same name, and the temporary directory
        // is removed when the function ends, so the connection is closed before both.
        db::close(conn);
    }
};

QTEST_GUILESS_MAIN(TestDatagen)
#include "tst_datagen.moc"
