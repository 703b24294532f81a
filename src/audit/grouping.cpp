/*
 * Turns the database rows of one case into a grouper call, and the grouper's answer into display
 * texts. groupingSpalte and fallAllgemein read the case, aufrufBauen puts their values into the
 * ordered lists the grouper takes, and gruppieren plays them in and collects the results.
 * hauptPruefen checks the same column and is meant to run before that. Values travel as text; a
 * missing case row, or a day count that does not read, gives an empty optional. The functions keep
 * no state between calls.
 */
#include "audit/grouping.h"

#include "audit/auditdb.h"
#include "platform/dialect.h"
#include "platform/query.h"

#include <QDate>

#include <cmath>

namespace audit {

// Both codings stand in the same rows: with `audit`, the admission reason comes from
// aud_aufnahmeanlass and the codes from aud_kode instead of kh_kode. The days outside, the kinds
// and the procedure dates have one column for both.
std::optional<GroupingSpalte> groupingSpalte(const QString &connection, const QString &key, bool audit)
{
    const QString p = audit ? QStringLiteral("aud_") : QString();
    Query q(connection);
    q.open(QStringLiteral("SELECT %1 FROM v5_ecatfall WHERE fallnummer = ?")
               .arg(spaltenListe(connection, QStringLiteral("v5_ecatfall"))),
           {key});
    if (q.isEmpty())
        return std::nullopt;
    GroupingSpalte s;
    s.aufnahmeanlass = q.field(p + QStringLiteral("aufnahmeanlass"));
    s.entlassungsgrund = q.field(p + QStringLiteral("entlassungsgrund"));
    s.aufnahmedatum = datumText(datum(q.value(p + QStringLiteral("aufnahmedatum"))));
    s.entlassungsdatum = datumText(datum(q.value(p + QStringLiteral("entlassungsdatum"))));
    s.beatmungsstunden = q.field(p + QStringLiteral("beatmungsstunden"));
    s.aufnahmegewicht = q.field(p + QStringLiteral("aufnahmegewicht"));
    s.tageausserhalb = q.isNull(QStringLiteral("belegungstageausserhalb"))
                           ? QStringLiteral("0")
                           : q.field(QStringLiteral("belegungstageausserhalb"));
    const QString kode = audit ? QStringLiteral("aud_kode") : QStringLiteral("kh_kode");
    // The same Query is opened again, so the case values must all have been read by now. Sorting
    // by kind puts "HD" before "ND", which hauptPruefen relies on.
    q.open(QStringLiteral("SELECT art, %1 FROM v5_ecatdiagnosen WHERE fallnummer = ? ORDER BY art, laufendenummer")
               .arg(kode),
           {key});
    for (q.first(); !q.eof(); q.next())
        s.diagnosen << qMakePair(q.field(0), q.field(1));
    q.open(QStringLiteral("SELECT art, %1, %2 FROM v5_ecatprozeduren WHERE fallnummer = ? "
                          "ORDER BY art, laufendenummer")
               .arg(kode, Dialect(connection).dateTimeAsWritten(QStringLiteral("opsdatum"))),
           {key});
    for (q.first(); !q.eof(); q.next()) {
        const QDateTime t = datum(q.value(2));
        // A procedure whose date does not read is kept, with an empty date.
        s.prozeduren << GroupingProzedur{q.field(0), q.field(1),
                                         t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy")) : QString()};
    }
    return s;
}

std::optional<FallAllgemein> fallAllgemein(const QString &connection, const QString &key)
{
    // Fields are read by position, so the SELECT list and the numbers below must change together.
    // Leave days may stay empty, since aufrufBauen counts an empty text as 0.
    Query q(connection);
    q.open(QStringLiteral("SELECT geschlecht, alterinjahren, alterintagen, beurlaubungstage, geburtsdatum, "
                          "aufnahmegewicht FROM v5_ecatfall WHERE fallnummer = ?"),
           {key});
    if (q.isEmpty())
        return std::nullopt;
    FallAllgemein f;
    const QString g = q.field(0).trimmed().toLower();
    f.allgemein.geschlecht = g == QLatin1String("w") || g == QLatin1String("f") ? QStringLiteral("w")
                             : g == QLatin1String("m")                          ? QStringLiteral("m")
                                                                                : QString();
    f.allgemein.alterJahr = q.field(1);
    f.allgemein.alterTag = q.field(2).trimmed().isEmpty() ? QStringLiteral("0") : q.field(2);
    f.allgemein.beurlaubung = q.field(3);
    const QDateTime geburt = datum(q.value(4));
    f.allgemein.geburtsdatum =
        geburt.isValid() && !istLeeresDatum(geburt) ? geburt.toString(QStringLiteral("dd.MM.yyyy")) : QString();
    f.aufnahmegewicht = q.field(5);
    return f;
}

// The first entry of each list decides: once it is the main one, `fehlt` is false and nothing
// later can fail. ND, HD gives KeineHauptdiagnose; HD, ND, ND passes. An empty list passes, so a
// case without procedures is accepted.
Hauptpruefung hauptPruefen(const GroupingSpalte &s)
{
    bool fehlt = true;
    int nebendiagnosen = 0;
    for (const auto &d : s.diagnosen) {
        if (d.first != QLatin1String("HD") && nebendiagnosen == 0 && fehlt)
            return Hauptpruefung::KeineHauptdiagnose;
        if (d.first == QLatin1String("HD"))
            fehlt = false;
        else if (d.first == QLatin1String("ND"))
            ++nebendiagnosen;
    }
    fehlt = true;
    int anzahl = 0;
    for (const auto &o : s.prozeduren) {
        if (o.art != QLatin1String("HP") && anzahl == 0 && fehlt)
            return Hauptpruefung::KeineHauptoperation;
        if (o.art == QLatin1String("HP"))
            fehlt = false;
        ++anzahl;
    }
    return Hauptpruefung::Ok;
}

int anzahlNebendiagnosen(const GroupingSpalte &s)
{
    int n = 0;
    for (const auto &d : s.diagnosen)
        if (d.first == QLatin1String("ND"))
            ++n;
    return n;
}

QString diagnoseText(const GroupingSpalte &s)
{
    QStringList k;
    for (const auto &d : s.diagnosen)
        k << d.second;
    return k.join(QLatin1Char(';'));
}

QString prozedurText(const GroupingSpalte &s)
{
    QStringList k;
    for (const auto &o : s.prozeduren)
        k << o.kode;
    return k.join(QLatin1Char(';'));
}

namespace {

// Cuts the time off when a colon shows there is one, then tries the two-digit form before the
// short one, so "21.07.2006 10:30:00" and "1.3.2006" both read.
QDate nurDatum(const QString &text)
{
    QString t = text.trimmed();
    if (t.contains(QLatin1Char(':')))
        t = t.section(QLatin1Char(' '), 0, 0);
    QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("d.M.yyyy"));
    return d;
}

// Whole numbers only: an empty text, "1,5" or a number too large for int gives nothing.
std::optional<int> zahl(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace

std::optional<int> verweildauer(const QString &aufnahme, const QString &entlassung, const QString &beurlaubung,
                                const QString &ausserhalb)
{
    const QDate a = nurDatum(aufnahme), e = nurDatum(entlassung);
    const std::optional<int> b = zahl(beurlaubung), x = zahl(ausserhalb);
    if (!a.isValid() || !e.isValid() || !b || !x)
        return std::nullopt;
    // 01.03.2006 to 08.03.2006 with 1 leave day and 0 outside gives 7 - 1 - 0 = 6. A same-day stay
    // gives 0, and more days off than days of stay a negative number; verweildauerText handles
    // both.
    return int(a.daysTo(e)) - *b - *x;
}

QString verweildauerText(int vwd)
{
    if (vwd == 0)
        return QStringLiteral("1");
    return vwd > 0 ? QString::number(vwd) : QString();
}

QString drgVersion(const QString &aufnahmedatum)
{
    // Takes what follows the second period, then cuts at the blank: "21.07.2006 10:30:00" gives
    // "2006 10:30:00", then "2006", and so G66_0511.
    const QString jahr = aufnahmedatum.section(QLatin1Char('.'), 2).section(QLatin1Char(' '), 0, 0).trimmed();
    if (jahr == QLatin1String("2004"))
        return QStringLiteral("G24_0311");
    if (jahr == QLatin1String("2005"))
        return QStringLiteral("G55_0411");
    if (jahr == QLatin1String("2006"))
        return QStringLiteral("G66_0511");
    if (jahr == QLatin1String("2007"))
        return QStringLiteral("G77_0611");
    return QString();
}

QString pcclText(const QString &pccl)
{
    const std::optional<int> n = zahl(pccl);
    if (!n)
        return QString();
    switch (*n) {
    case 0:
        return QStringLiteral("keine CC");
    case 1:
        return QStringLiteral("leichte CC");
    case 2:
        return QStringLiteral("mäßig schwere CC");
    case 3:
        return QStringLiteral("schwere CC");
    case 4:
        return QStringLiteral("äußerst schwere CC");
    default:
        return QString();
    }
}

QString zahlText(double wert, QChar trenner)
{
    const double gerundet = std::round(wert * 10000.0) / 10000.0;
    // Four fixed decimals put a period in the text, where the stripping of zeros stops: 100 goes
    // from "100.0000" over "100." to "100", and 1.25 ends as "1.25".
    QString t = QString::number(gerundet, 'f', 4);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    // A tiny negative such as -0.00001 rounds to minus zero and would keep its sign.
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    t.replace(QLatin1Char('.'), trenner);
    return t;
}

// Both arguments are rewritten in place, even when nothing is returned. "2500,50" and "2750,75"
// give "250.25"; a negative result means the audit's revenue is lower.
std::optional<QString> erloesDifferenz(QString &krankenhaus, QString &audit)
{
    krankenhaus.replace(QLatin1Char(','), QLatin1Char('.'));
    audit.replace(QLatin1Char(','), QLatin1Char('.'));
    bool a = false, b = false;
    const double kh = krankenhaus.trimmed().toDouble(&a);
    const double aud = audit.trimmed().toDouble(&b);
    if (!a || !b)
        return std::nullopt;
    return zahlText(aud - kh);
}

std::optional<GroupingAufruf> aufrufBauen(const GroupingSpalte &s, const GroupingAllgemein &a, const QString &baseRate,
                                          const QString &gewicht, int interaktiv)
{
    // An empty leave count is taken as 0 here, while verweildauer returns nothing for it.
    const std::optional<int> b = zahl(a.beurlaubung.trimmed().isEmpty() ? QStringLiteral("0") : a.beurlaubung);
    const std::optional<int> x = zahl(s.tageausserhalb);
    if (!b || !x)
        return std::nullopt;
    GroupingAufruf r;
    r.version = drgVersion(s.aufnahmedatum);
    r.baseRate = baseRate;
    r.aufnGrund = s.aufnahmeanlass;
    // Both lists are positional, so the empty places must stay or later values would shift. Leave
    // days and days outside go in as one sum: 2 and 1 give "3".
    r.datumAlter = {s.aufnahmedatum,    s.entlassungsdatum, a.geburtsdatum, a.geschlecht,
                    QString(),          s.beatmungsstunden, gewicht,        QStringLiteral("2"),
                    s.entlassungsgrund, a.alterJahr,        a.alterTag};
    r.vwdSameDay = {QString(), QString(), QString::number(*b + *x), QString()};
    for (const auto &d : s.diagnosen)
        r.diagnosen << d.second;
    for (const GroupingProzedur &o : s.prozeduren)
        r.prozeduren << qMakePair(o.kode, o.datum);
    r.interaktiv = interaktiv;
    return r;
}

// The grouper passed in may have served another column, hence Reset first. Settings, diagnoses and
// procedures must be in before Analyze, and results are read after it. A GrouperFehler passes
// through to the caller.
GroupingErgebnis gruppieren(grouper::Grouper &g, const GroupingAufruf &a)
{
    g.Reset();
    if (!a.version.isEmpty())
        g.setDRGVersion(a.version);
    g.setBaseRate(a.baseRate);
    g.setAufnArt(QStringLiteral("E"));
    g.setAufnGrund(a.aufnGrund);
    g.setEntlArtDef(1);
    g.SetDatumAlter(a.datumAlter);
    g.SetVwdSameDay(a.vwdSameDay);
    for (const QString &d : a.diagnosen)
        g.AddDiagnose(d);
    for (const auto &o : a.prozeduren)
        g.AddOPDatum(o.first, o.second);
    g.setHBstat(1);
    g.setInteraktiv(a.interaktiv);
    g.Analyze();
    GroupingErgebnis e;
    e.mdc = g.ergebnis(QStringLiteral("MDC"));
    e.mdcName = g.ergebnis(QStringLiteral("MDCname"));
    e.drg = g.ergebnis(QStringLiteral("DRG"));
    e.drgName = g.ergebnis(QStringLiteral("DRGname"));
    e.pccl = g.ergebnis(QStringLiteral("PCCL"));
    e.mvd = g.ergebnis(QStringLiteral("mVD"));
    const QString cw = g.ergebnis(QStringLiteral("CostWt"));
    bool ok = false;
    // The comma is replaced in a copy, so `cw` keeps the grouper's own text to show when it does
    // not read as a number.
    const double costWt = QString(cw).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    // The cost weight as a German workstation shows it.
    e.costWt = ok ? zahlText(costWt, QLatin1Char(',')) : cw;
    e.gst = g.ergebnis(QStringLiteral("GST"));
    e.zeAnzahl = g.ergebnis(QStringLiteral("ZEAnzahl"));
    e.zeBetrag = g.ergebnis(QStringLiteral("ZEGesamtBetrag"));
    e.drgErloes = g.ergebnis(QStringLiteral("DRGFallpauschale"));
    e.pcclBezeichnung = pcclText(g.ergebnis(QStringLiteral("PCCL")));
    return e;
}

} // namespace audit
