#include "platform/grouper.h"

#include <QFileInfo>
#include <QProcess>

namespace grouper {

ProgrammGrouper::ProgrammGrouper(const QString &programm, int timeoutMs) : m_programm(programm), m_timeout(timeoutMs) {}

void ProgrammGrouper::Reset()
{
    m_argumente.clear();
    m_ergebnisse.clear();
    aufruf(QStringLiteral("Reset"), {});
}

void ProgrammGrouper::aufruf(const QString &member, const QStringList &werte)
{
    // A tab or a line break inside a value would split it: they become blanks.
    QStringList w;
    for (QString v : werte) {
        v.replace(QLatin1Char('\t'), QLatin1Char(' '));
        v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        v.replace(QLatin1Char('\r'), QLatin1Char(' '));
        w << v;
    }
    m_argumente << (werte.isEmpty() ? member : member + QLatin1Char('=') + w.join(QLatin1Char('\t')));
}

void ProgrammGrouper::Analyze()
{
    aufruf(QStringLiteral("Analyze"), {});
    QProcess p;
    p.setProgram(m_programm);
    p.setArguments(m_argumente);
    p.start();
    if (!p.waitForStarted(30000))
        throw NichtErreichbar{{p.errorString()}};
    if (!p.waitForFinished(m_timeout)) {
        p.kill();
        p.waitForFinished(5000);
        throw GrouperFehler{QStringLiteral("Der Grouper hat nicht rechtzeitig geantwortet.")};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw GrouperFehler{QStringLiteral("Der Grouper meldet einen Fehler (%1): %2")
                                .arg(p.exitCode())
                                .arg(QString::fromUtf8(p.readAllStandardError()).trimmed())};
    m_ergebnisse.clear();
    const QStringList zeilen = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (QString z : zeilen) {
        if (z.endsWith(QLatin1Char('\r')))
            z.chop(1);
        const qsizetype gleich = z.indexOf(QLatin1Char('='));
        if (gleich > 0)
            m_ergebnisse.insert(z.left(gleich), z.mid(gleich + 1));
    }
}

std::unique_ptr<Grouper> erzeugen(const QString &programm)
{
    const QString p = programm.trimmed();
    if (p.isEmpty())
        return nullptr;
    const QFileInfo f(p);
    if (!f.isFile() || !f.isExecutable())
        return nullptr;
    return std::make_unique<ProgrammGrouper>(f.absoluteFilePath());
}

} // namespace grouper
