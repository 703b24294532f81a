#pragma once
// The audit settings row of v5_auditeinstellungen: the P21 import and export folders chosen on the import/export
// tab. The row is made when the table has none, so choosing a folder never fails on an empty table.
#include <QString>

namespace audit {

class P21Einstellungen {
public:
    explicit P21Einstellungen(const QString &connection) : m_connection(connection) {}

    // Throws DbError.
    void importpfadSpeichern(const QString &pfad) const { speichern(QStringLiteral("importpfad"), pfad); }
    void exportpfadSpeichern(const QString &pfad) const { speichern(QStringLiteral("exportpfad"), pfad); }
    // The stored folder; empty when there is no row.
    QString importpfad() const { return lesen(QStringLiteral("importpfad")); }
    QString exportpfad() const { return lesen(QStringLiteral("exportpfad")); }

private:
    void speichern(const QString &spalte, const QString &pfad) const;
    QString lesen(const QString &spalte) const;
    QString m_connection;
};

} // namespace audit
