// Times catalogue searches through the search code of the catalogue page (Tumod_ICDOPSSuche: the code table or
// note lines and the alphabetical index, read into list rows) and the same statements as plain SQL in the sqlite3
// shell, on the full-size generated catalogue. Prints both times per search, their ratio, and whether every search
// stays under 100 ms.
//
//   bench_catalogue_search [sqlite-file]   reuses the file when it holds v5_institutionen, else generates into it
//
// The shell has no qlike(), so its statements use plain LIKE, which folds ASCII letters only; the search code
// compares with qlike(), which also folds umlauts.
#include "catalogue/katalogsuche.h"
#include "datagen/datagen.h"
#include "platform/database.h"
#include "platform/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int Runs = 10; // timed runs after one run that warms the caches
constexpr int Rounds = 3;
constexpr double LimitMs = 100.0;
constexpr double TargetRatio = 1.5;

struct Case {
    QString label;
    Ansicht ansicht;
    QString term;
};

// The code of the generated catalogue at a fixed place, so every run of the same seed searches the same one.
QString codeAt(const QString &connection, const QString &sql)
{
    Query q(connection);
    q.open(sql);
    return q.isEmpty() ? QString() : q.field(0);
}

// The shell prints its times in whole milliseconds, so a search is timed as the mean of several runs.
double mean(const QList<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.isEmpty() ? 0.0 : sum / double(v.size());
}

// The statement with its bound values written in as SQL literals, for the shell only.
QString inlined(const KatalogStatement &s)
{
    QString out;
    int k = 0;
    for (const QChar ch : s.sql) {
        if (ch == QLatin1Char('?') && k < s.values.size()) {
            QString v = s.values[k++].toString();
            out += QLatin1Char('\'') + v.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        } else {
            out += ch;
        }
    }
    return out;
}

// The mean time of the passes in a sqlite3 shell with the connection settings of the program, plain LIKE in
// place of qlike(). The shell times a line of input as a whole and prints whole milliseconds, so the passes stand
// on one line for a warm-up run and on another `Runs` times, whose time over `Runs` is the mean. Throws
// std::runtime_error when the shell fails.
double shellRuns(const QString &file, const QList<KatalogStatement> &statements)
{
    QString passes;
    for (const auto &s : statements)
        passes += inlined(s) + QStringLiteral("; ");
    QString script = QStringLiteral(".output /dev/null\n");
    for (const QString &setting : db::sqliteSettings())
        script += setting + QStringLiteral(";\n");
    script += QStringLiteral(".timer on\n") + passes + QLatin1Char('\n');
    for (int run = 0; run < Runs; ++run)
        script += passes;
    script += QLatin1Char('\n');
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file});
    if (!shell.waitForStarted())
        throw std::runtime_error("sqlite3 is not installed");
    shell.write(script.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    if (shell.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed: " + shell.readAllStandardError().toStdString());
    QList<double> lineTimes;
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
    for (auto it = runTime.globalMatch(QString::fromUtf8(shell.readAllStandardOutput())); it.hasNext();)
        lineTimes << it.next().captured(1).toDouble() * 1000.0;
    if (lineTimes.size() != 2)
        throw std::runtime_error("sqlite3 printed no times");
    return lineTimes[1] / Runs;
}

QString ms(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    DatabaseLocation location;
    location.kind = DatabaseLocation::SQLite;
    location.file = argc > 1 ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()
                             : dir.filePath(QStringLiteral("bench.db"));
    const QString connection = QStringLiteral("bench");
    try {
        datagen::openFilled(location, connection, out);
        const std::optional<Katalogjahr> jahr = Katalogjahr::aus(connection, 2012);
        if (!jahr)
            throw std::runtime_error("the database holds no catalogue of 2012");
        const QString icdCode = codeAt(
            connection,
            QStringLiteral("SELECT Code FROM v5_IcdKodes2012 WHERE Ebene = 5 ORDER BY Code LIMIT 1 OFFSET 2000"));
        const QString opsCode =
            codeAt(connection,
                   QStringLiteral(
                       "SELECT Code FROM v5_OpsCodes2012 WHERE length(Code) = 7 ORDER BY Code LIMIT 1 OFFSET 5000"));
        const QList<Case> cases = {
            {QStringLiteral("ICD code \"%1\"").arg(icdCode), Ansicht::ICDAlphabetisch, icdCode},
            {QStringLiteral("ICD word \"chronisch\""), Ansicht::ICDAlphabetisch, QStringLiteral("chronisch")},
            {QStringLiteral("ICD \"durch Bakterien\""), Ansicht::ICDAlphabetisch, QStringLiteral("durch Bakterien")},
            {QStringLiteral("OPS code \"%1\"").arg(opsCode), Ansicht::OPSAlphabetisch, opsCode},
            {QStringLiteral("OPS word \"Resektion\""), Ansicht::OPSAlphabetisch, QStringLiteral("Resektion")},
            {QStringLiteral("OPS \"am Kniegelenk\""), Ansicht::OPSAlphabetisch, QStringLiteral("am Kniegelenk")},
        };

        // Round after round, each search runs through the search code and then, as the same statements, in the
        // sqlite3 shell, so that load from elsewhere on the machine falls on both sides alike. A round runs a
        // search once to warm the caches and then `Runs` times; each side counts its best round, and the slowest
        // run of the search code, warm-up runs included, counts too.
        const Tumod_ICDOPSSuche search(connection);
        // The shell has no qlike(): plain LIKE.
        const Tumod_ICDOPSSuche plain(connection,
                                      [](const QString &column, const QString &pattern, QVariantList &values) {
                                          values << pattern;
                                          return column + QStringLiteral(" LIKE ?");
                                      });
        const int n = int(cases.size());
        QList<double> codeMean(n, 1e9), codeMax(n, 0.0), shellMean(n, 1e9);
        QList<int> rows(n, 0);
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < n; ++i) {
                const Case &c = cases[i];
                QList<double> times;
                for (int run = 0; run <= Runs; ++run) {
                    QElapsedTimer timer;
                    timer.start();
                    const QList<ICDTreeData> r = search.ICDOPSSuche(c.ansicht, c.term, *jahr);
                    const double t = timer.nsecsElapsed() / 1e6;
                    codeMax[i] = std::max(codeMax[i], t);
                    if (run > 0)
                        times << t;
                    rows[i] = int(r.size());
                }
                codeMean[i] = std::min(codeMean[i], mean(times));
                shellMean[i] =
                    std::min(shellMean[i], shellRuns(location.file, plain.suchStatements(c.ansicht, c.term, *jahr)));
            }
        }

        out << "\nmean of " << Runs << " runs after a warm-up run, best of " << Rounds
            << " rounds, in ms; search code = both statements read into list rows through Tumod_ICDOPSSuche "
               "(qlike, folds umlauts);\n"
               "sqlite3 shell = the same statements with plain LIKE (folds ASCII only), timed by .timer\n\n";
        out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(QStringLiteral("search"), -30)
                   .arg(QStringLiteral("rows"), 6)
                   .arg(QStringLiteral("code"), 8)
                   .arg(QStringLiteral("slowest"), 8)
                   .arg(QStringLiteral("sqlite3"), 8)
                   .arg(QStringLiteral("ratio"), 6);
        bool allUnder = true, allWithin = true;
        double codeSum = 0, shellSum = 0;
        for (int i = 0; i < n; ++i) {
            const double ratio = codeMean[i] / std::max(0.1, shellMean[i]);
            allUnder = allUnder && codeMax[i] < LimitMs;
            allWithin = allWithin && ratio <= TargetRatio;
            codeSum += codeMean[i];
            shellSum += shellMean[i];
            out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                       .arg(cases[i].label, -30)
                       .arg(rows[i], 6)
                       .arg(ms(codeMean[i]), 8)
                       .arg(ms(codeMax[i]), 8)
                       .arg(ms(shellMean[i]), 8)
                       .arg(QString::number(ratio, 'f', 2), 6);
        }
        out << "\nall searches:  code " << ms(codeSum) << " ms, sqlite3 " << ms(shellSum) << " ms, ratio "
            << QString::number(codeSum / std::max(0.1, shellSum), 'f', 2) << "\n";
        out << "within " << TargetRatio << "x of the shell: " << (allWithin ? "yes" : "no") << "\n";
        out << "every search under " << LimitMs << " ms: " << (allUnder ? "yes" : "no") << "\n";
        db::close(connection);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_catalogue_search: " << QString::fromUtf8(e.what()) << "\n";
        db::close(connection);
        return 1;
    }
    return 0;
}
