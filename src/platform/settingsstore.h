#pragma once
// The key/value settings of v5_einstellungen (schluessel, wert), shared by both programs.
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class SettingsStore {
public:
    explicit SettingsStore(const QString &connectionName) : m_connection(connectionName) {}

    std::optional<QString> read(const QString &key) const;
    QString value(const QString &key, const QString &fallback = QString()) const;
    bool exists(const QString &key) const { return read(key).has_value(); }
    // Select, then insert or update: one row per key.
    void upsert(const QString &key, const QString &value) const;
    void insertIfMissing(const QString &key, const QString &value) const;
    void remove(const QString &key) const;
    // Every row in table order.
    QList<QPair<QString, QString>> all() const;

private:
    QString m_connection;
};
