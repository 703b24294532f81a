#pragma once
// quendal.ini is read, never written. Sections and keys compare without regard to case and values are taken
// raw: backslashes in Windows paths ("\Datenbank\v50.accdb") must not be read as escapes.
#include <QHash>
#include <QString>

class IniFile {
public:
    // A missing file reads as an empty one; a file there that cannot be read too, but says so (unreadable()).
    static IniFile load(const QString &path);
    static IniFile fromText(const QString &text);

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = QString()) const;
    bool unreadable() const { return m_unreadable; }
    // A file there that is no settings file: bytes that are no text, or no section at all (an empty file too).
    // Taken for one without settings, it would quietly stand for the defaults. Empty when the file is sound or missing.
    QString damage() const { return m_damage; }

private:
    QHash<QString, QString> m_values; // "section\nkey", both lower case
    bool m_unreadable = false;
    bool m_hasSection = false;
    QString m_damage;
};
