#include "exports/pcsexport.h"

#include "exports/ansisavefile.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/rowreader.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace {

// "QPCS": the mark of the template in the database header, so a copy can be told from any other file.
constexpr int TemplateMark = 0x51504353;

// The export database cannot be written: a full disk, a folder that has become read-only. Told as such, not as
// a failure of the data. osError: the errno the failure amounts to, 0 when the state of the disk is to tell.
struct DiskError {
    int osError;
};

// A failure of a table step that has a number of its own.
struct StepError {
    int number;
    QString text;
    std::optional<DiskError> disk = std::nullopt;
};

// SQLite's primary result codes that mean the file, not the statement, failed.
std::optional<DiskError> diskError(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return std::nullopt;
    switch (code) {
    case 13: // SQLITE_FULL
        return DiskError{ENOSPC};
    case 8:  // SQLITE_READONLY
    case 14: // SQLITE_CANTOPEN
        return DiskError{EROFS};
    case 10: // SQLITE_IOERR
        return DiskError{0};
    default:
        return std::nullopt;
    }
}

// A value that does not fit its column.
struct BadValue {
    QString text;
};

// Blanks and control characters off both ends.
QString trimText(const QString &s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 0x20)
        ++a;
    while (b > a && s[b - 1].unicode() <= 0x20)
        --b;
    return s.mid(a, b - a);
}
// Trimmed, then cut to n.
QString trimCut(const QString &s, int n)
{
    return trimText(s).left(n);
}
// Cut to n, then trimmed.
QString cutTrim(const QString &s, int n)
{
    return trimText(s.left(n));
}

qlonglong number(const QString &s)
{
    bool ok = false;
    const qlonglong v = trimText(s).toLongLong(&ok);
    if (!ok)
        throw BadValue{QStringLiteral("„%1“ ist keine Zahl.").arg(s)};
    return v;
}
// 0 for an empty text.
qlonglong numberOrZero(const QString &s)
{
    return trimText(s).isEmpty() ? 0 : number(s);
}

QString yyyymmdd(const QString &date)
{
    if (date.isEmpty())
        return QStringLiteral("");
    return date.mid(6, 4) + date.mid(3, 2) + date.mid(0, 2);
}

// The connection to the new export database: closed and removed on every way out of the run. What a run that
// does not reach its end wrote is taken back; the file it wrote to is a temporary one anyway.
class ExportDb {
public:
    explicit ExportDb(const QString &path)
    {
        static std::atomic<int> serial{0};
        m_name = QStringLiteral("pcs_export_%1").arg(++serial);
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        d.setDatabaseName(path);
        if (!d.open())
            throw diskError(d.lastError()).value_or(DiskError{0});
    }
    ~ExportDb()
    {
        {
            QSqlDatabase d = QSqlDatabase::database(m_name, false);
            if (m_inTransaction)
                d.rollback();
            d.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    ExportDb(const ExportDb &) = delete;
    ExportDb &operator=(const ExportDb &) = delete;
    const QString &name() const { return m_name; }
    void begin() { m_inTransaction = QSqlDatabase::database(m_name, false).transaction(); }
    // The rows belong to the file only once committed; throws DiskError or DbError when that fails.
    void commit()
    {
        if (!m_inTransaction)
            return;
        m_inTransaction = false;
        // Run here, not by the driver, whose error keeps no result code: a disk that fills at the commit must be
        // told as such.
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(QStringLiteral("COMMIT"))) {
            if (const auto disk = diskError(q.lastError()))
                throw *disk;
            throw DbError(q.lastError().text());
        }
    }

private:
    QString m_name;
    bool m_inTransaction = false;
};

// One prepared insert on the export database.
class Insert {
public:
    Insert(const QString &connection, const QString &sql) : m_q(QSqlDatabase::database(connection, false))
    {
        if (!m_q.prepare(sql))
            throw DbError(m_q.lastError().text() + QStringLiteral("\n") + sql);
    }
    void exec(const QVariantList &values)
    {
        for (int i = 0; i < values.size(); ++i) {
            // An empty text is written as one, not as NULL: the reader compares with "".
            const QVariant &v = values[i];
            m_q.bindValue(i,
                          v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v);
        }
        if (!m_q.exec()) {
            if (const auto disk = diskError(m_q.lastError()))
                throw *disk;
            throw DbError(m_q.lastError().text());
        }
    }

private:
    QSqlQuery m_q;
};

QString insertSql(const QString &table, const QStringList &columns)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QHash<QString, QString> firstPerIk(const QString &connection, const QString &sql, const QString &column)
{
    QHash<QString, QString> out;
    RowReader r(connection, sql);
    const int ik = r.column(QStringLiteral("ik"));
    const int c = r.column(column);
    while (r.next()) {
        const QString key = r.text(ik);
        if (!out.contains(key))
            out.insert(key, r.text(c));
    }
    return out;
}

struct Entry {
    QString ik;
    QString kind;
};

// The message of a failed table step.
QString errorText(int number)
{
    return QStringLiteral("Fehlernummer: #%1 Es ist ein unvorhergesehener Fehler aufgetreten. Bitte versuchen Sie es "
                          "erneut")
        .arg(number);
}

// Thrown by the cancel poll when the user confirmed: the run ends without its success message.
struct Cancelled {};

bool first(Query &q, const QString &sql, const QVariantList &values = {})
{
    q.open(sql, values);
    return !q.isEmpty();
}

struct TableStep;

// What the table steps share: the run's options and connections, the cost bearers step 1 wrote, the progress of
// the step that runs.
class Run {
public:
    Run(job::Context &context, const PcsExportOptions &options, const QString &localConnection,
        const QString &exportConnection)
        : ctx(context), o(options), tp(options.teilprojekt), local(localConnection), out(exportConnection),
          dialect(localConnection)
    {
    }
    job::Context &ctx;
    const PcsExportOptions &o;
    const QString tp;    // the sub-project of the chosen paragraph: "4" or "5"
    const QString local; // the main database
    const QString out;   // the export database
    const Dialect dialect;
    QList<Entry> exported; // ExportierteIKs: the cost bearers written to pcs_stamm, in that order
    QString table;         // of the step that runs

    // Starts a step: step bar at 0, overall bar at the step's number, the step's text.
    void begin(int number, const TableStep &step);
    // The step bar's maximum: the step's driving rows.
    void rows(int maximum) { ctx.setStepMaximum(maximum); }
    // Cancel poll of one driving row; throws Cancelled on a confirmed cancel.
    void poll()
    {
        if (ctx.cancelRequested())
            throw Cancelled{};
    }
    // One driving row done. The bar moves every 64 rows: on a worker thread each move is a call across the threads.
    void advance()
    {
        if ((++m_position & 63) == 0)
            ctx.setStepPosition(m_position);
    }
    // Runs work; a DbError or a value that does not fit becomes the numbered error of the step.
    template <class Work> void guarded(const Work &work) const
    {
        try {
            work();
        } catch (const DbError &e) {
            throw StepError{m_errorNumber, e.text()};
        } catch (const BadValue &e) {
            throw StepError{m_errorNumber, e.text};
        } catch (const DiskError &d) {
            throw StepError{m_errorNumber, QString(), d};
        }
    }

private:
    int m_position = 0;
    int m_errorNumber = 0;
};

// One table step: the table it fills (its step text names it), the number its failures are told by (0: they end
// the job as any other error does) and its work.
struct TableStep {
    QString table;
    int errorNumber;
    void (*work)(Run &);
};

void Run::begin(int number, const TableStep &step)
{
    m_position = 0;
    m_errorNumber = step.errorNumber;
    table = step.table;
    ctx.setStepPosition(0);
    ctx.setOverallPosition(number);
    ctx.setOverallText(QString());
    ctx.setStepText(QStringLiteral("Bearbeite Tabelle ") + table);
}

// Step 1: the cost bearers of the sub-project, each once; they make the list the steps 2 to 7 work through.
void pcsStamm(Run &r)
{
    // Buffered: the lookups run on the same connection while the rows are walked.
    Query rows(r.local);
    rows.open(QStringLiteral("SELECT * FROM v5_institutionen WHERE teilprojekt = ? AND institutionsart IN ('01', "
                             "'02', '03', '04', '99') AND verband <> 'PKV' ORDER BY id"),
              {r.tp});
    r.rows(rows.recordCount());
    auto col = [&](const char *name) { return rows.field(QLatin1String(name)); };
    QSet<qlonglong> written;
    Query names(r.local), kbv(r.local), link(r.local);
    auto kbvOf = [&](const QString &ik) {
        // The first KV number of the IK as the rows were stored, not the smallest.
        return first(kbv, QStringLiteral("SELECT vknr FROM v5_kbvik WHERE ik = ? ORDER BY ") + r.dialect.storedOrder(),
                     {trimText(ik).mid(2, 7)})
                   ? kbv.field(0)
                   : QString();
    };
    for (rows.first(); !rows.eof(); rows.next()) {
        r.poll();
        r.guarded([&] {
            const QString ik = col("ik");
            const QString kind = col("institutionsart");
            const qlonglong ikNum = number(ik);
            if (written.contains(ikNum))
                return;
            written.insert(ikNum);
            r.exported << Entry{ik, kind};
            QStringList n(4);
            if (first(names,
                      QStringLiteral("SELECT * FROM v5_institutionsname WHERE ik = ? AND teilprojekt = ? "
                                     "ORDER BY name1, name2, name3, name4"),
                      {ik, r.tp}))
                n = {names.field(QStringLiteral("name1")), names.field(QStringLiteral("name2")),
                     names.field(QStringLiteral("name3")), names.field(QStringLiteral("name4"))};
            const QString kvk = kbvOf(ik);
            QString kva;
            if (kind == QLatin1String("01") && !kvk.isEmpty() &&
                first(link,
                      QStringLiteral("SELECT vkgpartnerik FROM v5_institutionsverknuepfungen WHERE ik = ? "
                                     "AND teilprojekt = ? ORDER BY id"),
                      {ik, col("teilprojekt")}))
                kva = kbvOf(link.field(0));
            static const QHash<QString, int> ikArt = {{QStringLiteral("01"), 1},
                                                      {QStringLiteral("02"), 2},
                                                      {QStringLiteral("03"), 4},
                                                      {QStringLiteral("04"), 3},
                                                      {QStringLiteral("99"), 99}};
            static const QSet<int> typeOne = {1, 2, 4, 7, 8, 9, 32, 33, 34, 99};
            static const QHash<QString, int> verband = {
                {QStringLiteral("AOK"), 1},  {QStringLiteral("LKK"), 2},  {QStringLiteral("IKK"), 3},
                {QStringLiteral("BKK"), 4},  {QStringLiteral("BKN"), 5},  {QStringLiteral("SEE"), 6},
                {QStringLiteral("VDA"), 11}, {QStringLiteral("UVT"), 88}, {QStringLiteral("SKT"), 88}};
            // An association without a group number (the Ersatzkassen among them) leaves vk_gr empty
            // instead of stopping the whole export.
            const QString v = col("verband");
            const QString bis = trimText(col("gueltigbis"));
            QString aktiv = QStringLiteral("J");
            if (!bis.isEmpty()) {
                const QDate d = QDate::fromString(bis, QStringLiteral("dd.MM.yyyy"));
                if (!d.isValid())
                    throw BadValue{QStringLiteral("„%1“ ist kein Datum.").arg(bis)};
                if (d < QDate::currentDate())
                    aktiv = QStringLiteral("N");
            }
            QStringList cols = {QStringLiteral("ik_num"),    QStringLiteral("ik_bez1"), QStringLiteral("ik_bez2"),
                                QStringLiteral("ik_bez3"),   QStringLiteral("ik_bez4"), QStringLiteral("ik_kbez"),
                                QStringLiteral("ik_kbezkv"), QStringLiteral("ik_art"),  QStringLiteral("int_typ"),
                                QStringLiteral("aktiv")};
            QVariantList values = {ikNum,
                                   trimCut(n.value(0), 40),
                                   trimCut(n.value(1), 40),
                                   trimCut(n.value(2), 40),
                                   trimCut(n.value(3), 40),
                                   trimCut(col("kurzname"), 40),
                                   QStringLiteral(""),
                                   ikArt.value(kind),
                                   typeOne.contains(int(number(kind))) ? 1 : 2,
                                   aktiv};
            if (!kvk.isEmpty()) {
                cols << QStringLiteral("vknr_kvk");
                values << number(kvk);
            }
            if (!kva.isEmpty()) {
                cols << QStringLiteral("vknr_kva");
                values << number(kva);
            }
            cols << QStringLiteral("dat_von") << QStringLiteral("dat_bis") << QStringLiteral("kbv_jn")
                 << QStringLiteral("vk_gr");
            values << yyyymmdd(col("gueltigab")) << yyyymmdd(col("gueltigbis"))
                   << (kva.isEmpty() ? QStringLiteral("N") : QStringLiteral("J"))
                   << (verband.contains(v) ? QVariant(verband.value(v)) : QVariant(QMetaType(QMetaType::Int)));
            Insert(r.out, insertSql(QStringLiteral("pcs_stamm"), cols)).exec(values);
        });
        r.advance();
    }
}

// Step 2: up to three addresses of each cost bearer (street, post box, large recipient). Not cancelled.
void pcsAnschrift(Run &r)
{
    r.rows(int(r.exported.size()));
    Query q(r.local);
    r.guarded([&] {
        Insert ins(r.out,
                   insertSql(r.table, {QStringLiteral("ik_num"), QStringLiteral("anschr_art"), QStringLiteral("plz"),
                                       QStringLiteral("ort"), QStringLiteral("strasse"), QStringLiteral("ik_art")}));
        for (const Entry &e : std::as_const(r.exported)) {
            for (int kind = 1; kind <= 3; ++kind) {
                if (!first(q,
                           QStringLiteral("SELECT anschriftsart, plz, ort, strasse, postfach FROM "
                                          "v5_institutionsanschrift WHERE ik = ? AND anschriftsart = ? AND "
                                          "teilprojekt = ? ORDER BY plz, ort, strasse, postfach") +
                               r.dialect.limit(1),
                           {e.ik, QString::number(kind), r.tp}))
                    continue;
                QString street = QStringLiteral("");
                if (kind == 1) {
                    street = trimCut(q.field(QStringLiteral("strasse")), 40);
                } else if (kind == 2) {
                    const QString box = trimCut(q.field(QStringLiteral("postfach")), 40);
                    street = box.contains(QLatin1String("Post")) ? box : QStringLiteral("Postfach ") + box;
                }
                ins.exec({number(e.ik), number(q.field(QStringLiteral("anschriftsart"))),
                          trimCut(q.field(QStringLiteral("plz")), 5), trimCut(q.field(QStringLiteral("ort")), 40),
                          street, number(e.kind)});
            }
            r.advance();
        }
    });
}

// Step 3: the branch offices of each cost bearer. Its failures have no number: they end the job as any other
// error does.
void pcsNebenst(Run &r)
{
    r.rows(int(r.exported.size()));
    Query branches(r.local), head(r.local);
    Insert ins(r.out, insertSql(r.table, QStringLiteral("ik_num,plz,ort,strasse,telnr,fax,plz_pstf,ik_bez1,ik_bez2,"
                                                        "ik_bez3,ik,typ,art,ik_gst")
                                             .split(QLatin1Char(','))));
    for (const Entry &e : std::as_const(r.exported)) {
        r.poll();
        branches.open(QStringLiteral("SELECT * FROM v5_institutionsgeschaeftsstellen WHERE hauptik = ? AND "
                                     "teilprojekt = ? ORDER BY id"),
                      {e.ik, r.tp});
        for (branches.first(); !branches.eof(); branches.next()) {
            const QString verband =
                first(head,
                      QStringLiteral("SELECT verband FROM v5_institutionen WHERE ik = ? AND teilprojekt = ? "
                                     "ORDER BY id"),
                      {e.ik, r.tp})
                    ? head.field(0)
                    : QString();
            auto f = [&](const char *name) { return branches.field(QLatin1String(name)); };
            const QString street = trimText(f("strasse")).isEmpty()
                                       ? cutTrim(QStringLiteral("Postfach ") + trimText(f("ppostfach")), 40)
                                       : cutTrim(f("strasse"), 40);
            const QString gst = cutTrim(f("geschaeftsik"), 9);
            qlonglong gstNum = 0;
            try {
                gstNum = numberOrZero(gst);
            } catch (const BadValue &b) {
                throw DbError(b.text);
            }
            ins.exec({number(e.ik), trimCut(f("plz"), 5), cutTrim(f("ort"), 40), street, cutTrim(f("telefon"), 20),
                      cutTrim(f("fax"), 20), cutTrim(f("pplz"), 5), cutTrim(f("name1"), 40), cutTrim(f("name2"), 40),
                      cutTrim(f("name3"), 40), cutTrim(f("hauptik"), 9), QStringLiteral("07"), cutTrim(verband, 3),
                      gstNum});
        }
        r.advance();
    }
}

// One row of a detail table as the export writes it: the key of its duplicate test (empty: none) and its values.
struct Zeile {
    QStringList key;
    QVariantList values;
};

// Steps 4 to 7: per exported cost bearer the rows of one of its detail tables, each turned by `row` into the key
// and values of one row of the export (none: the row is left out). A key written before is not written again.
template <class Row> void detailRows(Run &r, const QStringList &cols, const QString &sql, const Row &row)
{
    r.rows(int(r.exported.size()));
    QSet<QStringList> used;
    Query q(r.local);
    for (const Entry &e : std::as_const(r.exported)) {
        r.poll();
        r.guarded([&] {
            Insert ins(r.out, insertSql(r.table, cols));
            q.open(sql, {e.ik, r.tp});
            for (q.first(); !q.eof(); q.next()) {
                const std::optional<Zeile> z = row(q, e);
                if (!z)
                    continue;
                if (!z->key.isEmpty()) {
                    if (used.contains(z->key))
                        continue;
                    used.insert(z->key);
                }
                ins.exec(z->values);
            }
        });
        r.advance();
    }
}

// Step 4: the contact persons; one written once per cost bearer (letter case counts).
void pcsAsp(Run &r)
{
    detailRows(r,
               {QStringLiteral("ik_num"), QStringLiteral("tel"), QStringLiteral("fax"), QStringLiteral("name"),
                QStringLiteral("arb_geb"), QStringLiteral("ik_art")},
               QStringLiteral("SELECT telefon, telefax, name, arbeitsgebiet FROM v5_institutionsansprechpartner WHERE "
                              "ik = ? AND teilprojekt = ? ORDER BY name, arbeitsgebiet, telefon, telefax"),
               [](const Query &q, const Entry &e) {
                   const QString tel = trimCut(q.field(QStringLiteral("telefon")), 25);
                   const QString fax = trimCut(q.field(QStringLiteral("telefax")), 25);
                   const QString name = trimCut(q.field(QStringLiteral("name")), 30);
                   const QString area = trimCut(q.field(QStringLiteral("arbeitsgebiet")), 85);
                   const qlonglong ikNum = number(e.ik), kind = number(e.kind);
                   return std::optional<Zeile>({{QString::number(ikNum), tel, fax, name, area, QString::number(kind)},
                                                {ikNum, tel, fax, name, area, kind}});
               });
}

// Step 5: the transmission media.
void pcsUem(Run &r)
{
    detailRows(r,
               {QStringLiteral("ik_num"), QStringLiteral("ik_art"), QStringLiteral("uem_art"),
                QStringLiteral("uem_para"), QStringLiteral("zeichens"), QStringLiteral("kompr")},
               QStringLiteral("SELECT * FROM v5_institutionsuebermittlungsmedium WHERE ik = ? AND teilprojekt = ? "
                              "ORDER BY parameter, zeichensatz, komprimierungsart"),
               [](const Query &q, const Entry &e) {
                   const qlonglong ikNum = number(e.ik), kind = number(e.kind);
                   const qlonglong medium = number(q.field(QStringLiteral("mediumart")));
                   const qlonglong parameter = number(q.field(QStringLiteral("parameter")));
                   const QString z = trimCut(q.field(QStringLiteral("zeichensatz")), 2);
                   const QString k = trimCut(q.field(QStringLiteral("komprimierungsart")), 1);
                   return std::optional<Zeile>({{QString::number(ikNum), QString::number(kind), QString::number(medium),
                                                 QString::number(parameter), z, k},
                                                {ikNum, kind, medium, parameter, z, k}});
               });
}

// Step 6: the remote-transfer data; rows that differ only in the channel are written once.
void pcsUemDfu(Run &r)
{
    detailRows(r, QStringLiteral("ik_num,ik_art,proto,benutzer,von,bis,tage,kanal").split(QLatin1Char(',')),
               QStringLiteral("SELECT * FROM v5_institutionsdfue WHERE ik = ? AND teilprojekt = ? ORDER BY "
                              "kommunikationskanal, benutzerkennung"),
               [](const Query &q, const Entry &e) {
                   const qlonglong ikNum = number(e.ik), kind = number(e.kind);
                   const qlonglong proto = numberOrZero(q.field(QStringLiteral("uebertragungsprotokoll")));
                   const qlonglong von = numberOrZero(q.field(QStringLiteral("uebertragungvon")));
                   const qlonglong bis = numberOrZero(q.field(QStringLiteral("uebertragungbis")));
                   const qlonglong tage = numberOrZero(q.field(QStringLiteral("uebertragungstage")));
                   const QString user = trimCut(q.field(QStringLiteral("benutzerkennung")), 8);
                   const QString channel = trimCut(q.field(QStringLiteral("kommunikationskanal")), 240);
                   return std::optional<Zeile>(
                       {{QString::number(ikNum), QString::number(kind), QString::number(proto), user,
                         QString::number(von), QString::number(bis), QString::number(tage)},
                        {ikNum, kind, proto, user, von, bis, tage, channel}});
               });
}

// Step 7: the bank accounts.
void pcsKonto(Run &r)
{
    detailRows(r,
               {QStringLiteral("ik_num"), QStringLiteral("ik_art"), QStringLiteral("konto_nr"),
                QStringLiteral("ik_blz"), QStringLiteral("bez_bank"), QStringLiteral("konto_inh")},
               QStringLiteral("SELECT kontonummer, bankleitzahl, bankbezeichnung, kontoinhaber FROM v5_institutionen "
                              "WHERE ik = ? AND teilprojekt = ? ORDER BY id"),
               [](const Query &q, const Entry &e) -> std::optional<Zeile> {
                   if (trimText(q.field(QStringLiteral("kontonummer"))).isEmpty())
                       return std::nullopt;
                   return Zeile{{},
                                {number(e.ik), number(e.kind), trimCut(q.field(QStringLiteral("kontonummer")), 30),
                                 trimCut(q.field(QStringLiteral("bankleitzahl")), 10),
                                 trimCut(q.field(QStringLiteral("bankbezeichnung")), 30),
                                 trimCut(q.field(QStringLiteral("kontoinhaber")), 30)}};
               });
}

// Step 8: every hospital, whichever paragraph was chosen.
void pcsKraz(Run &r)
{
    Query rows(r.local);
    rows.open(QStringLiteral("SELECT * FROM v5_krankenhaus ORDER BY ik, id"));
    r.rows(rows.recordCount());
    auto col = [&](const char *name) { return rows.field(QLatin1String(name)); };
    Query address(r.local), names(r.local);
    Insert ins(r.out, insertSql(r.table, QStringLiteral("kh_code,kh_ik_art,kh_bez,kh_kurz,kh_plz,kh_ort,kh_adr,"
                                                        "kh_tel,kh_fax,kh_mail,kh_lkz")
                                             .split(QLatin1Char(','))));
    for (rows.first(); !rows.eof(); rows.next()) {
        r.poll();
        const QString ik = col("ik");
        QString plz, ort, street;
        if (first(address,
                  QStringLiteral("SELECT * FROM v5_krankenhausanschrift WHERE ik = ? AND anschriftsart = '1' "
                                 "ORDER BY plz, ort, strasse"),
                  {ik})) {
            plz = address.field(QStringLiteral("plz"));
            ort = address.field(QStringLiteral("ort"));
            street = address.field(QStringLiteral("strasse"));
        }
        QString name;
        if (first(names,
                  QStringLiteral("SELECT * FROM v5_krankenhausname WHERE ik = ? ORDER BY name1, name2, name3, name4"),
                  {ik}))
            name = trimText(names.field(QStringLiteral("name1"))) + QLatin1Char(' ') +
                   trimText(names.field(QStringLiteral("name2"))) + QLatin1Char(' ') +
                   trimText(names.field(QStringLiteral("name3"))) + QLatin1Char(' ') +
                   trimText(names.field(QStringLiteral("name4")));
        r.guarded([&] {
            if (trimText(ik).contains(QLatin1Char(' ')))
                return;
            ins.exec({number(ik), number(col("institutionsart")), trimCut(name, 125), trimCut(col("kurzname"), 40),
                      trimCut(plz, 5), trimCut(ort, 40), trimCut(street, 40), QStringLiteral(""), QStringLiteral(""),
                      trimCut(col("email"), 80), QStringLiteral("")});
        });
        r.advance();
    }
}

// Step 9: the links that apply to this site, each written once. The duplicates are kept here, not in a table
// another workstation's export would share.
void pcsVkg(Run &r)
{
    QVariantList values{r.tp};
    const QString sql = QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE teilprojekt = ? AND ") +
                        ownsite::condition(r.o.site, values) + QStringLiteral(" ORDER BY ik, id");
    r.rows(r.dialect.countRows(sql, values));
    const QHash<QString, QString> kinds =
        firstPerIk(r.local, QStringLiteral("SELECT ik, institutionsart FROM v5_institutionen ORDER BY id"),
                   QStringLiteral("institutionsart"));
    RowReader rows(r.local, sql, values);
    auto col = [&](const char *name) { return rows.text(rows.column(QLatin1String(name))); };
    Insert ins(r.out, insertSql(r.table, QStringLiteral("ik_num,ik_art,vkg_art,vkg_ik,le_grupp,ik_abr,dl_art,uem_art,"
                                                        "bundesl,bezirk")
                                             .split(QLatin1Char(','))));
    QSet<QStringList> used;
    while (rows.next()) {
        r.poll();
        const QStringList key = {col("ik"),       col("vkgart"), col("vkgpartnerik"), col("legruppe"), col("abik"),
                                 col("datenart"), col("uemart"), col("lebld"),        col("lebzk")};
        if (!used.contains(key)) {
            used.insert(key);
            r.guarded([&] {
                ins.exec({number(key[0]), number(kinds.value(key[0])), number(key[1]), number(key[2]),
                          numberOrZero(key[3]), numberOrZero(key[4]), numberOrZero(key[5]), numberOrZero(key[6]),
                          numberOrZero(key[7]), numberOrZero(key[8])});
            });
        }
        r.advance();
    }
}

// The nine table steps in their order; the overall bar stands at a step's place in it.
const QList<TableStep> &tableSteps()
{
    static const QList<TableStep> steps = {
        {QStringLiteral("pcs_stamm"), 93002, pcsStamm}, {QStringLiteral("pcs_anschrift"), 93003, pcsAnschrift},
        {QStringLiteral("pcs_nebenst"), 0, pcsNebenst}, {QStringLiteral("pcs_asp"), 93005, pcsAsp},
        {QStringLiteral("pcs_uem"), 93006, pcsUem},     {QStringLiteral("pcs_uem_dfu"), 93007, pcsUemDfu},
        {QStringLiteral("pcs_konto"), 93008, pcsKonto}, {QStringLiteral("pcs_kraz"), 93009, pcsKraz},
        {QStringLiteral("pcs_vkg"), 93010, pcsVkg},
    };
    return steps;
}

// Runs the table steps in their order; a step ends the run early by throwing Cancelled, StepError or DiskError.
void runTableSteps(Run &r)
{
    int number = 0;
    for (const TableStep &step : tableSteps()) {
        r.begin(++number, step);
        step.work(r);
    }
}

// Records a failed step in v5_fehlerberichte of the main database, which gets the table when it has none.
void writeErrorRow(const QString &connection, const PcsExportOptions &o, int number)
{
    const QDateTime now = QDateTime::currentDateTime();
    const Dialect main(connection);
    if (!main.tableExists(QStringLiteral("v5_fehlerberichte"))) {
        TableSpec t{QStringLiteral("v5_fehlerberichte"), {}};
        for (const char *c : {"rechnerguid", "rechnername", "datum", "zeit", "fehlernummer", "relevantedaten"})
            t.columns << ColumnSpec{QLatin1String(c), QStringLiteral("varchar"), QStringLiteral("255")};
        main.createTable(t);
    }
    db::exec(connection,
             QStringLiteral("INSERT INTO v5_fehlerberichte (rechnerguid, rechnername, datum, zeit, fehlernummer) "
                            "VALUES (?, ?, ?, ?, ?)"),
             {o.rechnerguid, o.rechnername, now.toString(QStringLiteral("dd.MM.yyyy")),
              now.toString(QStringLiteral("hh:mm:ss")), QString::number(number)});
}

// Creates the tables of the export database; any failure among the statements is error 93001.
void createTables(const ExportDb &db)
{
    for (const QString &sql : PcsExport::createStatements()) {
        QSqlQuery q(QSqlDatabase::database(db.name(), false));
        if (!q.exec(sql))
            throw StepError{93001, q.lastError().text(), diskError(q.lastError())};
    }
}

} // namespace

PcsExport::PcsExport(const QString &connectionName) : m_connection(connectionName) {}

QStringList PcsExport::createStatements()
{
    // Every table counts its rows in id, as the program that reads the database expects.
    return {
        QStringLiteral("CREATE TABLE pcs_anschrift (id INTEGER PRIMARY KEY AUTOINCREMENT, ik_num integer, anschr_art "
                       "integer, plz varchar(8), ort varchar(40), strasse varchar(40), ik_art integer)"),
        QStringLiteral("CREATE TABLE pcs_asp (id INTEGER PRIMARY KEY AUTOINCREMENT, ik_num integer, tel varchar(25), "
                       "fax varchar(25), name varchar(30), arb_geb varchar(85), ik_art integer)"),
        QStringLiteral("CREATE TABLE pcs_konto (id INTEGER PRIMARY KEY AUTOINCREMENT, ik_num integer, ik_art integer, "
                       "konto_nr varchar(30), ik_blz varchar(10), bez_bank varchar(30), konto_inh varchar(30))"),
        QStringLiteral("CREATE TABLE pcs_kraz (id INTEGER PRIMARY KEY AUTOINCREMENT, kh_ik_art integer, kh_code "
                       "integer, kh_bez varchar(125), kh_kurz varchar(40), kh_plz varchar(8), kh_ort varchar(40), "
                       "kh_adr varchar(40), kh_tel varchar(20), kh_fax varchar(20), kh_mail varchar(80), kh_lkz "
                       "varchar(2))"),
        QStringLiteral("CREATE TABLE pcs_nebenst (id INTEGER PRIMARY KEY AUTOINCREMENT, ik_num integer, ik_gst "
                       "integer, plz varchar(8), ort varchar(40), strasse varchar(40), telnr varchar(20), fax "
                       "varchar(20), plz_pstf varchar(5), ik_bez1 varchar(40), ik_bez2 varchar(40), ik_bez3 "
                       "varchar(40))"),
        QStringLiteral("ALTER TABLE pcs_nebenst ADD COLUMN ik varchar(9)"),
        QStringLiteral("ALTER TABLE pcs_nebenst ADD COLUMN typ varchar(6)"),
        QStringLiteral("ALTER TABLE pcs_nebenst ADD COLUMN art varchar(3)"),
        QStringLiteral("CREATE TABLE pcs_uem (id INTEGER PRIMARY KEY AUTOINCREMENT, ik_art integer, ik_num integer, "
                       "uem_art integer, uem_para integer, zeichens varchar(2), kompr varchar(1))"),
        QStringLiteral("CREATE TABLE pcs_uem_dfu (id INTEGER PRIMARY KEY AUTOINCREMENT, ik_num integer, ik_art "
                       "integer, proto integer, benutzer varchar(8), von integer, bis integer, tage integer, kanal "
                       "varchar(240))"),
        QStringLiteral("CREATE TABLE pcs_vkg (id INTEGER PRIMARY KEY AUTOINCREMENT, ik_num integer, ik_art integer, "
                       "vkg_art integer, vkg_ik integer, le_grupp integer, ik_abr integer, dl_art integer, uem_art "
                       "integer, bundesl integer, bezirk integer, le_art integer)"),
        QStringLiteral("CREATE TABLE pcs_pat_haus (id INTEGER PRIMARY KEY AUTOINCREMENT, haus_num integer, haus_anr "
                       "varchar(1), haus_tit varchar(20), haus_name varchar(35), vnam varchar(35), frei_anr "
                       "varchar(35), ort varchar(35), haus_adr varchar(35), tel varchar(25), nat varchar(2), p_plz "
                       "varchar(5), vt_nr1 varchar(9), vt_nr2 varchar(9), fax varchar(25), brf_grp integer, aktiv "
                       "integer, adr_zus1 varchar(35), adr_zus2 varchar(35))"),
        QStringLiteral("CREATE TABLE pcs_stamm (id INTEGER PRIMARY KEY AUTOINCREMENT, ik_num integer, ik_bez1 "
                       "varchar(40), ik_bez2 varchar(40), ik_bez3 varchar(40), ik_bez4 varchar(40), ik_kbez "
                       "varchar(40), ik_kbezkv varchar(60), ik_art integer, int_typ integer, aktiv varchar(1), "
                       "vknr_kvk integer, vknr_kva integer, dat_von varchar(10), dat_bis varchar(10), kbv_jn "
                       "varchar(1), vk_gr integer)"),
    };
}

void PcsExport::createTemplate(const QString &path)
{
    QFile::remove(path);
    const QString name = QStringLiteral("pcs_template");
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        bool ok = d.open();
        QString error = d.lastError().text();
        if (ok) {
            QSqlQuery q(d);
            ok = q.exec(QStringLiteral("PRAGMA application_id = %1").arg(TemplateMark)) &&
                 q.exec(QStringLiteral("PRAGMA user_version = 1"));
            if (!ok)
                error = q.lastError().text();
        }
        d.close();
        if (!ok) {
            d = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw DbError(QStringLiteral("Die Vorlage %1 kann nicht geschrieben werden: %2").arg(path, error));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

bool PcsExport::isTemplate(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("pcs_check_%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (d.open()) {
            QSqlQuery q(d);
            ok = q.exec(QStringLiteral("PRAGMA application_id")) && q.next() && q.value(0).toInt() == TemplateMark;
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

job::End PcsExport::run(job::Context &ctx, const PcsExportOptions &o)
{
    failedWith = 0;
    ctx.setOverallMaximum(9);
    ctx.setOverallText(QString());
    ctx.setCaption(QStringLiteral("Export ins PatiDok-Format..."));
    ctx.setStepText(QStringLiteral("Export: PCS wird vorbereitet"));

    if (o.folder.trimmed().isEmpty() || !QFileInfo(o.folder).isDir()) {
        ctx.error(QStringLiteral("Das Verzeichnis „%1“ existiert nicht. Bitte überprüfen Sie Ihre Angabe und "
                                 "versuchen Sie es erneut.")
                      .arg(QDir::toNativeSeparators(o.folder)));
        return job::End::Return;
    }
    const QString target = QDir(o.folder).filePath(fileName());
    if (QFileInfo::exists(target) &&
        !ctx.confirm(QStringLiteral("Die Datei %1 existiert schon in diesem Verzeichnis. Möchten Sie diese ersetzen?")
                         .arg(fileName())))
        return job::End::Return;
    const QString templatePath = o.templatePath.isEmpty() ? paths::inProgramFolder(templateName()) : o.templatePath;
    QFile vorlage(templatePath);
    if (!isTemplate(templatePath) || !vorlage.open(QIODevice::ReadOnly)) {
        ctx.error(QStringLiteral("Die Vorlage %1 der Exportdatenbank fehlt oder ist beschädigt.")
                      .arg(QDir::toNativeSeparators(templatePath)));
        return job::End::Return;
    }
    // What a run that was killed left here (its temporary database and SQLite's journal beside it) goes first.
    try {
        ansisavefile::removeLeftovers(target, {QStringLiteral("-journal")});
    } catch (const ExportError &e) {
        ctx.error(QString::fromStdString(e.what()));
        return job::End::Return;
    }
    // The new database is made beside the old one under a temporary name and takes its name only once it is
    // complete: a run that fails or is cancelled (a full disk among the causes) leaves the last export as it was.
    QTemporaryFile neu(QDir(o.folder).filePath(QStringLiteral(".%1.XXXXXX").arg(fileName())));
    std::optional<ansisavefile::InUse> inArbeit;
    {
        const QByteArray leer = vorlage.readAll();
        errno = 0;
        const bool offen = neu.open();
        if (offen)
            inArbeit.emplace(neu.fileName());
        if (!offen || neu.write(leer) != leer.size() || !neu.flush() || ::fsync(neu.handle()) != 0) {
            ctx.error(ansisavefile::writeFailure(target, errno));
            return job::End::Return;
        }
        neu.close();
    }
    const QString temp = neu.fileName();
    // What SQLite leaves beside the file when the run ends early goes with the file.
    const auto journalWeg = qScopeGuard([&temp] { QFile::remove(temp + QStringLiteral("-journal")); });
    auto diskFailed = [&](const DiskError &d) {
        ctx.error(ansisavefile::writeFailure(target, d.osError));
        return job::End::Return;
    };

    // Reports a failed step: the messages, the error row, the end of the job.
    auto report = [&](const StepError &e) {
        failedWith = e.number;
        if (e.disk) {
            ctx.error(ansisavefile::writeFailure(target, e.disk->osError));
        } else {
            if (e.number == 93002) {
                ctx.error(QStringLiteral("Fehler: ") + e.text);
                ctx.error(QStringLiteral("Fehler: "));
            }
            ctx.error(errorText(e.number));
        }
        try {
            writeErrorRow(m_connection, o, e.number);
        } catch (const DbError &) {
            // The main database may sit on the disk that is full: the user has been told what matters.
            if (!e.disk)
                throw;
        }
        return job::End::Return;
    };

    std::optional<ExportDb> db;
    try {
        db.emplace(temp);
        createTables(*db);
    } catch (const DiskError &d) {
        return diskFailed(d);
    } catch (const StepError &e) {
        return report(e);
    }
    ExportDb &out = *db;
    out.begin();
    try {
        // The nine steps read one state of the directory: an update that another workstation commits meanwhile
        // would otherwise pair the cost bearers of the old directory with the addresses of the new one. The
        // transaction ends before a failure is recorded in the main database.
        db::Transaction lesen(m_connection, db::Transaction::Lock::Snapshot);
        Run steps(ctx, o, m_connection, out.name());
        runTableSteps(steps);
        lesen.commit();
    } catch (const Cancelled &) {
        return job::End::Cancelled;
    } catch (const StepError &e) {
        return report(e);
    } catch (const DiskError &d) {
        return diskFailed(d);
    }

    // A failed commit takes every row back: that is no success to report.
    try {
        out.commit();
    } catch (const DiskError &d) {
        return diskFailed(d);
    } catch (const DbError &e) {
        ctx.error(QStringLiteral("Die Exportdatenbank %1 konnte nicht gespeichert werden: %2")
                      .arg(QDir::toNativeSeparators(target), dbtext::satz(e.text())));
        return job::End::Return;
    }
    db.reset();
    // The rights of the file replaced, given only now: a read-only one would have kept SQLite from writing.
    neu.setPermissions(ansisavefile::rechte(target));
    if (!ansisavefile::replace(temp, target)) {
        ctx.error(ansisavefile::writeFailure(target, errno));
        return job::End::Return;
    }
    neu.setAutoRemove(false);
    ctx.setStepText(QStringLiteral("Fertig"));
    ctx.info(QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!"));
    return job::End::Return;
}
