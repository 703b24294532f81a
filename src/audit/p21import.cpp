#include "audit/p21import.h"

#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "platform/cp1252.h"
#include "platform/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>
#include <optional>
#include <string>

#include <sqlite3.h>

namespace audit {

namespace {

using Datei = P21Datensatz::Datei;
using Feld = P21Datensatz::Feld;

// A line that cannot be stored: the message names file, line and field.
struct Zeilenfehler {
    QString text;
};

enum class Typ { Text, Ganzzahl, Dezimal, Datum };

// The column types of the audit tables, from the schema the database was created with.
const QHash<QString, Typ> &spaltenTypen(const QString &tabelle)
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

QString feldFehler(const Datei &d, int zeile, const Feld &f, const QString &grund)
{
    return QStringLiteral("%1, Zeile %2, Feld \"%3\": %4").arg(d.name).arg(zeile).arg(f.kopf, grund);
}

// One prepared insert, its values bound by position for every row.
class Schreiber {
public:
    virtual ~Schreiber() = default;
    virtual void text(int i, const QString &s) = 0;
    virtual void ganzzahl(int i, qlonglong n) = 0;
    virtual void dezimal(int i, double x) = 0;
    virtual void datum(int i, QDate d, QTime t) = 0;
    virtual void ausfuehren() = 0; // throws DbError
};

// Straight on the SQLite handle, inside the transaction the connection has open: Qt's driver costs more per row
// than the insert itself. Date-times are stored in the text form the driver writes for them.
class SqliteSchreiber : public Schreiber {
public:
    SqliteSchreiber(sqlite3 *h, const QString &sql) : m_h(h)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &m_st, nullptr) != SQLITE_OK)
            fehler();
    }
    ~SqliteSchreiber() override { sqlite3_finalize(m_st); }
    void text(int i, const QString &s) override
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
    void ganzzahl(int i, qlonglong n) override { sqlite3_bind_int64(m_st, i + 1, n); }
    void dezimal(int i, double x) override { sqlite3_bind_double(m_st, i + 1, x); }
    void datum(int i, QDate d, QTime t) override
    {
        // yyyy-MM-ddThh:mm:ss.000
        char buf[24] = "0000-00-00T00:00:00.000";
        const auto setze = [&buf](int pos, int wert, int stellen) {
            for (int k = stellen - 1; k >= 0; --k, wert /= 10)
                buf[pos + k] = char('0' + wert % 10);
        };
        setze(0, d.year(), 4);
        setze(5, d.month(), 2);
        setze(8, d.day(), 2);
        setze(11, t.hour(), 2);
        setze(14, t.minute(), 2);
        setze(17, t.second(), 2);
        sqlite3_bind_text(m_st, i + 1, buf, 23, SQLITE_TRANSIENT);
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
};

class QtSchreiber : public Schreiber {
public:
    QtSchreiber(const QString &connection, const QString &sql) : m_q(QSqlDatabase::database(connection, false))
    {
        if (!m_q.prepare(sql))
            throw DbError(m_q.lastError().text() + QLatin1Char('\n') + sql);
    }
    void text(int i, const QString &s) override { m_q.bindValue(i, s); }
    void ganzzahl(int i, qlonglong n) override { m_q.bindValue(i, n); }
    void dezimal(int i, double x) override { m_q.bindValue(i, x); }
    void datum(int i, QDate d, QTime t) override { m_q.bindValue(i, QDateTime(d, t)); }
    void ausfuehren() override
    {
        if (!m_q.exec())
            throw DbError(m_q.lastError().text());
    }

private:
    QSqlQuery m_q;
};

// "DD.MM.YYYY hh:mm:ss", the text the date conversions give; false when it is no valid date-time.
bool datumLesen(const QString &s, QDate &d, QTime &t)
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

// Binds the value: a number for number columns, a date-time for date columns. A field the data set calls a
// number must hold one, whatever column keeps it.
void binden(Schreiber &w, int i, const Datei &d, int zeile, const Feld &f, Typ typ, const QString &s)
{
    switch (typ) {
    case Typ::Ganzzahl: {
        bool ok = false;
        const qlonglong n = s.toLongLong(&ok);
        if (!ok)
            throw Zeilenfehler{feldFehler(d, zeile, f, QStringLiteral("\"%1\" ist keine ganze Zahl").arg(s))};
        w.ganzzahl(i, n);
        return;
    }
    case Typ::Dezimal: {
        bool ok = false;
        const double x = s.toDouble(&ok);
        if (!ok)
            throw Zeilenfehler{feldFehler(d, zeile, f, QStringLiteral("\"%1\" ist keine Zahl").arg(s))};
        w.dezimal(i, x);
        return;
    }
    case Typ::Datum: {
        QDate tag;
        QTime zeit;
        if (!datumLesen(s, tag, zeit))
            throw Zeilenfehler{feldFehler(d, zeile, f, QStringLiteral("kein gültiges Datum (JJJJMMTThhmm)"))};
        w.datum(i, tag, zeit);
        return;
    }
    case Typ::Text:
        break;
    }
    if (f.zahl) {
        bool ok = false;
        if (f.ein == P21Datensatz::Ein::NullDezimal)
            s.toDouble(&ok);
        else
            s.toLongLong(&ok);
        if (!ok)
            throw Zeilenfehler{feldFehler(d, zeile, f, QStringLiteral("\"%1\" ist keine Zahl").arg(s))};
    }
    // An empty field is stored as an empty text, never as NULL.
    w.text(i, s);
}

void konstanteBinden(Schreiber &w, int i, const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        w.ganzzahl(i, v.toLongLong());
        return;
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        w.datum(i, t.date(), t.time());
        return;
    }
    default:
        w.text(i, v.toString());
    }
}

} // namespace

P21Import::P21Import(const QString &connection, const QString &ordner, bool eigeneVerbindung)
    : m_connection(connection), m_ordner(ordner), m_eigeneVerbindung(eigeneVerbindung)
{
}

QString P21Import::dateiPfad(const QString &ordner, const QString &name)
{
    if (ordner.trimmed().isEmpty())
        return QString();
    const QDir dir(ordner);
    if (!dir.exists())
        return QString();
    const QFileInfo direkt(dir.filePath(name));
    if (direkt.isFile())
        return direkt.filePath();
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files))
        if (fi.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return fi.filePath();
    return QString();
}

job::End P21Import::run(job::Context &ctx)
{
    fehler.clear();
    gespeichert.clear();
    const auto scheitern = [this, &ctx](const QString &text) {
        fehler = text;
        ctx.error(text);
        return job::End::Return;
    };

    ctx.setOverallPosition(0);
    ctx.setOverallText(QString());
    ctx.setOverallMaximum(11);

    // Checked before anything changes: a wrong or empty folder leaves the tables as they are.
    if (m_ordner.trimmed().isEmpty() || !QFileInfo(m_ordner).isDir())
        return scheitern(QStringLiteral("Das Importverzeichnis \"%1\" gibt es nicht. Bitte wählen Sie das "
                                        "Verzeichnis der §21-Daten aus.")
                             .arg(m_ordner));
    QList<QPair<const Datei *, QString>> dateien;
    for (const Datei &d : P21Datensatz::importReihenfolge()) {
        const QString pfad = dateiPfad(m_ordner, d.name);
        if (!pfad.isEmpty())
            dateien << qMakePair(&d, pfad);
    }
    if (dateien.isEmpty())
        return scheitern(QStringLiteral("Im Importverzeichnis \"%1\" liegt keine der §21-Dateien. Die Audit-Daten "
                                        "bleiben unverändert.")
                             .arg(m_ordner));

    std::optional<db::ThreadConnection> eigene;
    if (m_eigeneVerbindung) {
        eigene.emplace(m_connection);
        verbindungEinrichten(eigene->name());
    }
    const QString c = eigene ? eigene->name() : m_connection;

    try {
        db::Transaction tx(c);
        for (const Datei &d : P21Datensatz::importReihenfolge())
            db::exec(c, QStringLiteral("DELETE FROM ") + d.tabelle);
        ctx.setCaption(QStringLiteral("Importiere §21-Daten"));
        int gesamt = 0;
        for (const Datei &d : P21Datensatz::importReihenfolge()) {
            if (d.name != QLatin1String("krankenhaus.csv"))
                ctx.setOverallPosition(++gesamt);
            QString pfad;
            for (const auto &p : std::as_const(dateien))
                if (p.first->name == d.name)
                    pfad = p.second;
            if (pfad.isEmpty())
                continue;
            bool abgebrochen = false;
            const int n = leseDatei(c, pfad, d.name, ctx, abgebrochen);
            if (abgebrochen) {
                gespeichert.clear();
                return job::End::Cancelled; // the transaction rolls back
            }
            gespeichert << qMakePair(d.tabelle, n);
        }
        tx.commit();
    } catch (const Zeilenfehler &e) {
        gespeichert.clear();
        return scheitern(
            QStringLiteral("Der Import wurde abgebrochen; die Audit-Daten bleiben unverändert.\n\n%1").arg(e.text));
    } catch (const DbError &e) {
        gespeichert.clear();
        return scheitern(
            QStringLiteral("Der Import wurde abgebrochen; die Audit-Daten bleiben unverändert.\n\n%1").arg(e.text()));
    }
    ctx.setOverallPosition(11);
    ctx.info(QStringLiteral("Import der §21-Daten erfolgreich!"));
    return job::End::Return;
}

int P21Import::leseDatei(const QString &connection, const QString &pfad, const QString &name, job::Context &ctx,
                         bool &abgebrochen)
{
    const Datei &d = *P21Datensatz::datei(name);
    ctx.setStepPosition(0);
    ctx.setStepText(d.importLabel);

    QFile file(pfad);
    if (!file.open(QIODevice::ReadOnly))
        throw Zeilenfehler{
            QStringLiteral("%1: die Datei lässt sich nicht lesen (%2).").arg(d.name, file.errorString())};
    const QByteArray inhalt = file.readAll();
    file.close();
    // Lines end in CR LF (a bare LF is taken too); the header is the first.
    QList<QByteArrayView> zeilen;
    zeilen.reserve(inhalt.count('\n') + 1);
    for (qsizetype von = 0; von < inhalt.size();) {
        qsizetype bis = inhalt.indexOf('\n', von);
        const qsizetype naechste = bis < 0 ? inhalt.size() : bis + 1;
        if (bis < 0)
            bis = inhalt.size();
        if (bis > von && inhalt.at(bis - 1) == '\r')
            --bis;
        zeilen << QByteArrayView(inhalt.constData() + von, bis - von);
        von = naechste;
    }
    const int datenzeilen = qMax(0, int(zeilen.size()) - 1);
    ctx.setStepMaximum(datenzeilen);
    const int kopfFelder = zeilen.isEmpty() ? 0 : int(zeilen.first().count(';')) + 1;

    // One prepared insert for the whole file: the fields, the running number, the constants.
    const QHash<QString, Typ> &typen = spaltenTypen(d.tabelle);
    QStringList spalten;
    QList<Typ> feldTypen;
    for (const Feld &f : d.felder) {
        spalten << f.spalte;
        feldTypen << typen.value(f.spalte, Typ::Text);
    }
    if (d.laufendeNummer)
        spalten << QStringLiteral("laufendenummer");
    for (const auto &k : d.konstanten)
        spalten << k.first;
    QStringList marken;
    for (int i = 0; i < spalten.size(); ++i)
        marken << QStringLiteral("?");
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(d.tabelle, spalten.join(QStringLiteral(", ")), marken.join(QStringLiteral(", ")));
    std::unique_ptr<Schreiber> insert;
    if (sqlite3 *h = db::sqliteHandle(QSqlDatabase::database(connection, false)))
        insert = std::make_unique<SqliteSchreiber>(h, sql);
    else
        insert = std::make_unique<QtSchreiber>(connection, sql);

    const int schluessel = d.feldIndex(QStringLiteral("khinterneskennzeichen"));
    const int n = int(d.felder.size());
    P21Laufnummer laufnummer;
    QList<QStringView> felder;
    felder.reserve(n + 1);
    int gespeichertZeilen = 0;
    for (int i = 1; i < zeilen.size(); ++i) {
        if (d.importAbbrechbar && ctx.cancelRequested()) {
            abgebrochen = true;
            return gespeichertZeilen;
        }
        const int zeilenNr = i + 1;
        const QString zeile = ansi::decode(QByteArray::fromRawData(zeilen.at(i).data(), zeilen.at(i).size()));
        if ((i & 255) == 0)
            ctx.setStepPosition(i);
        // An empty line is no record.
        if (P21Datensatz::trimmen(QStringView(zeile)).isEmpty())
            continue;
        const int gefunden = P21Datensatz::zerlegen(QStringView(zeile), n, felder);
        // More fields than the layout and the file's own header: a ";" inside a value has shifted the line.
        if (gefunden > n && gefunden > kopfFelder)
            throw Zeilenfehler{
                QStringLiteral("%1, Zeile %2: %3 Felder statt %4; ein Wert enthält vermutlich ein \";\".")
                    .arg(d.name)
                    .arg(zeilenNr)
                    .arg(gefunden)
                    .arg(n)};
        QString key;
        if (schluessel >= 0)
            key = P21Datensatz::einlesen(d.felder.at(schluessel), felder.at(schluessel));
        const int nummer = d.laufendeNummer ? laufnummer.naechste(key) : 0;
        // A code line without a code is not stored; it has its running number all the same.
        if (d.kodeFeld >= 0 && P21Datensatz::trimmen(felder.at(d.kodeFeld)).isEmpty())
            continue;
        int k = 0;
        for (int f = 0; f < n; ++f) {
            const Feld &feld = d.felder.at(f);
            binden(*insert, k++, d, zeilenNr, feld, feldTypen.at(f), P21Datensatz::einlesen(feld, felder.at(f)));
        }
        if (d.laufendeNummer)
            insert->ganzzahl(k++, nummer);
        for (const auto &konst : d.konstanten)
            konstanteBinden(*insert, k++, konst.second);
        try {
            insert->ausfuehren();
        } catch (const DbError &e) {
            throw Zeilenfehler{QStringLiteral("%1, Zeile %2: %3").arg(d.name).arg(zeilenNr).arg(e.text())};
        }
        ++gespeichertZeilen;
    }
    ctx.setStepPosition(datenzeilen);
    return gespeichertZeilen;
}

} // namespace audit
