#pragma once
// What the benchmarks share: where their SQLite file lies, how code is timed against itself, and how the sqlite3
// shell is run and timed as the yardstick.
#include "platform/database.h"
#include "toolusage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <stdexcept>

namespace benchutil {

// What a benchmark's command line may hold: its usage lines, the options followed by a value ("--pg"), the options
// on their own ("--fresh"), and how many plain arguments (a file, a count) it takes at most.
struct Usage {
    const char *text;
    QStringList withValue = {};
    QStringList flags = {};
    int plain = 0;
};

// The command line read against the usage, before the benchmark generates or writes anything (a word taken for a
// file name would become a database of that name): "--help" or "-h" prints the usage and ends with 0; an option it
// does not know, an option without its value or a plain argument too many prints the usage on standard error and
// ends with 2. The modes a benchmark starts itself in (its child processes) are read before, not here.
struct CommandLine {
    int exitCode = -1; // -1: the benchmark goes on
    QStringList plain; // the plain arguments, in order
    bool ended() const { return exitCode >= 0; }
};

inline CommandLine commandLine(const QStringList &args, const Usage &usage)
{
    CommandLine line;
    for (qsizetype i = 1; i < args.size(); ++i)
        if (toolusage::isHelp(args[i])) {
            line.exitCode = toolusage::print(usage.text, true);
            return line;
        }
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        bool wrong = false;
        if (usage.withValue.contains(a))
            wrong = ++i >= args.size(); // its value is the next argument
        else if (!usage.flags.contains(a)) {
            wrong = toolusage::isOption(a) || line.plain.size() >= usage.plain;
            if (!wrong)
                line.plain << a;
        }
        if (wrong) {
            line.exitCode = toolusage::print(usage.text, false);
            return line;
        }
    }
    return line;
}

// The SQLite file named by the first plain argument, else one in the temporary folder.
inline DatabaseLocation sqliteLocation(const QStringList &plain, const QTemporaryDir &dir)
{
    DatabaseLocation location;
    location.kind = DatabaseLocation::SQLite;
    location.file =
        !plain.isEmpty() ? QFileInfo(plain[0]).absoluteFilePath() : dir.filePath(QStringLiteral("bench.db"));
    return location;
}

// The database a timed process of its own is given on its command line: a server address or a file.
inline DatabaseLocation locationOf(const QString &setting, bool mayCreate = true)
{
    if (setting.startsWith(QLatin1String("postgresql://")))
        return DatabaseLocation::fromSetting(setting, QString());
    DatabaseLocation loc;
    loc.file = setting;
    loc.mayCreate = mayCreate;
    return loc;
}

inline QString ms(double v)
{
    return QString::number(v, 'f', 1);
}

// a over b, as the benchmarks print their ratios; b counts as at least 1.
inline QString ratio(qint64 a, qint64 b)
{
    return QString::number(double(a) / double(qMax<qint64>(1, b)), 'f', 2);
}

struct RunTimes {
    double mean = 0;    // of the timed runs, in milliseconds
    double slowest = 0; // of all runs, the warm-up run included
};

// Runs `body` once to warm the caches and then `runs` times; `seen` gets each run's result after its time is taken.
template <class Body, class Seen> RunTimes timeRuns(int runs, Body &&body, Seen &&seen)
{
    RunTimes r;
    double sum = 0;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto result = body();
        const double t = timer.nsecsElapsed() / 1e6;
        seen(result);
        r.slowest = std::max(r.slowest, t);
        if (run > 0)
            sum += t;
    }
    r.mean = runs > 0 ? sum / double(runs) : 0.0;
    return r;
}

// One search over the rounds: each side's best round, the slowest run of the code, the rows the code found.
struct Search {
    double code = 1e9;
    double slowest = 0;
    double shell = 1e9;
    int rows = 0;

    void round(const RunTimes &t, double shellMean)
    {
        slowest = std::max(slowest, t.slowest);
        code = std::min(code, t.mean);
        shell = std::min(shell, shellMean);
    }
    double ratio() const { return code / std::max(0.1, shell); }
};

// A line of a table: each cell padded to its width, a negative width aligning it left.
inline void printRow(QTextStream &out, const QStringList &cells, const QList<int> &widths)
{
    QStringList padded;
    for (qsizetype i = 0; i < cells.size(); ++i)
        padded << QStringLiteral("%1").arg(cells[i], widths.value(i));
    out << padded.join(QLatin1Char(' ')) << "\n";
}

// The times of all searches summed up, and their ratio.
inline void printTotals(QTextStream &out, const QList<Search> &searches)
{
    double code = 0, shell = 0;
    for (const Search &s : searches) {
        code += s.code;
        shell += s.shell;
    }
    out << "\nall searches:  code " << ms(code) << " ms, sqlite3 " << ms(shell) << " ms, ratio "
        << QString::number(code / std::max(0.1, shell), 'f', 2) << "\n";
}

// The address of a server database for psql, with its password.
inline QString pgUri(const DatabaseLocation &loc)
{
    QString user = loc.user;
    if (!loc.password.isEmpty())
        user += QLatin1Char(':') + loc.password;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, loc.host).arg(loc.port).arg(loc.database);
}

struct Shell {
    bool started = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    qint64 ms = 0; // from the start of the shell to its end

    // Why the run failed; empty when it did not.
    QString failure() const
    {
        if (!started)
            return QStringLiteral("sqlite3 is not installed");
        if (exitCode != 0)
            return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(standardError);
        return {};
    }
};

// A program with these arguments, fed `input` on standard input, run to its end.
inline Shell runProgram(const QString &program, const QStringList &arguments, const QString &input)
{
    Shell r;
    QProcess shell;
    QElapsedTimer t;
    t.start();
    shell.start(program, arguments);
    if (!shell.waitForStarted())
        return r;
    r.started = true;
    if (!input.isEmpty())
        shell.write(input.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    r.ms = t.elapsed();
    r.exitCode = shell.exitCode();
    r.standardOutput = shell.readAllStandardOutput();
    r.standardError = shell.readAllStandardError();
    return r;
}

// The sqlite3 shell with these arguments, fed `input` on standard input, run to its end.
inline Shell sqlite3(const QStringList &arguments, const QString &input = QString())
{
    return runProgram(QStringLiteral("sqlite3"), arguments, input);
}

struct Times {
    double real = 0; // wall-clock milliseconds
    double cpu = 0;  // user and system milliseconds
};

// psql on the database of `uri`, fed `script` on standard input with ON_ERROR_STOP, run to its end.
inline Shell psql(const QString &uri, const QString &script)
{
    return runProgram(QStringLiteral("psql"),
                      {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-o"), QStringLiteral("/dev/null"), uri},
                      script);
}

// psql kept open for a whole benchmark, as the program keeps its connection: the server's catalogue and plan caches
// stay warm as they do for the search code. Query output goes to /dev/null; \timing times every statement.
class PsqlSession {
public:
    explicit PsqlSession(const QString &uri)
    {
        m_psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                              QStringLiteral("ON_ERROR_STOP=1"), uri});
        if (!m_psql.waitForStarted())
            throw std::runtime_error("psql is not installed");
        m_psql.write("\\o /dev/null\n\\timing on\n");
    }
    ~PsqlSession()
    {
        m_psql.closeWriteChannel();
        if (!m_psql.waitForFinished(10000))
            m_psql.kill();
    }
    PsqlSession(const PsqlSession &) = delete;
    PsqlSession &operator=(const PsqlSession &) = delete;

    // Runs `script` and returns the sum of the times \timing gives its statements, in milliseconds. Throws
    // std::runtime_error when psql ends (a failing statement ends it).
    double run(const QString &script)
    {
        const QByteArray marker = "-- end of script " + QByteArray::number(++m_scripts) + " --\n";
        m_psql.write(script.toUtf8() + "\n\\echo '" + marker.trimmed() + "'\n");
        QByteArray output;
        while (!output.contains(marker)) {
            if (!m_psql.waitForReadyRead(-1))
                throw std::runtime_error("psql failed: " + m_psql.readAllStandardError().toStdString());
            output += m_psql.readAllStandardOutput();
        }
        static const QRegularExpression time(QStringLiteral("Time: ([0-9.]+) ms"));
        double sum = 0;
        for (auto it = time.globalMatch(QString::fromUtf8(output)); it.hasNext();)
            sum += it.next().captured(1).toDouble();
        return sum;
    }

private:
    QProcess m_psql;
    int m_scripts = 0;
};

// The time psql's \timing gives each statement of `script`, summed up, in milliseconds. Throws std::runtime_error.
inline double psqlTimed(const QString &uri, const QString &script)
{
    const Shell s = psql(uri, QStringLiteral("\\timing on\n") + script);
    if (!s.started || s.exitCode != 0)
        throw std::runtime_error("psql failed: " + s.standardError.toStdString());
    static const QRegularExpression time(QStringLiteral("Time: ([0-9.]+) ms"));
    double sum = 0;
    for (auto it = time.globalMatch(QString::fromUtf8(s.standardOutput)); it.hasNext();)
        sum += it.next().captured(1).toDouble();
    return sum;
}

// The value after "--pg" on the command line, empty without it.
inline QString pgArgument(const QStringList &arguments)
{
    const qsizetype i = arguments.indexOf(QStringLiteral("--pg"));
    return i >= 0 && i + 1 < arguments.size() ? arguments[i + 1] : QString();
}

// Runs a benchmark's body: a failure is printed on standard error and ends the program with exit code 1.
template <class Body> int reported(Body &&body)
{
    try {
        return body();
    } catch (const DbError &e) {
        QTextStream(stderr) << e.text() << "\n";
    } catch (const std::exception &e) {
        QTextStream(stderr) << e.what() << "\n";
    }
    return 1;
}

// A database of its own name on the server of `uri`, dropped and created anew (with pg_trgm), for one side of a
// benchmark; returns its location. Throws std::runtime_error.
inline DatabaseLocation freshPgDatabase(const QString &uri, const QString &name)
{
    const Shell admin = psql(uri, QStringLiteral("DROP DATABASE IF EXISTS %1;\nCREATE DATABASE %1;\n").arg(name));
    if (!admin.started || admin.exitCode != 0)
        throw std::runtime_error("psql failed: " + admin.standardError.toStdString());
    DatabaseLocation loc = DatabaseLocation::fromSetting(uri, QString());
    loc.database = name;
    const Shell ext = psql(pgUri(loc), QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm;\n"));
    if (!ext.started || ext.exitCode != 0)
        throw std::runtime_error("psql failed: " + ext.standardError.toStdString());
    return loc;
}

// An import is timed as a user meets it: in a process of its own, started afresh for every round, as the job starts
// in a program that has done nothing else before (the same work right after generating its input in the same process
// runs about a third faster: its memory is mapped and its caches are warm). The benchmark runs itself with these
// arguments; the child does the work, times only it and prints the milliseconds as its last line "ms <n>". `printed`
// gets every line the child printed.
inline qint64 timedChild(const QStringList &arguments, QList<QByteArray> *printed = nullptr)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted() || !child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        throw std::runtime_error("the timed run failed: " + arguments.join(QLatin1Char(' ')).toStdString());
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    if (lines.isEmpty() || !lines.last().startsWith("ms "))
        throw std::runtime_error("the timed run printed no time");
    if (printed)
        *printed = lines;
    return lines.last().mid(3).toLongLong();
}

// A fresh database for one round's timed import: the file `file` in `dir` (removed first) or, with a server address
// in `pg`, a new database `pgName` there.
inline DatabaseLocation freshTarget(const QTemporaryDir &dir, const QString &file, const QString &pg,
                                    const QString &pgName)
{
    if (!pg.isEmpty())
        return freshPgDatabase(pg, pgName);
    DatabaseLocation loc;
    loc.file = dir.filePath(file);
    QFile::remove(loc.file);
    return loc;
}

// The import of `input` into `target`, timed in a process of its own ("--import input target").
inline qint64 timedImport(const QString &input, const DatabaseLocation &target)
{
    return timedChild(
        {QStringLiteral("--import"), input, target.kind == DatabaseLocation::PostgreSQL ? pgUri(target) : target.file});
}

// The child's side of timedChild.
inline void reportTime(qint64 ms)
{
    QTextStream(stdout) << "ms " << ms << "\n";
}

inline qint64 median(QList<qint64> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds of a program's work against its yardstick, run in turn: in even rounds the program first, in odd ones the
// yardstick, so that load from elsewhere on the machine falls on both alike.
struct Rounds {
    QList<qint64> code, reference;

    bool codeFirst() const { return code.size() % 2 == 0; }
    // One round: both sides in turn, the code first in every other round so neither always meets the warmer machine;
    // each side sets its own milliseconds.
    template <typename Code, typename Reference>
    void run(QTextStream &out, Code runCode, Reference runReference, const qint64 &codeMs, const qint64 &referenceMs)
    {
        if (codeFirst()) {
            runCode();
            runReference();
        } else {
            runReference();
            runCode();
        }
        add(out, codeMs, referenceMs);
    }
    void add(QTextStream &out, qint64 codeMs, qint64 referenceMs)
    {
        code << codeMs;
        reference << referenceMs;
        out << "round " << code.size() << ": " << codeMs << " ms against " << referenceMs << " ms, ratio "
            << ratio(codeMs, referenceMs) << "\n";
        out.flush();
    }
    // Each round's ratio: both sides measured side by side, under the same load.
    double medianRatio() const
    {
        QList<double> r;
        for (qsizetype i = 0; i < code.size(); ++i)
            r << double(code[i]) / double(qMax<qint64>(1, reference[i]));
        return median(r);
    }
    // Median and best of both sides, and the ratios: of the rounds (the figure the target is read from), of the
    // medians and of the bests.
    void print(QTextStream &out, const QString &label, const QString &referenceLabel, const QString &target) const
    {
        const auto list = [](const QList<qint64> &v) {
            QStringList s;
            for (qint64 x : v)
                s << QString::number(x);
            return s.join(QStringLiteral(" / "));
        };
        const auto best = [](const QList<qint64> &v) { return *std::min_element(v.begin(), v.end()); };
        out << QStringLiteral("%1:").arg(label).leftJustified(20) << "median " << median(code) << " ms, best "
            << best(code) << " ms (rounds " << list(code) << ")\n";
        out << QStringLiteral("%1:").arg(referenceLabel).leftJustified(20) << "median " << median(reference)
            << " ms, best " << best(reference) << " ms (rounds " << list(reference) << ")\n";
        out << "ratio:              " << QString::number(medianRatio(), 'f', 2) << " (median of the rounds' ratios; of "
            << "the medians " << ratio(median(code), median(reference)) << ", of the bests "
            << ratio(best(code), best(reference)) << "), target: within " << target << "\n";
    }
};

// An import against psql doing the same work on the same server.
inline void printPgImport(QTextStream &out, const QString &label, qint64 importMs, qint64 psqlMs, const QString &target)
{
    out << QStringLiteral("%1:").arg(label).leftJustified(17) << importMs << " ms\n";
    out << "psql:            " << psqlMs << " ms\n";
    out << "ratio:           " << ratio(importMs, psqlMs) << " (target: within " << target << ")\n";
}

// An import against sqlite3's .import of the same files: both times and their ratio, with the target it should meet.
inline void printImport(QTextStream &out, const QString &label, qint64 importMs, qint64 sqliteMs, const QString &target)
{
    out << QStringLiteral("%1:").arg(label).leftJustified(17) << importMs << " ms\n";
    out << "sqlite3 .import: " << sqliteMs << " ms\n";
    out << "ratio:           " << ratio(importMs, sqliteMs) << " (target: within " << target << ")\n";
}

// The times the shell's .timer gives each of `lines` (lines of input run one after the other on `file` under the
// connection settings of the program, their output thrown away). Throws std::runtime_error when the shell fails.
inline QList<Times> shellTimes(const QString &file, const QStringList &lines)
{
    QString script = QStringLiteral(".output /dev/null\n");
    for (const QString &setting : db::sqliteSettings(file))
        script += setting + QStringLiteral(";\n");
    script += QStringLiteral(".timer on\n");
    for (const QString &line : lines)
        script += line + QLatin1Char('\n');
    const Shell shell = sqlite3({QStringLiteral("-bail"), file}, script);
    if (!shell.started)
        throw std::runtime_error("sqlite3 is not installed");
    if (shell.exitCode != 0)
        throw std::runtime_error("sqlite3 failed: " + shell.standardError.toStdString());
    QList<Times> times;
    static const QRegularExpression runTime(
        QStringLiteral("Run Time: real ([0-9.]+)(?: user ([0-9.]+) sys ([0-9.]+))?"));
    for (auto it = runTime.globalMatch(QString::fromUtf8(shell.standardOutput)); it.hasNext();) {
        const auto m = it.next();
        times << Times{m.captured(1).toDouble() * 1000.0,
                       (m.captured(2).toDouble() + m.captured(3).toDouble()) * 1000.0};
    }
    if (times.size() != lines.size())
        throw std::runtime_error("sqlite3 printed no times");
    return times;
}

// The statement with its bound values written in as SQL literals, for the shell only.
template <class Statement> QString inlined(const Statement &s)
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

// The mean time of the statements in the shell, plain LIKE in place of qlike(). The shell times a line of input as
// a whole and prints whole milliseconds, so the statements stand on one line for a warm-up run and on another
// `runs` times, whose time over `runs` is the mean.
template <class Statement> double shellRuns(const QString &file, const QList<Statement> &statements, int runs)
{
    QString passes;
    for (const auto &s : statements)
        passes += inlined(s) + QStringLiteral("; ");
    return shellTimes(file, {passes, passes.repeated(runs)})[1].real / runs;
}

} // namespace benchutil
