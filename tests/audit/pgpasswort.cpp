#include "pgpasswort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QVersionNumber>

#include <unistd.h>

namespace {

const QString kPasswort = QStringLiteral("Wurzel-7");

QString postgresBin()
{
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFile::exists(root.filePath(v + QStringLiteral("/bin/initdb"))) && (best.isEmpty() || n > bestVersion)) {
            best = root.filePath(v + QStringLiteral("/bin"));
            bestVersion = n;
        }
    }
    return best;
}

} // namespace

QString PasswortServer::befehl(const QStringList &args, QString *ausgabe) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (geteuid() == 0) {
        // The server refuses to run as root.
        QStringList quoted;
        for (const QString &a : args)
            quoted << QStringLiteral("'") + QString(a).replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                          QStringLiteral("'");
        p.start(QStringLiteral("su"), {QStringLiteral("postgres"), QStringLiteral("-s"), QStringLiteral("/bin/sh"),
                                       QStringLiteral("-c"), quoted.join(QLatin1Char(' '))});
    } else {
        p.start(args.first(), args.mid(1));
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("%1 did not end").arg(args.first());
    }
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (ausgabe)
        *ausgabe = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(args.first(), out.trimmed());
    return QString();
}

PasswortServer::PasswortServer()
{
    m_bin = postgresBin();
    if (m_bin.isEmpty()) {
        fehler = QStringLiteral("no PostgreSQL programs below /usr/lib/postgresql");
        return;
    }
    if (!m_dir.isValid()) {
        fehler = QStringLiteral("no temporary folder");
        return;
    }
    const QString pw = m_dir.filePath(QStringLiteral("pw"));
    QFile f(pw);
    if (!f.open(QIODevice::WriteOnly) || f.write(kPasswort.toUtf8() + '\n') < 0) {
        fehler = QStringLiteral("cannot write %1").arg(pw);
        return;
    }
    f.close();
    if (geteuid() == 0) {
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres"), m_dir.path()});
        if (!chown.waitForFinished() || chown.exitCode() != 0) {
            fehler = QStringLiteral("chown postgres %1 failed").arg(m_dir.path());
            return;
        }
    }
    fehler = befehl({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                     QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"),
                     QStringLiteral("scram-sha-256"), QStringLiteral("--pwfile=") + pw, QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")});
    if (!fehler.isEmpty())
        return;
    for (int versuch = 0; versuch < 5; ++versuch) {
        // Below the kernel's ephemeral ports, so no client socket of a parallel test can hold it.
        const int port = 20000 + int(QRandomGenerator::global()->bounded(10000u));
        fehler =
            befehl({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                    QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-l"),
                    m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"),
                    QStringLiteral("-h 127.0.0.1,::1 -p %1 -k %2 -c fsync=off -c synchronous_commit=off")
                        .arg(port)
                        .arg(m_dir.path()),
                    QStringLiteral("start")});
        if (fehler.isEmpty()) {
            m_laeuft = true;
            admin.kind = DatabaseLocation::PostgreSQL;
            admin.host = QStringLiteral("127.0.0.1");
            admin.port = port;
            admin.user = QStringLiteral("postgres");
            admin.password = kPasswort;
            admin.database = QStringLiteral("postgres");
            return;
        }
    }
}

PasswortServer::~PasswortServer()
{
    if (m_laeuft)
        befehl({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
                QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
}
