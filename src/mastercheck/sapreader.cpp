// The SAP readers: business-partner addresses, the cost bearers with their address and validity, then each cost
// bearer's §301 settings of nc301ktr and the data-acceptance offices of NC301P it names. The classic layout keeps
// the partners in NGPA and the cost bearers in NKTR; the newer one (EAP6) the partners in nbup with their
// addresses in but020 and adrc, the cost bearers in NINS with their main cost bearer as a relation of BUT050.
#include "mastercheck/kisrows.h"
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/query.h"
#include "platform/text.h"

#include <QDateTime>
#include <QSet>
#include <QThread>

namespace pruefung {
namespace {

// "yyyymmdd"; "00000000", empty or blank: no date. A text that is no date fails the reader.
std::optional<QDate> datum(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("00000000"))
        return std::nullopt;
    const QDate d = QDate::fromString(t, QStringLiteral("yyyyMMdd"));
    if (!d.isValid())
        throw DbError(QStringLiteral("„%1“ ist kein gültiges Datum.").arg(t));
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

// A cost bearer's §301 settings, by its key; an office of NC301P, by its own.
QString einstellungenSql(const Step &step)
{
    return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("nc301ktr")) +
           QStringLiteral(" WHERE KOSTR = ?");
}
QString stelleSql(const Step &step)
{
    return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("NC301P")) +
           QStringLiteral(" WHERE DAS301 = ?");
}

// The key of a cost bearer as pass 2 stores it.
QString schluessel(const QString &kostr)
{
    const QString key = (QStringLiteral("0000000000") + kostr.trimmed()).right(10);
    return text::isinteger(key) ? key : QStringLiteral("0");
}

// Adds the office of NC301P when v5_boss_stamm has no row of that key; returns the office's own office (DDAS301)
// when the row was added, else nothing.
std::optional<QString> stelleAnlegen(Step &step, Writer &w, Query &lookup, kis::Rows &k, const QString &d,
                                     const QString &teilprojekt, const QString &teilnahme)
{
    lookup.open(QStringLiteral("SELECT id FROM v5_boss_stamm WHERE hktr = ?"), {d});
    if (!lookup.isEmpty())
        return std::nullopt;
    k.open(stelleSql(step), {d});
    if (k.isEmpty())
        return std::nullopt;
    const QString ik = (QStringLiteral("0000000000") + field(k, "INSTNR").trimmed()).right(9);
    w.insert(QStringLiteral("v5_boss_stamm"), stammSpalten,
             {QString(), d, clean(field(k, "NAME1").left(50).trimmed()), QString(),
              clean(field(k, "STRAS").left(50).trimmed()), clean(field(k, "PSTLZ").left(50).trimmed()),
              clean(field(k, "ORT").left(50).trimmed()), QString(), QString(), ik, QString(), QString(), QString(),
              QString(), QString(), QString(), teilprojekt, teilnahme});
    return field(k, "DDAS301").trimmed();
}

// A business partner as pass 1 stages it in v5_sap_temp.
struct Partner {
    QString name, strasse, plz, ort, gpart, inst, spvon, spbis;
};

// Where a table layout keeps what the three passes read; pass 3 is the same for both.
struct Layout {
    // Pass 1: the statement of the business partners and how a row becomes one.
    std::function<QString(const Step &)> partnerSql;
    std::function<Partner(const kis::Rows &)> partner;
    // Pass 2: the statement of the cost bearers, its values, and the columns in the roles of KOSTR, KKSNR, ZENTR.
    std::function<QString(const Step &)> kostentraegerSql;
    QVariantList kostentraegerWerte;
    const char *kostr, *kksnr, *zentr;
};

Layout klassisch()
{
    Layout l;
    l.partnerSql = [](const Step &step) {
        return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("NGPA"));
    };
    l.partner = [](const kis::Rows &k) {
        return Partner{field(k, "NAME1").left(50), field(k, "STRAS").left(50), field(k, "PSTLZ").left(50),
                       field(k, "ORT").left(50),   field(k, "GPART").left(50), field(k, "INSTN").mid(1, 9),
                       field(k, "SPVON").left(50), field(k, "SPBIS").left(50)};
    };
    l.kostentraegerSql = [](const Step &step) {
        return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("NKTR"));
    };
    l.kostr = "KOSTR";
    l.kksnr = "KKSNR";
    l.zentr = "ZENTR";
    return l;
}

Layout eap6()
{
    Layout l;
    l.partnerSql = [](const Step &step) {
        return QStringLiteral("SELECT * FROM (SELECT * FROM %1 n LEFT JOIN %2 b ON (n.PARTNER = b.PARTNER)) AS j1 "
                              "LEFT JOIN %3 a ON (j1.ADDRNUMBER = a.ADDRNUMBER)")
            .arg(step.kisTable(QStringLiteral("nbup")), step.kisTable(QStringLiteral("but020")),
                 step.kisTable(QStringLiteral("adrc")));
    };
    l.partner = [](const kis::Rows &k) {
        return Partner{field(k, "NAME1"),
                       field(k, "STREET").left(60) + QLatin1Char(' ') + field(k, "HOUSE_NUM1").left(10),
                       field(k, "POST_CODE1").left(10),
                       field(k, "CITY1"),
                       field(k, "GPART"),
                       field(k, "INSTN_IND").left(9),
                       field(k, "BLK_DAT_FRM"),
                       field(k, "BLK_DAT_TO")};
    };
    // The relation table stands in the schema like every other SAP table; the relation type is a value.
    l.kostentraegerSql = [](const Step &step) {
        return QStringLiteral("SELECT * FROM %1 n LEFT JOIN %2 b ON (n.PARTNER = b.PARTNER1) WHERE b.RELTYP = ?")
            .arg(step.kisTable(QStringLiteral("NINS")), step.kisTable(QStringLiteral("BUT050")));
    };
    l.kostentraegerWerte = {QStringLiteral("NIPR03")};
    l.kostr = "PARTNER";
    l.kksnr = "HINS_NUM";
    l.zentr = "PARTNER2";
    return l;
}

// What the three passes read of the hospital system: the partners, the cost bearers, and for every cost bearer
// its §301 settings and the offices they name (pass 3 takes those of the cost bearers pass 2 keeps).
void auslesenVorab(Step &step, const Layout &layout)
{
    step.caption(QStringLiteral("Auslesen SAP - Teil 1/3"));
    kis::Rows k = step.kisRows();
    k.open(layout.partnerSql(step));
    step.caption(QStringLiteral("Auslesen SAP - Teil 2/3"));
    k.open(layout.kostentraegerSql(step), layout.kostentraegerWerte);
    QStringList keys;
    QSet<QString> seen;
    for (k.first(); !k.eof(); k.next()) {
        const QString key = schluessel(k.field(QLatin1String(layout.kostr)));
        if (!seen.contains(key)) {
            seen.insert(key);
            keys << key;
        }
    }
    step.caption(QStringLiteral("Auslesen SAP - Teil 3/3"));
    step.begin(int(keys.size()));
    kis::Rows settings = step.kisRows();
    kis::Rows office = step.kisRows();
    for (const QString &h : std::as_const(keys)) {
        step.poll();
        settings.open(einstellungenSql(step), {kis::numberOrText(h)});
        if (!settings.isEmpty()) {
            office.open(stelleSql(step), {field(settings, "DAS301").trimmed()});
            const QString dd = office.isEmpty() ? QString() : field(office, "DDAS301").trimmed();
            if (!dd.isEmpty())
                office.open(stelleSql(step), {dd});
        }
        step.advance();
    }
}

void auslesen(Step &step, const Layout &layout)
{
    Writer w(step.local());
    worktables::empty(step.local(), true);

    // Pass 1: business partners.
    step.caption(QStringLiteral("Auslesen SAP - Teil 1/3"));
    kis::Rows k = step.kisRows();
    k.open(layout.partnerSql(step));
    step.begin(k.recordCount());
    for (k.first(); !k.eof(); k.next()) {
        step.poll();
        auto anf = [](QString s) { return s.replace(QLatin1Char('"'), QLatin1Char(' ')); };
        const Partner p = layout.partner(k);
        QString inst = anf(p.inst);
        if (inst.trimmed().isEmpty())
            inst = QStringLiteral("0");
        w.exec(QStringLiteral("INSERT INTO v5_sap_temp (name1, stras, pstlz, ort, gpart, inst, spvon, spbis) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {anf(p.name), anf(p.strasse), anf(p.plz), anf(p.ort), p.gpart, inst, p.spvon, p.spbis});
        step.advance();
    }
    step.nextOverall();

    // Pass 2: cost bearers.
    step.caption(QStringLiteral("Auslesen SAP - Teil 2/3"));
    auto sapLog = std::make_shared<checklog::Log>(step.env.sapLogPath);
    sapLog->create({});
    sapLog->open();
    step.onCancel = [sapLog] { sapLog->close(); };
    k.open(layout.kostentraegerSql(step), layout.kostentraegerWerte);
    step.begin(k.recordCount());
    Query lookup(step.local());
    const QDateTime now = QDateTime::currentDateTime();
    for (k.first(); !k.eof(); k.next()) {
        step.poll();
        QString key, name, kname, strasse, plz, ort, ik = QStringLiteral("0"), verweishkt;
        try {
            sapLog->raw(QStringLiteral("Nächster Datensatz:"));
            const QString kostr = k.field(QLatin1String(layout.kostr));
            sapLog->raw(QStringLiteral("KOSTR:") + kostr);
            key = schluessel(kostr);
            const QString kksnr = k.field(QLatin1String(layout.kksnr));
            if (!kksnr.trimmed().isEmpty())
                ik = (QStringLiteral("10") + kksnr.mid(5, 7)).trimmed();
            const QString zentr = k.field(QLatin1String(layout.zentr));
            sapLog->raw(QStringLiteral("ZENTR:") + zentr);
            verweishkt = zentr.trimmed().isEmpty() ? QStringLiteral("000000000") : zentr.trimmed();
        } catch (const std::exception &e) {
            sapLog->close();
            throw StepError{QStringLiteral("Fehler in SAP-Modul Teil 2"), QString::fromUtf8(e.what())};
        }
        lookup.open(QStringLiteral("SELECT * FROM v5_sap_temp WHERE gpart = ? ORDER BY id"),
                    {k.field(QLatin1String(layout.kostr)).trimmed()});
        QString spvon, spbis;
        if (!lookup.isEmpty()) {
            name = kname = field(lookup, "name1").left(50);
            ik = field(lookup, "inst");
            strasse = field(lookup, "stras").left(50).trimmed();
            plz = field(lookup, "pstlz").left(50).trimmed();
            ort = field(lookup, "ort").left(50).trimmed();
            spvon = field(lookup, "spvon");
            spbis = field(lookup, "spbis");
        }
        name = clean(name);
        kname = clean(kname);
        strasse = clean(strasse);
        plz = clean(plz);
        ort = clean(ort);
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
    kis::Rows settings = step.kisRows();
    kis::Rows office = step.kisRows();
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString h = field(loop, "hktr");
        settings.open(einstellungenSql(step), {kis::numberOrText(h)});
        if (settings.isEmpty()) {
            step.advance();
            continue;
        }
        QString teilprojekt, teilnahme;
        const QString ediproc = field(settings, "EDIPROC").trimmed();
        if (ediproc == QLatin1String("P301")) {
            teilprojekt = QStringLiteral("4");
            teilnahme = QStringLiteral("J");
        } else if (ediproc == QLatin1String("P302")) {
            teilprojekt = QStringLiteral("5");
        }
        const QString d = field(settings, "DAS301").trimmed();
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
    return {QStringLiteral("SAP_Auslesen"), QString(), fehlerText(QStringLiteral("SAP auslesen")),
            [](Step &step) { auslesen(step, klassisch()); }, [](Step &step) { auslesenVorab(step, klassisch()); }};
}

StepDef SAP_EAP6_Auslesen()
{
    return {QStringLiteral("SAP_EAP6_Auslesen"), QString(), fehlerText(QStringLiteral("SAP EAP6 auslesen")),
            [](Step &step) { auslesen(step, eap6()); }, [](Step &step) { auslesenVorab(step, eap6()); }};
}

void SAP_Verknuepfen()
{
    // The link step of the newer layout has no work of its own: it only waits a moment.
    QThread::msleep(22);
}

StepDef KTR_Statistik()
{
    return {QStringLiteral("KTR_Statistik"),
            QString(),
            fehlerText(QStringLiteral("Statistik")),
            [](Step &step) { step.env.counts = statistik::KTR_Statistik(step.local(), step.env.logPath); },
            {},
            false};
}

} // namespace pruefung
