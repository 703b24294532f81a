// The case-audit page beside another workstation's P21 import: how long the window stands still. A generated data
// set (bench_p21_import --generate) is imported once, then again by bench_p21_import --import in a process of its
// own, twice, while this process drives the page (offscreen, on a connection of its own) as an auditor does: during
// the first import cases shown by their numbers, during the second keys typed into "Bemerkungen" of one case and now
// and then the box left. Each step is timed on the page's thread, where the window can neither repaint nor take input
// while it runs; printed are the steps during the imports, their median and slowest, and the messages the page
// showed.
//
//   bench_p21_freeze [cases] [--pg postgresql://user@host:port/db]
#include "app/mainfields.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "benchutil.h"
#include "platform/database.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <map>

using namespace audit;

namespace {

// Answers every message and keeps its text.
class Meldungen : public dlg::Backend {
public:
    Meldungen() { m_vorher = dlg::setBackend(this); }
    ~Meldungen() override { dlg::setBackend(m_vorher); }
    QStringList texte;
    dlg::Answer message(dlg::Kind, const QString &, const QString &text, dlg::Buttons) override
    {
        // One line per kind of message: the case it names left out.
        static const QRegularExpression fall(QStringLiteral("K[0-9]{7}"));
        texte << text.section(QLatin1Char('\n'), 0, 0).replace(fall, QStringLiteral("<Fall>"));
        return dlg::Answer::Ok;
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString directory(const QString &, const QString &) override { return {}; }

private:
    dlg::Backend *m_vorher;
};

QString bench21(const char *programm)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(programm));
}

void laufen(const QStringList &argumente)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(bench21("bench_p21_import"), argumente);
    if (!p.waitForStarted() || !p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("bench_p21_import failed: " + argumente.join(QLatin1Char(' ')).toStdString());
}

QString ziel(const DatabaseLocation &loc)
{
    return loc.kind == DatabaseLocation::PostgreSQL ? benchutil::pgUri(loc) : loc.file;
}

int run(int faelle, const QString &pg)
{
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString ordner = dir.filePath(QStringLiteral("p21"));
    out << "generating " << faelle << " cases ...\n";
    out.flush();
    laufen({QStringLiteral("--generate"), ordner, QString::number(faelle)});
    const DatabaseLocation loc =
        benchutil::freshTarget(dir, QStringLiteral("audit.db"), pg, QStringLiteral("quendal_bench_freeze"));
    out << "first import ...\n";
    out.flush();
    laufen({QStringLiteral("--import"), ordner, ziel(loc)});

    Meldungen meldungen;
    MainFields main;
    AuditDatabase datenbank([loc] { return loc; }, QStringLiteral("seite"));
    datenbank.ensureOpen();
    AuditPage seite(main, datenbank);
    const auto fallZeigen = [&seite](int n) {
        seite.txt_FallauswahlFallnummer->setText(QStringLiteral("K%1").arg(n, 7, 10, QLatin1Char('0')));
        seite.XiButton18Click();
    };
    fallZeigen(1);

    // Two imports, one after the other: during the first the page shows case after case, during the second it
    // types and leaves the comment of one case, so that a step that waits long hides no step of the other kind.
    // Every step: its name and how long the page's thread was in it.
    std::map<QString, QList<qint64>> schritte;
    const auto zeit = [&schritte](const QString &name, const std::function<void()> &schritt) {
        QElapsedTimer t;
        t.start();
        schritt();
        schritte[name] << t.elapsed();
    };
    for (const bool zeigen : {true, false}) {
        QProcess import;
        import.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer gesamt;
        gesamt.start();
        import.start(bench21("bench_p21_import"), {QStringLiteral("--import"), ordner, ziel(loc)});
        if (!import.waitForStarted())
            throw std::runtime_error("the import did not start");
        int n = 0;
        while (import.state() != QProcess::NotRunning) {
            ++n;
            if (zeigen) {
                zeit(QStringLiteral("show a case"), [&] { fallZeigen(1 + (n * 7919) % faelle); });
            } else {
                for (int k = 0; k < 5; ++k)
                    zeit(QStringLiteral("a key in \"Bemerkungen\""),
                         [&] { seite.mem_PruefungFalldatenBemerkungen->insertPlainText(QStringLiteral("x")); });
                zeit(QStringLiteral("leaving \"Bemerkungen\""), [&] {
                    QFocusEvent weg(QEvent::FocusOut);
                    QCoreApplication::sendEvent(seite.mem_PruefungFalldatenBemerkungen, &weg);
                });
            }
            zeit(QStringLiteral("the events between"), [] { QCoreApplication::processEvents(); });
            import.waitForFinished(20);
        }
        const qint64 importMs = gesamt.elapsed();
        if (import.exitStatus() != QProcess::NormalExit || import.exitCode() != 0)
            throw std::runtime_error("an import failed");
        out << (pg.isEmpty() ? "SQLite" : "PostgreSQL") << ", " << faelle << " cases, "
            << (zeigen ? "showing cases" : "typing a comment") << ": the import took " << importMs << " ms\n";
    }
    out << "steps of the page during the imports (ms):\n";
    out << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("step"), -28)
               .arg(QStringLiteral("count"), 7)
               .arg(QStringLiteral("median"), 8)
               .arg(QStringLiteral("slowest"), 8);
    for (auto &[name, ms] : schritte)
        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(name, -28)
                   .arg(ms.size(), 7)
                   .arg(benchutil::median(ms), 8)
                   .arg(*std::max_element(ms.cbegin(), ms.cend()), 8);
    QMap<QString, int> anzahl;
    for (const QString &t : std::as_const(meldungen.texte))
        ++anzahl[t];
    out << "messages shown: " << meldungen.texte.size() << "\n";
    for (auto it = anzahl.cbegin(); it != anzahl.cend(); ++it)
        out << "  " << it.value() << "x " << it.key() << "\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const benchutil::CommandLine line = benchutil::commandLine(
        args, {"bench_p21_freeze [cases] [--pg postgresql://user@host:port/db]", {"--pg"}, {}, 1});
    if (line.ended())
        return line.exitCode;
    const int faelle = line.plain.isEmpty() ? 60000 : std::max(1, line.plain[0].toInt());
    return benchutil::reported([&] { return run(faelle, benchutil::pgArgument(args)); });
}
