#include "platform/inifile.h"

#include "platform/ansi.h"

#include <QFileInfo>

#include <algorithm>

namespace {
QString keyOf(const QString &section, const QString &key)
{
    return section.trimmed().toLower() + QLatin1Char('\n') + key.trimmed().toLower();
}
} // namespace

IniFile IniFile::load(const QString &path)
{
    QString text;
    if (!ansi::readTextFile(path, text)) {
        IniFile none;
        none.m_unreadable = QFileInfo::exists(path);
        return none;
    }
    if (text.startsWith(QChar(0xEF)) && text.mid(1, 2) == QStringLiteral("\u00BB\u00BF"))
        text = text.mid(3); // UTF-8 byte order mark read as ANSI
    IniFile ini = fromText(text);
    // Control characters other than tabs, line ends, form feeds and the old end-of-file mark are no text (binary
    // bytes, or a file saved as UTF-16).
    const bool binary = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n') &&
               c != QLatin1Char('\f') && c.unicode() != 0x1A;
    });
    if (binary)
        ini.m_damage = QStringLiteral("sie enthält keinen Text");
    else if (!ini.m_hasSection)
        ini.m_damage = QStringLiteral("sie enthält keinen Abschnitt wie [Pfade]");
    return ini;
}

IniFile IniFile::fromText(const QString &text)
{
    IniFile ini;
    QString section;
    for (const QString &raw : ansi::splitLines(text)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            ini.m_hasSection = true;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString k = keyOf(section, line.left(eq));
        if (!ini.m_values.contains(k)) // the first occurrence wins, as with the Windows profile functions
            ini.m_values.insert(k, line.mid(eq + 1).trimmed());
    }
    return ini;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return m_values.contains(keyOf(section, key));
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    return m_values.value(keyOf(section, key), fallback);
}
