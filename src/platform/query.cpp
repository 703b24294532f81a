#include "platform/query.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

void Query::close()
{
    m_open = false;
    m_names.clear();
    m_index.clear();
    m_rows.clear();
    m_pos = 0;
}

void Query::open(const QString &sql, const QVariantList &values)
{
    close();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    db::run(q, sql, values);
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    for (int i = 0; i < n; ++i) {
        const QString name = rec.fieldName(i);
        m_names << name;
        const QString key = name.toLower();
        if (!m_index.contains(key))
            m_index.insert(key, i);
    }
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q.value(i);
        m_rows.push_back(std::move(row));
    }
    db::rowsEnded(q, sql);
    m_open = true;
    m_rowsAffected = 0;
}

void Query::exec(const QString &sql, const QVariantList &values)
{
    close();
    QSqlQuery q(database());
    db::run(q, sql, values);
    // Not the inserted key: Qt asks PostgreSQL for it with lastval(), which fails in a session that has taken no
    // number from a sequence yet and so breaks off the transaction the statement ran in.
    m_rowsAffected = q.numRowsAffected();
}

int Query::columnIndex(const QString &name) const
{
    const QString key = name.toLower();
    auto it = m_index.constFind(key);
    if (it != m_index.constEnd())
        return it.value();
    const int dot = key.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        it = m_index.constFind(key.mid(dot + 1));
        if (it != m_index.constEnd())
            return it.value();
    }
    return -1;
}

bool Query::hasField(const QString &name) const
{
    return columnIndex(name) >= 0;
}

QVariant Query::value(int column) const
{
    if (m_pos < 0 || m_pos >= m_rows.size() || column < 0 || column >= m_names.size())
        return {};
    return m_rows.at(m_pos).at(column);
}

QVariant Query::value(const QString &name) const
{
    const int c = columnIndex(name);
    if (c < 0) {
        if (m_open)
            throw DbError(QStringLiteral("Feld „%1“ nicht gefunden").arg(name));
        return {};
    }
    return value(c);
}

QString Query::field(int column) const
{
    const QVariant v = value(column);
    return v.isNull() ? QString(QLatin1String("")) : v.toString();
}

QString Query::field(const QString &name) const
{
    const QVariant v = value(name);
    return v.isNull() ? QString(QLatin1String("")) : v.toString();
}

bool Query::isNull(const QString &name) const
{
    return value(name).isNull();
}
