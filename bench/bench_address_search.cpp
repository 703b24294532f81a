// Times address searches through the search code of the address page (Tumod_AdressenSuche: the passes, the
// completion of the hits, the branch offices) and the same passes as plain SQL in the sqlite3 shell, on the
// full-size generated directory (with the physician register of all 17 KV regions). Prints both times per
// search, their ratio, whether every search stays under 50 ms, and whether the searches the substring index
// serves are at least 3x faster than the shell's scan.
//
//   bench_address_search [sqlite-file]   reuses the file when it holds v5_institutionen, else generates into it
//
// The shell has no qlike(), so its statements use plain LIKE, which folds ASCII letters only, and scan every row;
// the search code compares with qlike(), which also folds umlauts, and reads the rows the index names. Pass 1 of a search also reads its hits' house addresses and
// partner IKs, so the shell does that work too; the lookups for the later passes' hits it does not do.
#include "benchutil.h"
#include "datagen/datagen.h"
#include "directory/adressensuche.h"
#include "platform/database.h"
#include "platform/query.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

using benchutil::ms;

constexpr int Runs = 10; // timed runs after one run that warms the caches
constexpr int Rounds = 3;
constexpr double LimitMs = 50.0;
constexpr double TargetRatio = 1.0 / 3.0; // of the searches the index serves

struct Case {
    QString label;
    Kategorie kategorie;
    QString term;
    bool oder;
};

// The rare terms are the IKs of one §301 cost bearer and one hospital of the generated set (seed 1), the
// number of one physician in Bavaria and a VKNR of the KBV list.
const QList<Case> &cases()
{
    static const QList<Case> c = {
        {QStringLiteral("§301 rare \"100947082\""), Kategorie::K301, QStringLiteral("100947082"), false},
        {QStringLiteral("§301 common \"AOK\""), Kategorie::K301, QStringLiteral("AOK"), false},
        {QStringLiteral("§301 \"Köln Bonn\" Oder"), Kategorie::K301, QStringLiteral("Köln Bonn"), true},
        {QStringLiteral("KH rare \"261530640\""), Kategorie::KH, QStringLiteral("261530640"), false},
        {QStringLiteral("KH common \"Klinik\""), Kategorie::KH, QStringLiteral("Klinik"), false},
        {QStringLiteral("KH \"Köln Bonn\" Oder"), Kategorie::KH, QStringLiteral("Köln Bonn"), true},
        {QStringLiteral("Arzt rare \"090004711\""), Kategorie::Arzt, QStringLiteral("090004711"), false},
        {QStringLiteral("Arzt common \"Müller\""), Kategorie::Arzt, QStringLiteral("Müller"), false},
        {QStringLiteral("Arzt field \"Innere\""), Kategorie::Arzt, QStringLiteral("Innere"), false},
        {QStringLiteral("Arzt town \"Köln\""), Kategorie::Arzt, QStringLiteral("Köln"), false},
        {QStringLiteral("KBV rare \"%1\""), Kategorie::KBV, QString(), false},
        {QStringLiteral("KBV common \"AOK\""), Kategorie::KBV, QStringLiteral("AOK"), false},
        {QStringLiteral("KBV town \"Berlin\""), Kategorie::KBV, QStringLiteral("Berlin"), false},
    };
    return c;
}

SuchOptionen optionsOf(const Case &c)
{
    SuchOptionen o;
    o.kategorie = c.kategorie;
    o.begriff = c.term;
    o.oder = c.oder;
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const DatabaseLocation location = benchutil::sqliteLocation(argc, argv, dir);
    const QString connection = QStringLiteral("bench");
    try {
        datagen::openFilled(location, connection, out);

        // Round after round, each search runs through the search code and then, as the same passes, in the
        // sqlite3 shell, so that load from elsewhere on the machine falls on both sides alike. A round runs a
        // search once to warm the caches and then `Runs` times; each side counts its best round, and the slowest
        // run of the search code, warm-up runs included, counts too.
        const Tumod_AdressenSuche search(connection);
        // The shell has no qlike(): plain LIKE.
        const Tumod_AdressenSuche plain(connection,
                                        [](const QString &column, const QString &pattern, QVariantList &values) {
                                            values << pattern;
                                            return column + QStringLiteral(" LIKE ?");
                                        });
        // The rare VKNR: one from the middle of the KBV list.
        QList<Case> list = cases();
        {
            Query q(connection);
            q.open(QStringLiteral("SELECT vknr FROM v5_kbvstamm ORDER BY rowid LIMIT 1 OFFSET 500"));
            for (Case &c : list)
                if (c.kategorie == Kategorie::KBV && c.term.isEmpty()) {
                    c.term = q.field(QStringLiteral("vknr"));
                    c.label = c.label.arg(c.term);
                }
        }
        const int n = int(list.size());
        QList<bool> indexed(n, false);
        QList<benchutil::Search> times(n);
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < n; ++i) {
                const Case &c = list[i];
                const auto statements = search.passes(optionsOf(c));
                indexed[i] = std::any_of(statements.begin(), statements.end(),
                                         [](const auto &st) { return st.sql.contains(QLatin1String(" MATCH ")); });
                const benchutil::RunTimes code = benchutil::timeRuns(
                    Runs, [&] { return search.AdressenSuche(optionsOf(c)); },
                    [&](const SuchErgebnis &r) { times[i].rows = int(r.zeilen.size()); });
                times[i].round(code, benchutil::shellRuns(location.file, plain.passes(optionsOf(c)), Runs));
            }
        }

        out << "\nmean of " << Runs << " runs after a warm-up run, best of " << Rounds
            << " rounds, in ms; search code = passes + completion of the hits + branch "
               "offices through Tumod_AdressenSuche (qlike, folds umlauts; index = the substring index "
               "names the rows);\n"
               "sqlite3 shell = the same passes with plain LIKE (folds ASCII only) over every row, timed by .timer\n\n";
        const QList<int> widths = {-28, 5, 6, 8, 8, 8, 6};
        benchutil::printRow(out, {"search", "index", "rows", "code", "slowest", "sqlite3", "ratio"}, widths);
        bool allUnder = true, allWithin = true;
        for (int i = 0; i < n; ++i) {
            const benchutil::Search &t = times[i];
            allUnder = allUnder && t.slowest < LimitMs;
            allWithin = allWithin && (!indexed[i] || t.ratio() <= TargetRatio);
            benchutil::printRow(out,
                                {list[i].label, indexed[i] ? QStringLiteral("yes") : QStringLiteral("no"),
                                 QString::number(t.rows), ms(t.code), ms(t.slowest), ms(t.shell),
                                 QString::number(t.ratio(), 'f', 2)},
                                widths);
        }
        benchutil::printTotals(out, times);
        out << "searches with the index at least 3x faster than the shell: " << (allWithin ? "yes" : "no") << "\n";
        out << "every search under " << LimitMs << " ms (slowest run included): " << (allUnder ? "yes" : "no") << "\n";
        db::close(connection);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_address_search: " << QString::fromUtf8(e.what()) << "\n";
        db::close(connection);
        return 1;
    }
    return 0;
}
