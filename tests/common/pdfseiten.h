#pragma once
// A PDF as its reader sees it, read back with pdftotext (poppler-utils): the words of every page with their boxes
// in points, grouped into the lines they stand on, and the text of each page.
#include <QList>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace pdfseiten {

struct Wort {
    int seite = 0; // from 1
    QRectF box;    // in points from the page's top left corner
    QString text;
};

// The words that share a base line, left to right.
struct Zeile {
    int seite = 0;
    QRectF box;
    QList<Wort> woerter;
    QString text() const
    {
        QStringList t;
        for (const Wort &w : woerter)
            t << w.text;
        return t.join(QLatin1Char(' '));
    }
};

inline bool da()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

inline QString ohneLigaturen(QString s)
{
    return s.replace(QChar(0xFB00), QLatin1String("ff"))
        .replace(QChar(0xFB01), QLatin1String("fi"))
        .replace(QChar(0xFB02), QLatin1String("fl"));
}

inline QByteArray pdftotext(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        qFatal("pdftotext failed: %s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// The text of every page as pdftotext lays it out.
inline QStringList seiten(const QString &pdf)
{
    QStringList out = ohneLigaturen(QString::fromUtf8(pdftotext({QStringLiteral("-layout"), pdf, QStringLiteral("-")})))
                          .split(QLatin1Char('\f'));
    if (!out.isEmpty() && out.last().trimmed().isEmpty())
        out.removeLast();
    return out;
}

// Every word with its page and box; *anzahl receives the number of pages.
inline QList<Wort> woerter(const QString &pdf, int *anzahl = nullptr)
{
    const QString html = QString::fromUtf8(pdftotext({QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    static const QRegularExpression tag(
        QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
                       "([^<]*)</word>"));
    QList<Wort> out;
    int seite = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++seite;
            continue;
        }
        out << Wort{seite,
                    QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                    ohneLigaturen(m.captured(5))};
    }
    if (anzahl)
        *anzahl = seite;
    return out;
}

// The lines of every page, top to bottom: words whose base lines lie within a point of each other.
inline QList<QList<Zeile>> zeilen(const QList<Wort> &alle, int anzahl)
{
    QList<QList<Zeile>> out(anzahl);
    for (int s = 1; s <= anzahl; ++s) {
        QList<Wort> w;
        for (const Wort &x : alle)
            if (x.seite == s)
                w << x;
        std::sort(w.begin(), w.end(), [](const Wort &a, const Wort &b) { return a.box.bottom() < b.box.bottom(); });
        QList<Zeile> &z = out[s - 1];
        for (const Wort &x : w) {
            if (z.isEmpty() || x.box.bottom() - z.last().woerter.first().box.bottom() > 1.0)
                z << Zeile{s, x.box, {}};
            z.last().woerter << x;
            z.last().box = z.last().box.united(x.box);
        }
        for (Zeile &l : z)
            std::sort(l.woerter.begin(), l.woerter.end(),
                      [](const Wort &a, const Wort &b) { return a.box.left() < b.box.left(); });
    }
    return out;
}

} // namespace pdfseiten
