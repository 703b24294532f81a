#include "platform/grouper.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

namespace grouper {

ProgrammGrouper::ProgrammGrouper(const QString &programm, Warten warten)
    : m_programm(programm), m_warten(std::move(warten))
{
}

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
    // Waited for in an event loop, never in a blocking call: the window repaints, and the end of the program
    // (a logout's SIGTERM) is seen and ends the wait.
    enum class Ende { Offen, Fertig, Frist, Abbruch } ende = Ende::Offen;
    QEventLoop loop;
    auto beenden = [&](Ende e) {
        if (ende == Ende::Offen)
            ende = e;
        loop.quit();
    };
    QObject::connect(&p, &QProcess::finished, &loop, [&] { beenden(Ende::Fertig); });
    QTimer frist;
    frist.setSingleShot(true);
    QObject::connect(&frist, &QTimer::timeout, &loop, [&] { beenden(Ende::Frist); });
    if (m_warten.zeitMs > 0)
        frist.start(m_warten.zeitMs);
    QTimer abbruch;
    QObject::connect(&abbruch, &QTimer::timeout, &loop, [&] {
        if (m_warten.abgebrochen && m_warten.abgebrochen())
            beenden(Ende::Abbruch);
    });
    abbruch.start(50);
    // First a moment without the user's input (a grouper that answers at once shows no window), then with the
    // caller's window, which takes the input as a modal window does.
    QTimer still;
    still.setSingleShot(true);
    QObject::connect(&still, &QTimer::timeout, &loop, &QEventLoop::quit);
    still.start(std::max(0, m_warten.stillMs));
    if (p.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    bool angezeigt = false;
    const auto ausblenden = qScopeGuard([&] {
        if (angezeigt && m_warten.anzeigen)
            m_warten.anzeigen(false);
    });
    if (ende == Ende::Offen && p.state() != QProcess::NotRunning) {
        angezeigt = true;
        if (m_warten.anzeigen)
            m_warten.anzeigen(true);
        if (ende == Ende::Offen && p.state() != QProcess::NotRunning)
            loop.exec();
    }
    frist.stop();
    abbruch.stop();
    // A loop left with the program still running was ended from outside: the application is quitting.
    if (ende == Ende::Offen && p.state() != QProcess::NotRunning)
        ende = Ende::Abbruch;
    if (ende == Ende::Frist || ende == Ende::Abbruch) {
        p.kill();
        p.waitForFinished(5000);
        if (ende == Ende::Abbruch)
            throw Abgebrochen{{QStringLiteral("Die Gruppierung wurde abgebrochen.")}};
        throw GrouperFehler{QStringLiteral("Der Grouper hat nicht rechtzeitig geantwortet.")};
    }
    // The program may have ended between the checks and the loop.
    p.waitForFinished(-1);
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

std::unique_ptr<Grouper> erzeugen(const QString &programm, Warten warten)
{
    const QString p = programm.trimmed();
    if (p.isEmpty())
        return nullptr;
    const QFileInfo f(p);
    if (!f.isFile() || !f.isExecutable())
        return nullptr;
    return std::make_unique<ProgrammGrouper>(f.absoluteFilePath(), std::move(warten));
}

} // namespace grouper
