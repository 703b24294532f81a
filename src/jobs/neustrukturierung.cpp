/*
 * Derives the roles of every institution from the links between institutions that apply to the own
 * site, and renews the kind-09 links of two insurers from the result. Job reads institutions and
 * links through Rows, which turns codes and IKs into numbers of one shared Symbols table, so that
 * both sides can be matched by Key. roles() weighs the own and incoming links of an institution,
 * and RoleWriter stores the result where it differs from the stored columns. The links are renewed
 * last because they depend on the computed roles. All of it happens in one transaction, committed
 * at the very end.
 */
#include "jobs/neustrukturierung.h"

#include "platform/bulkrows.h"
#include "platform/database.h"
#include "platform/rowreader.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <optional>

namespace neustrukturierung {

namespace {

// Leading zeros do not matter here: "2" and "02" both give 2. Empty or non-numeric text returns
// false and sets out to 0.
bool number(const QString &text, int &out)
{
    bool ok = false;
    out = text.toInt(&ok);
    return ok;
}

// A gueltigbis that is a date before today closes the institution; anything that is not a date leaves it open.
bool closedBy(const QString &gueltigbis, const QDate &today)
{
    const QString v = gueltigbis.trimmed();
    if (v.isEmpty() || v == QString(QChar(0xA0)))
        return false;
    // The first format that parses decides. The day named is still open: with "31.12.2023" the
    // institution is closed from 1 January 2024 on.
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(v, QLatin1String(format));
        if (d.isValid())
            return d < today;
    }
    return false;
}

// Compares the stored two-digit text, unlike number(), which would read "7" and "07" alike.
bool fernOderLeer(const QString &datenart)
{
    return datenart.isEmpty() || datenart == QLatin1String("08") || datenart == QLatin1String("07");
}

// The first own link of a kind given as text (the lookups compare the stored text, "2" is not "02").
const Link *firstOwn(const QList<Link> &own, const QString &vkgart)
{
    for (const Link &l : own)
        if (l.vkgart == vkgart)
            return &l;
    return nullptr;
}

// The links of one institution key that apply to the own site.
struct Group {
    // own holds the links that start at the institution, incoming those that name it as partner. A
    // link whose partner is the institution itself is in both.
    QList<Link> own, incoming;
};

// Every distinct text of the codes and IKs the job reads gets a number, so institutions and links are matched by
// numbers instead of texts, and a text that recurs a hundred thousand times is made once.
struct Symbols {
    QHash<QString, int> byText;
    QList<QString> texts;
    // The number is the position in texts, which only grows, so a number once given stays valid
    // and texts.at() leads back to the text.
    int of(const QString &text)
    {
        const auto it = byText.constFind(text);
        if (it != byText.constEnd())
            return *it;
        texts.append(text);
        return byText.insert(text, int(texts.size()) - 1).value();
    }
};

// The rows of a statement. On SQLite straight from the library, with the codes (at most four bytes) and IKs (up to
// twelve digits) looked up by their bytes, without a text made for each; elsewhere through RowReader.
class Rows {
public:
    // A null handle means the connection is not SQLite; m_reader is then set and each method asks
    // it instead. The Symbols object is held by reference and must outlive this one.
    Rows(const QString &connection, const QString &sql, Symbols &symbols)
        : m_db(db::sqliteHandle(QSqlDatabase::database(connection, false))), m_symbols(symbols)
    {
        if (!m_db) {
            m_reader.emplace(connection, sql);
            return;
        }
        const QByteArray text = sql.toUtf8();
        // If this fails the destructor does not run, but SQLite sets the statement to null on an
        // error, so nothing is left to release.
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)) + QLatin1Char('\n') + sql);
    }
    // Finalizing a null statement does nothing, which covers the RowReader case. Copying is
    // forbidden because two copies would finalize the same statement.
    ~Rows() { sqlite3_finalize(m_stmt); }
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;

    bool next()
    {
        if (m_reader)
            return m_reader->next();
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return false;
    }
    bool isNull(int column) const
    {
        return m_reader ? m_reader->isNull(column) : sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }
    // On SQLite a NULL reads as 0, so a caller that has to tell the two apart asks isNull() first.
    qint64 number(int column) const
    {
        return m_reader ? m_reader->text(column).toLongLong() : sqlite3_column_int64(m_stmt, column);
    }
    // Any text (NULL reads as "").
    QString text(int column) const
    {
        if (m_reader)
            return m_reader->text(column);
        // The bytes belong to SQLite and last only until the next step, so they are copied into a
        // QString. The length is asked for after the text, as it then counts the UTF-8 bytes of
        // exactly this value.
        const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return v ? QString::fromUtf8(v, sqlite3_column_bytes(m_stmt, column)) : QString(QLatin1String(""));
    }
    // The number of a code or IK.
    int symbol(int column)
    {
        // Without the raw bytes of SQLite there is no shortcut, and the text itself is looked up.
        if (m_reader)
            return m_symbols.of(m_reader->text(column));
        const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        const int n = v ? sqlite3_column_bytes(m_stmt, column) : 0;
        // The length goes in front of the bytes, so texts of different length cannot share a
        // number: "01" becomes 2, then 0x0230, then 0x023031. NULL and the empty text both stay 0
        // and get the number of "".
        quint64 packed = quint64(n);
        if (n <= 4) {
            for (int i = 0; i < n; ++i)
                packed = (packed << 8) | quint8(v[i]);
        } else if (n <= 12) {
            quint64 value = 1; // the leading 1 keeps leading zeros apart
            for (int i = 0; i < n; ++i) {
                // A longer text with anything but digits does not fit the packed form and is
                // looked up as text.
                if (v[i] < '0' || v[i] > '9')
                    return m_symbols.of(QString::fromUtf8(v, n));
                value = value * 10 + quint64(v[i] - '0');
            }
            // Bit 63 separates the digit texts from the short ones, which stay below 2^35. Twelve
            // digits with the leading 1 stay below 2^41, so the bit is free: "102175129" is packed
            // as 1102175129 plus that bit.
            packed = (quint64(1) << 63) | value;
        } else {
            return m_symbols.of(QString::fromUtf8(v, n));
        }
        const auto it = m_packed.constFind(packed);
        if (it != m_packed.constEnd())
            return *it;
        // A QString is made only for the first appearance of a value in this statement. m_packed
        // belongs to one Rows, but the number comes from the shared Symbols, so a second statement
        // gets the same one.
        const int id = m_symbols.of(n ? QString::fromUtf8(v, n) : QString(QLatin1String("")));
        m_packed.insert(packed, id);
        return id;
    }
    // Returns the text kept in Symbols; QString shares its data, so a recurring code costs no new
    // copy. An unknown text is added to Symbols on the way.
    QString code(int column) { return m_symbols.texts.at(symbol(column)); }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    std::optional<RowReader> m_reader;
    Symbols &m_symbols;
    QHash<quint64, int> m_packed;
};

// An institution as its links name it: IK, sub-project and association, by their symbols.
struct Key {
    // These numbers mean something only together with the Symbols that gave them; keys from two
    // different tables must not be compared.
    int ik, teilprojekt, verband;
    bool operator==(const Key &) const = default;
};

// QHash finds this through the namespace of Key. It must cover no field that the comparison leaves
// out, or equal keys would land in different places.
size_t qHash(const Key &k, size_t seed = 0)
{
    return qHashMulti(seed, k.ik, k.teilprojekt, k.verband);
}

// Writes the derived columns of the rows whose roles changed. On SQLite row by row straight through the library,
// which costs no round trip; on the server the changed rows go in by COPY into a table of the transaction and are
// written by one UPDATE, not twenty thousand.
class RoleWriter {
public:
    // The statement is prepared once and reused for each row. On the server m_stmt stays null, and
    // write() and finish() choose their way by that.
    explicit RoleWriter(const QString &connection)
        : m_connection(connection), m_db(db::sqliteHandle(QSqlDatabase::database(connection, false)))
    {
        if (m_db && sqlite3_prepare_v2(m_db, Sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    ~RoleWriter() { sqlite3_finalize(m_stmt); }
    RoleWriter(const RoleWriter &) = delete;
    RoleWriter &operator=(const RoleWriter &) = delete;

    void write(qint64 id, const Roles &r)
    {
        // Only collected here: on the server nothing reaches the database until finish() is
        // called.
        if (!m_stmt) {
            m_pending.append({id, r});
            return;
        }
        // The order must match the columns in Sql: erw is parameter 1, these six are 2 to 7 and
        // the id is 8.
        const bool flags[] = {r.vik, r.hkt, r.log, r.phy, r.gsl, r.pap};
        sqlite3_bind_int(m_stmt, 1, r.erw);
        // SQLITE_STATIC spares a copy and is allowed because the two literals live as long as the
        // program.
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_text(m_stmt, 2 + i, flags[i] ? "j" : "n", 1, SQLITE_STATIC);
        sqlite3_bind_int64(m_stmt, 8, id);
        const int rc = sqlite3_step(m_stmt);
        // Reset before the result is examined, so the statement is ready for the next row. The
        // message of a failed step can still be read afterwards.
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    // Has to follow the last write(). On SQLite the rows are already written and there is nothing
    // to do, nor is there on the server when no role changed.
    void finish()
    {
        if (m_stmt || m_pending.isEmpty())
            return;
        // ON COMMIT DROP ties the table to the surrounding transaction; outside of one it would
        // vanish at the end of this very statement.
        db::exec(m_connection,
                 QStringLiteral("CREATE TEMP TABLE neue_rollen (id BIGINT, erw INTEGER, vik TEXT, hkt TEXT, "
                                "log TEXT, phy TEXT, gsl TEXT, pap TEXT) ON COMMIT DROP"));
        {
            // Values go in by position, so the calls in the loop must keep the order of this
            // column list. The block ends the bulk load before the UPDATE reads the table.
            db::BulkRows rows(m_connection, QStringLiteral("neue_rollen"),
                              {QStringLiteral("id"), QStringLiteral("erw"), QStringLiteral("vik"),
                               QStringLiteral("hkt"), QStringLiteral("log"), QStringLiteral("phy"),
                               QStringLiteral("gsl"), QStringLiteral("pap")});
            for (const auto &[id, r] : std::as_const(m_pending)) {
                rows.integer(id);
                rows.integer(r.erw);
                for (const bool flag : {r.vik, r.hkt, r.log, r.phy, r.gsl, r.pap})
                    rows.utf8(flag ? "j" : "n");
                rows.endRow();
            }
            rows.finish();
        }
        db::exec(m_connection, QStringLiteral("UPDATE v5_institutionen SET erw_institutionsart = r.erw, vik = r.vik, "
                                              "hkt = r.hkt, log = r.log, phy = r.phy, gsl = r.gsl, pap = r.pap "
                                              "FROM neue_rollen r WHERE v5_institutionen.id = r.id"));
        // Dropped here without waiting for the commit, so the name is free again within the same
        // transaction.
        db::exec(m_connection, QStringLiteral("DROP TABLE neue_rollen"));
        m_pending.clear();
    }

private:
    static constexpr const char *Sql =
        "UPDATE v5_institutionen SET erw_institutionsart = ?, vik = ?, hkt = ?, log = ?, "
        "phy = ?, gsl = ?, pap = ? WHERE id = ?";
    QString m_connection;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QList<std::pair<qint64, Roles>> m_pending;
};

} // namespace

// Tells whether a link is meant for the own site. Each criterion can only rule the link out, and
// an empty one rules out nothing, so a link with all of them empty applies to every site.
bool appliesToSite(const Site &site, const QString &lebld, const QString &lebzk, const QString &acode,
                   const QString &abik)
{
    const auto any = [](const QString &v) { return v.isEmpty() || v == QLatin1String("99"); };
    if (!any(lebld) && lebld != site.bundesland)
        return false;
    if (!any(lebzk) && lebzk != site.kvBezirk)
        return false;
    // The first character with a 0 stands for the whole group: for a site of kind "23" the codes
    // "23" and "20" apply, "21" does not. "00" applies to every kind.
    const QString ownGroup = site.leistungserbringerArt.left(1) + QLatin1Char('0');
    if (!any(acode) && acode != QLatin1String("00") && acode != site.leistungserbringerArt && acode != ownGroup)
        return false;
    // Here "99" is no wildcard: only an empty value or the own IK lets the link through.
    return abik.isEmpty() || abik == site.ik;
}

// Computes the roles from its arguments alone, without touching the database. Each f variable is
// one bit of erw, named by its value; links only ever set bits, so several links add up. The own
// links must come in a fixed order, since kinds 1 and 3 influence each other.
Roles roles(const Institution &inst, const QList<Link> &own, const QList<Link> &incoming, const QDate &today)
{
    bool f1 = false, f2 = false, f4 = false, f8 = false, f16 = false, f32 = false, f64 = false;
    bool remembered01 = false;
    if (closedBy(inst.gueltigbis, today))
        f64 = true;

    for (const Link &l : own) {
        int kind = 0;
        // A kind that is not a number is passed over, yet it still counts in own.size() below.
        if (!number(l.vkgart, kind))
            continue;
        const bool self = l.vkgpartnerik == inst.ik;
        switch (kind) {
        case 1:
            f1 = true;
            if (self) {
                f2 = true;
                remembered01 = false;
                // A single own link of kind 1 that points back to the institution sets four bits:
                // 1 + 2 + 4 + 8 = 15. With a second own link of whatever kind, this link gives
                // only 1 + 2.
                if (own.size() == 1)
                    f4 = f8 = true;
            } else {
                // Remembers that the latest kind 1 link leads to another partner. A kind 3 link
                // after it then does not set bit 2, whereas one before it does; a later kind 1
                // link to the institution itself lifts this again.
                remembered01 = true;
            }
            break;
        case 2:
            if (fernOderLeer(l.datenart))
                f4 = true;
            if (self) {
                if (fernOderLeer(l.datenart))
                    f8 = true;
                else
                    f16 = true;
            }
            break;
        case 3:
            if (!remembered01)
                f2 = true;
            if (self) {
                if (l.datenart == QLatin1String("12"))
                    f16 = true;
                else
                    f4 = true;
            }
            break;
        case 4:
            f64 = true;
            break;
        case 7:
        // Kinds 7 and 9 count only when the institution names itself as partner; a link to someone
        // else gives the role to that partner, through the incoming links below.
        case 9:
            if (self)
                f16 = true;
            break;
        case 13:
            f32 = true;
            break;
        default:
            break;
        }
    }

    const bool sub300 = inst.teilprojekt == QLatin1String("3");
    for (const Link &l : incoming) {
        int kind = 0;
        if (!number(l.vkgart, kind))
            continue;
        int d = 0;
        // Keeps a datenart that is not a number apart from a real value; the range tests below are
        // skipped for it.
        const bool hasD = number(l.datenart, d);
        switch (kind) {
        case 1:
            if (l.datenart == QLatin1String("7") || l.datenart == QLatin1String("8"))
                f2 = true;
            break;
        case 2:
            if (l.datenart.isEmpty())
                f8 = true;
            else if (hasD && d >= 1 && d <= 6)
                f8 = f8 || sub300;
            else if (hasD && (d == 7 || d == 8))
                f8 = true;
            else if (hasD && d >= 9 && d <= 29)
                f16 = true;
            break;
        case 3:
            if (l.datenart.isEmpty())
                f4 = true;
            else if (hasD && d >= 1 && d <= 6)
                f8 = f8 || sub300;
            else if (hasD && (d == 7 || d == 8))
                f4 = true;
            else if (hasD && d >= 9 && d <= 29)
                f16 = true;
            // Comes in addition to the chain above: an incoming "07" sets bit 4 there and bit 8
            // here, together 12. Bit 8 is withheld when the first own "02" link leads to a
            // different partner.
            if (fernOderLeer(l.datenart)) {
                const Link *first = firstOwn(own, QStringLiteral("02"));
                if (!first || first->vkgpartnerik == inst.ik)
                    f8 = true;
            }
            break;
        case 4:
            // An own link stored as "01" keeps this from setting bit 2, wherever that link points.
            if (!firstOwn(own, QStringLiteral("01")))
                f2 = true;
            break;
        case 7:
            if (sub300)
                f16 = true;
            break;
        case 9:
            f16 = true;
            break;
        default:
            break;
        }
    }

    Roles r;
    r.erw =
        (f1 ? 1 : 0) + (f2 ? 2 : 0) + (f4 ? 4 : 0) + (f8 ? 8 : 0) + (f16 ? 16 : 0) + (f32 ? 32 : 0) + (f64 ? 64 : 0);
    // The order of these overrides matters. 256 is given only when no link and no closing date set
    // a bit, while 128 replaces whatever was computed. The flags below still come from the bits,
    // so they can be set beside an erw of 128.
    if (r.erw == 0 && inst.verband == QLatin1String("SKT"))
        r.erw = 256;
    if (inst.institutionsart == QLatin1String("15"))
        r.erw = 128;
    r.vik = f1;
    r.hkt = f2;
    r.log = f4;
    r.phy = f8;
    r.gsl = f64;
    r.pap = f16;
    // Last resort by institutionsart, reached only if nothing above gave a value. It changes erw
    // alone: the result can be 16 with pap still false.
    if (r.erw == 0) {
        if (inst.institutionsart == QLatin1String("08"))
            r.erw = 32;
        else if (inst.institutionsart == QLatin1String("10"))
            r.erw = 16;
    }
    return r;
}

// An unknown bundesland gives an empty text, which makes the renewal skip the institution. Each
// number returned here must also be in the delete list of the matching renew call, or every run
// would add another copy of the link.
QString partnerErsterVersicherer(const QString &bundesland)
{
    static const QHash<QString, QString> partner = [] {
        QHash<QString, QString> h;
        for (const char *b : {"01", "02", "03", "04", "13"})
            h.insert(QLatin1String(b), QStringLiteral("102175129"));
        for (const char *b : {"05", "07", "10"})
            h.insert(QLatin1String(b), QStringLiteral("102175152"));
        for (const char *b : {"06", "11", "12", "14", "15", "16"})
            h.insert(QLatin1String(b), QStringLiteral("102187771"));
        for (const char *b : {"08", "09"})
            h.insert(QLatin1String(b), QStringLiteral("102175141"));
        return h;
    }();
    return partner.value(bundesland);
}

QString partnerZweiterVersicherer(const QString &bundesland, const QString &teilprojekt)
{
    // In sub-project "5" one partner serves every bundesland; in "4" the bundesland decides, and
    // any other sub-project has none.
    if (teilprojekt == QLatin1String("5"))
        return QStringLiteral("101576623");
    if (teilprojekt != QLatin1String("4"))
        return {};
    static const QHash<QString, QString> partner = [] {
        QHash<QString, QString> h;
        for (const char *b : {"01", "02", "03", "04", "11", "12", "13"})
            h.insert(QLatin1String(b), QStringLiteral("101576929"));
        for (const char *b : {"06", "07", "10", "14", "15", "16"})
            h.insert(QLatin1String(b), QStringLiteral("101576907"));
        h.insert(QStringLiteral("05"), QStringLiteral("101576827"));
        for (const char *b : {"08", "09"})
            h.insert(QLatin1String(b), QStringLiteral("101576645"));
        return h;
    }();
    return partner.value(bundesland);
}

job::End Job::operator()(job::Context &ctx)
{
    // Declared ahead of the transaction, so it is destroyed after it and the connection outlives
    // the transaction's end.
    std::optional<db::ThreadConnection> ownConn;
    if (ownConnection)
        ownConn.emplace(connection);
    const QString c = ownConn ? ownConn->name() : connection;
    // Reset because the counters belong to the Job object and would otherwise add up over several
    // runs.
    institutions = 0;
    linksInserted = 0;
    // Every workstation that finds the restructuring pending after an update starts it. The tables are locked before
    // they are read, so a run started elsewhere at the same time waits and then works on this one's result: two
    // runs that both read first would each delete only the kind-09 links they saw and leave both sets.
    db::Transaction tx(c, {QStringLiteral("v5_institutionsart"), QStringLiteral("v5_institutionen"),
                           QStringLiteral("v5_institutionsverknuepfungen")});

    // The derived columns as they stand: a row whose roles did not change is not written again.
    Symbols symbols;
    QList<Institution> rows;
    QList<Key> keys;
    QList<Roles> before;
    {
        Rows r(c,
               QStringLiteral("SELECT id, ik, teilprojekt, verband, institutionsart, gueltigbis, kurzname, "
                              "erw_institutionsart, vik, hkt, log, phy, gsl, pap FROM v5_institutionen"),
               symbols);
        while (r.next()) {
            const Key k{r.symbol(1), r.symbol(2), r.symbol(3)};
            keys.append(k);
            Institution inst;
            inst.id = r.number(0);
            inst.institutionsart = r.code(4);
            inst.gueltigbis = r.text(5);
            inst.kurzname = r.text(6);
            // Copied only once no new symbol can move the list of texts.
            inst.ik = symbols.texts.at(k.ik);
            inst.teilprojekt = symbols.texts.at(k.teilprojekt);
            inst.verband = symbols.texts.at(k.verband);
            rows.append(inst);
            Roles old;
            // A NULL becomes -1, a value roles() cannot return, so the row is certain to differ
            // and gets written.
            old.erw = r.isNull(7) ? -1 : int(r.number(7));
            const auto yes = [&r](int column) {
                return r.isNull(column) ? std::optional<bool>() : std::optional<bool>(r.text(column) == "j");
            };
            bool known = true;
            bool *flags[] = {&old.vik, &old.hkt, &old.log, &old.phy, &old.gsl, &old.pap};
            for (int i = 0; i < 6; ++i) {
                const std::optional<bool> v = yes(8 + i);
                const QString t = r.code(8 + i);
                // A flag that is NULL or anything but "j" or "n" makes the whole row unknown.
                // Without this, an odd text would read as false, compare equal to a computed false
                // and stay in the table.
                known = known && v && (t == QLatin1String("j") || t == QLatin1String("n"));
                *flags[i] = v.value_or(false);
            }
            if (!known)
                old.erw = -1;
            before.append(old);
        }
    }
    // In IK order (and by id within an IK), sorted here: the table's own order is cheaper to read than the index's.
    {
        QList<int> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorts positions, not rows, so the three lists can be rearranged by the same order.
        // Position i must mean the same institution in rows, keys and before, and later in
        // computed.
        std::sort(order.begin(), order.end(), [&rows](int a, int b) {
            const int byIk = QString::compare(rows.at(a).ik, rows.at(b).ik);
            return byIk != 0 ? byIk < 0 : rows.at(a).id < rows.at(b).id;
        });
        QList<Institution> sortedRows;
        QList<Key> sortedKeys;
        QList<Roles> sortedBefore;
        sortedRows.reserve(rows.size());
        sortedKeys.reserve(rows.size());
        sortedBefore.reserve(rows.size());
        for (int i : order) {
            sortedRows.append(rows.at(i));
            sortedKeys.append(keys.at(i));
            sortedBefore.append(before.at(i));
        }
        rows.swap(sortedRows);
        keys.swap(sortedKeys);
        before.swap(sortedBefore);
    }
    ctx.setCaption(QStringLiteral("Kostenträger-Neustrukturierung"));
    ctx.setStepMaximum(int(rows.size()));

    // Every link that applies to the own site, once, by the institution it belongs to and the one it points to;
    // in id order, so a run weighs the links of an institution the same way on every engine.
    QHash<Key, int> groupOf;
    groupOf.reserve(rows.size());
    QList<int> groupOfRow;
    groupOfRow.reserve(rows.size());
    for (const Key &k : keys)
        groupOfRow.append(groupOf.emplace(k, int(groupOf.size())).value());
    QList<Group> groups(groupOf.size());
    {
        Rows r(c,
               QStringLiteral("SELECT id, ik, vkgart, vkgpartnerik, datenart, teilprojekt, verband, lebld, "
                              "lebzk, acode, abik FROM v5_institutionsverknuepfungen ORDER BY id"),
               symbols);
        while (r.next()) {
            // Tested first, so a link meant for other sites is dropped before it is matched to any
            // institution.
            if (!appliesToSite(site, r.code(7), r.code(8), r.code(9), r.code(10)))
                continue;
            Key k{r.symbol(1), r.symbol(5), r.symbol(6)};
            const int ik = k.ik;
            const int own = groupOf.value(k, -1);
            // The same key is turned from the owner to the partner by exchanging the IK;
            // sub-project and association stay those of the link, so a partner is found only
            // within them. -1 means that no institution has the key.
            k.ik = r.symbol(3);
            const int incoming = groupOf.value(k, -1);
            if (own < 0 && incoming < 0)
                continue;
            Link l;
            l.id = r.number(0);
            l.vkgart = r.code(2);
            l.datenart = r.code(4);
            l.ik = symbols.texts.at(ik);
            l.vkgpartnerik = symbols.texts.at(k.ik);
            if (own >= 0)
                groups[own].own.append(l);
            if (incoming >= 0)
                groups[incoming].incoming.append(l);
        }
    }
    // Only emptied here; the roles go into the columns of v5_institutionen.
    db::exec(c, QStringLiteral("DELETE FROM v5_institutionsart"));
    QList<Roles> computed;
    computed.reserve(rows.size());
    {
        RoleWriter update(c);
        for (int i = 0; i < rows.size(); ++i) {
            const Institution &inst = rows.at(i);
            ctx.setStepText(QStringLiteral("Strukturiere IK \"%1\" um").arg(inst.ik));
            const Group &g = groups.at(groupOfRow.at(i));
            const Roles r = roles(inst, g.own, g.incoming, today);
            // Kept for unchanged rows too, because the renewal below looks up the roles of each
            // row by its position.
            computed.append(r);
            ctx.setStepPosition(i + 1);
            if (r != before.at(i))
                update.write(inst.id, r);
        }
        update.finish();
    }
    institutions = int(rows.size());

    // The kind-09 links of the two insurers go and come again from the roles just computed.
    const auto renew = [&](const QStringList &partners, const auto &selected, const auto &partnerOf) {
        QStringList marks;
        QVariantList values;
        for (const QString &p : partners) {
            marks << QStringLiteral("?");
            values << p;
        }
        values << QStringLiteral("09");
        db::exec(c,
                 QStringLiteral("DELETE FROM v5_institutionsverknuepfungen WHERE vkgpartnerik IN (%1) AND vkgart = ?")
                     .arg(marks.join(QLatin1Char(','))),
                 values);
        for (int i = 0; i < rows.size(); ++i) {
            const Institution &inst = rows.at(i);
            const int erw = computed.at(i).erw;
            // Bit 2 must be set and nothing from 32 upwards: 15 qualifies, 12 lacks the bit, and
            // 66, a closed institution with bit 2, is left out.
            if (erw >= 32 || !(erw & 2) || !selected(inst.kurzname))
                continue;
            const QString partner = partnerOf(inst.teilprojekt);
            if (partner.isEmpty())
                continue;
            // The site columns stay empty, so appliesToSite() accepts the new link for every site.
            db::exec(c,
                     QStringLiteral("INSERT INTO v5_institutionsverknuepfungen (ik, vkgart, vkgpartnerik, legruppe, "
                                    "abik, datenart, uemart, lebld, lebzk, acode, teilprojekt, verband) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {inst.ik, QStringLiteral("09"), partner, inst.teilprojekt, QString(), QStringLiteral("12"),
                      QString(), QString(), QString(), QString(), inst.teilprojekt, inst.verband});
            ++linksInserted;
        }
    };
    // Must run before the second call. Its delete list contains a partner that the second call
    // also inserts, so in reverse order it would remove links just created.
    renew(
        {QStringLiteral("101576929"), QStringLiteral("102175129"), QStringLiteral("102187771"),
         QStringLiteral("102175141"), QStringLiteral("102175152")},
        [](const QString &kurzname) { return kurzname.contains(QLatin1String("KKH"), Qt::CaseInsensitive); },
        [this](const QString &teilprojekt) {
            return teilprojekt == QLatin1String("4") ? partnerErsterVersicherer(site.bundesland) : QString();
        });
    renew(
        {QStringLiteral("101576929"), QStringLiteral("101576907"), QStringLiteral("101576827"),
         QStringLiteral("101576645"), QStringLiteral("101576623")},
        [](const QString &kurzname) {
            return kurzname.contains(QLatin1String("Techniker"), Qt::CaseInsensitive) ||
                   kurzname.contains(QLatin1String("TK"), Qt::CaseInsensitive);
        },
        [this](const QString &teilprojekt) { return partnerZweiterVersicherer(site.bundesland, teilprojekt); });
    // The emptied table, the roles and the renewed links become visible together; an exception
    // before this point skips the commit.
    tx.commit();
    return job::End::Return;
}

} // namespace neustrukturierung
