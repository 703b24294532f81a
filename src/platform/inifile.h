#pragma once
// quendal.ini is read, never written. Sections and keys compare without regard to case and values are taken
// raw: backslashes in Windows paths ("\Datenbank\v50.accdb") must not be read as escapes.
#include <QHash>
#include <QString>

class IniFile {
public:
    static IniFile load(const QString &path);
    static IniFile fromText(const QString &text);

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = QString()) const;

private:
    QHash<QString, QString> m_values; // "section\nkey", both lower case
};
