#include "audit/p21writer.h"

#include "audit/auditdb.h"
#include "platform/bulkrows.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialect.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace audit {

namespace {

using Typ = P21Writer::Typ;

// The wall time as it stands, "yyyy-MM-ddThh:mm:ss.000" and a terminating zero: the text form the driver writes
// for date-times on SQLite, which PostgreSQL reads as a timestamp without a zone.
void wandzeitText(char (&buf)[24], QDate d, QTime t)
{
    memcpy(buf, "0000-00-00T00:00:00.000", 24);
    const auto setze = [&buf](int pos, int wert, int stellen) {
        for (int k = stellen - 1; k >= 0; --k, wert /= 10)
            buf[pos + k] = char('0' + wert % 10);
    };
    // The three parts at once: each asked for alone is worked out from the day number anew.
    int jahr = 0, monat = 0, tag = 0;
    d.getDate(&jahr, &monat, &tag);
    setze(0, jahr, 4);
    setze(5, monat, 2);
    setze(8, tag, 2);
    setze(11, t.hour(), 2);
    setze(14, t.minute(), 2);
    setze(17, t.second(), 2);
}

// Straight on the SQLite handle, inside the transaction the connection has open: Qt's driver costs more per row
// than the insert itself. Date-times are stored in the text form the driver writes for them.
class SqliteWriter : public P21Writer {
public:
    SqliteWriter(sqlite3 *h, const QString &sql) : m_h(h)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &m_st, nullptr) != SQLITE_OK)
            fehler();
        // A buffer per column, made once: a date bound from one stays valid while the row's other values are bound
        // (a list that grew would move the ones bound before).
        m_daten.resize(size_t(sqlite3_bind_parameter_count(m_st)));
    }
    ~SqliteWriter() override { sqlite3_finalize(m_st); }
    void text(int i, QStringView s) override
    {
        // Most values are plain ASCII: copied into one buffer kept for every value instead of a conversion each.
        m_puffer.resize(size_t(s.size()));
        const QChar *p = s.constData();
        for (qsizetype k = 0; k < s.size(); ++k) {
            if (p[k].unicode() >= 0x80) {
                const QByteArray utf8 = s.toUtf8();
                sqlite3_bind_text(m_st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                return;
            }
            m_puffer[size_t(k)] = char(p[k].unicode());
        }
        sqlite3_bind_text(m_st, i + 1, m_puffer.data(), int(m_puffer.size()), SQLITE_TRANSIENT);
    }
    // Not copied: the bytes stay where they are until the row is stored, and SQLite would otherwise allocate and
    // free a copy of every value of every row.
    void utf8(int i, const char *p, int n) override { sqlite3_bind_text(m_st, i + 1, n ? p : "", n, SQLITE_STATIC); }
    void ganzzahl(int i, qlonglong n) override { sqlite3_bind_int64(m_st, i + 1, n); }
    void dezimal(int i, double x) override { sqlite3_bind_double(m_st, i + 1, x); }
    void datum(int i, QDate d, QTime t) override
    {
        // The text in the buffer of the column, kept until the row is stored: not copied by SQLite, which would
        // allocate and free a copy for every date.
        if (i < 0 || size_t(i) >= m_daten.size())
            return; // no such column: SQLite would refuse the bind
        wandzeitText(m_daten[size_t(i)].text, d, t);
        sqlite3_bind_text(m_st, i + 1, m_daten[size_t(i)].text, 23, SQLITE_STATIC);
    }
    void ausfuehren() override
    {
        if (sqlite3_step(m_st) != SQLITE_DONE)
            fehler();
        sqlite3_reset(m_st);
    }

private:
    [[noreturn]] void fehler() { throw DbError(QString::fromUtf8(sqlite3_errmsg(m_h))); }
    sqlite3 *m_h;
    sqlite3_stmt *m_st = nullptr;
    std::string m_puffer;
    struct Datum {
        char text[24];
    };
    std::vector<Datum> m_daten;
};

class QtWriter : public P21Writer {
public:
    QtWriter(const QString &connection, const QString &sql) : m_q(QSqlDatabase::database(connection, false))
    {
        if (!m_q.prepare(sql))
            throw DbError(m_q.lastError().text() + QLatin1Char('\n') + sql);
    }
    // Never a null text: that would store NULL.
    void text(int i, QStringView s) override
    {
        m_q.bindValue(i, s.isNull() ? QString(QLatin1String("")) : s.toString());
    }
    void utf8(int i, const char *p, int n) override
    {
        m_q.bindValue(i, n ? QString::fromUtf8(p, n) : QString(QLatin1String("")));
    }
    void ganzzahl(int i, qlonglong n) override { m_q.bindValue(i, n); }
    void dezimal(int i, double x) override { m_q.bindValue(i, x); }
    // As written: a time the workstation's zone skips is kept too.
    void datum(int i, QDate d, QTime t) override { m_q.bindValue(i, wandzeitWert(wandzeit(d, t))); }
    void ausfuehren() override
    {
        if (!m_q.exec())
            throw DbError(m_q.lastError().text());
    }

private:
    QSqlQuery m_q;
};

// PostgreSQL: the values of a row kept by position as UTF-8 bytes or numbers, as bound (the constants stay from row
// to row), and sent by COPY in the column order when the row is complete.
class CopyWriter : public P21Writer {
public:
    CopyWriter(const QString &connection, const QString &tabelle, const QStringList &spalten)
        : m_rows(connection, tabelle, spalten), m_werte(size_t(spalten.size()))
    {
    }
    void text(int i, QStringView s) override
    {
        QByteArray &b = setze(i, Wert::Text).bytes;
        b.resize(s.size());
        const QChar *p = s.constData();
        for (qsizetype k = 0; k < s.size(); ++k) {
            if (p[k].unicode() >= 0x80) {
                b = s.toUtf8();
                return;
            }
            b[k] = char(p[k].unicode());
        }
    }
    void utf8(int i, const char *p, int n) override
    {
        QByteArray &b = setze(i, Wert::Text).bytes;
        b.resize(n);
        if (n)
            memcpy(b.data(), p, size_t(n));
    }
    void ganzzahl(int i, qlonglong n) override { setze(i, Wert::Ganzzahl).zahl = n; }
    void dezimal(int i, double x) override { setze(i, Wert::Dezimal).dezimal = x; }
    void datum(int i, QDate d, QTime t) override
    {
        char buf[24];
        wandzeitText(buf, d, t);
        utf8(i, buf, 23);
    }
    void ausfuehren() override
    {
        for (const Wert &w : m_werte) {
            if (w.art == Wert::Ganzzahl)
                m_rows.integer(w.zahl);
            else if (w.art == Wert::Dezimal)
                m_rows.real(w.dezimal);
            else if (w.art == Wert::Text)
                m_rows.utf8(w.bytes);
            else
                m_rows.null();
        }
        m_rows.endRow();
    }
    void abschliessen() override { m_rows.finish(); }
    qint64 abgelehnteZeile() const override { return m_rows.refusedRow(); }

private:
    struct Wert {
        enum Art { Keiner, Text, Ganzzahl, Dezimal } art = Keiner;
        QByteArray bytes; // never null once set: an empty text stays an empty text
        qlonglong zahl = 0;
        double dezimal = 0;
    };
    Wert &setze(int i, Wert::Art art)
    {
        Wert &w = m_werte[size_t(i)];
        w.art = art;
        return w;
    }
    db::BulkRows m_rows;
    std::vector<Wert> m_werte;
};

} // namespace

std::unique_ptr<P21Writer> P21Writer::oeffnenAmStueck(const QString &connection, const QString &tabelle,
                                                      const QStringList &spalten)
{
    if (Dialect(connection).isPostgres())
        return std::make_unique<CopyWriter>(connection, tabelle, spalten);
    return oeffnen(connection, tabelle, spalten);
}

std::unique_ptr<P21Writer> P21Writer::oeffnen(const QString &connection, const QString &tabelle,
                                              const QStringList &spalten)
{
    QStringList marken;
    for (int i = 0; i < spalten.size(); ++i)
        marken << QStringLiteral("?");
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(tabelle, spalten.join(QStringLiteral(", ")), marken.join(QStringLiteral(", ")));
    if (sqlite3 *h = db::sqliteHandle(QSqlDatabase::database(connection, false)))
        return std::make_unique<SqliteWriter>(h, sql);
    return std::make_unique<QtWriter>(connection, sql);
}

const QHash<QString, Typ> &P21Writer::spaltenTypen(const QString &tabelle)
{
    static const QHash<QString, QHash<QString, Typ>> alle = [] {
        QHash<QString, QHash<QString, Typ>> h;
        for (const TableSpec &t : schema::tables()) {
            QHash<QString, Typ> &c = h[t.name];
            for (const ColumnSpec &col : t.columns) {
                Typ typ = Typ::Text;
                if (col.type == QLatin1String("integer"))
                    typ = Typ::Ganzzahl;
                else if (col.type == QLatin1String("double"))
                    typ = Typ::Dezimal;
                else if (col.type == QLatin1String("datetime"))
                    typ = Typ::Datum;
                c.insert(col.name, typ);
            }
        }
        return h;
    }();
    static const QHash<QString, Typ> keine;
    const auto it = alle.constFind(tabelle);
    return it == alle.constEnd() ? keine : *it;
}

bool P21Writer::datumLesen(const QString &s, QDate &d, QTime &t)
{
    if (s.size() != 19)
        return false;
    const auto zahl = [&s](int von, int n, int &out) {
        out = 0;
        for (int k = von; k < von + n; ++k) {
            const QChar c = s.at(k);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            out = out * 10 + (c.unicode() - '0');
        }
        return true;
    };
    int tag, monat, jahr, stunde, minute, sekunde;
    if (!zahl(0, 2, tag) || !zahl(3, 2, monat) || !zahl(6, 4, jahr) || !zahl(11, 2, stunde) || !zahl(14, 2, minute) ||
        !zahl(17, 2, sekunde))
        return false;
    if (s.at(2) != QLatin1Char('.') || s.at(5) != QLatin1Char('.') || s.at(10) != QLatin1Char(' ') ||
        s.at(13) != QLatin1Char(':') || s.at(16) != QLatin1Char(':'))
        return false;
    if (!QDate::isValid(jahr, monat, tag) || !QTime::isValid(stunde, minute, sekunde))
        return false;
    d = QDate(jahr, monat, tag);
    t = QTime(stunde, minute, sekunde);
    return true;
}

QString P21Writer::binden(int i, Typ typ, const QString &s, bool zahl, bool dezimalZahl)
{
    switch (typ) {
    case Typ::Ganzzahl: {
        bool ok = false;
        const qlonglong n = s.toLongLong(&ok);
        if (!ok)
            return QStringLiteral("„%1“ ist keine ganze Zahl").arg(s);
        ganzzahl(i, n);
        return QString();
    }
    case Typ::Dezimal: {
        bool ok = false;
        const double x = s.toDouble(&ok);
        if (!ok)
            return QStringLiteral("„%1“ ist keine Zahl").arg(s);
        dezimal(i, x);
        return QString();
    }
    case Typ::Datum: {
        QDate tag;
        QTime zeit;
        if (!datumLesen(s, tag, zeit))
            return QStringLiteral("kein gültiges Datum (JJJJMMTThhmm)");
        datum(i, tag, zeit);
        return QString();
    }
    case Typ::Text:
        break;
    }
    if (zahl) {
        bool ok = false;
        if (dezimalZahl)
            s.toDouble(&ok);
        else
            s.toLongLong(&ok);
        if (!ok)
            return QStringLiteral("„%1“ ist keine Zahl").arg(s);
    }
    text(i, s);
    return QString();
}

void P21Writer::beenden(const QString &datei, const std::vector<int> &zeilen)
{
    try {
        abschliessen();
    } catch (const DbError &e) {
        // A lost connection is no fault of the row the server was reading when it went.
        if (const QString verloren = dbtext::verbindungVerloren(e.text()); !verloren.isEmpty())
            throw P21Zeilenfehler{verloren};
        const qint64 row = abgelehnteZeile();
        if (row > 0 && row <= qint64(zeilen.size()))
            throw P21Zeilenfehler{
                QStringLiteral("%1, Zeile %2: %3").arg(datei).arg(zeilen[size_t(row - 1)]).arg(dbtext::satz(e.text()))};
        throw P21Zeilenfehler{QStringLiteral("%1: %2").arg(datei, dbtext::satz(e.text()))};
    }
}

void P21Writer::konstante(int i, const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        ganzzahl(i, v.toLongLong());
        return;
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        datum(i, t.date(), t.time());
        return;
    }
    default:
        text(i, v.toString());
    }
}

} // namespace audit
