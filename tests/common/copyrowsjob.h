#pragma once
// A job body of the shape of the imports to come, for the tests of the job contract: copies the rows of "quelle"
// into "ziel" one record at a time in one transaction, with the cancel test before each record and the step bar
// following; a cancelled run leaves "ziel" as it was. On a worker thread it opens a connection of its own to the
// database of the one it is given.
#include "platform/database.h"
#include "platform/jobcontext.h"
#include "platform/query.h"

#include <QList>
#include <QThread>

#include <functional>
#include <optional>

struct CopyRowsJob {
    CopyRowsJob(const QString &connectionName, bool onWorker) : connection(connectionName), ownConnection(onWorker) {}

    QString connection;
    bool ownConnection = false;
    // Runs after each copied record, on the body's thread (a test presses "Abbrechen" here).
    std::function<void(int record)> afterRecord;

    // What the run did.
    QList<int> copied;
    QThread *thread = nullptr;

    static void createTables(const QString &connectionName, int rows)
    {
        db::exec(connectionName, QStringLiteral("CREATE TABLE quelle (n INTEGER)"));
        db::exec(connectionName, QStringLiteral("CREATE TABLE ziel (n INTEGER)"));
        for (int n = 1; n <= rows; ++n)
            db::exec(connectionName, QStringLiteral("INSERT INTO quelle (n) VALUES (?)"), {n});
    }
    static int targetRows(const QString &connectionName)
    {
        Query q(connectionName);
        q.open(QStringLiteral("SELECT COUNT(*) FROM ziel"));
        return q.field(0).toInt();
    }

    job::End operator()(job::Context &ctx)
    {
        thread = QThread::currentThread();
        std::optional<db::ThreadConnection> own;
        if (ownConnection)
            own.emplace(connection);
        const QString c = own ? own->name() : connection;
        Query q(c);
        q.open(QStringLiteral("SELECT n FROM quelle ORDER BY n"));
        QList<int> rows;
        for (q.first(); !q.eof(); q.next())
            rows << q.field(0).toInt();
        ctx.setCaption(QStringLiteral("Zeilen übernehmen"));
        ctx.setStepMaximum(int(rows.size()));
        db::Transaction t(c);
        for (int i = 0; i < rows.size(); ++i) {
            if (ctx.cancelRequested())
                return job::End::Cancelled;
            db::exec(c, QStringLiteral("INSERT INTO ziel (n) VALUES (?)"), {rows[i]});
            copied << rows[i];
            ctx.setStepPosition(i + 1);
            ctx.setStepText(QStringLiteral("%1 von %2").arg(i + 1).arg(rows.size()));
            if (afterRecord)
                afterRecord(i);
        }
        t.commit();
        ctx.info(QStringLiteral("%1 Datensätze übernommen.").arg(rows.size()));
        return job::End::Return;
    }
};
