/*
 * Turns generated physicians into a register file. plainLines runs the data generator, with its
 * other parts set to zero, into a LineSink, which rebuilds each row as one text line in the
 * import's field order; write enciphers such lines and stores them.
 */
#include "arztregisterfile.h"

#include "exports/arztregisterimport.h"

#include <QFile>
#include <QHash>

#include <stdexcept>

namespace arztregisterfile {
namespace {

// Keeps the rows of the six physician tables as register lines in the import's field order.
class LineSink : public datagen::Sink {
public:
    QStringList lines;
    void beginTable(const TableSpec &table) override
    {
        m_layout = ArztregisterImport::layout(table.name);
        m_index.clear();
        int k = 0;
        for (const ColumnSpec &c : table.columns)
            if (!tabledef::isAutoNumber(c.type))
                m_index.insert(c.name, k++);
    }
    void row(const QStringList &values) override
    {
        // A table without a layout leaves m_layout null, and its rows are dropped.
        if (!m_layout)
            return;
        // A column the table lacks gives index -1, for which QStringList::value returns an empty
        // string, so the number of fields stays fixed.
        auto value = [&](const QString &column) { return values.value(m_index.value(column, -1)); };
        QString line = value(QStringLiteral("bundesland")) + QLatin1Char('|') + m_layout->table;
        for (const QString &c : m_layout->columns)
            line += QLatin1Char('|') + value(c);
        lines << line + QLatin1Char('^');
    }
    void endTable() override { m_layout = nullptr; }

private:
    const ArztregisterImport::Layout *m_layout = nullptr;
    QHash<QString, int> m_index;
};

} // namespace

QStringList plainLines(const datagen::Options &options)
{
    datagen::Options o = options;
    o.institutions = 0;
    o.links = 0;
    o.hospitals = 0;
    o.icd = 0;
    o.ops = 0;
    LineSink sink;
    datagen::generate(o, sink);
    return sink.lines;
}

void write(const QStringList &plainLines, const QString &path, bool freshPerLine)
{
    QFile f(path);
    // The flush brings buffered write errors to light here, while they can still be reported.
    if (!f.open(QIODevice::WriteOnly) || f.write(ArztregisterImport::encipherLines(plainLines, freshPerLine)) < 0 ||
        !f.flush())
        throw std::runtime_error(
            QStringLiteral("%1 kann nicht geschrieben werden: %2").arg(path, f.errorString()).toStdString());
}

} // namespace arztregisterfile
