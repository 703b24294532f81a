#pragma once
// A program folder with quendal.ini, a real database and a real local update server, for the updater's windows.
#include "httpserver.h"
#include "packagebuilder.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "scripted.h"
#include "updater/forms.h"
#include "waitfor.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace updtest {

inline const QString S = QStringLiteral("setup");

inline QString iniValue(const DatabaseLocation &l)
{
    if (l.kind == DatabaseLocation::SQLite)
        return QStringLiteral("/") + l.file; // two separators: used as it stands
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(l.user, l.host).arg(l.port).arg(l.database);
}

inline void writeIni(const QString &folder, const QString &datenbank, const QString &server)
{
    QFile f(folder + QStringLiteral("/quendal.ini"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write("[Pfade]\r\nDatenbank=" + datenbank.toUtf8() + "\r\n");
    if (!server.isEmpty())
        f.write("Updateserver=" + server.toUtf8() + "\r\n");
}

inline QString one(const QString &sql, const QVariantList &values = {})
{
    Query q(S);
    q.open(sql, values);
    return q.isEmpty() ? QStringLiteral("<none>") : q.field(0);
}

inline QString setting(const QString &key)
{
    return one(QStringLiteral("SELECT wert FROM v5_einstellungen WHERE schluessel = ?"), {key});
}

inline void setSetting(const QString &key, const QString &value)
{
    db::exec(S, QStringLiteral("DELETE FROM v5_einstellungen WHERE schluessel = ?"), {key});
    db::exec(S, QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES (?, ?)"), {key, value});
}

// Rows of main programs that do not tell whether they are alive (an older quendal's): they count.
inline void addUsers(int n)
{
    for (int i = 0; i < n; ++i)
        db::exec(S,
                 QStringLiteral("INSERT INTO v5_aktuellebenutzer (rechnerguid, rechnername, startdatum, startzeit) "
                                "VALUES (?, ?, ?, ?)"),
                 {QString(), QStringLiteral("PC%1").arg(i), QStringLiteral("01.02.2024"),
                  QStringLiteral("08:00:0%1").arg(i)});
}

inline QString listRecord(const QString &title, const QString &vers, qint64 size, const QString &path,
                          const QString &file)
{
    return QStringLiteral("NEW;TITL:%1;VERS:%2;SIZE:%3;PATH:%4;FILE:%5;END;\r\n")
        .arg(title, vers)
        .arg(size)
        .arg(path, file);
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Program folder, database (with the updater's tables), server with the three scripts answering plainly.
struct Env {
    QTemporaryDir dir;
    TestHttpServer server;
    ScriptedAnswerer answers;
    ShellRecorder shell;
    QString folder() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }

    // withTables false: a database without tables, as a new site has it before its first package.
    void setUp(const DatabaseLocation &location, bool withServer = true, bool withTables = true)
    {
        paths::setProgramFolder(dir.path());
        writeIni(dir.path(), iniValue(location), withServer ? server.base() : QString());
        db::open(location, S);
        if (withTables)
            createCoreTables(S, QStringLiteral("6.00.00"), QStringLiteral("6.00.01"));
        server.route(QStringLiteral("/v50/news2.htm"),
                     QByteArray("<html><body><h1>Neuigkeiten zum Update</h1></body></html>"));
        server.route(QStringLiteral("/v50/script_updateerlaubt.php"), QByteArray("1"));
        server.route(QStringLiteral("/v50/script_onlineupdate_Liste2.php"), QByteArray());
    }
    void offer(const QString &answer)
    {
        server.route(QStringLiteral("/v50/script_onlineupdate_Liste2.php"), answer.toUtf8());
    }
    // Serves a file under /v50/<name> and returns its address.
    QString serve(const QString &name, const QByteArray &data)
    {
        server.route(QStringLiteral("/v50/") + name, data);
        return server.base() + QStringLiteral("/v50/") + name;
    }
    QStringList targets() const
    {
        QStringList out;
        for (const auto &r : server.requests)
            out << r.target;
        return out;
    }
    ~Env() { db::close(S); }
};

// A main window whose progress window runs its work at once.
inline std::unique_ptr<upd::Tfrm_Main> makeWindow(const QStringList &arguments = {QStringLiteral("updater")})
{
    auto w = std::make_unique<upd::Tfrm_Main>(arguments);
    w->frm_ProgressFenster->Timer1->setInterval(0);
    w->frm_ProgressFenster->ErreichbarkeitTimeoutMs = 1500;
    w->WarteGrenzeMs = 300;
    return w;
}

// Shows the window and waits until the start-up check has closed the progress window.
inline bool startAndCheck(upd::Tfrm_Main &w)
{
    QSignalSpy finished(w.frm_ProgressFenster, &QDialog::finished);
    w.show();
    return QTest::qWaitFor([&] { return finished.count() >= 1; }, waitfor::DeadlineMs);
}

} // namespace updtest
