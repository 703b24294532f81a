#include "packagebuilder.h"

#include "platform/cp1252.h"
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

bool PackageBuilder::write(const QString &path, const QString *password) const
{
    ZipWriter zip(path, password ? *password : upd::packagePassword());
    if (m_header && !zip.add(QStringLiteral("id.v50"),
                             ansi::encode(m_ik + QStringLiteral("\r\n") + m_dbVersion + QStringLiteral("\r\n") + m_tbVersion
                                          + QStringLiteral("\r\n"))))
        return false;
    if (!zip.add(QStringLiteral("tablespecs.v50"), m_useRawSpecs ? m_rawSpecs : ansi::encode(tablespec::format(m_specs))))
        return false;
    for (const auto &m : m_members)
        if (!zip.add(m.first, m.second))
            return false;
    return zip.close();
}

TableSpec PackageBuilder::directoryTable(const QString &name)
{
    QFile f(QStringLiteral(QUENDAL_SOURCE_DIR "/data/schema/directory.v50"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const TableSpec &t : tablespec::parse(ansi::decode(f.readAll())))
        if (t.name == name)
            return t;
    return {};
}
