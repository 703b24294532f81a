#include "updater/packageimport.h"

#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/suchindex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <optional>
#include <sqlite3.h>

namespace upd {
namespace {

const QStringList &physicianTables()
{
    static const QStringList t = {QStringLiteral("v5_arzt"),
                                  QStringLiteral("v5_arztfachgebiete"),
                                  QStringLiteral("v5_arztfachgebietestamm"),
                                  QStringLiteral("v5_arztleistungen"),
                                  QStringLiteral("v5_arztoeffnungszeiten"),
                                  QStringLiteral("v5_arzttexte")};
    return t;
}

enum class Kind { Text, Integer, Real, DateTime, Boolean };

Kind kindOf(const QString &sqlType)
{
    if (sqlType == QLatin1String("TEXT"))
        return Kind::Text;
    if (sqlType == QLatin1String("INTEGER"))
        return Kind::Integer;
    if (sqlType == QLatin1String("DATETIME") || sqlType == QLatin1String("TIMESTAMP"))
        return Kind::DateTime;
    if (sqlType == QLatin1String("BOOLEAN"))
        return Kind::Boolean;
    return Kind::Real;
}

[[noreturn]] void badValue(const QString &table, int line, const QString &column, const QString &value)
{
    throw UpdateError(
        QStringLiteral("EConvertError"),
        QStringLiteral("Zeile %1 von %2: \"%3\" ist kein gültiger Wert für %4.").arg(line).arg(table, value, column),
        table);
}

QVariant convert(Kind kind, bool postgres, const QString &value, const QString &table, int line, const QString &column)
{
    if (kind == Kind::Text)
        return value.isNull() ? QStringLiteral("") : value; // '' where the readers compare with ""
    const QString v = value.trimmed();
    bool ok = true;
    switch (kind) {
    case Kind::Integer:
        if (v.isEmpty())
            return QVariant(QMetaType(QMetaType::LongLong));
        {
            const qlonglong n = v.toLongLong(&ok);
            if (!ok)
                badValue(table, line, column, value);
            return n;
        }
    case Kind::Real:
        if (v.isEmpty())
            return QVariant(QMetaType(QMetaType::Double));
        {
            const double d = QString(v).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (!ok)
                badValue(table, line, column, value);
            return d;
        }
    case Kind::DateTime: {
        if (v.isEmpty())
            return QVariant(QMetaType(QMetaType::QDateTime));
        static const QStringList formats = {QStringLiteral("dd.MM.yyyy hh:mm:ss"), QStringLiteral("dd.MM.yyyy"),
                                            QStringLiteral("yyyy-MM-dd hh:mm:ss"),
                                            QStringLiteral("yyyy-MM-ddThh:mm:ss"), QStringLiteral("yyyy-MM-dd")};
        for (const QString &f : formats) {
            const QDateTime dt = QDateTime::fromString(v, f);
            if (dt.isValid())
                return dt;
        }
        badValue(table, line, column, value);
    }
    case Kind::Boolean: {
        if (v.isEmpty())
            return QVariant(QMetaType(postgres ? QMetaType::Bool : QMetaType::LongLong));
        const QString l = v.toLower();
        bool b;
        if (l == QLatin1String("1") || l == QLatin1String("-1") || l == QLatin1String("true") ||
            l == QLatin1String("wahr"))
            b = true;
        else if (l == QLatin1String("0") || l == QLatin1String("false") || l == QLatin1String("falsch"))
            b = false;
        else
            badValue(table, line, column, value);
        return postgres ? QVariant(b) : QVariant(qlonglong(b ? 1 : 0));
    }
    case Kind::Text:
        break;
    }
    return value;
}

[[noreturn]] void dbFailed(const QString &text, const QString &table = QString())
{
    throw UpdateError(QStringLiteral("EDatabaseError"), text, table);
}

// Inserts rows in statements of several rows each: far fewer round trips than one statement per row.
class BatchInserter {
public:
    BatchInserter(const QString &connection, const QString &table, const QStringList &columns)
        : m_db(QSqlDatabase::database(connection, false)), m_table(table), m_columns(columns)
    {
        m_perStatement = qMax(1, qMin(200, 1000 / qMax(1, int(columns.size()))));
    }
    void add(const QVariantList &row)
    {
        m_pending << row;
        if (m_pending.size() == m_perStatement)
            flush();
    }
    void flush()
    {
        if (m_pending.isEmpty())
            return;
        QSqlQuery &q = m_pending.size() == m_perStatement ? m_full : m_tail;
        if (&q == &m_tail || !m_prepared) {
            q = QSqlQuery(m_db);
            if (!q.prepare(sql(int(m_pending.size()))))
                dbFailed(db::errorText(q.lastError(), q.driver()), m_table);
            if (&q == &m_full)
                m_prepared = true;
        }
        int k = 0;
        for (const QVariantList &row : std::as_const(m_pending))
            for (const QVariant &v : row)
                q.bindValue(k++, v);
        if (!q.exec())
            dbFailed(db::errorText(q.lastError(), q.driver()), m_table);
        m_pending.clear();
    }

private:
    QString sql(int rows) const
    {
        QString one = QStringLiteral("(");
        for (int i = 0; i < m_columns.size(); ++i)
            one += i ? QStringLiteral(", ?") : QStringLiteral("?");
        one += QLatin1Char(')');
        QStringList all;
        for (int r = 0; r < rows; ++r)
            all << one;
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(m_table, m_columns.join(QStringLiteral(", ")), all.join(QStringLiteral(", ")));
    }

    QSqlDatabase m_db;
    QString m_table;
    QStringList m_columns;
    int m_perStatement;
    QList<QVariantList> m_pending;
    QSqlQuery m_full;
    QSqlQuery m_tail;
    bool m_prepared = false;
};

bool isAscii(QByteArrayView v)
{
    for (char c : v)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// One prepared statement straight on the SQLite handle, inside the transaction the connection has open; plain
// ASCII values are bound from the row file's bytes without a copy.
class SqliteRowWriter {
public:
    SqliteRowWriter(sqlite3 *h, const QString &table, const QStringList &columns) : m_h(h), m_table(table)
    {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                                   .toUtf8();
        if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &m_st, nullptr) != SQLITE_OK)
            fail();
    }
    ~SqliteRowWriter() { sqlite3_finalize(m_st); }
    void null(int i) { sqlite3_bind_null(m_st, i + 1); }
    void integer(int i, qlonglong v) { sqlite3_bind_int64(m_st, i + 1, v); }
    void real(int i, double v) { sqlite3_bind_double(m_st, i + 1, v); }
    void text(int i, QByteArrayView ansiBytes)
    {
        if (isAscii(ansiBytes)) {
            sqlite3_bind_text(m_st, i + 1, ansiBytes.isEmpty() ? "" : ansiBytes.data(), int(ansiBytes.size()),
                              SQLITE_STATIC);
        } else {
            const QByteArray utf8 = ansi::decode(ansiBytes.toByteArray()).toUtf8();
            sqlite3_bind_text(m_st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
    }
    void text(int i, const QString &v)
    {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(m_st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void step()
    {
        if (sqlite3_step(m_st) != SQLITE_DONE)
            fail();
        sqlite3_reset(m_st);
    }

private:
    [[noreturn]] void fail() { dbFailed(QString::fromUtf8(sqlite3_errmsg(m_h)), m_table); }
    sqlite3 *m_h;
    sqlite3_stmt *m_st = nullptr;
    QString m_table;
};

} // namespace

QString logFolder()
{
    const QString folder = paths::inProgramFolder(QStringLiteral("log"));
    QDir().mkpath(folder);
    const QFileInfo fi(folder);
    if (fi.isDir() && fi.isWritable())
        return folder;
    const QString fallback =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/log");
    QDir().mkpath(fallback);
    return fallback;
}

PackageImport::PackageImport(const QString &connectionName, const QString &packagePath)
    : m_connection(connectionName), m_package(packagePath)
{
}

void PackageImport::status(const QString &text)
{
    if (callbacks.status)
        callbacks.status(text);
}

void PackageImport::progress(int position, int maximum)
{
    if (callbacks.progress)
        callbacks.progress(position, maximum);
}

void PackageImport::idle()
{
    if (callbacks.idle)
        callbacks.idle();
}

void PackageImport::log(const QString &line)
{
    if (m_logPath.isEmpty())
        return;
    QFile f(m_logPath);
    if (f.open(QIODevice::Append))
        f.write(ansi::encode(line) + "\r\n");
}

PackageHeader PackageImport::PaketTesten()
{
    const PackageHeader h = m_package.header();
    DBVersion = h.dbVersion;
    TBVersion = h.tbVersion;
    return h;
}

void PackageImport::TabellenErstellen()
{
    m_specs = m_package.tableSpecs();
    status(QStringLiteral("Erstelle Tabellen..."));
    idle();
    const Dialect dialect(m_connection);
    // Everything from the package is checked before anything is dropped.
    QStringList statements;
    for (const TableSpec &spec : std::as_const(m_specs)) {
        try {
            statements << dialect.createTableSql(spec);
        } catch (const DbError &e) {
            throw UpdateError(QStringLiteral("EDatabaseError"),
                              QStringLiteral("Das Paket enthält eine ungültige Tabellenbeschreibung: %1").arg(e.text()),
                              QStringLiteral("tablespecs.v50"));
        }
    }
    // A table listed twice would be dropped, created and filled twice: every row doubled.
    QSet<QString> seen;
    for (const TableSpec &spec : std::as_const(m_specs)) {
        const QString key = spec.name.toLower();
        if (seen.contains(key))
            throw UpdateError(QStringLiteral("EDatabaseError"),
                              QStringLiteral("Das Paket beschreibt die Tabelle %1 mehr als einmal.").arg(spec.name),
                              QStringLiteral("tablespecs.v50"));
        seen.insert(key);
    }
    Tabellenliste.clear();
    Felderliste.clear();
    QStringList existing;
    try {
        existing = dialect.tables();
    } catch (const DbError &e) {
        dbFailed(e.text());
    }
    for (int i = 0; i < m_specs.size(); ++i) {
        const TableSpec &spec = m_specs[i];
        Tabellenliste << spec.name;
        for (const QString &t : existing)
            if (t.compare(spec.name, Qt::CaseInsensitive) == 0) {
                try {
                    dialect.dropTable(t);
                } catch (const DbError &e) {
                    dbFailed(e.text(), spec.name);
                }
            }
        for (const ColumnSpec &c : spec.columns)
            if (!tablespec::isAutoNumber(c.type))
                Felderliste << arr_Felderliste{spec.name, c.name, c.type};
        try {
            db::exec(m_connection, statements[i]);
        } catch (const DbError &e) {
            dbFailed(e.text(), spec.name);
        }
    }
}

QList<QPair<QString, QString>> PackageImport::indexesOf(const QString &table)
{
    using L = QList<QPair<QString, QString>>;
    static const L institution = {{QStringLiteral("NewIndex"), QStringLiteral("ik")},
                                  {QStringLiteral("NewIndex1"), QStringLiteral("teilprojekt")},
                                  {QStringLiteral("NewIndex2"), QStringLiteral("verband")}};
    static const QStringList institutionTables = {QStringLiteral("v5_institutionen"),
                                                  QStringLiteral("v5_institutionsanschrift"),
                                                  QStringLiteral("v5_institutionsansprechpartner"),
                                                  QStringLiteral("v5_institutionsdfue"),
                                                  QStringLiteral("v5_institutionsname"),
                                                  QStringLiteral("v5_institutionstelefon"),
                                                  QStringLiteral("v5_institutionsuebermittlungsmedium")};
    if (institutionTables.contains(table))
        return institution;
    if (table == QLatin1String("v5_institutionsverknuepfungen"))
        return institution + L{{QStringLiteral("NewIndex3"), QStringLiteral("vkgpartnerik")}};
    if (table == QLatin1String("v5_krankenhaus") || table == QLatin1String("v5_krankenhausanschrift") ||
        table == QLatin1String("v5_krankenhausname"))
        return {{QStringLiteral("NewIndex"), QStringLiteral("ik")}};
    if (table == QLatin1String("v5_arzt"))
        return {{QStringLiteral("NewIndex"), QStringLiteral("enr")},
                {QStringLiteral("NewIndex1"), QStringLiteral("anr")},
                {QStringLiteral("NewIndex2"), QStringLiteral("bundesland")}};
    if (table == QLatin1String("v5_arztfachgebiete") || table == QLatin1String("v5_arztleistungen") ||
        table == QLatin1String("v5_arztoeffnungszeiten"))
        return {{QStringLiteral("NewIndex"), QStringLiteral("anr")},
                {QStringLiteral("NewIndex1"), QStringLiteral("bundesland")}};
    if (table == QLatin1String("v5_arztfachgebietestamm"))
        return {{QStringLiteral("NewIndex"), QStringLiteral("abkuerzung")},
                {QStringLiteral("NewIndex1"), QStringLiteral("bundesland")}};
    if (table == QLatin1String("v5_arzttexte"))
        return {{QStringLiteral("NewIndex"), QStringLiteral("enr")},
                {QStringLiteral("NewIndex1"), QStringLiteral("bundesland")}};
    return {};
}

QStringList PackageImport::registerColumns(const QString &table)
{
    if (table == QLatin1String("v5_arzt"))
        return QStringLiteral("enr,fachbereich,landkreis,nachname,vorname,titel,strasse,plz,anr,ort,email,telefon1,"
                              "telefon2,telefon3,telefax1,telefax2,telefax3,teilnahmeform,arzttyp,lanr,bsnr,nbsnr1,"
                              "nbsnr2,nbsnr3,nbsnr4,nbsnr5,praxisart")
            .split(QLatin1Char(','));
    if (table == QLatin1String("v5_arztfachgebiete"))
        return {QStringLiteral("anr"), QStringLiteral("abkuerzung"), QStringLiteral("schwerpunkt")};
    if (table == QLatin1String("v5_arztfachgebietestamm"))
        return {QStringLiteral("abkuerzung"), QStringLiteral("bezeichnung")};
    if (table == QLatin1String("v5_arztleistungen"))
        return {QStringLiteral("anr"), QStringLiteral("bezeichnung")};
    if (table == QLatin1String("v5_arztoeffnungszeiten"))
        return {QStringLiteral("anr"), QStringLiteral("tag"), QStringLiteral("von"), QStringLiteral("bis")};
    if (table == QLatin1String("v5_arzttexte"))
        return {QStringLiteral("enr"), QStringLiteral("bezeichnung")};
    return {};
}

void PackageImport::createIndexes(const QString &table)
{
    const Dialect dialect(m_connection);
    for (const auto &ix : indexesOf(table)) {
        try {
            dialect.createIndex(table, ix.first, {ix.second});
        } catch (const DbError &e) {
            dbFailed(e.text(), table);
        }
    }
    // The substring index of the address search, from the rows just imported.
    try {
        suchindex::aktualisieren(m_connection, table);
    } catch (const DbError &e) {
        dbFailed(e.text(), table);
    }
}

// The planner's statistics of a table just filled: without them SQLite joins the institution tables through the
// sub-project index (four distinct values) instead of the IK index, and a join of 20 000 addresses takes seconds
// instead of milliseconds. Both engines allow ANALYZE inside the import's transaction.
void PackageImport::analyze(const QString &table)
{
    try {
        db::exec(m_connection, QStringLiteral("ANALYZE %1").arg(table));
    } catch (const DbError &e) {
        dbFailed(e.text(), table);
    }
}

void PackageImport::importRows(const QString &table)
{
    const QString reading = QStringLiteral("Lese ") + table + QStringLiteral("...");
    status(reading);
    log(reading);
    idle();
    const QByteArray raw = m_package.read(table);
    const int n = int(raw.count('\n') + (raw.endsWith('\n') ? 0 : 1));
    progress(0, n);

    const Dialect dialect(m_connection);
    QStringList columns;
    QList<Kind> kinds;
    for (const arr_Felderliste &f : std::as_const(Felderliste))
        if (f.Tabelle == table) {
            columns << f.Feldname;
            kinds << kindOf(dialect.sqlType(ColumnSpec{f.Feldname, f.Feldtyp, QString()}));
        }
    const QString writing = QStringLiteral("Schreibe ") + table + QStringLiteral("...");
    status(writing);
    log(writing);
    idle();
    const bool postgres = dialect.isPostgres();
    const int width = int(columns.size());
    // The splitter stops after one field too many, so the line's own count is not known here.
    auto tooMany = [&](int lineNo) {
        throw UpdateError(QStringLiteral("EConvertError"),
                          QStringLiteral("Zeile %1 von %2 hat mehr Werte, als die Tabelle Spalten hat (%3).")
                              .arg(lineNo)
                              .arg(table)
                              .arg(width),
                          table);
    };
    int done = 0;
    auto tick = [&](int lineNo) {
        if ((++done & 1023) == 0) {
            progress(qMin(lineNo, n), n);
            idle();
        }
    };
    if (sqlite3 *h = db::sqliteHandle(QSqlDatabase::database(m_connection, false))) {
        SqliteRowWriter w(h, table, columns);
        forEachRowLine(
            raw,
            [&](const QList<QByteArrayView> &fields, int lineNo) {
                if (fields.size() > width)
                    tooMany(lineNo);
                for (int c = 0; c < width; ++c) {
                    const QByteArrayView v = c < fields.size() ? fields[c] : QByteArrayView();
                    if (kinds[c] == Kind::Text) {
                        w.text(c, v);
                        continue;
                    }
                    const QVariant x =
                        convert(kinds[c], false, ansi::decode(v.toByteArray()), table, lineNo, columns[c]);
                    if (x.isNull())
                        w.null(c);
                    else if (kinds[c] == Kind::Integer || kinds[c] == Kind::Boolean)
                        w.integer(c, x.toLongLong());
                    else if (kinds[c] == Kind::Real)
                        w.real(c, x.toDouble());
                    else
                        w.text(c, x.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
                }
                w.step();
                tick(lineNo);
            },
            width);
    } else {
        BatchInserter insert(m_connection, table, columns);
        forEachRowLine(
            raw,
            [&](const QList<QByteArrayView> &fields, int lineNo) {
                if (fields.size() > width)
                    tooMany(lineNo);
                QVariantList row;
                row.reserve(width);
                for (int c = 0; c < width; ++c)
                    row << convert(kinds[c], postgres,
                                   c < fields.size() ? ansi::decode(fields[c].toByteArray()) : QString(), table, lineNo,
                                   columns[c]);
                insert.add(row);
                tick(lineNo);
            },
            width);
        insert.flush();
    }
    progress(n, n);
}

void PackageImport::importRegister()
{
    const Dialect dialect(m_connection);
    QList<RegisterMember> present;
    for (const RegisterMember &m : registerMembers())
        if (m_package.has(m.member))
            present << m;
    // The last member of the list first, as the passes have always run.
    for (int pass = 0; pass < 17 && !present.isEmpty(); ++pass) {
        const RegisterMember member = present.takeLast();
        status(member.prefix + QStringLiteral(" Lese Daten"));
        idle();
        const QList<QByteArray> lines = m_package.read(member.member).split('\n');
        QHash<QString, QList<RegisterLine>> byTable;
        progress(0, int(lines.size()));
        for (int k = 0; k < lines.size(); ++k) {
            const QByteArray raw = lines[k].trimmed();
            if (raw.isEmpty())
                continue;
            RegisterLine line;
            QString plain;
            try {
                plain = decipherRegisterLine(raw);
            } catch (const UpdateError &e) {
                throw UpdateError(e.className(), e.message() + QStringLiteral(" (Zeile %1)").arg(k + 1), member.member);
            }
            if (!parseRegisterLine(plain, line) || !isLandCode(line.land) || !physicianTables().contains(line.table))
                continue;
            byTable[line.table] << line;
            if (k % 20 == 0) {
                progress(k + 1, int(lines.size()));
                idle();
            }
        }
        progress(0, int(physicianTables().size()));
        int step = 0;
        for (const QString &table : physicianTables()) {
            progress(++step, int(physicianTables().size()));
            status(member.prefix + QStringLiteral(" Importiere ") + table);
            idle();
            const QList<RegisterLine> &rows = byTable[table];
            if (rows.isEmpty())
                continue;
            const QStringList tableColumns = dialect.columns(table);
            if (tableColumns.isEmpty())
                dbFailed(QStringLiteral("Die Tabelle %1 fehlt.").arg(table), table);
            auto has = [&](const QString &c) {
                for (const QString &t : tableColumns)
                    if (t.compare(c, Qt::CaseInsensitive) == 0)
                        return true;
                return false;
            };
            const QStringList header = registerColumns(table);
            QList<int> used;
            QStringList columns;
            for (int i = 0; i < header.size(); ++i)
                if (has(header[i])) {
                    used << i;
                    columns << header[i];
                }
            const bool withLand = has(QStringLiteral("bundesland"));
            if (withLand)
                columns << QStringLiteral("bundesland");
            BatchInserter insert(m_connection, table, columns);
            for (const RegisterLine &line : rows) {
                QVariantList row;
                for (int i : used)
                    row << line.values.value(i, QStringLiteral(""));
                if (withLand)
                    row << line.land;
                insert.add(row);
            }
            insert.flush();
        }
    }
    for (const QString &table : std::as_const(Tabellenliste))
        if (physicianTables().contains(table)) {
            createIndexes(table);
            analyze(table);
        }
}

void PackageImport::ImportierenAllgemein()
{
    const QString folder = logFolder();
    {
        QFile f(QDir(folder).filePath(QStringLiteral("updater.log")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    m_logPath = QDir(folder).filePath(QStringLiteral("crashlog.txt"));
    {
        QFile f(m_logPath);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    bool withRegister = false;
    for (const QString &table : std::as_const(Tabellenliste)) {
        if (table.contains(QLatin1String("v5_arzt"))) {
            withRegister = true;
            continue;
        }
        importRows(table);
        createIndexes(table);
        analyze(table);
    }
    if (withRegister)
        importRegister();
}

void PackageImport::apply(Versions versions)
{
    PaketTesten();
    std::optional<db::Transaction> transaction;
    try {
        transaction.emplace(m_connection, db::Transaction::Lock::Write);
    } catch (const DbError &e) {
        dbFailed(e.text());
    }
    TabellenErstellen();
    ImportierenAllgemein();
    try {
        if (versions == Versions::Database)
            db::exec(m_connection, QStringLiteral("UPDATE v5_version SET dbversion = ?"), {DBVersion});
        else
            db::exec(m_connection, QStringLiteral("UPDATE v5_version SET dbversion = ?, tbversion = ?"),
                     {DBVersion, TBVersion});
        transaction->commit();
    } catch (const DbError &e) {
        dbFailed(e.text(), QStringLiteral("v5_version"));
    }
}

} // namespace upd
