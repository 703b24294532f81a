#include "exports/arztregisterimport.h"

#include "exports/arztregistercipher.h"
#include "platform/ansi.h"
#include "platform/bulkrows.h"
#include "platform/database.h"
#include "platform/registerline.h"
#include "platform/suchindex.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A line of a register holds one row: one longer than this is no line of a register.
constexpr qint64 kMaxLineBytes = 1024 * 1024;

struct Bytes {
    const char *p = nullptr;
    qsizetype n = 0;
};

// Blanks and control characters off both ends.
Bytes trimmed(Bytes b)
{
    while (b.n > 0 && static_cast<unsigned char>(b.p[0]) <= 0x20) {
        ++b.p;
        --b.n;
    }
    while (b.n > 0 && static_cast<unsigned char>(b.p[b.n - 1]) <= 0x20)
        --b.n;
    return b;
}

bool isAscii(Bytes b)
{
    for (qsizetype i = 0; i < b.n; ++i)
        if (static_cast<unsigned char>(b.p[i]) >= 0x80)
            return false;
    return true;
}

// Never a null text: an empty value is stored as '', which the readers compare with.
QString text(Bytes b)
{
    if (b.n == 0)
        return QStringLiteral("");
    return isAscii(b) ? QString::fromLatin1(b.p, b.n) : ansi::decode(QByteArray(b.p, b.n));
}

const char *find(Bytes b, char c)
{
    return b.n > 0 ? static_cast<const char *>(std::memchr(b.p, c, size_t(b.n))) : nullptr;
}

// Decodes the Base64 text of one line into out and returns the end of what it wrote. Blanks and the line end's CR
// are passed over; "=" ends the data. *wellFormed tells whether the text was Base64 at all: nothing but the
// alphabet, padding only at its end and a length that is a multiple of four (a line cut short is not).
char *decodeBase64(const char *p, const char *end, char *out, bool *wellFormed)
{
    static const auto table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
        return t;
    }();
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    uint32_t acc = 0;
    int bits = 0;
    qsizetype symbols = 0;
    bool ok = true;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '=')
            break;
        const int v = table[c];
        if (v < 0) {
            ok = ok && blank(c);
            continue;
        }
        ++symbols;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out++ = char(acc >> bits);
        }
    }
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '=')
            ++symbols;
        else
            ok = ok && blank(c);
    }
    *wellFormed = ok && symbols % 4 == 0;
    return out;
}

// A line the stream did not decipher is noise, which is almost never all text; a line of an odd or unknown state is
// text all the same and only skipped.
bool isText(Bytes b)
{
    return registerline::isText(QByteArrayView(b.p, b.n));
}

bool isBlank(Bytes b)
{
    for (qsizetype i = 0; i < b.n; ++i)
        if (b.p[i] != ' ' && b.p[i] != '\t' && b.p[i] != '\r' && b.p[i] != '\n')
            return false;
    return true;
}

// The fields of a line after its table name, up to the "^" that ends the last one. A line without "^" has no end
// to its last field: that field is empty, the ones before it stand.
Bytes fieldsOf(Bytes afterTable)
{
    if (const char *caret = find(afterTable, '^')) {
        afterTable.n = caret - afterTable.p;
        return afterTable;
    }
    const char *lastBar = nullptr;
    for (qsizetype i = afterTable.n; i-- > 0;)
        if (afterTable.p[i] == '|') {
            lastBar = afterTable.p + i;
            break;
        }
    afterTable.n = lastBar ? lastBar + 1 - afterTable.p : 0;
    return afterTable;
}

[[noreturn]] void failed(const QString &what)
{
    throw DbError(what);
}

// Rows of the six tables into the database, inside the transaction the run holds open.
class Writer {
public:
    virtual ~Writer() = default;
    // values: as many as the layout's columns, then the Land code.
    virtual void insert(int table, const std::vector<Bytes> &values) = 0;
    // The rows of a piece of the file are in; its buffer is about to take the next piece.
    virtual void endPiece() {}
};

// Straight on the SQLite handle: one prepared statement per table, ASCII values bound from the deciphered buffer
// without a copy.
class SqliteWriter : public Writer {
public:
    explicit SqliteWriter(sqlite3 *h) : m_h(h) {}
    ~SqliteWriter() override
    {
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
    }
    void insert(int table, const std::vector<Bytes> &values) override
    {
        sqlite3_stmt *st = statement(table);
        for (size_t i = 0; i < values.size(); ++i) {
            const Bytes v = values[i];
            if (isAscii(v)) {
                sqlite3_bind_text(st, int(i) + 1, v.n ? v.p : "", int(v.n), SQLITE_STATIC);
            } else {
                const QByteArray utf8 = ansi::decode(QByteArray(v.p, v.n)).toUtf8();
                sqlite3_bind_text(st, int(i) + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
        }
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE)
            failed(QString::fromUtf8(sqlite3_errmsg(m_h)));
    }

private:
    sqlite3_stmt *statement(int table)
    {
        if (m_statements.size() <= size_t(table))
            m_statements.resize(size_t(table) + 1, nullptr);
        sqlite3_stmt *&st = m_statements[size_t(table)];
        if (!st) {
            const ArztregisterImport::Layout &l = ArztregisterImport::layouts()[table];
            QStringList marks;
            for (int i = 0; i <= l.columns.size(); ++i)
                marks << QStringLiteral("?");
            const QByteArray sql =
                QStringLiteral("INSERT INTO %1 (%2, bundesland) VALUES (%3)")
                    .arg(l.table, l.columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                    .toUtf8();
            if (sqlite3_prepare_v2(m_h, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
                failed(QString::fromUtf8(sqlite3_errmsg(m_h)));
        }
        return st;
    }
    sqlite3 *m_h;
    std::vector<sqlite3_stmt *> m_statements;
};

// PostgreSQL: the rows of each table kept (they point into the deciphered buffer) and sent by COPY at the end of
// each piece of the file, one table after the other, as a connection takes one COPY at a time.
class CopyWriter : public Writer {
public:
    explicit CopyWriter(const QString &connection) : m_connection(connection) {}
    void insert(int table, const std::vector<Bytes> &values) override
    {
        if (m_rows.size() <= size_t(table))
            m_rows.resize(size_t(table) + 1);
        std::vector<Bytes> row = values;
        // The state's code is the caller's and may change: kept here.
        Bytes &land = row.back();
        if (m_codes.empty() || QByteArrayView(m_codes.back()) != QByteArrayView(land.p, land.n))
            m_codes.emplace_back(land.p, land.n);
        land = {m_codes.back().constData(), m_codes.back().size()};
        m_rows[size_t(table)].push_back(std::move(row));
    }
    void endPiece() override
    {
        for (size_t t = 0; t < m_rows.size(); ++t) {
            if (m_rows[t].empty())
                continue;
            const ArztregisterImport::Layout &l = ArztregisterImport::layouts()[int(t)];
            db::BulkRows w(m_connection, l.table, l.columns + QStringList{QStringLiteral("bundesland")});
            for (const std::vector<Bytes> &row : m_rows[t]) {
                for (const Bytes &v : row)
                    w.ansi(QByteArrayView(v.p, v.n));
                w.endRow();
            }
            w.finish();
            m_rows[t].clear();
        }
        m_codes.clear();
    }

private:
    QString m_connection;
    std::vector<std::vector<std::vector<Bytes>>> m_rows;
    std::list<QByteArray> m_codes;
};

} // namespace

const QList<ArztregisterImport::Layout> &ArztregisterImport::layouts()
{
    static const QList<Layout> l = {
        {QStringLiteral("v5_arzt"), registerline::fields("v5_arzt"), QStringLiteral("Importiere Ärztestamm für ")},
        {QStringLiteral("v5_arztfachgebiete"), registerline::fields("v5_arztfachgebiete"),
         QStringLiteral("Importiere Fachgebiete für ")},
        {QStringLiteral("v5_arztfachgebietestamm"), registerline::fields("v5_arztfachgebietestamm"),
         QStringLiteral("Importiere Fachgebietestamm für ")},
        {QStringLiteral("v5_arztleistungen"), registerline::fields("v5_arztleistungen"),
         QStringLiteral("Importiere Leistungen für ")},
        {QStringLiteral("v5_arzttexte"), registerline::fields("v5_arzttexte"),
         QStringLiteral("Importiere spezielle Texte für ")},
        {QStringLiteral("v5_arztoeffnungszeiten"), registerline::fields("v5_arztoeffnungszeiten"),
         QStringLiteral("Importiere Öffnungszeiten für ")},
    };
    return l;
}

const ArztregisterImport::Layout *ArztregisterImport::layout(const QString &table)
{
    for (const Layout &l : layouts())
        if (l.table == table)
            return &l;
    return nullptr;
}

QString ArztregisterImport::landName(const QString &code)
{
    return registerline::landName(code.toLatin1());
}

QByteArray ArztregisterImport::encipherLines(const QStringList &plainLines, bool freshPerLine)
{
    ArztregisterCipher cipher;
    QByteArray out;
    for (const QString &plain : plainLines) {
        if (freshPerLine)
            cipher.reset();
        out += cipher.encipher(ansi::encode(plain)).toBase64();
        out += "\r\n";
    }
    return out;
}

ArztregisterImport::ArztregisterImport(const QString &connectionName) : m_connection(connectionName) {}

job::End ArztregisterImport::run(job::Context &ctx, const ArztregisterImportOptions &options)
{
    linesRead = rowsInserted = linesSkipped = 0;
    laender.clear();
    ctx.setCaption(QStringLiteral("Importiere Arztstammdaten..."));
    ctx.setStepText(QStringLiteral("Importiere Arztstammdaten"));
    ctx.setStepPosition(0);
    ctx.setOverallPosition(0);
    ctx.setOverallText(QStringLiteral("Schritt 1/1"));

    const QString name = QFileInfo(options.file).fileName();
    const QLocale german(QLocale::German);
    QFile file(options.file);
    const auto readFailed = [&file, &name] {
        return std::runtime_error(
            QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2").arg(name, file.errorString()).toStdString());
    };
    if (!file.open(QIODevice::ReadOnly))
        throw readFailed();
    const auto tooLong = [&](int line) {
        ctx.error(QStringLiteral("Die Datei „%1“ kann nicht importiert werden: Zeile %2 ist länger als %3 MB. Die "
                                 "Datei ist beschädigt oder keine Datei der Arztstammdaten.\n\n"
                                 "Die Arztstammdaten bleiben unverändert.")
                      .arg(name, german.toString(line), german.toString(kMaxLineBytes / (1024 * 1024))));
        return job::End::Return; // the transaction rolls back
    };
    // The file is read in pieces of whole lines, so a register of any size takes the memory of one piece; a
    // counting pass first gives the progress its end.
    const qint64 piece = std::max<qint64>(pieceBytes, 64);
    QByteArray raw;
    int n = 0;
    {
        raw.resize(piece);
        char last = '\n';
        qint64 got = 0;
        while ((got = file.read(raw.data(), raw.size())) > 0) {
            n += int(std::count(raw.constData(), raw.constData() + got, '\n'));
            last = raw[got - 1];
        }
        if (got < 0)
            throw readFailed();
        if (last != '\n')
            ++n;
        if (!file.seek(0))
            throw readFailed();
        raw.clear();
    }
    ctx.setStepMaximum(n + 1);
    if (n == 0) {
        ctx.error(QStringLiteral("Die Datei „%1“ ist leer und kann nicht importiert werden.\n\n"
                                 "Die Arztstammdaten bleiben unverändert.")
                      .arg(name));
        return job::End::Return;
    }

    // The write lock of the six tables at the start: another workstation's write is waited out within the lock
    // time-out, where a deferred transaction would be refused at its first write, and an import of the register
    // started there at the same time runs after this one instead of beside it (whose deletion would not see the
    // rows this one inserts, leaving both runs' rows).
    QStringList tables;
    for (const Layout &l : layouts())
        tables << l.table;
    db::Transaction transaction(m_connection, tables);
    std::unique_ptr<Writer> writer;
    if (sqlite3 *h = db::sqliteHandle(QSqlDatabase::database(m_connection, false)))
        writer = std::make_unique<SqliteWriter>(h);
    else
        writer = std::make_unique<CopyWriter>(m_connection);
    // The search index of the tables that have one is kept for all rows at once, not row by row.
    std::vector<std::unique_ptr<suchindex::Stapel>> indexes;
    for (const Layout &l : layouts())
        if (!suchindex::spalten(l.table).isEmpty())
            indexes.push_back(std::make_unique<suchindex::Stapel>(m_connection, l.table));

    // Each state the file brings loses its old rows once, right before its first new row, whichever line of the
    // file that is: a file of several states replaces each of them, and a state met again further on keeps the
    // rows the file gave it before.
    auto replaceState = [&](const QString &code) {
        laender << code;
        for (const auto &index : indexes)
            index->herausnehmen(QStringLiteral("bundesland = ?"), {code});
        for (const Layout &l : layouts())
            db::exec(m_connection, QStringLiteral("DELETE FROM %1 WHERE bundesland = ?").arg(l.table), {code});
    };

    // What each line compares with and shows, made once.
    QList<QByteArray> tableNames;
    for (const Layout &l : layouts())
        tableNames << l.table.toLatin1();
    QStringList progressTexts;
    QString stepText;
    auto showStep = [&](const QString &t) {
        if (t != stepText) {
            stepText = t;
            ctx.setStepText(t);
        }
    };
    QByteArray acceptedCode;
    bool acceptedReplaced = false;
    std::vector<Bytes> values;
    int accepted = 0;
    int undecipherable = 0;
    int firstUndecipherable = 0;
    int k = 0; // the lines before the piece
    // One cipher stream over the pieces. The lines of a piece are decoded into one buffer and deciphered by workers
    // while its rows go in; the buffer is taken again only once they are done with it.
    ArztregisterCipher cipher;
    QByteArray plain;
    std::vector<qsizetype> starts;
    std::vector<bool> wellFormed;
    std::unique_ptr<ArztregisterCipher::Deciphering> deciphering;
    bool atEnd = false;
    while (!atEnd) {
        // The next piece, after what the last one left of a line.
        const qsizetype kept = raw.size();
        raw.resize(kept + piece);
        const qint64 got = file.read(raw.data() + kept, piece);
        if (got < 0)
            throw readFailed();
        raw.truncate(kept + got);
        atEnd = got == 0;
        // The bytes of the piece's whole lines; what was kept holds no line end.
        const void *lastEnd = got > 0 ? ::memrchr(raw.constData() + kept, '\n', size_t(got)) : nullptr;
        qsizetype whole = lastEnd ? static_cast<const char *>(lastEnd) - raw.constData() + 1 : 0;
        if (atEnd)
            whole = raw.size(); // the last line, ended or not
        if (whole == 0) {
            if (raw.size() > kMaxLineBytes)
                return tooLong(k + 1);
            continue; // a line longer than a piece: read on
        }
        bool lastLineEnded = true;
        plain.resize(whole / 4 * 3 + 3);
        starts.clear();
        wellFormed.clear();
        {
            char *out = plain.data();
            const char *p = raw.constData();
            const char *end = p + whole;
            while (p < end) {
                const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
                const char *lineEnd = nl ? nl : end;
                if (lineEnd - p > kMaxLineBytes)
                    return tooLong(k + int(starts.size()) + 1);
                starts.push_back(out - plain.constData());
                bool ok = false;
                out = decodeBase64(p, lineEnd, out, &ok);
                wellFormed.push_back(ok);
                lastLineEnded = nl != nullptr;
                p = lineEnd + 1;
            }
            starts.push_back(out - plain.constData());
            plain.truncate(out - plain.constData());
        }
        raw.remove(0, whole);
        deciphering = cipher.decipherInBackground(plain.data(), plain.size());
        const int lines = int(starts.size()) - 1;
        for (int i = 0; i < lines; ++i, ++k) {
            if (ctx.cancelRequested())
                return job::End::Cancelled; // the transaction rolls back: the state keeps its rows
            deciphering->waitFor(starts[size_t(i) + 1]);
            const Bytes line{plain.constData() + starts[size_t(i)], starts[size_t(i) + 1] - starts[size_t(i)]};
            const char *bar1 = find(line, '|');
            const Bytes code{line.p, bar1 ? bar1 - line.p : 0};
            // Skipping a line that the stream does not decipher would replace the state's rows with the lines that
            // happened to survive: such a file (damaged, cut short, or enciphered line by line) is refused whole. A
            // blank line deciphers to nothing and is only skipped.
            const bool cutShort = atEnd && i == lines - 1 && !lastLineEnded && !find(line, '^');
            if (!wellFormed[size_t(i)] || (!isBlank(line) && (!bar1 || !isText(line))) || cutShort) {
                if (undecipherable++ == 0)
                    firstUndecipherable = k + 1;
            }
            ++linesRead;
            bool inserted = false;
            const bool sameCode = code.n == acceptedCode.size() &&
                                  (code.n == 0 || std::memcmp(code.p, acceptedCode.constData(), size_t(code.n)) == 0);
            if (!sameCode) {
                const QString stateName = landName(text(code));
                if (!stateName.isEmpty()) {
                    acceptedCode = QByteArray(code.p, code.n);
                    acceptedReplaced = laender.contains(QString::fromLatin1(acceptedCode));
                    progressTexts.clear();
                    for (const Layout &l : layouts())
                        progressTexts << l.progress + stateName;
                }
            }
            const bool ofAcceptedState = !acceptedCode.isEmpty() && code.n == acceptedCode.size() &&
                                         std::memcmp(code.p, acceptedCode.constData(), size_t(code.n)) == 0;
            if (ofAcceptedState)
                ++accepted;
            if (ofAcceptedState && bar1 && undecipherable == 0) {
                const Bytes rest{bar1 + 1, line.n - (bar1 + 1 - line.p)};
                const char *bar2 = find(rest, '|');
                const Bytes table{rest.p, bar2 ? bar2 - rest.p : rest.n};
                int index = -1;
                for (int t = 0; t < tableNames.size(); ++t) {
                    const QByteArray &wanted = tableNames[t];
                    if (table.n == wanted.size() && std::memcmp(table.p, wanted.constData(), size_t(table.n)) == 0) {
                        index = t;
                        break;
                    }
                }
                if (index >= 0) {
                    const Layout &l = layouts()[index];
                    showStep(progressTexts[index]);
                    Bytes fields{};
                    if (bar2)
                        fields = fieldsOf({bar2 + 1, rest.n - (bar2 + 1 - rest.p)});
                    // The first n values of the line; missing ones are empty.
                    values.assign(size_t(l.columns.size()), Bytes{});
                    if (bar2) {
                        const char *p = fields.p;
                        const char *end = fields.p + fields.n;
                        for (size_t c = 0; c < values.size(); ++c) {
                            const char *bar = static_cast<const char *>(std::memchr(p, '|', size_t(end - p)));
                            values[c] = trimmed({p, (bar ? bar : end) - p});
                            if (!bar)
                                break;
                            p = bar + 1;
                        }
                    }
                    values.push_back({acceptedCode.constData(), acceptedCode.size()});
                    if (!acceptedReplaced) {
                        replaceState(QString::fromLatin1(acceptedCode));
                        acceptedReplaced = true;
                    }
                    writer->insert(index, values);
                    ++rowsInserted;
                    inserted = true;
                }
            } else if (!ofAcceptedState) {
                showStep(QStringLiteral("Lese Daten ein..."));
            }
            if (!inserted)
                ++linesSkipped;
            if ((k & 255) == 0)
                ctx.setStepPosition(k + 1);
        }
        deciphering.reset();
        writer->endPiece();
    }
    file.close();
    if (undecipherable > 0) {
        ctx.error(
            QStringLiteral("Die Datei „%1“ kann nicht importiert werden: %2 von %3 Zeilen lassen sich nicht "
                           "entschlüsseln (die erste ist Zeile %4). Die Datei ist beschädigt, unvollständig "
                           "oder nicht als ein fortlaufender Strom verschlüsselt.\n\n"
                           "Die Arztstammdaten bleiben unverändert.")
                .arg(name, german.toString(undecipherable), german.toString(k), german.toString(firstUndecipherable)));
        return job::End::Return; // the transaction rolls back
    }
    if (accepted == 0) {
        ctx.error(QStringLiteral("Die Datei „%1“ kann nicht importiert werden: keine ihrer %2 Zeilen gehört zu "
                                 "einem Bundesland. Sie ist keine Datei der Arztstammdaten.\n\n"
                                 "Die Arztstammdaten bleiben unverändert.")
                      .arg(name, german.toString(k)));
        return job::End::Return;
    }
    writer.reset();
    for (const auto &index : indexes) {
        for (const QString &code : std::as_const(laender))
            index->aufnehmen(QStringLiteral("bundesland = ?"), {code});
        index->fertig();
    }
    transaction.commit();
    ctx.setStepPosition(k + 1);
    ctx.info(QStringLiteral("Import der Arztstammdaten erfolgreich!"));
    return job::End::Return;
}
