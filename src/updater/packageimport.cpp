#include "updater/packageimport.h"

#include "platform/ansi.h"
#include "platform/bulkrows.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/registerline.h"
#include "platform/suchindex.h"
#include "updater/registerlines.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <optional>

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
        QStringLiteral("Zeile %1 von %2: „%3“ ist kein gültiger Wert für %4.").arg(line).arg(table, value, column),
        table);
}

QVariant convert(Kind kind, const QString &value, const QString &table, int line, const QString &column)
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
            return QVariant(QMetaType(QMetaType::Bool));
        const QString l = v.toLower();
        bool b;
        if (l == QLatin1String("1") || l == QLatin1String("-1") || l == QLatin1String("true") ||
            l == QLatin1String("wahr"))
            b = true;
        else if (l == QLatin1String("0") || l == QLatin1String("false") || l == QLatin1String("falsch"))
            b = false;
        else
            badValue(table, line, column, value);
        return QVariant(b);
    }
    case Kind::Text:
        break;
    }
    return value;
}

// The user reads a German sentence and the table concerned; the database's own words and the statement go to
// the log.
[[noreturn]] void dbFailed(const QString &connection, const QString &text, const QString &table = QString())
{
    // A lost connection is no fault of the table (nor of the row the server names with it).
    const QString verloren = dbtext::verbindungVerloren(text, connection);
    if (!verloren.isEmpty())
        throw UpdateError(QStringLiteral("EDatabaseError"), verloren, QString(), text);
    QString message = dbtext::satz(text);
    if (!table.isEmpty())
        message += QStringLiteral(" Betroffen ist die Tabelle %1.").arg(table);
    throw UpdateError(QStringLiteral("EDatabaseError"), message, table, text);
}

// A value of a row file into the row being written.
void write(db::BulkRows &w, Kind kind, QByteArrayView v, const QString &table, int line, const QString &column)
{
    if (kind == Kind::Text)
        return w.ansi(v);
    const QVariant x = convert(kind, ansi::decode(v.toByteArray()), table, line, column);
    if (x.isNull())
        w.null();
    else if (kind == Kind::Integer)
        w.integer(x.toLongLong());
    else if (kind == Kind::Boolean)
        w.boolean(x.toBool());
    else if (kind == Kind::Real)
        w.real(x.toDouble());
    else
        w.dateTime(x.toDateTime());
}

bool isTableName(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The numbers of fields a line of a physician table may have: the main program's register line, or the package's
// with the practice's numbers.
struct FieldCounts {
    qsizetype line = 0;
    qsizetype package = 0;
};

// Which of the physician tables (in the order of tableNames) a deciphered register line fills, -1 for a line of
// another table, which is passed over. `sound` becomes false for a line that deciphered to no line of the register:
// no text, no Land code, a table name that is none, or a line of a physician table without its end or with another
// number of fields than the table's line has. Such lines come from damaged cipher text; the few bytes a damaged
// symbol garbles may still read as text.
qsizetype physicianTableOf(QByteArrayView text, const QList<QByteArray> &tableNames,
                           const QList<FieldCounts> &fieldCounts, bool &sound)
{
    sound = false;
    if (!registerline::isText(text))
        return -1;
    const qsizetype bar1 = text.indexOf('|');
    if (bar1 < 0 || !registerline::isLandCode(text.first(bar1)))
        return -1;
    const QByteArrayView rest = text.sliced(bar1 + 1);
    const qsizetype bar2 = rest.indexOf('|');
    if (bar2 < 0 || !isTableName(rest.first(bar2)))
        return -1;
    const QByteArrayView table = rest.first(bar2);
    qsizetype t = tableNames.size() - 1;
    while (t >= 0 && table != QByteArrayView(tableNames[t]))
        --t;
    if (t < 0) {
        sound = true;
        return -1;
    }
    const QByteArrayView values = rest.sliced(bar2 + 1);
    const qsizetype caret = values.indexOf('^');
    if (caret < 0)
        return -1;
    const qsizetype count = values.first(caret).count('|') + 1;
    sound = count == fieldCounts[t].line || count == fieldCounts[t].package;
    return t;
}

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

QString PackageImport::waitingText()
{
    return QStringLiteral("Warte, bis andere Programme die Datenbank freigeben...");
}

db::LockWait PackageImport::lockWait()
{
    db::LockWait wait;
    wait.waiting = [this](bool waiting) {
        if (waiting)
            log(waitingText());
        if (callbacks.waiting)
            callbacks.waiting(waiting);
    };
    wait.between = [this] { idle(); };
    return wait;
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

QString PackageImport::staged(const QString &table)
{
    return QStringLiteral("upd_") + table;
}

void PackageImport::TabellenErstellen()
{
    m_specs = m_package.tableSpecs();
    status(QStringLiteral("Erstelle Tabellen..."));
    idle();
    const Dialect dialect(m_connection);
    // Everything from the package is checked before anything is created.
    QStringList statements;
    for (const TableSpec &spec : std::as_const(m_specs)) {
        TableSpec building = spec;
        building.name = staged(spec.name);
        try {
            dialect.createTableSql(spec);
            statements << dialect.createTableSql(building);
        } catch (const DbError &e) {
            throw UpdateError(QStringLiteral("EDatabaseError"),
                              QStringLiteral("Das Paket enthält eine ungültige Tabellenbeschreibung: %1").arg(e.text()),
                              QStringLiteral("tablespecs.v50"));
        }
        // A column named twice would reach the database as it stands and be refused there.
        QSet<QString> columnNames;
        for (const ColumnSpec &c : spec.columns) {
            if (columnNames.contains(c.name.toLower()))
                throw UpdateError(
                    QStringLiteral("EDatabaseError"),
                    QStringLiteral("Das Paket enthält eine ungültige Tabellenbeschreibung: In der Tabelle "
                                   "%1 ist die Spalte „%2“ doppelt angegeben.")
                        .arg(spec.name, c.name),
                    QStringLiteral("tablespecs.v50"));
            columnNames.insert(c.name.toLower());
        }
        // The names of the tables under construction are not the package's to use.
        if (spec.name.startsWith(staged(QString()), Qt::CaseInsensitive))
            throw UpdateError(QStringLiteral("EDatabaseError"),
                              QStringLiteral("Das Paket enthält eine ungültige Tabellenbeschreibung: Der Name „%1“ "
                                             "ist den Tabellen des Updates vorbehalten.")
                                  .arg(spec.name),
                              QStringLiteral("tablespecs.v50"));
        // SQLite keeps such names for itself and would refuse only the last step, after the whole import; the
        // same package must not mean something else on the server.
        if (spec.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            throw UpdateError(QStringLiteral("EDatabaseError"),
                              QStringLiteral("Das Paket enthält eine ungültige Tabellenbeschreibung: Der Name „%1“ "
                                             "ist der Datenbank vorbehalten.")
                                  .arg(spec.name),
                              QStringLiteral("tablespecs.v50"));
    }
    // A table listed twice would be created and filled twice: every row doubled.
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
    m_indexed.clear();
    m_uncommitted = 0;
    QStringList existing;
    try {
        existing = dialect.tables();
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text());
    }
    // What an update that ended without cleaning up (the machine went down) left behind.
    try {
        for (const QString &t : std::as_const(existing))
            if (t.startsWith(staged(QString()), Qt::CaseInsensitive) && !t.contains(QLatin1String("_suchindex"))) {
                dialect.dropTable(t);
                suchindex::entfernen(m_connection, t);
            }
        for (const QString &t : std::as_const(existing))
            if (t.startsWith(staged(QString()), Qt::CaseInsensitive) && t.endsWith(QLatin1String("_suchindex")))
                db::exec(m_connection, QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text());
    }
    for (int i = 0; i < m_specs.size(); ++i) {
        const TableSpec &spec = m_specs[i];
        Tabellenliste << spec.name;
        for (const ColumnSpec &c : spec.columns)
            if (!tabledef::isAutoNumber(c.type))
                Felderliste << arr_Felderliste{spec.name, c.name, c.type};
        try {
            db::exec(m_connection, statements[i]);
        } catch (const DbError &e) {
            dbFailed(m_connection, e.text(), spec.name);
        }
    }
}

QString PackageImport::target(const QString &table)
{
    for (const QString &t : std::as_const(Tabellenliste))
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return staged(t);
    return staged(table);
}

void PackageImport::checkpoint(qint64 rows)
{
    if (m_postgres || !m_transaction)
        return;
    // A commit waits for the searches of the other workstations and makes them read the schema anew: one for
    // every few hundred thousand rows, not for every table. Few enough rows stay within the page cache, which
    // SQLite would otherwise write to the file before the commit, keeping readers out from then on.
    m_uncommitted += rows;
    if (rows >= 0 && m_uncommitted < 250000)
        return;
    m_uncommitted = 0;
    try {
        m_transaction->commit(lockWait());
        m_transaction.reset();
        m_transaction.emplace(m_connection, db::Transaction::Lock::Write, lockWait());
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text());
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
    // The practice's numbers and kind follow the fields of the main program's register line.
    if (table == QLatin1String("v5_arzt"))
        return registerline::fields("v5_arzt") +
               QStringLiteral("lanr,bsnr,nbsnr1,nbsnr2,nbsnr3,nbsnr4,nbsnr5,praxisart").split(QLatin1Char(','));
    return registerline::fields(table.toLatin1());
}

void PackageImport::createIndexes(const QString &table)
{
    const Dialect dialect(m_connection);
    const QString building = target(table);
    try {
        // Index names are the database's: while the table to be replaced keeps "<table>_<index>", the new one takes
        // the other of two names.
        QStringList existing = dialect.indexes();
        for (QString &n : existing)
            n = n.toLower();
        for (const auto &ix : indexesOf(table)) {
            QString name = table + QLatin1Char('_') + ix.first;
            if (existing.contains(name.toLower()))
                name += QStringLiteral("_b");
            dialect.createNamedIndex(name, building, {ix.second});
        }
        // The substring index of the address search, from the rows just imported.
        if (suchindex::aktualisieren(m_connection, table, building))
            m_indexed << table;
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text(), table);
    }
}

// The planner's statistics of a table just filled: without them SQLite joins the institution tables through the
// sub-project index (four distinct values) instead of the IK index, and a join of 20 000 addresses takes seconds
// instead of milliseconds. Both engines allow ANALYZE inside the import's transaction.
void PackageImport::analyze(const QString &table)
{
    try {
        db::exec(m_connection, QStringLiteral("ANALYZE %1").arg(target(table)));
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text(), table);
    }
}

qint64 PackageImport::importRows(const QString &table)
{
    qint64 written = 0;
    const QString reading = QStringLiteral("Lese ") + table + QStringLiteral("...");
    status(reading);
    log(reading);
    idle();
    // The row file is read in pieces as its rows go in: what the archive claims for its size is no allocation.
    // Progress counts kilobytes of that claim.
    const int n = int(qBound<qint64>(1, m_package.statedSize(table) / 1024, qint64(INT_MAX)));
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
    qint64 consumed = 0;
    auto tick = [&] {
        if ((++done & 1023) == 0) {
            progress(int(qMin<qint64>(consumed / 1024, n)), n);
            idle();
        }
    };
    try {
        db::BulkRows w(m_connection, target(table), columns);
        const auto row = [&](const QList<QByteArrayView> &fields, int lineNo) {
            if (fields.size() > width)
                tooMany(lineNo);
            for (int c = 0; c < width; ++c)
                write(w, kinds[c], c < fields.size() ? fields[c] : QByteArrayView(), table, lineNo, columns[c]);
            w.endRow();
            tick();
        };
        // The complete lines of each piece go in; the unfinished last one waits for the next piece.
        QByteArray carry;
        int lines = 0;
        m_package.readInPieces(table, [&](QByteArrayView piece) {
            consumed += piece.size();
            const qsizetype lastBreak = piece.lastIndexOf('\n');
            if (lastBreak < 0) {
                carry.append(piece);
            } else if (carry.isEmpty()) {
                lines = forEachRowLine(piece.first(lastBreak + 1), row, width, lines);
                carry = piece.sliced(lastBreak + 1).toByteArray();
            } else {
                carry.append(piece.first(lastBreak + 1));
                lines = forEachRowLine(carry, row, width, lines);
                carry = piece.sliced(lastBreak + 1).toByteArray();
            }
            if (carry.size() > kMaxRowLineBytes)
                throw UpdateError(QStringLiteral("EInOutError"),
                                  QStringLiteral("Das Paket ist beschädigt: Zeile %1 von %2 ist länger als erlaubt "
                                                 "(mehr als %3 MB).")
                                      .arg(lines + 1)
                                      .arg(table)
                                      .arg(kMaxRowLineBytes / (1024 * 1024)),
                                  table);
            idle();
        });
        forEachRowLine(carry, row, width, lines);
        w.finish();
        written = w.rows();
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text(), table);
    }
    progress(n, n);
    return written;
}

void PackageImport::readRegisterAhead()
{
    // One file at a time: the next is read only once the one before has gone in and its lines are freed, so that
    // what is held stays near the bound of one file. Each from an archive reader of its own: libzip's are not to be
    // shared between threads.
    if (!m_registerAhead.empty() || m_registerOrder.isEmpty())
        return;
    const RegisterMember m = m_registerOrder.takeFirst();
    const QString path = m_package.path();
    m_registerAhead.emplace_back(
        m, std::make_unique<RegisterLines>([path, member = m.member](const std::function<void(QByteArrayView)> &take) {
            UpdatePackage package(path);
            const auto tooLarge = [&member] {
                return UpdateError(QStringLiteral("EInOutError"),
                                   QStringLiteral("Das Paket ist beschädigt: %1 ist größer als erlaubt (mehr "
                                                  "als %2 MB).")
                                       .arg(member)
                                       .arg(kMaxRegisterBytes / (1024 * 1024)),
                                   member);
            };
            if (package.statedSize(member) > kMaxRegisterBytes)
                throw tooLarge();
            qint64 read = 0;
            package.readInPieces(member, [&](QByteArrayView piece) {
                read += piece.size();
                if (read > kMaxRegisterBytes)
                    throw tooLarge();
                take(piece);
            });
        }));
}

void PackageImport::importRegister()
{
    const Dialect dialect(m_connection);
    QList<QByteArray> tableNames;
    QList<FieldCounts> fieldCounts;
    for (const QString &t : physicianTables()) {
        tableNames << t.toLatin1();
        fieldCounts << FieldCounts{registerline::fields(tableNames.last()).size(), registerColumns(t).size()};
    }
    // What a table takes from a line: the values of the header columns it has, then the state's code.
    struct Target {
        bool known = false;
        QList<int> used;
        QStringList columns;
        bool withLand = false;
    };
    QList<Target> targets(physicianTables().size());
    auto takes = [&](int t) -> const Target & {
        Target &x = targets[t];
        if (x.known)
            return x;
        const QString &table = physicianTables()[t];
        const QStringList tableColumns = dialect.columns(target(table));
        if (tableColumns.isEmpty()) {
            // No columns also when the connection is gone: that is what to tell then.
            try {
                db::exec(m_connection, QStringLiteral("SELECT 1"));
            } catch (const DbError &e) {
                dbFailed(m_connection, e.text(), table);
            }
            dbFailed(m_connection, QStringLiteral("Die Tabelle %1 fehlt.").arg(table), table);
        }
        auto has = [&](const QString &c) {
            for (const QString &have : tableColumns)
                if (have.compare(c, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        const QStringList header = registerColumns(table);
        for (int i = 0; i < header.size(); ++i)
            if (has(header[i])) {
                x.used << i;
                x.columns << header[i];
            }
        x.withLand = has(QStringLiteral("bundesland"));
        if (x.withLand)
            x.columns << QStringLiteral("bundesland");
        x.known = true;
        return x;
    };
    QList<qint64> rows(physicianTables().size(), 0); // per table, for the steps of its indexes
    QList<bool> listed;
    for (const QString &table : physicianTables())
        listed << Tabellenliste.contains(table, Qt::CaseInsensitive);
    for (int pass = 0; !m_registerAhead.empty(); ++pass) {
        const RegisterMember member = m_registerAhead.front().first;
        std::unique_ptr<RegisterLines> lines = std::move(m_registerAhead.front().second);
        m_registerAhead.pop_front();
        status(member.prefix + QStringLiteral(" Lese Daten"));
        idle();
        // Progress counts kilobytes of what the archive claims for the file's size.
        const int total = int(qBound<qint64>(1, m_package.statedSize(member.member) / 1024, kMaxRegisterBytes / 1024));
        progress(0, total);
        // The lines of each table in file order.
        QList<std::vector<QByteArrayView>> byTable(physicianTables().size());
        RegisterLines::Line line;
        RegisterFields fields;
        qint64 lineCount = 0; // not blank
        qint64 damaged = 0;   // no line of the register
        int firstDamaged = 0;
        qint64 usable = 0; // of a physician table the package lists
        try {
            while (lines->next(line)) {
                ++lineCount;
                if (lineCount % 1024 == 0) {
                    progress(int(qMin<qint64>(line.end / 1024, total)), total);
                    idle();
                }
                bool sound = line.readable;
                const qsizetype t = sound ? physicianTableOf(line.text, tableNames, fieldCounts, sound) : -1;
                if (!sound) {
                    if (damaged++ == 0)
                        firstDamaged = line.number;
                    continue;
                }
                // A table the package does not list keeps its rows: they are not added to again.
                if (t < 0 || !listed[t] || damaged > 0)
                    continue;
                ++usable;
                byTable[t].push_back(line.text);
            }
        } catch (const UpdateError &e) {
            throw UpdateError(e.className(), e.message(), member.member);
        }
        // Passing over the damaged lines would replace the state's rows with the ones that happened to survive.
        if (damaged > 0) {
            const QLocale german(QLocale::German);
            throw UpdateError(QStringLiteral("EInOutError"),
                              QStringLiteral("Das Paket ist beschädigt: In %1 lassen sich %2 von %3 Zeilen nicht "
                                             "entschlüsseln (die erste ist Zeile %4).")
                                  .arg(member.member, german.toString(damaged), german.toString(lineCount),
                                       german.toString(firstDamaged)),
                              member.member);
        }
        // A file that gives the listed physician tables nothing would empty them.
        if (usable == 0)
            throw UpdateError(
                QStringLiteral("EInOutError"),
                QStringLiteral("Das Paket ist beschädigt: %1 enthält keine verwendbare Zeile des Arztregisters.")
                    .arg(member.member),
                member.member);
        progress(0, int(physicianTables().size()));
        for (int t = 0; t < physicianTables().size(); ++t) {
            const QString &table = physicianTables()[t];
            progress(t + 1, int(physicianTables().size()));
            status(member.prefix + QStringLiteral(" Importiere ") + table);
            idle();
            if (byTable[t].empty())
                continue;
            const Target &x = takes(t);
            qint64 uncounted = 0; // rows not yet told to the checkpoint
            try {
                db::BulkRows w(m_connection, target(table), x.columns);
                for (const QByteArrayView text : byTable[t]) {
                    splitRegisterLine(text, fields);
                    for (int i : x.used)
                        w.ansi(i < fields.values.size() ? fields.values[i] : QByteArrayView(""));
                    if (x.withLand)
                        w.ansi(fields.land);
                    w.endRow();
                    // A large file's rows are committed as they go (SQLite), not held in memory to its end.
                    if (++uncounted == 65536) {
                        checkpoint(uncounted);
                        uncounted = 0;
                        idle();
                    }
                }
                w.finish();
                rows[t] += w.rows();
            } catch (const DbError &e) {
                dbFailed(m_connection, e.text(), table);
            }
            checkpoint(uncounted);
        }
        byTable.clear();
        lines.reset();
        readRegisterAhead();
    }
    for (const QString &table : std::as_const(Tabellenliste))
        if (physicianTables().contains(table)) {
            createIndexes(table);
            analyze(table);
            checkpoint(rows.value(int(physicianTables().indexOf(table))));
            idle();
        }
}

void PackageImport::requireEveryState()
{
    // The package replaces the physician tables it lists whole: a state they hold rows of and whose register file
    // the package lacks would be emptied.
    QStringList missing;
    QString firstMember;
    try {
        const Dialect dialect(m_connection);
        QStringList holding; // the listed physician tables as they are now, with the column of the state
        for (const QString &table : std::as_const(Tabellenliste))
            if (physicianTables().contains(table, Qt::CaseInsensitive) && dialect.tableExists(table) &&
                dialect.columnExists(table, QStringLiteral("bundesland")))
                holding << table;
        for (const RegisterMember &m : registerMembers()) {
            if (m_package.has(m.member))
                continue;
            bool held = false;
            for (const QString &table : std::as_const(holding)) {
                Query q(m_connection);
                q.open(QStringLiteral("SELECT 1 FROM %1 WHERE bundesland = ?%2").arg(table, dialect.limit(1)),
                       {m.land});
                held = held || !q.isEmpty();
            }
            if (held) {
                missing << QStringLiteral("%1 (%2)").arg(registerline::landName(m.land.toLatin1()), m.member);
                if (firstMember.isEmpty())
                    firstMember = m.member;
            }
        }
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text());
    }
    if (missing.isEmpty())
        return;
    const QString states = missing.size() == 1 ? missing.first()
                                               : missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")) +
                                                     QStringLiteral(" und ") + missing.last();
    throw UpdateError(
        QStringLiteral("EInOutError"),
        QStringLiteral("Das Paket ist unvollständig: Es ersetzt die Tabellen des Arztregisters, enthält "
                       "aber keine Arztstammdaten für %1. Die Ärzte %2 gingen verloren.")
            .arg(states, missing.size() == 1 ? QStringLiteral("dieses Landes") : QStringLiteral("dieser Länder")),
        firstMember);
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
    for (const QString &table : std::as_const(Tabellenliste))
        withRegister = withRegister || table.contains(QLatin1String("v5_arzt"));
    m_registerOrder.clear();
    m_registerAhead.clear();
    if (withRegister) {
        // The last member of the list first, as the passes have always run (seventeen at most). The first files
        // are read and deciphered on other cores while the other tables go in.
        for (const RegisterMember &m : registerMembers())
            if (m_package.has(m.member))
                m_registerOrder.prepend(m);
        while (m_registerOrder.size() > 17)
            m_registerOrder.removeFirst();
        // Physician tables listed without a register to fill them would be emptied.
        if (m_registerOrder.isEmpty())
            throw UpdateError(QStringLiteral("EInOutError"),
                              QStringLiteral("Das Paket ist beschädigt: Es nennt die Tabellen des Arztregisters, "
                                             "enthält aber keine Arztstammdaten (Arztstammdaten_<Land>.v50)."),
                              QStringLiteral("tablespecs.v50"));
        requireEveryState();
        readRegisterAhead();
    }
    for (const QString &table : std::as_const(Tabellenliste)) {
        if (table.contains(QLatin1String("v5_arzt")))
            continue;
        const qint64 rows = importRows(table);
        createIndexes(table);
        analyze(table);
        checkpoint(rows);
        idle();
    }
    if (withRegister)
        importRegister();
}

void PackageImport::apply(Versions versions)
{
    PaketTesten();
    m_postgres = Dialect(m_connection).isPostgres();
    // SQLite writes the pages of a transaction larger than its cache to the file before the commit and keeps the
    // readers out from then on: the pages of a step stay in memory until its commit instead.
    struct Spill {
        QString connection;
        ~Spill()
        {
            if (!connection.isEmpty())
                QSqlQuery(QSqlDatabase::database(connection, false)).exec(QStringLiteral("PRAGMA cache_spill = ON"));
        }
    } spill;
    if (!m_postgres) {
        spill.connection = m_connection;
        try {
            db::exec(m_connection, QStringLiteral("PRAGMA cache_spill = OFF"));
        } catch (const DbError &e) {
            dbFailed(m_connection, e.text());
        }
    }
    try {
        m_transaction.emplace(m_connection, db::Transaction::Lock::Write, lockWait());
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text());
    }
    try {
        TabellenErstellen();
        ImportierenAllgemein();
        // The last step commits little besides the new names: the readers wait only for that.
        checkpoint(-1);
        // The last moment to stop: from here on the new tables take the old ones' places.
        idle();
        putInPlace(versions);
        m_transaction->commit(lockWait());
        m_transaction.reset();
    } catch (const DbError &e) {
        m_transaction.reset();
        dropStaged();
        logFailure(e.text());
        dbFailed(m_connection, e.text(), QStringLiteral("v5_version"));
    } catch (const UpdateError &e) {
        m_transaction.reset();
        dropStaged();
        logFailure(e.detail().isEmpty() ? e.message() : e.detail());
        throw;
    } catch (...) {
        m_transaction.reset();
        dropStaged();
        throw;
    }
}

void PackageImport::logFailure(const QString &text)
{
    // For the support: what the database said, statement included, beside the steps the log holds already.
    QFile f(QDir(logFolder()).filePath(QStringLiteral("crashlog.txt")));
    if (f.open(QIODevice::Append))
        f.write(ansi::encode(QStringLiteral("Fehler: ") + text) + "\r\n");
}

void PackageImport::putInPlace(Versions versions)
{
    const Dialect dialect(m_connection);
    QStringList live;
    try {
        for (const QString &t : dialect.tables())
            for (const QString &table : std::as_const(Tabellenliste))
                if (t.compare(table, Qt::CaseInsensitive) == 0)
                    live << t;
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text());
    }
    // Drops the tables replaced and gives the new ones their names; quick, whatever the size of the tables.
    const auto swap = [&] {
        for (const QString &t : std::as_const(live))
            dialect.dropTable(t);
        for (const QString &table : std::as_const(Tabellenliste)) {
            suchindex::entfernen(m_connection, table);
            db::exec(m_connection, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(staged(table), table));
            if (m_indexed.contains(table))
                suchindex::umbenennen(m_connection, staged(table), table);
            // SQLite keeps the statistics under the name they were gathered for.
            if (!m_postgres)
                db::exec(m_connection, QStringLiteral("UPDATE sqlite_stat1 SET tbl = ? WHERE lower(tbl) = lower(?)"),
                         {table, staged(table)});
            else
                renameCompanions(table);
        }
    };
    try {
        if (!m_postgres) {
            // Readers of the file wait only for the commit of this step.
            swap();
        } else {
            // A search holds its tables while it runs. The update waits for them only briefly at a time and gives
            // back what it holds in between, so a search waits at most as long as this step, and a search that
            // holds one table while it waits for another never waits for the update the other way round: the
            // server finds no deadlock, because the update stops waiting before it would look for one.
            Query q(m_connection);
            q.open(QStringLiteral("SELECT setting::int FROM pg_settings WHERE name = 'deadlock_timeout'"));
            const int wait = qBound(10, q.value(0).toInt() / 2, 200);
            q.open(QStringLiteral("SELECT current_setting('lock_timeout')"));
            const QString before = q.field(0);
            QElapsedTimer since;
            since.start();
            for (int attempt = 1;; ++attempt) {
                db::exec(m_connection, QStringLiteral("SAVEPOINT einsetzen"));
                db::exec(m_connection, QStringLiteral("SELECT set_config('lock_timeout', ?, true)"),
                         {QStringLiteral("%1ms").arg(wait)});
                QSqlQuery lock(QSqlDatabase::database(m_connection, false));
                if (live.isEmpty() || lock.exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE")
                                                    .arg(live.join(QStringLiteral(", "))))) {
                    db::exec(m_connection, QStringLiteral("SELECT set_config('lock_timeout', ?, true)"), {before});
                    swap();
                    db::exec(m_connection, QStringLiteral("RELEASE SAVEPOINT einsetzen"));
                    break;
                }
                // Another error than a wait that ran out, or searches that never let go: give up.
                if (lock.lastError().nativeErrorCode() != QLatin1String("55P03") || since.elapsed() > 600000)
                    throw DbError(db::errorText(lock.lastError(), lock.driver()));
                db::exec(m_connection, QStringLiteral("ROLLBACK TO SAVEPOINT einsetzen"));
                idle();
                QThread::msleep(ulong(qMin(20 * attempt, 200)));
            }
        }
        if (versions == Versions::Database)
            db::exec(m_connection, QStringLiteral("UPDATE v5_version SET dbversion = ?"), {DBVersion});
        else
            db::exec(m_connection, QStringLiteral("UPDATE v5_version SET dbversion = ?, tbversion = ?"),
                     {DBVersion, TBVersion});
    } catch (const DbError &e) {
        dbFailed(m_connection, e.text(), QStringLiteral("v5_version"));
    }
}

// The server named the key's index and the counter's sequence after the table they were created with; the next
// update needs those names again.
void PackageImport::renameCompanions(const QString &table)
{
    const QString t = table.toLower();
    Query q(m_connection);
    q.open(QStringLiteral("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                          "WHERE i.indrelid = ?::regclass AND i.indisprimary"),
           {t});
    if (!q.isEmpty())
        db::exec(m_connection, QStringLiteral("ALTER INDEX %1 RENAME TO %2_pkey").arg(q.field(0), t));
    for (const TableSpec &spec : std::as_const(m_specs))
        if (spec.name.compare(table, Qt::CaseInsensitive) == 0)
            for (const ColumnSpec &c : spec.columns)
                if (tabledef::isAutoNumber(c.type)) {
                    q.open(QStringLiteral("SELECT pg_get_serial_sequence(?, ?)"), {t, c.name.toLower()});
                    if (!q.isEmpty() && !q.field(0).isEmpty())
                        db::exec(m_connection, QStringLiteral("ALTER SEQUENCE %1 RENAME TO %2_%3_seq")
                                                   .arg(q.field(0), t, c.name.toLower()));
                }
}

void PackageImport::dropStaged()
{
    // SQLite: the tables of the steps committed before. PostgreSQL took them back with the transaction.
    if (m_postgres)
        return;
    try {
        const Dialect dialect(m_connection);
        QStringList drop;
        for (const QString &t : dialect.tables())
            for (const QString &table : std::as_const(Tabellenliste))
                if (t.compare(staged(table), Qt::CaseInsensitive) == 0)
                    drop << t;
        if (drop.isEmpty())
            return;
        // The update has stopped, perhaps for a lock held too long, a cancel or a signal: no second wait, and none
        // that keeps the other workstations' searches out.
        const db::LockTimeout brief(m_connection, 500);
        db::Transaction tx(m_connection, db::Transaction::Lock::Write, db::LockWait());
        for (const QString &t : std::as_const(drop)) {
            dialect.dropTable(t);
            suchindex::entfernen(m_connection, t);
        }
        tx.commit(db::LockWait());
    } catch (const DbError &) {
        // Left for the next update, which drops them first.
    }
}

} // namespace upd
