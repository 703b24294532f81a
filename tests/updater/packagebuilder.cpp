#include "packagebuilder.h"

#include "platform/ansi.h"
#include "platform/zipreader.h"
#include "updater/package.h"

#include <QFile>

PackageBuilder &PackageBuilder::header(const QString &ik, const QString &dbVersion, const QString &tbVersion)
{
    m_header = true;
    m_ik = ik;
    m_dbVersion = dbVersion;
    m_tbVersion = tbVersion;
    return *this;
}

PackageBuilder &PackageBuilder::withoutHeader()
{
    m_header = false;
    return *this;
}

QByteArray PackageBuilder::rowLine(const QStringList &values)
{
    QString line;
    for (const QString &v : values)
        line += v + QLatin1Char('\t');
    return ansi::encode(line) + "\r\n";
}

PackageBuilder &PackageBuilder::table(const TableSpec &spec, const QList<QStringList> &rows)
{
    m_specs << spec;
    QByteArray data;
    for (const QStringList &r : rows)
        data += rowLine(r);
    m_members << qMakePair(spec.name, data);
    return *this;
}

PackageBuilder &PackageBuilder::tableWithoutRowFile(const TableSpec &spec)
{
    m_specs << spec;
    return *this;
}

PackageBuilder &PackageBuilder::member(const QString &name, const QByteArray &data)
{
    for (auto &m : m_members)
        if (m.first == name) {
            m.second = data;
            return *this;
        }
    m_members << qMakePair(name, data);
    return *this;
}

PackageBuilder &PackageBuilder::rawTablespecs(const QByteArray &text)
{
    m_rawSpecs = text;
    m_useRawSpecs = true;
    return *this;
}

PackageBuilder &PackageBuilder::registerFile(const QString &land, const QStringList &plainLines)
{
    QByteArray data;
    for (const QString &l : plainLines)
        data += upd::encipherRegisterLine(l) + "\r\n";
    m_members << qMakePair(QStringLiteral("Arztstammdaten_%1.v50").arg(land), data);
    return *this;
}

PackageBuilder PackageBuilder::fromPackage(const QString &path)
{
    PackageBuilder b;
    b.m_header = false; // id.v50 as it stands, among the members
    ZipReader zip(path);
    zip.setPassword(upd::packagePassword());
    for (const QString &name : zip.members()) {
        QByteArray data;
        if (!zip.read(name, data, qint64(1) << 30))
            qFatal("%s: %s", qPrintable(name), qPrintable(zip.errorString()));
        if (name == QLatin1String("tablespecs.v50"))
            b.rawTablespecs(data);
        else
            b.m_members << qMakePair(name, data);
    }
    return b;
}

QByteArray PackageBuilder::memberData(const QString &name) const
{
    for (const auto &m : m_members)
        if (m.first == name)
            return m.second;
    return {};
}

PackageBuilder &PackageBuilder::withoutMember(const QString &name)
{
    m_members.removeIf([&name](const QPair<QString, QByteArray> &m) { return m.first == name; });
    return *this;
}

PackageBuilder &PackageBuilder::withoutTable(const QString &name)
{
    QList<TableSpec> specs = m_useRawSpecs ? tabledef::parse(ansi::decode(m_rawSpecs)) : m_specs;
    specs.removeIf([&name](const TableSpec &t) { return t.name == name; });
    if (m_useRawSpecs)
        m_rawSpecs = ansi::encode(tabledef::format(specs));
    else
        m_specs = specs;
    return *this;
}

bool PackageBuilder::write(const QString &path, const QString *password) const
{
    ZipWriter zip(path, password ? *password : upd::packagePassword());
    if (m_header &&
        !zip.add(QStringLiteral("id.v50"), ansi::encode(m_ik + QStringLiteral("\r\n") + m_dbVersion +
                                                        QStringLiteral("\r\n") + m_tbVersion + QStringLiteral("\r\n"))))
        return false;
    if (!zip.add(QStringLiteral("tablespecs.v50"),
                 m_useRawSpecs ? m_rawSpecs : ansi::encode(tabledef::format(m_specs))))
        return false;
    for (const auto &m : m_members)
        if (!zip.add(m.first, m.second))
            return false;
    return zip.close();
}

namespace {

quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

void put64(QByteArray &out, quint64 v)
{
    put32(out, quint32(v & 0xFFFFFFFFu));
    put32(out, quint32(v >> 32));
}

// The traditional PKWARE cipher, as every ZIP program reads it: three keys stirred by the password and then by
// each plain byte.
class ZipCipher {
public:
    explicit ZipCipher(const QByteArray &password)
    {
        for (const char c : password)
            update(quint8(c));
    }
    QByteArray encipher(const QByteArray &plain)
    {
        QByteArray out = plain;
        for (char &c : out) {
            const quint8 p = quint8(c);
            const quint32 t = (m_keys[2] | 2) & 0xFFFF;
            c = char(p ^ quint8((t * (t ^ 1)) >> 8));
            update(p);
        }
        return out;
    }

private:
    static quint32 crcByte(quint32 crc, quint8 b)
    {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        return crc;
    }
    void update(quint8 b)
    {
        m_keys[0] = crcByte(m_keys[0], b);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
        m_keys[2] = crcByte(m_keys[2], quint8(m_keys[1] >> 24));
    }
    quint32 m_keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

} // namespace

bool PackageBuilder::writeClaiming(const QString &path, const QHash<QString, quint64> &claims) const
{
    QList<QPair<QString, QByteArray>> members;
    if (m_header)
        members << qMakePair(QStringLiteral("id.v50"),
                             ansi::encode(m_ik + QStringLiteral("\r\n") + m_dbVersion + QStringLiteral("\r\n") +
                                          m_tbVersion + QStringLiteral("\r\n")));
    members << qMakePair(QStringLiteral("tablespecs.v50"),
                         m_useRawSpecs ? m_rawSpecs : ansi::encode(tabledef::format(m_specs)));
    members += m_members;
    QByteArray out, directory;
    for (const auto &m : std::as_const(members)) {
        const QByteArray name = m.first.toUtf8();
        const quint32 crc = crc32Of(m.second);
        const quint32 offset = quint32(out.size());
        // Enciphered: twelve bytes first, the last of them the checksum's high byte, which tells a wrong password.
        QByteArray check("Quendal-Tst");
        check.append(char(crc >> 24));
        ZipCipher cipher(ansi::encode(upd::packagePassword()));
        QByteArray data = cipher.encipher(check);
        data += cipher.encipher(m.second);
        // Local header: the real sizes.
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 1); // enciphered
        put16(out, 0); // stored
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(data.size()));
        put32(out, quint32(m.second.size()));
        put16(out, quint16(name.size()));
        put16(out, 0);
        out += name;
        out += data;
        // Directory entry: the claim.
        const quint64 claim = claims.value(m.first, quint64(m.second.size()));
        const bool zip64 = claim >= 0xFFFFFFFFull;
        put32(directory, 0x02014b50);
        put16(directory, 45);
        put16(directory, zip64 ? 45 : 20);
        put16(directory, 1);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(data.size()));
        put32(directory, zip64 ? 0xFFFFFFFFu : quint32(claim));
        put16(directory, quint16(name.size()));
        put16(directory, zip64 ? 12 : 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += name;
        if (zip64) {
            put16(directory, 0x0001);
            put16(directory, 8);
            put64(directory, claim);
        }
    }
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(members.size()));
    put16(out, quint16(members.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

TableSpec PackageBuilder::directoryTable(const QString &name)
{
    QFile f(QStringLiteral(QUENDAL_SOURCE_DIR "/data/schema/directory.v50"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const TableSpec &t : tabledef::parse(ansi::decode(f.readAll())))
        if (t.name == name)
            return t;
    return {};
}

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

namespace updtest {

void createCoreTables(const QString &c, const QString &dbVersion, const QString &tbVersion)
{
    db::exec(c, QStringLiteral("CREATE TABLE v5_einstellungen (schluessel TEXT, wert TEXT)"));
    db::exec(c, QStringLiteral("CREATE TABLE v5_version (tbversion TEXT, dbversion TEXT)"));
    db::exec(c, QStringLiteral("INSERT INTO v5_version (tbversion, dbversion) VALUES (?, ?)"), {tbVersion, dbVersion});
    QList<ColumnSpec> running = {{QStringLiteral("id"), QStringLiteral("identity"), QString()}};
    for (const char *column :
         {"rechnerguid", "benutzername", "rechnername", "startdatum", "startzeit", "sitzung", "lebenszeichen"})
        running << ColumnSpec{QString::fromLatin1(column), QStringLiteral("varchar"), QStringLiteral("255")};
    db::exec(c, Dialect(c).createTableSql(tabledef::make(QStringLiteral("v5_aktuellebenutzer"), running)));
}

QStringList indexNames(const QString &c, const QString &table)
{
    const Dialect d(c);
    Query q(c);
    if (d.isPostgres())
        q.open(QStringLiteral("SELECT indexname FROM pg_indexes WHERE tablename = ?"), {table.toLower()});
    else
        q.open(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND lower(tbl_name) = ?"),
               {table.toLower()});
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        // The trigram indexes of the address search ("<table>_sx_<column>") are tested with the search index.
        if (!q.field(0).startsWith(QLatin1String("sqlite_autoindex")) && !q.field(0).endsWith(QLatin1String("_pkey")) &&
            !q.field(0).contains(QLatin1String("_sx_")))
            out << q.field(0).toLower();
    out.sort();
    return out;
}

QStringList snapshot(const QString &c)
{
    const Dialect d(c);
    QStringList tables = d.tables();
    for (QString &t : tables)
        t = t.toLower();
    tables.sort();
    QStringList out;
    for (const QString &t : std::as_const(tables)) {
        out << QStringLiteral("# %1 (%2) [%3]")
                   .arg(t, d.columns(t).join(QLatin1Char(',')), indexNames(c, t).join(QLatin1Char(',')));
        Query q(c);
        q.open(QStringLiteral("SELECT * FROM %1").arg(t));
        QStringList rows;
        for (q.first(); !q.eof(); q.next()) {
            QStringList values;
            for (int i = 0; i < q.fieldNames().size(); ++i)
                values << (q.value(i).isNull() ? QStringLiteral("<null>") : q.field(i));
            rows << values.join(QLatin1Char('|'));
        }
        rows.sort();
        out << rows;
    }
    return out;
}

} // namespace updtest
