// The SAP reader: business-partner addresses of NGPA, the cost bearers of NKTR with their address and validity,
// then each cost bearer's §301 settings of nc301ktr and the data-acceptance offices of NC301P it names.
#include "mastercheck/kisrows.h"
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/query.h"
#include "platform/textutil.h"

#include <QDateTime>

namespace pruefung {
namespace {

template <class Q> QString feld(const Q &q, const char *column)
{
    return q.field(QLatin1String(column));
}

// "yyyymmdd"; "00000000", empty or blank: no date. A text that is no date fails the reader.
std::optional<QDate> datum(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("00000000"))
        return std::nullopt;
    const QDate d = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!d.isValid())
        throw DbError(QStringLiteral("\"%1\" ist kein gültiges Datum.").arg(t));
    return d;
}

// A cost bearer whose partner is blocked until 31.12.9999, whose block has begun, or whose validity starts
// later is not taken.
bool gueltig(const QString &spvon, const QString &spbis, const QDateTime &now)
{
    if (const auto bis = datum(spbis)) {
        if (*bis == QDate(9999, 12, 31))
            return false;
        if (QDateTime(*bis, QTime(0, 0)) <= now)
            return false;
    }
    if (const auto von = datum(spvon))
        if (QDateTime(*von, QTime(0, 0)) >= now)
            return false;
    return true;
}

const QStringList stammSpalten = {
    QStringLiteral("status"),  QStringLiteral("hktr"),        QStringLiteral("name1"),
    QStringLiteral("name2"),   QStringLiteral("anschrift"),   QStringLiteral("plz"),
    QStringLiteral("ort"),     QStringLiteral("kname"),       QStringLiteral("ktnr"),
    QStringLiteral("ik"),      QStringLiteral("verweishkt"),  QStringLiteral("verweisdav"),
    QStringLiteral("haus"),    QStringLiteral("ktart"),       QStringLiteral("institutionsart"),
    QStringLiteral("tstatus"), QStringLiteral("teilprojekt"), QStringLiteral("teilnehmer301")};

// Adds the office of NC301P when v5_boss_stamm has no row of that key; returns the office's own office (DDAS301)
// when the row was added, else nothing.
std::optional<QString> stelleAnlegen(Step &step, Writer &w, Query &lookup, kis::Rows &k, const QString &d,
                                     const QString &teilprojekt, const QString &teilnahme)
{
    lookup.open(QStringLiteral("SELECT id FROM v5_boss_stamm WHERE hktr = ?"), {d});
    if (!lookup.isEmpty())
        return std::nullopt;
    k.open(QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("NC301P")) +
               QStringLiteral(" WHERE DAS301 = ?"),
           {d});
    if (k.isEmpty())
        return std::nullopt;
    const QString ik = (QStringLiteral("0000000000") + feld(k, "INSTNR").trimmed()).right(9);
    w.insert(QStringLiteral("v5_boss_stamm"), stammSpalten,
             {QString(), d, clean(feld(k, "NAME1").left(50).trimmed()), QString(),
              clean(feld(k, "STRAS").left(50).trimmed()), clean(feld(k, "PSTLZ").left(50).trimmed()),
              clean(feld(k, "ORT").left(50).trimmed()), QString(), QString(), ik, QString(), QString(), QString(),
              QString(), QString(), QString(), teilprojekt, teilnahme});
    return feld(k, "DDAS301").trimmed();
}

void auslesen(Step &step)
{
    Writer w(step.local());
    worktables::empty(step.local(), true);

    // Pass 1: business partners.
    step.caption(QStringLiteral("Auslesen SAP - Teil 1/3"));
    kis::Rows k(step.kisConnection());
    k.open(QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("NGPA")));
    step.begin(k.recordCount());
    for (k.first(); !k.eof(); k.next()) {
        step.poll();
        auto anf = [](QString s) { return s.replace(QLatin1Char('"'), QLatin1Char(' ')); };
        QString inst = anf(feld(k, "INSTN").mid(1, 9));
        if (inst.trimmed().isEmpty())
            inst = QStringLiteral("0");
        w.exec(QStringLiteral("INSERT INTO v5_sap_temp (name1, stras, pstlz, ort, gpart, inst, spvon, spbis) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {anf(feld(k, "NAME1").left(50)), anf(feld(k, "STRAS").left(50)), anf(feld(k, "PSTLZ").left(50)),
                anf(feld(k, "ORT").left(50)), feld(k, "GPART").left(50), inst, feld(k, "SPVON").left(50),
                feld(k, "SPBIS").left(50)});
        step.advance();
    }
    step.nextOverall();

    // Pass 2: cost bearers.
    step.caption(QStringLiteral("Auslesen SAP - Teil 2/3"));
    auto sapLog = std::make_shared<checklog::Log>(step.env.sapLogPath);
    sapLog->create({});
    sapLog->open();
    step.onCancel = [sapLog] { sapLog->close(); };
    k.open(QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("NKTR")));
    step.begin(k.recordCount());
    Query lookup(step.local());
    const QDateTime now = QDateTime::currentDateTime();
    for (k.first(); !k.eof(); k.next()) {
        step.poll();
        QString key, name, kname, strasse, plz, ort, ik = QStringLiteral("0"), verweishkt;
        try {
            sapLog->raw(QStringLiteral("Nächster Datensatz:"));
            const QString kostr = feld(k, "KOSTR");
            sapLog->raw(QStringLiteral("KOSTR:") + kostr);
            key = (QStringLiteral("0000000000") + kostr.trimmed()).right(10);
            const QString kksnr = feld(k, "KKSNR");
            if (!kksnr.trimmed().isEmpty())
                ik = (QStringLiteral("10") + kksnr.mid(5, 7)).trimmed();
            const QString zentr = feld(k, "ZENTR");
            sapLog->raw(QStringLiteral("ZENTR:") + zentr);
            verweishkt = zentr.trimmed().isEmpty() ? QStringLiteral("000000000") : zentr.trimmed();
        } catch (const std::exception &e) {
            sapLog->close();
            throw StepError{QStringLiteral("Fehler in SAP-Modul Teil 2"), QString::fromUtf8(e.what())};
        }
        lookup.open(QStringLiteral("SELECT * FROM v5_sap_temp WHERE gpart = ? ORDER BY id"),
                    {feld(k, "KOSTR").trimmed()});
        QString spvon, spbis;
        if (!lookup.isEmpty()) {
            name = kname = feld(lookup, "name1").left(50);
            ik = feld(lookup, "inst");
            strasse = feld(lookup, "stras").left(50).trimmed();
            plz = feld(lookup, "pstlz").left(50).trimmed();
            ort = feld(lookup, "ort").left(50).trimmed();
            spvon = feld(lookup, "spvon");
            spbis = feld(lookup, "spbis");
        }
        name = clean(name);
        kname = clean(kname);
        strasse = clean(strasse);
        plz = clean(plz);
        ort = clean(ort);
        if (!text::isinteger(key))
            key = QStringLiteral("0");
        if (gueltig(spvon, spbis, now)) {
            if (ik.trimmed().size() == 8)
                ik = QStringLiteral("1") + ik.trimmed();
            w.insert(QStringLiteral("v5_boss_stamm"), stammSpalten,
                     {QString(), key, name, QString(), strasse, plz, ort, kname, QString(), ik, verweishkt,
                      QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("G"), QString(), QString(), QString(),
                      QString()});
        }
        step.advance();
    }
    sapLog->close();
    step.nextOverall();

    // Pass 3: §301 settings and offices, for the rows there are now; offices added here are not visited.
    step.caption(QStringLiteral("Auslesen SAP - Teil 3/3"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT hktr FROM v5_boss_stamm ORDER BY id"));
    step.begin(loop.recordCount());
    kis::Rows settings(step.kisConnection());
    kis::Rows office(step.kisConnection());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString h = feld(loop, "hktr");
        settings.open(QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("nc301ktr")) +
                          QStringLiteral(" WHERE KOSTR = ?"),
                      {kis::numberOrText(h)});
        if (settings.isEmpty()) {
            step.advance();
            continue;
        }
        QString teilprojekt, teilnahme;
        const QString ediproc = feld(settings, "EDIPROC").trimmed();
        if (ediproc == QLatin1String("P301")) {
            teilprojekt = QStringLiteral("4");
            teilnahme = QStringLiteral("J");
        } else if (ediproc == QLatin1String("P302")) {
            teilprojekt = QStringLiteral("5");
        }
        const QString d = feld(settings, "DAS301").trimmed();
        w.exec(QStringLiteral("UPDATE v5_boss_stamm SET verweisdav = ?, teilprojekt = ?, teilnehmer301 = ? "
                              "WHERE hktr = ?"),
               {d, teilprojekt, teilnahme, h});
        if (const auto dd = stelleAnlegen(step, w, lookup, office, d, teilprojekt, teilnahme); dd && !dd->isEmpty()) {
            w.exec(QStringLiteral("UPDATE v5_boss_stamm SET verweisdav = ? WHERE hktr = ?"), {*dd, d});
            stelleAnlegen(step, w, lookup, office, *dd, teilprojekt, teilnahme);
        }
        step.advance();
    }
}

} // namespace

StepDef SAP_Auslesen()
{
    // The SAP reader writes into its own log only.
    return {QStringLiteral("SAP_Auslesen"), QString(), fehlerText(QStringLiteral("SAP auslesen")), auslesen};
}

StepDef KTR_Statistik()
{
    return {QStringLiteral("KTR_Statistik"), QString(), fehlerText(QStringLiteral("Statistik")),
            [](Step &step) { step.env.counts = statistik::KTR_Statistik(step.local(), step.env.logPath); }};
}

} // namespace pruefung
