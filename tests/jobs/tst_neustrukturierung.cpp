// The directory restructuring: the role of one institution from its links as a table of cases, the filter of the
// links that apply to the own site, the partner IKs of the two insurers per federal state, and the job on both
// engines: the derived columns written, the kind-09 links renewed, and a second run that adds no duplicates.
#include "app/coreschema.h"
#include "fakejobcontext.h"
#include "jobs/neustrukturierung.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "testdb.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <thread>

using namespace neustrukturierung;

namespace {

// The connection name the database helpers below use without taking it as a parameter, so a test
// has to open its database under this name before it calls them.
const QString C = QStringLiteral("neu");
// The institution under test in the roles table. "self" in a written link stands for it.
const QString IK = QStringLiteral("100000001");

// Links written "kind>partner:datenart" ("self": the institution). Own links belong to the institution; the links
// pointing to it belong to another one.
QList<Link> links(const QString &written, bool incoming)
{
    QList<Link> out;
    // Ids count up from 1 in the written order, so "01>a: 03>b:" reads kind 01 before kind 03. The
    // two read-order cases rest on this.
    qint64 id = 0;
    // Skipping empty parts turns an empty string into an empty list, not into one link with empty
    // fields.
    for (const QString &part : written.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Cuts at the first '>' and then at ':', so "02>self:12" gives kind 02, partner self and
        // datenart 12. "01>self:" gives an empty datenart.
        const QString kind = part.section(QLatin1Char('>'), 0, 0);
        QString partner = part.section(QLatin1Char('>'), 1).section(QLatin1Char(':'), 0, 0);
        const QString datenart = part.section(QLatin1Char(':'), 1);
        if (partner == QLatin1String("self"))
            partner = IK;
        // An incoming link gets 109999999 as its owner, an IK that differs from the institution's,
        // even where the case describes a self-link.
        out.append({++id, incoming ? QStringLiteral("109999999") : IK, kind, partner, datenart});
    }
    return out;
}

// Joins the flags in the fixed order vik, hkt, log, phy, gsl, pap. The expected strings of the
// table use that order, so "nnjjnn" means log and phy.
QString yesNo(const Roles &r)
{
    return Roles::yn(r.vik) + Roles::yn(r.hkt) + Roles::yn(r.log) + Roles::yn(r.phy) + Roles::yn(r.gsl) +
           Roles::yn(r.pap);
}

int scalar(const QString &sql, const QVariantList &values = {})
{
    // Reads the first field straight after opening. The callers pass COUNT(*) queries, which
    // return a row even when nothing matches.
    Query q(C);
    q.open(sql, values);
    return q.field(0).toInt();
}

void insert(const QString &table, const QStringList &columns, const QVariantList &values)
{
    // Builds one placeholder per column, "?,?,?" for three, so values must have as many entries as
    // columns and stand in the same order. Table and column names go into the SQL text itself; the
    // values are bound.
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    db::exec(C, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(','), marks.join(',')),
             values);
}

void institution(const QString &ik, const QString &tp, const QString &verband, const QString &kurzname,
                 const QString &art = QStringLiteral("01"), const QVariant &gueltigbis = QStringLiteral("31.12.2099"))
{
    // The 999 is a start value that no test expects as a result, so a row the job leaves unwritten
    // fails the comparison. The six role columns are not filled here for the same check.
    insert(QStringLiteral("v5_institutionen"),
           {"ik", "teilprojekt", "verband", "kurzname", "institutionsart", "gueltigbis", "erw_institutionsart"},
           {ik, tp, verband, kurzname, art, gueltigbis, 999});
}

void link(const QString &ik, const QString &kind, const QString &partner, const QString &tp, const QString &verband,
          const QString &datenart = QString(), const QString &lebld = QString())
{
    // Leaves the link without a restriction to a site unless lebld is given: lebzk is NULL while
    // acode and abik are empty text, so the job meets both forms of "nothing entered". The
    // legruppe column is not set, which renewed() asks for.
    insert(QStringLiteral("v5_institutionsverknuepfungen"),
           {"ik", "vkgart", "vkgpartnerik", "datenart", "teilprojekt", "verband", "lebld", "lebzk", "acode", "abik"},
           {ik, kind, partner, datenart, tp, verband, lebld, QVariant(), QString(), QString()});
}

// The directory the job tests run on: eleven institutions for an own site in federal state 08, three of which are
// given kind-09 links.
void directory()
{
    // One row that has to be gone after the job; job() expects this table to be empty.
    insert(QStringLiteral("v5_institutionsart"), {"institutionsart", "bezeichnung"}, {"01", "alt"});
    // A self-link of kind 01 counts as an own and as an incoming link, which gives this row all of
    // vik, hkt, log and phy, so 15.
    institution("101000001", "4", "AOK", "AOK Rheinland");
    link("101000001", "01", "101000001", "4", "AOK");
    // Kind 03 to another IK makes the row a main cost bearer, and with that it qualifies for the
    // kind-09 link of the first insurer.
    institution("102000002", "4", "BKK", "KKH Allianz");
    link("102000002", "03", "102000099", "4", "BKK");
    institution("103000003", "4", "VDK", "Techniker Krankenkasse");
    link("103000003", "03", "103000099", "4", "VDK");
    // The same IK a second time, under teilprojekt 5. The two rows need different partners, so the
    // job has to tell rows apart by IK and teilprojekt together.
    institution("103000003", "5", "VDK", "TK Hamburg");
    link("103000003", "03", "103000099", "5", "VDK");
    institution("104000004", "4", "SKT", "Sonstige");
    // Applies to federal state 05 only: without it the institution would be a card IK.
    institution("105000005", "4", "AOK", "Fremd", "01");
    link("105000005", "01", "101000001", "4", "AOK", QString(), "05");
    // The end date lies in the past, so the row has to come out as closed with 64.
    institution("106000006", "4", "AOK", "Geschlossen", "01", QStringLiteral("01.01.2001"));
    // A NULL end date has to count as open, not as closed.
    institution("107000007", "4", "AOK", "Ohne Datum", "01", QVariant());
    // A KKH that is no main cost bearer gets no link.
    institution("108000008", "4", "BKK", "KKH Nord", "01");
    // The read order of an institution's links is the order of their ids.
    institution("109000009", "4", "AOK", "01 vor 03");
    // Inserted before the kind-03 link and therefore read first: the row ends as 1, vik alone.
    link("109000009", "01", "101000001", "4", "AOK");
    link("109000009", "03", "109000099", "4", "AOK");
    institution("109000010", "4", "AOK", "03 vor 01");
    // The same two links in the opposite order end as 3, vik and hkt. Swapping the inserts of
    // either pair would change the expected results in job().
    link("109000010", "03", "109000099", "4", "AOK");
    link("109000010", "01", "101000001", "4", "AOK");
}

Site site08()
{
    // The values stand in the order federal state, lebzk, acode, own billing IK. For the job tests
    // the state decides: it drops the link limited to 05 and selects the partner IKs.
    return Site{QStringLiteral("08"), QStringLiteral("52"), QStringLiteral("31"), QString()};
}

// How often a renewed kind-09 link is there.
int renewed(const QString &ik, const QString &tp, const QString &partner)
{
    // Binds tp twice, because a renewed link has to carry the teilprojekt in legruppe too. The
    // comparison abik = '' does not match NULL, so a link written with a NULL abik counts as 0. A
    // duplicate shows up as 2.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM v5_institutionsverknuepfungen WHERE ik = ? AND teilprojekt = ? "
                                 "AND vkgpartnerik = ? AND vkgart = '09' AND legruppe = ? AND datenart = '12' AND "
                                 "abik = ''"),
                  {ik, tp, partner, tp});
}

} // namespace

// Qt Test calls each private slot as a test and runs it once per row of the slot with the same
// name plus _data. The role, filter and partner tests call plain functions and need no database;
// the job tests create a fresh one, fill it, and read the result back through the helpers above.
class TestNeustrukturierung : public QObject {
    Q_OBJECT
private slots:
    // In these cases erw adds 1 for vik, 2 for hkt, 4 for log, 8 for phy and 16 for pap, so
    // "njnnnj" goes with 2 + 16 = 18. Closed gives 64. Some values come from the institution's art
    // or verband instead and leave the letters at n. Own and incoming links are separate inputs: a
    // self-link written under own is not added to incoming.
    void roles_data()
    {
        QTest::addColumn<QString>("verband");
        QTest::addColumn<QString>("teilprojekt");
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("gueltigbis");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<int>("erw");
        QTest::addColumn<QString>("yesNo"); // vik hkt log phy gsl pap

        // A fixed day, so the results do not depend on when the test runs. It has to be the same
        // date that roles() passes on, or the two cases around the closing day shift.
        const QDate today = QDate(2026, 6, 15);
        const QString tday = today.toString(QStringLiteral("dd.MM.yyyy"));
        const QString yesterday = today.addDays(-1).toString(QStringLiteral("dd.MM.yyyy"));
        const QString far = QStringLiteral("31.12.2099");
        // A kind-01 link to itself is also a link pointing to the institution.
        QTest::newRow("only a self-link 01") << "AOK"
                                             << "4"
                                             << "01" << far << "01>self:"
                                             << "01>self:" << 15 << "jjjjnn";
        // Without links the verband SKT alone decides and gives 256; the next case differs only in
        // the verband and gives 0.
        QTest::newRow("no links, SKT") << "SKT"
                                       << "4"
                                       << "01" << far << ""
                                       << "" << 256 << "nnnnnn";
        QTest::newRow("no links, other") << "AOK"
                                         << "4"
                                         << "01" << far << ""
                                         << "" << 0 << "nnnnnn";
        // The letters still show the four roles, but the number becomes 128 and not their sum 15.
        QTest::newRow("15 beats the roles") << "AOK"
                                            << "4"
                                            << "15" << far << "01>self:"
                                            << "01>self:" << 128 << "jjjjnn";
        // Both special values would fit here, and 128 for art 15 goes before 256 for SKT.
        QTest::newRow("15 beats SKT") << "SKT"
                                      << "4"
                                      << "15" << far << ""
                                      << "" << 128 << "nnnnnn";
        // Art 08 gives 32 when the links yield no role.
        QTest::newRow("08 without role") << "AOK"
                                         << "4"
                                         << "08" << far << ""
                                         << "" << 32 << "nnnnnn";
        // Here 16 comes from the art, so pap stays n. The same number with "nnnnnj" comes from a
        // link.
        QTest::newRow("10 without role") << "AOK"
                                         << "4"
                                         << "10" << far << ""
                                         << "" << 16 << "nnnnnn";
        // The end date is the last valid day: 15.06.2026 is still open on 15.06.2026, while
        // 14.06.2026 in the next case is closed.
        QTest::newRow("closed today: open") << "AOK"
                                            << "4"
                                            << "01" << tday << ""
                                            << "" << 0 << "nnnnnn";
        QTest::newRow("closed yesterday") << "AOK"
                                          << "4"
                                          << "01" << yesterday << ""
                                          << "" << 64 << "nnnnjn";
        // A cell holding nothing but U+00A0 is no date, and an end date that cannot be read leaves
        // the institution open. The next case shows the same for malformed text.
        QTest::newRow("no-break space") << "AOK"
                                        << "4"
                                        << "01" << QString(QChar(0xA0)) << ""
                                        << "" << 0 << "nnnnnn";
        QTest::newRow("not a date") << "AOK"
                                    << "4"
                                    << "01"
                                    << "31.02.20xx"
                                    << ""
                                    << "" << 0 << "nnnnnn";
        // An own link of kind 04 closes the institution although its end date is far ahead.
        QTest::newRow("own kind 04") << "AOK"
                                     << "4"
                                     << "01" << far << "04>200000002:"
                                     << "" << 64 << "nnnnjn";
        // The read-order trap: a kind-01 link elsewhere read first keeps kind 03 from making a main cost bearer.
        QTest::newRow("01 then 03") << "AOK"
                                    << "4"
                                    << "01" << far << "01>200000002: 03>200000003:"
                                    << "" << 1 << "jnnnnn";
        // With kind 03 read first the main cost bearer is set before kind 01 adds vik: 2 + 1 = 3.
        QTest::newRow("03 then 01") << "AOK"
                                    << "4"
                                    << "01" << far << "03>200000003: 01>200000002:"
                                    << "" << 3 << "jjnnnn";
        // For an own kind-02 link to itself the datenart decides: 12 gives pap, so 16, while 07 in
        // the next case gives log and phy, so 4 + 8 = 12.
        QTest::newRow("own 02 self, 12") << "AOK"
                                         << "4"
                                         << "01" << far << "02>self:12"
                                         << "" << 16 << "nnnnnj";
        QTest::newRow("own 02 self, 07") << "AOK"
                                         << "4"
                                         << "01" << far << "02>self:07"
                                         << "" << 12 << "nnjjnn";
        // Kind 03 gives hkt and datenart 12 adds pap, so one link yields two roles.
        QTest::newRow("own 03 self, 12") << "AOK"
                                         << "4"
                                         << "01" << far << "03>self:12"
                                         << "" << 18 << "njnnnj";
        // Kind 09 to itself gives pap even with an empty datenart.
        QTest::newRow("own 09 self") << "AOK"
                                     << "4"
                                     << "01" << far << "09>self:"
                                     << "" << 16 << "nnnnnj";
        // Gives 32 without setting a letter, the same number as art 08.
        QTest::newRow("own 13") << "AOK"
                                << "4"
                                << "01" << far << "13>200000002:"
                                << "" << 32 << "nnnnnn";
        // A kind that cannot be read as a number contributes nothing, even though the partner is
        // the institution itself.
        QTest::newRow("kind not a number") << "AOK"
                                           << "4"
                                           << "01" << far << "x1>self:"
                                           << "" << 0 << "nnnnnn";
        // "7" against "07": pass 2 compares kind-01 data kinds as text.
        QTest::newRow("in 01 datenart 7") << "AOK"
                                          << "4"
                                          << "01" << far << ""
                                          << "01>self:7" << 2 << "njnnnn";
        QTest::newRow("in 01 datenart 07") << "AOK"
                                           << "4"
                                           << "01" << far << ""
                                           << "01>self:07" << 0 << "nnnnnn";
        QTest::newRow("in 02 empty") << "AOK"
                                     << "4"
                                     << "01" << far << ""
                                     << "02>self:" << 8 << "nnnjnn";
        // Datenart 03 on an incoming kind-02 link counts under teilprojekt 3 and not under 4; the
        // next case changes nothing but that.
        QTest::newRow("in 02 03 in 300") << "AOK"
                                         << "3"
                                         << "01" << far << ""
                                         << "02>self:03" << 8 << "nnnjnn";
        QTest::newRow("in 02 03 in 301") << "AOK"
                                         << "4"
                                         << "01" << far << ""
                                         << "02>self:03" << 0 << "nnnnnn";
        // Incoming, datenart 07 gives phy alone, so 8. As an own link to itself it gave log as
        // well, so 12.
        QTest::newRow("in 02 07") << "AOK"
                                  << "4"
                                  << "01" << far << ""
                                  << "02>self:07" << 8 << "nnnjnn";
        QTest::newRow("in 02 12") << "AOK"
                                  << "4"
                                  << "01" << far << ""
                                  << "02>self:12" << 16 << "nnnnnj";
        // A readable datenart outside the accepted ones gives no role, and so does text in the
        // next case.
        QTest::newRow("in 02 30") << "AOK"
                                  << "4"
                                  << "01" << far << ""
                                  << "02>self:30" << 0 << "nnnnnn";
        QTest::newRow("in 02 not a number") << "AOK"
                                            << "4"
                                            << "01" << far << ""
                                            << "02>self:x" << 0 << "nnnnnn";
        // Without an own kind-02 link, an incoming kind 03 brings log and phy together.
        QTest::newRow("in 03 empty, no own 02") << "AOK"
                                                << "4"
                                                << "01" << far << ""
                                                << "03>self:" << 12 << "nnjjnn";
        // An own kind-02 link to another IK takes phy away and leaves log, so 4 instead of 12.
        // When that link points to the institution itself, as in the next case, phy is there
        // again.
        QTest::newRow("in 03 08, own 02 elsewhere") << "AOK"
                                                    << "4"
                                                    << "01" << far << "02>200000002:08"
                                                    << "03>self:08" << 4 << "nnjnnn";
        QTest::newRow("in 03 08, own 02 self") << "AOK"
                                               << "4"
                                               << "01" << far << "02>self:08"
                                               << "03>self:08" << 12 << "nnjjnn";
        QTest::newRow("in 03 12") << "AOK"
                                  << "4"
                                  << "01" << far << ""
                                  << "03>self:12" << 16 << "nnnnnj";
        // An incoming kind 04 makes a main cost bearer unless the institution has an own kind-01
        // link elsewhere. With one, as in the next case, only vik from that link remains.
        QTest::newRow("in 04 without own 01") << "AOK"
                                              << "4"
                                              << "01" << far << ""
                                              << "04>self:" << 2 << "njnnnn";
        QTest::newRow("in 04 with own 01") << "AOK"
                                           << "4"
                                           << "01" << far << "01>200000002:"
                                           << "04>self:" << 1 << "jnnnnn";
        // Incoming kind 07 counts under teilprojekt 3; under 4 the same link gives nothing.
        QTest::newRow("in 07 in 300") << "AOK"
                                      << "3"
                                      << "01" << far << ""
                                      << "07>self:" << 16 << "nnnnnj";
        QTest::newRow("in 07 in 301") << "AOK"
                                      << "4"
                                      << "01" << far << ""
                                      << "07>self:" << 0 << "nnnnnn";
        QTest::newRow("in 09") << "AOK"
                               << "4"
                               << "01" << far << ""
                               << "09>self:12" << 16 << "nnnnnj";
    }

    void roles()
    {
        QFETCH(QString, verband);
        QFETCH(QString, teilprojekt);
        QFETCH(QString, art);
        QFETCH(QString, gueltigbis);
        QFETCH(QString, own);
        QFETCH(QString, incoming);
        QFETCH(int, erw);
        QFETCH(QString, yesNo);
        Institution inst;
        inst.id = 1;
        inst.ik = IK;
        inst.teilprojekt = teilprojekt;
        inst.verband = verband;
        inst.institutionsart = art;
        inst.gueltigbis = gueltigbis;
        // The qualified name is needed because this slot is also called roles and would be found
        // first. In the same way ::yesNo below reaches the helper past the local variable that
        // QFETCH declares.
        const Roles r = neustrukturierung::roles(inst, links(own, false), links(incoming, true), QDate(2026, 6, 15));
        QCOMPARE(r.erw, erw);
        QCOMPARE(::yesNo(r), yesNo);
    }

    // Each rejected case sets a single column to a foreign value, so one mismatch is enough to
    // drop a link.
    void siteFilter_data()
    {
        QTest::addColumn<QString>("lebld");
        QTest::addColumn<QString>("lebzk");
        QTest::addColumn<QString>("acode");
        QTest::addColumn<QString>("abik");
        QTest::addColumn<bool>("applies");
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "" << true;
        // The value 99 in lebld, lebzk and acode restricts nothing, just as an empty field does.
        QTest::newRow("all 99") << "99"
                                << "99"
                                << "99"
                                << "" << true;
        QTest::newRow("own values") << "08"
                                    << "52"
                                    << "31"
                                    << "260800001" << true;
        QTest::newRow("other state") << "05"
                                     << ""
                                     << ""
                                     << "" << false;
        QTest::newRow("other district") << ""
                                        << "17"
                                        << ""
                                        << "" << false;
        // For acode, 00 also means no restriction.
        QTest::newRow("acode 00") << ""
                                  << ""
                                  << "00"
                                  << "" << true;
        // The acode need not equal the site's 31: 30 applies as well, while 41 in the next case
        // does not.
        QTest::newRow("acode own group") << ""
                                         << ""
                                         << "30"
                                         << "" << true;
        QTest::newRow("acode other") << ""
                                     << ""
                                     << "41"
                                     << "" << false;
        // The billing IK is compared in full; this one differs from the site's in the last digit.
        QTest::newRow("other billing IK") << ""
                                          << ""
                                          << ""
                                          << "260800002" << false;
    }

    void siteFilter()
    {
        QFETCH(QString, lebld);
        QFETCH(QString, lebzk);
        QFETCH(QString, acode);
        QFETCH(QString, abik);
        QFETCH(bool, applies);
        const Site site{QStringLiteral("08"), QStringLiteral("52"), QStringLiteral("31"), QStringLiteral("260800001")};
        QCOMPARE(appliesToSite(site, lebld, lebzk, acode, abik), applies);
    }

    // The federal state picks the partner for the first insurer and, under teilprojekt 4, for the
    // second. Under teilprojekt 5 the second insurer has one partner for all cases, even for an
    // unknown or empty state.
    void partners_data()
    {
        QTest::addColumn<QString>("land");
        QTest::addColumn<QString>("kkh");
        QTest::addColumn<QString>("tk301");
        QTest::addColumn<QString>("tk302");
        QTest::newRow("01") << "01"
                            << "102175129"
                            << "101576929"
                            << "101576623";
        QTest::newRow("05") << "05"
                            << "102175152"
                            << "101576827"
                            << "101576623";
        // States 06 and 11 share the first insurer's partner but not the second's, so the two
        // mappings group the states differently.
        QTest::newRow("06") << "06"
                            << "102187771"
                            << "101576907"
                            << "101576623";
        QTest::newRow("08") << "08"
                            << "102175141"
                            << "101576645"
                            << "101576623";
        QTest::newRow("11") << "11"
                            << "102187771"
                            << "101576929"
                            << "101576623";
        QTest::newRow("13") << "13"
                            << "102175129"
                            << "101576929"
                            << "101576623";
        // A state outside 01 to 16 yields an empty string, which means no partner and therefore no
        // link.
        QTest::newRow("17") << "17"
                            << ""
                            << ""
                            << "101576623";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "101576623";
    }

    void partners()
    {
        QFETCH(QString, land);
        QFETCH(QString, kkh);
        QFETCH(QString, tk301);
        QFETCH(QString, tk302);
        QCOMPARE(partnerErsterVersicherer(land), kkh);
        QCOMPARE(partnerZweiterVersicherer(land, QStringLiteral("4")), tk301);
        QCOMPARE(partnerZweiterVersicherer(land, QStringLiteral("5")), tk302);
        // Under teilprojekt 3 there is no partner, whatever the state.
        QCOMPARE(partnerZweiterVersicherer(land, QStringLiteral("3")), QString());
    }

    void job_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }

    // A small directory with the own site in federal state 08: the derived columns of every row, the kind-09 links
    // of the two insurers, a link for another state that does not count, and the same result on a second run.
    void job()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        // The macro provides the variable location for the chosen backend, which is not declared
        // anywhere else in this test.
        TESTDB_FRESH(backend, dir, location);
        db::open(location, C);
        // The tables have to exist before directory() inserts into them.
        coreschema::ensureDirectoryTables(C);
        directory();

        // The second pass starts from the roles and kind-09 links the first one wrote, and the
        // same expectations have to hold.
        for (int run = 1; run <= 2; ++run) {
            FakeJobContext ctx;
            // A new job for each pass, so its counters start afresh and do not add up over both.
            Job job{C, site08()};
            QCOMPARE(job(ctx), job::End::Return);
            // Counts rows, not IKs: 103000003 is there under two teilprojekte, so ten IKs make
            // eleven.
            QCOMPARE(job.institutions, 11);
            // Also 3 in the second pass, while the table below still holds three kind-09 links.
            // The links are thus replaced, not skipped as already present.
            QCOMPARE(job.linksInserted, 3);
            QCOMPARE(ctx.caption, QStringLiteral("Kostenträger-Neustrukturierung"));
            QCOMPARE(ctx.stepMaximum, 11);
            QCOMPARE(ctx.stepPosition, 11);
            QCOMPARE(ctx.stepTexts.first(), QStringLiteral("Strukturiere IK \"101000001\" um"));

            // Reads a row back in the form "15 jjjjnn", with the letters in the order yesNo()
            // uses. It needs the teilprojekt because an IK alone may match two rows.
            const auto erw = [](const QString &ik, const QString &tp) {
                Query q(C);
                q.open(QStringLiteral("SELECT erw_institutionsart, vik, hkt, log, phy, gsl, pap FROM v5_institutionen "
                                      "WHERE ik = ? AND teilprojekt = ?"),
                       {ik, tp});
                QStringList yn;
                for (int i = 1; i <= 6; ++i)
                    yn << q.field(i);
                return q.field(0) + QLatin1Char(' ') + yn.join(QString());
            };
            QCOMPARE(erw("101000001", "4"), QStringLiteral("15 jjjjnn"));
            QCOMPARE(erw("102000002", "4"), QStringLiteral("2 njnnnn"));
            QCOMPARE(erw("103000003", "4"), QStringLiteral("2 njnnnn"));
            QCOMPARE(erw("103000003", "5"), QStringLiteral("2 njnnnn"));
            QCOMPARE(erw("104000004", "4"), QStringLiteral("256 nnnnnn"));
            // The row's one link is limited to federal state 05. If the site filter let it
            // through, vik would be set and the result would be 1.
            QCOMPARE(erw("105000005", "4"), QStringLiteral("0 nnnnnn"));
            QCOMPARE(erw("106000006", "4"), QStringLiteral("64 nnnnjn"));
            QCOMPARE(erw("107000007", "4"), QStringLiteral("0 nnnnnn"));
            QCOMPARE(erw("108000008", "4"), QStringLiteral("0 nnnnnn"));
            QCOMPARE(erw("109000009", "4"), QStringLiteral("1 jnnnnn"));
            QCOMPARE(erw("109000010", "4"), QStringLiteral("3 jjnnnn"));

            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_institutionsart")), 0);
            // Counts over the whole table, so it also catches a link given to a row that should
            // have none, such as 108000008. The three checks after it look only for the expected
            // links.
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_institutionsverknuepfungen WHERE vkgart = '09'")),
                     3);
            QCOMPARE(renewed("102000002", "4", "102175141"), 1);
            QCOMPARE(renewed("103000003", "4", "101576645"), 1);
            QCOMPARE(renewed("103000003", "5", "101576623"), 1);
        }
        db::close(C);
    }

    void twoRunsAtOnce_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }

    // Two workstations that both find the restructuring pending start it at the same time: the second waits for the
    // first and then works on its result, so both end normally and every kind-09 link is there once. Another
    // session's lock on the links holds both runs back until each waits for a lock, so that they overlap. After a
    // first run the roles stand and neither run writes one, whose row locks would put the two runs in order anyway.
    void twoRunsAtOnce()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        db::open(location, C);
        coreschema::ensureDirectoryTables(C);
        directory();
        {
            // This run also leaves three kind-09 links behind, so both later runs have links to
            // replace.
            FakeJobContext ctx;
            Job job{C, site08()};
            QCOMPARE(job(ctx), job::End::Return);
        }

        const bool postgres = location.kind == DatabaseLocation::PostgreSQL;
        // Held in an optional so that the lock can be released at a chosen moment, by reset(), and
        // not only at the end of the test.
        std::optional<testdb::OtherWriter> other;
        // In PostgreSQL, EXCLUSIVE mode blocks other writers of the table but still lets plain
        // reads through. In SQLite, BEGIN IMMEDIATE takes the one write lock of the whole
        // database.
        other.emplace(location,
                      postgres
                          ? QStringList{QStringLiteral("BEGIN"),
                                        QStringLiteral("LOCK TABLE v5_institutionsverknuepfungen IN EXCLUSIVE MODE")}
                          : QStringList{QStringLiteral("BEGIN IMMEDIATE")},
                      60000);
        // Checked before the threads start. A failing check returns from the test at once, and
        // destroying a std::thread that has not been joined ends the program; so no check stands
        // between the start and the join.
        QVERIFY(other->holding());
        // ended is atomic because the main thread polls it while the run is going. end and error
        // are plain because they are read only after the join. end starts as Cancelled, so a run
        // that never delivers a result fails the comparison with Return.
        struct Run {
            std::thread thread;
            std::atomic<bool> ended{false};
            job::End end = job::End::Cancelled;
            QString error;
        };
        Run runs[2];
        // Taken before the threads start, since the counter keeps growing and a wait begun earlier
        // than this reading would be missed. A reading of 5 here means waiting for 7.
        const quint64 waitsBefore = db::sqliteLockWaitsBegun();
        for (Run &run : runs)
            run.thread = std::thread([&run] {
                // An exception leaving a thread function would end the whole program, so its text
                // is kept and compared in the main thread.
                try {
                    FakeJobContext ctx;
                    Job job{C, site08(), true};
                    run.end = job(ctx);
                } catch (const std::exception &e) {
                    run.error = QString::fromUtf8(e.what());
                }
                // Set last and on both paths, after a result or a caught exception, so the polling
                // loop does not sit out its deadline when a run ends early.
                run.ended = true;
            });
        // PostgreSQL shows the sessions that wait for a lock; SQLite waits inside the library, which counts the
        // waits begun.
        db::open(location, QStringLiteral("watch"));
        const auto bothWait = [&] {
            // The view lists the sessions of the whole server, hence the limit to the current
            // database. The session holding the lock does not wait itself, so the two runs make
            // exactly 2.
            if (postgres)
                return Dialect(QStringLiteral("watch"))
                           .countRows(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE wait_event_type = "
                                                     "'Lock' AND datname = current_database()")) == 2;
            return db::sqliteLockWaitsBegun() >= waitsBefore + 2;
        };
        const QDeadlineTimer deadline(60000);
        // Stops early once a run has ended, because the overlap can then no longer happen. The
        // deadline keeps the test from hanging if a run never comes to wait.
        while (!bothWait() && !runs[0].ended && !runs[1].ended && !deadline.hasExpired())
            QThread::msleep(10);
        db::close(QStringLiteral("watch"));
        // Worked out before the lock is released, as afterwards both runs finish and ended no
        // longer tells whether they had been held back. The value is checked after the join.
        const bool overlapped = !runs[0].ended && !runs[1].ended && !deadline.hasExpired();
        // Has to come before the join: the runs wait for this lock, and the main thread would wait
        // for them forever.
        other.reset();
        for (Run &run : runs)
            run.thread.join();
        QVERIFY2(overlapped, "the two runs did not both come to wait for the lock");
        for (const Run &run : runs) {
            // Compared before the result, so a failure shows the exception's text and not just an
            // unexpected end value.
            QCOMPARE(run.error, QString());
            QCOMPARE(run.end, job::End::Return);
        }

        // If both runs had renewed the links without seeing each other's work, there would be six.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_institutionsverknuepfungen WHERE vkgart = '09'")), 3);
        QCOMPARE(renewed("102000002", "4", "102175141"), 1);
        QCOMPARE(renewed("103000003", "4", "101576645"), 1);
        QCOMPARE(renewed("103000003", "5", "101576623"), 1);
        db::close(C);
    }

    // Outside the federal states 01 to 16 the repairs give §301 rows no link; the §302 row of the second insurer
    // still gets its one.
    void jobWithoutFederalState()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, location);
        db::open(location, C);
        coreschema::ensureDirectoryTables(C);
        // This row would get the first insurer's link in a known state. State 17 gives an empty
        // partner, so it gets none.
        institution("102000002", "4", "BKK", "KKH Allianz");
        link("102000002", "03", "102000099", "4", "BKK");
        institution("103000003", "5", "VDK", "TK Hamburg");
        link("103000003", "03", "103000099", "5", "VDK");
        FakeJobContext ctx;
        // The links above carry no site restriction, so they apply to state 17 too and both rows
        // still become main cost bearers.
        Job job{C, Site{QStringLiteral("17"), QString(), QString(), QString()}};
        job(ctx);
        QCOMPARE(job.linksInserted, 1);
        // Together with linksInserted this shows that the one new link is the one with the partner
        // that does not depend on the state.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_institutionsverknuepfungen WHERE vkgart = '09' AND "
                                       "vkgpartnerik = '101576623'")),
                 1);
        db::close(C);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNeustrukturierung)
#include "tst_neustrukturierung.moc"
