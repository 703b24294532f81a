/*
 * Generates the synthetic data into memory and packs it into a password-protected zip.
 * datagen::generate feeds ZipSink table by table, which collects plain row files, enciphered
 * register files and the postcodes seen. From those postcodes addPostcodeTable() appends one more
 * table through the same sink. Only then does write() store the id, the table descriptions and the
 * collected files, since the descriptions must cover that last table too. Failures end in a
 * std::runtime_error.
 */
#include "demopackage.h"

#include "datagen/vocabulary.h"
#include "platform/ansi.h"
#include "platform/zipreader.h"
#include "updater/package.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace demopackage {
namespace {

// The register member of a state; empty for a state no package carries a register file of.
QString memberOfState(const QString &code)
{
    for (const upd::RegisterMember &m : upd::registerMembers())
        if (m.land == code)
            return m.member;
    return {};
}

// Expects beginTable, then its rows, then endTable, one table at a time, because the column
// positions and the buffer belong to the current table.
class ZipSink : public datagen::Sink {
public:
    QList<TableSpec> specs;
    QList<QPair<QString, QByteArray>> members;
    QHash<QString, QByteArray> registerFiles; // member -> enciphered lines
    QStringList registerOrder;
    QString hospitalIk;
    QSet<QString> postcodes; // of every address of the package
    qint64 rows = 0;

    void beginTable(const TableSpec &table) override
    {
        m_table = table;
        m_physician = table.name.startsWith(QLatin1String("v5_arzt"));
        specs << table;
        m_buffer.clear();
        m_ikColumn = -1;
        m_postcodeColumns.clear();
        int k = 0;
        for (const ColumnSpec &c : table.columns) {
            // Rows carry no value for auto-number columns, so k must not count them. With an
            // auto-number, a name and a plz column, plz gets position 1, not 2.
            if (tabledef::isAutoNumber(c.type))
                continue;
            if (c.name == QLatin1String("ik"))
                m_ikColumn = k;
            if (c.name.endsWith(QLatin1String("plz")))
                m_postcodeColumns << k;
            ++k;
        }
    }
    void row(const QStringList &values) override
    {
        ++rows;
        for (int c : std::as_const(m_postcodeColumns))
            if (!values.value(c).isEmpty())
                postcodes.insert(values.value(c));
        if (m_physician) {
            const QString line = datagen::registerLine(m_table, values);
            const QString member = memberOfState(line.section(QLatin1Char('|'), 0, 0));
            if (member.isEmpty())
                return; // a state without a register file of its own
            // Remembers the order of first appearance, which QHash does not keep. The test has to
            // come before operator[] below, which creates the entry.
            if (!registerFiles.contains(member))
                registerOrder << member;
            registerFiles[member] += upd::encipherRegisterLine(line) + "\r\n";
            return;
        }
        if (m_table.name == QLatin1String("v5_krankenhaus") && hospitalIk.isEmpty() && m_ikColumn >= 0)
            hospitalIk = values.value(m_ikColumn);
        QString line;
        // Tabs end fields and line breaks end rows, so inside a value they become blanks. The last
        // field gets its tab too: a and b give a, tab, b, tab, CR LF.
        for (QString v : values) {
            v.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            v.replace(QLatin1Char('\n'), QLatin1Char(' '));
            line += v + QLatin1Char('\t');
        }
        m_buffer += ansi::encode(line) + "\r\n";
    }
    void endTable() override
    {
        if (!m_physician)
            members << qMakePair(m_table.name, m_buffer);
        m_buffer.clear();
    }

private:
    TableSpec m_table;
    bool m_physician = false;
    int m_ikColumn = -1;
    QList<int> m_postcodeColumns;
    QByteArray m_buffer;
};

// The KV district of each postcode of the package's addresses, as the site identification reads it: so the first
// start proposes the state, the KV and its billing office of the hospital it identifies.
void addPostcodeTable(ZipSink &sink)
{
    // A sorted copy: QSet has no fixed order, and row() inserts into sink.postcodes again while
    // the loop runs, as the new table has a plz column itself.
    QStringList sorted(sink.postcodes.cbegin(), sink.postcodes.cend());
    std::sort(sorted.begin(), sorted.end());
    sink.beginTable({QStringLiteral("v5_plzkv"),
                     {{QStringLiteral("plz"), QStringLiteral("varchar"), QStringLiteral("5")},
                      {QStringLiteral("kvnummer"), QStringLiteral("varchar"), QStringLiteral("2")}}});
    for (const QString &plz : std::as_const(sorted)) {
        // 01067 parses to 1067 and finds Dresden, while the row keeps the text with its zero.
        // Postcodes outside every town get no row.
        const int town = datagen::vocab::townOfPostcode(plz.toInt());
        if (town >= 0)
            sink.row({plz, QStringLiteral("%1").arg(datagen::vocab::towns()[town].kv, 2, 10, QLatin1Char('0'))});
    }
    sink.endTable();
}

} // namespace

datagen::Options demoOptions()
{
    datagen::Options o = datagen::Options::demo();
    o.physicianStates = {QStringLiteral("BAY"), QStringLiteral("HES")};
    return o;
}

Result write(const datagen::Options &options, const QString &zipPath, const QString &rowFolder)
{
    ZipSink sink;
    datagen::generate(options, sink);
    addPostcodeTable(sink);
    ZipWriter zip(zipPath, upd::packagePassword());
    // Without a hospital row the id file still gets a number in its first line.
    const QString ik = sink.hospitalIk.isEmpty() ? QStringLiteral("260000000") : sink.hospitalIk;
    auto add = [&](const QString &name, const QByteArray &data) {
        if (!zip.add(name, data))
            throw std::runtime_error(zip.errorString().toStdString());
    };
    add(QStringLiteral("id.v50"), ansi::encode(ik + QStringLiteral("\r\n6.00.12\r\n6.00.01\r\n")));
    add(QStringLiteral("tablespecs.v50"), ansi::encode(tabledef::format(sink.specs)));
    for (const auto &m : std::as_const(sink.members))
        add(m.first, m.second);
    for (const QString &member : std::as_const(sink.registerOrder))
        add(member, sink.registerFiles.value(member));
    // Only the plain tables and their descriptions go here; the register files exist in the zip
    // alone.
    if (!rowFolder.isEmpty()) {
        QDir().mkpath(rowFolder);
        for (const auto &m : std::as_const(sink.members)) {
            QFile f(QDir(rowFolder).filePath(m.first));
            if (!f.open(QIODevice::WriteOnly) || f.write(m.second) != m.second.size())
                throw std::runtime_error("cannot write the row files");
        }
        QFile f(QDir(rowFolder).filePath(QStringLiteral("tablespecs.v50")));
        if (!f.open(QIODevice::WriteOnly) || f.write(ansi::encode(tabledef::format(sink.specs))) < 0)
            throw std::runtime_error("cannot write the row files");
    }
    if (!zip.close())
        throw std::runtime_error(zip.errorString().toStdString());
    return Result{ik, sink.rows};
}

} // namespace demopackage
