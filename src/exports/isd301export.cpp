/*
 * Exports the directory tables as text files with fixed-width fields: three hospital files in the
 * target folder and seven files per chosen paragraph in a subfolder named after it. run reads
 * within one snapshot transaction and sends each file through the writeFile lambda, which steps
 * through a driving statement and lets a callback build each record. Look-up tables are loaded
 * into hashes by firstPerIk before the rows of the file that needs them are opened. The files are
 * collected in one set and committed together at the end, so a cancelled run returns with nothing
 * replaced.
 */
#include "exports/isd301export.h"

#include "exports/ansisavefile.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/rowreader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <functional>
#include <stdexcept>

namespace {

// Gives the columns of the current row by name. Each name is resolved to its number once and kept
// in columns, since the callbacks ask for the same names on every row. Use it only after
// rows.next() has returned true.
struct Reader {
    RowReader rows;
    Reader(const QString &connection, const QString &sql, const QVariantList &values) : rows(connection, sql, values) {}
    QHash<QString, int> columns;
    QString operator()(const char *name)
    {
        const QString key = QLatin1String(name);
        auto it = columns.constFind(key);
        if (it == columns.constEnd())
            it = columns.insert(key, rows.column(key));
        return rows.text(*it);
    }
};

// The first row per IK of a statement that reads "ik" and the wanted columns in the order the first row is meant.
QHash<QString, QStringList> firstPerIk(const QString &connection, const QString &sql, const QVariantList &values,
                                       const QStringList &wanted)
{
    QHash<QString, QStringList> out;
    RowReader r(connection, sql, values);
    const int ik = r.column(QStringLiteral("ik"));
    QList<int> cols;
    for (const QString &w : wanted)
        cols << r.column(w);
    while (r.next()) {
        const QString key = r.text(ik);
        // Later rows of the same IK are skipped, so the statement's ORDER BY decides which one
        // counts: of (A, x) and (A, y) in this order, x is kept.
        if (out.contains(key))
            continue;
        // The values stand in the order of wanted, not of the SELECT; callers pick them by that
        // position with value(0), value(1) and so on.
        QStringList v;
        for (int c : cols)
            v << r.text(c);
        out.insert(key, v);
    }
    return out;
}

// Address kind "1" takes the street and "2" the post box. Any other kind gives an empty string,
// which field turns into blanks, so the record keeps its length.
QString streetOrPostBox(const QString &kind, const QString &strasse, const QString &postfach)
{
    if (kind == QLatin1String("1"))
        return strasse;
    if (kind == QLatin1String("2"))
        return postfach;
    return QString();
}

} // namespace

Isd301Export::Isd301Export(const QString &connectionName) : m_connection(connectionName) {}

// Makes every field exactly width characters long: shorter values are filled with blanks on the
// right, and the final true cuts longer ones. With width 5, "abcdefg" becomes "abcde" and "abc"
// gets two blanks.
QString Isd301Export::field(const QString &value, int width)
{
    return value.leftJustified(width, QLatin1Char(' '), true);
}

// Turns day.month.year into year, month, day without separators: "24.12.1999" gives "19991224" and
// one blank to fill the nine characters. The parts are cut by position, so day and month need
// their leading zeros. An empty date becomes nine blanks.
QString Isd301Export::dateField(const QString &date)
{
    if (date.isEmpty())
        return field(QString(), 9);
    return field(date.mid(6, 4) + date.mid(3, 2) + date.mid(0, 2), 9);
}

job::End Isd301Export::run(job::Context &ctx, const Isd301ExportOptions &o)
{
    // Cleared first, so a run that fails or is cancelled does not go on naming the files of the
    // run before.
    written.clear();
    ctx.setCaption(QStringLiteral("Export ins ISD301-Format..."));
    ctx.setStepText(QStringLiteral("ISD301-Vorbereitung"));

    // number names the subfolder and appears in the step texts and in the KTRIS file name; tp is
    // the value searched for in the teilprojekt columns.
    struct Paragraph {
        QString number;
        QString tp;
    };
    QList<Paragraph> paragraphs;
    if (o.p300)
        paragraphs << Paragraph{QStringLiteral("300"), QStringLiteral("3")};
    if (o.p301)
        paragraphs << Paragraph{QStringLiteral("301"), QStringLiteral("4")};
    if (o.p302)
        paragraphs << Paragraph{QStringLiteral("302"), QStringLiteral("5")};
    // Has to match the files written below, as writeFile moves the overall position by one per
    // file. With everything chosen it is 3 + 7 * 3 = 24; another file per paragraph would raise
    // the 7.
    ctx.setOverallMaximum((o.krankenhaeuser ? 3 : 0) + 7 * int(paragraphs.size()));
    ctx.setOverallText(QString());

    const QDir target(o.folder);
    // The folder matters only when something is to be written, so an empty choice does not ask for
    // one.
    if ((o.krankenhaeuser || !paragraphs.isEmpty()) && (o.folder.trimmed().isEmpty() || !QFileInfo(o.folder).isDir())) {
        ctx.error(QStringLiteral("Das Ziel-Verzeichnis „%1“ existiert nicht. Bitte überprüfen Sie Ihre Angabe und "
                                 "versuchen Sie es erneut.")
                      .arg(QDir::toNativeSeparators(o.folder)));
        return job::End::Return;
    }

    const Dialect dialect(m_connection);
    // Every file is read from one state of the directory: an update that another workstation commits meanwhile
    // would otherwise pair the chains of the old directory with the master data of the new one.
    db::Transaction lesen(m_connection, db::Transaction::Lock::Snapshot);
    int overall = 0;
    bool cancelled = false;
    // Writes one file; rowFn builds the record of the current driving row and says whether it is written.
    // The files are one export for the program that reads the folder: they take their names together at the end,
    // and a run that fails or is cancelled leaves every file of the run before as it was.
    ExportFileSet dateien;
    QStringList fertig;
    auto writeFile = [&](const QString &path, const QString &stepText, const QString &sql, const QVariantList &values,
                         const std::function<bool(Reader &, QString &)> &rowFn) {
        AnsiSaveFile &file = dateien.file(path);
        ctx.setStepText(stepText);
        ctx.setStepPosition(0);
        // Counted before the reader is opened, so that no second statement runs while rows are
        // being read. Rows that the callback later skips are included, and position counts them as
        // well.
        ctx.setStepMaximum(dialect.countRows(sql, values));
        Reader r(m_connection, sql, values);
        int position = 0;
        QString record;
        while (r.rows.next()) {
            if (ctx.cancelRequested()) {
                // The return leaves only this lambda, not run. That is why each call of writeFile
                // is followed by a test of cancelled.
                cancelled = true;
                return; // the set is dropped with its temporary files
            }
            record.clear();
            if (rowFn(r, record))
                file.writeLine(record);
            // Every 64 rows: on a worker thread each move is a call across the threads.
            if ((++position & 63) == 0)
                ctx.setStepPosition(position);
        }
        // Reports the rest that the steps of 64 leave out: with 150 rows the position moves at 64
        // and 128, and here to 150.
        ctx.setStepPosition(position);
        file.finish();
        // Only finished files are noted; the list goes into written after the commit.
        fertig << path;
        ctx.setOverallPosition(++overall);
        ctx.setStepPosition(0);
    };

    if (o.krankenhaeuser) {
        // Serves both KHANS.DAT and KHNAM.DAT. For an IK with several rows the one with the lowest
        // id supplies the institution kind.
        const QHash<QString, QStringList> hospitals =
            firstPerIk(m_connection, QStringLiteral("SELECT ik, institutionsart FROM v5_krankenhaus ORDER BY id"), {},
                       {QStringLiteral("institutionsart")});
        writeFile(target.filePath(QStringLiteral("KHANS.DAT")), QStringLiteral("Export: KHANS.DAT"),
                  QStringLiteral("SELECT * FROM v5_krankenhausanschrift ORDER BY ik, anschriftsart, plz, ort, "
                                 "strasse, postfach"),
                  {}, [&](Reader &r, QString &rec) {
                      const QString ik = r("ik");
                      const auto h = hospitals.constFind(ik);
                      // An address whose IK has no row in v5_krankenhaus is left out of the file.
                      if (h == hospitals.constEnd())
                          return false;
                      const QString kind = r("anschriftsart");
                      // Order and widths make up the format, as no separator stands between the
                      // fields: 10 + 3 + 2 + 6 + 25 + 30 gives 76 characters for each record.
                      rec = field(ik, 10) + field(h->value(0), 3) + field(kind, 2) + field(r("plz"), 6) +
                            field(r("ort"), 25) + field(streetOrPostBox(kind, r("strasse"), r("postfach")), 30);
                      return true;
                  });
        if (cancelled)
            return job::End::Cancelled;
        writeFile(target.filePath(QStringLiteral("KHIDK.DAT")), QStringLiteral("Export: KHIDK.DAT"),
                  QStringLiteral("SELECT * FROM v5_krankenhaus ORDER BY ik, id"), {}, [&](Reader &r, QString &rec) {
                      // The hospital table itself drives this file, so an IK with several rows
                      // gets a record for each, unlike in the hospitals hash.
                      rec = field(r("ik"), 10) + field(r("institutionsart"), 3) + field(r("kurzname"), 30) +
                            dateField(r("gueltigab")) + dateField(r("gueltigbis"));
                      return true;
                  });
        if (cancelled)
            return job::End::Cancelled;
        // Both live outside the callback because the numbering has to carry over from one row to
        // the next.
        QString previousIk;
        int number = 0;
        writeFile(target.filePath(QStringLiteral("KHNAM.DAT")), QStringLiteral("Export: KHNAM.DAT"),
                  QStringLiteral("SELECT * FROM v5_krankenhausname ORDER BY ik, name1, name2, name3, name4"), {},
                  [&](Reader &r, QString &rec) {
                      const QString ik = r("ik");
                      const auto h = hospitals.constFind(ik);
                      const bool found = h != hospitals.constEnd();
                      if (found) {
                          // Numbers the names within an IK, which works only because the statement
                          // sorts by ik first: rows for A, A, B get 1, 2, 1.
                          number = ik == previousIk ? number + 1 : 1;
                          rec = field(ik, 10) + field(h->value(0), 3) + field(QString::number(number), 3) +
                                field(r("name1"), 30) + field(r("name2"), 30) + field(r("name3"), 30) +
                                field(r("name4"), 30);
                      }
                      previousIk = ik;
                      return found;
                  });
        if (cancelled)
            return job::End::Cancelled;
    }

    // Per paragraph: the institution kind and short name of the first row of each IK.
    QHash<QString, QHash<QString, QStringList>> institutions;
    // Loads a paragraph's institutions on the first call and serves them from the hash afterwards;
    // position 0 holds the kind, position 1 the short name. The result is a reference into
    // institutions, and inserting another paragraph could move it. The loop below loads all chosen
    // paragraphs first, so later calls neither insert nor query.
    auto institution = [&](const Paragraph &p) -> const QHash<QString, QStringList> & {
        auto it = institutions.find(p.tp);
        if (it == institutions.end())
            it = institutions.insert(
                p.tp, firstPerIk(m_connection,
                                 QStringLiteral("SELECT ik, institutionsart, kurzname FROM v5_institutionen "
                                                "WHERE teilprojekt = ? ORDER BY id"),
                                 {p.tp}, {QStringLiteral("institutionsart"), QStringLiteral("kurzname")}));
        return *it;
    };
    // An unknown IK gives an empty list, and its value(0) an empty string, so the kind becomes
    // three blanks and the record is still written.
    auto kindOf = [&](const Paragraph &p, const QString &ik) { return institution(p).value(ik).value(0); };
    auto folderOf = [&](const Paragraph &p) { return QDir(target.filePath(p.number)); };

    // Read before the files: on PostgreSQL no other statement may run while a file's rows are read.
    for (const Paragraph &p : std::as_const(paragraphs))
        institution(p);

    // KTRANS.DAT; the subfolders are made here.
    for (const Paragraph &p : std::as_const(paragraphs)) {
        // mkpath also succeeds when the folder is already there, so exporting into the same target
        // again works. If it fails, the exception ends the run before any file is committed.
        if (!target.mkpath(p.number))
            throw std::runtime_error(QStringLiteral("Das Verzeichnis %1 konnte nicht angelegt werden.")
                                         .arg(QDir::toNativeSeparators(target.filePath(p.number)))
                                         .toStdString());
        writeFile(folderOf(p).filePath(QStringLiteral("KTRANS.DAT")),
                  QStringLiteral("Export §%1: KTRANS.DAT").arg(p.number),
                  QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE teilprojekt = ? ORDER BY ik, "
                                 "anschriftsart, plz, ort, strasse, postfach"),
                  {p.tp}, [&](Reader &r, QString &rec) {
                      const QString ik = r("ik");
                      const QString kind = r("anschriftsart");
                      // Same layout as KHANS.DAT, but an address without a matching institution is
                      // kept here, with a blank kind.
                      rec = field(ik, 10) + field(kindOf(p, ik), 3) + field(kind, 2) + field(r("plz"), 6) +
                            field(r("ort"), 25) + field(streetOrPostBox(kind, r("strasse"), r("postfach")), 30);
                      return true;
                  });
        if (cancelled)
            return job::End::Cancelled;
    }
    // KTRASP.DAT
    for (const Paragraph &p : std::as_const(paragraphs)) {
        // Declared inside the loop so that the numbering starts anew for each paragraph, even if
        // one ends with the IK the next begins with.
        QString previousIk;
        int number = 0;
        writeFile(folderOf(p).filePath(QStringLiteral("KTRASP.DAT")),
                  QStringLiteral("Export §%1: KTRASP.DAT").arg(p.number),
                  QStringLiteral("SELECT * FROM v5_institutionsansprechpartner WHERE teilprojekt = ? ORDER BY ik, "
                                 "name, arbeitsgebiet, telefon, telefax"),
                  {p.tp}, [&](Reader &r, QString &rec) {
                      const QString ik = r("ik");
                      // Contacts of an IK without an institution row are left out, whereas
                      // KTRANS.DAT and KTRDFU.DAT keep such rows.
                      const bool found = institution(p).contains(ik);
                      if (found) {
                          number = ik == previousIk ? number + 1 : 1;
                          rec = field(ik, 10) + field(kindOf(p, ik), 3) + field(QString::number(number), 10) +
                                field(r("telefon"), 15) + field(r("telefax"), 15) + field(r("name"), 30) +
                                field(r("arbeitsgebiet"), 70);
                      }
                      previousIk = ik;
                      return found;
                  });
        if (cancelled)
            return job::End::Cancelled;
    }
    // KTRDFU.DAT
    for (const Paragraph &p : std::as_const(paragraphs)) {
        QString previousIk;
        int number = 0;
        writeFile(folderOf(p).filePath(QStringLiteral("KTRDFU.DAT")),
                  QStringLiteral("Export §%1: KTRDFU.DAT").arg(p.number),
                  QStringLiteral("SELECT * FROM v5_institutionsdfue WHERE teilprojekt = ? ORDER BY ik, "
                                 "kommunikationskanal, benutzerkennung, uebertragungvon, uebertragungbis, "
                                 "uebertragungstage, uebertragungsprotokoll"),
                  {p.tp}, [&](Reader &r, QString &rec) {
                      const QString ik = r("ik");
                      // Counts the connections per IK in the sort order of the statement. Rows
                      // without an institution are numbered and written too.
                      number = ik == previousIk ? number + 1 : 1;
                      previousIk = ik;
                      rec = field(ik, 10) + field(kindOf(p, ik), 3) + field(QString::number(number), 10) +
                            field(r("uebertragungsprotokoll"), 4) + field(r("benutzerkennung"), 8) +
                            field(r("uebertragungvon"), 5) + field(r("uebertragungbis"), 5) +
                            field(r("uebertragungstage"), 2) + field(r("kommunikationskanal"), 240);
                      return true;
                  });
        if (cancelled)
            return job::End::Cancelled;
    }
    // KTRSTA.DAT
    QHash<QString, QStringList> kbv;
    // v5_kbvik has no paragraph in its query, so it is read on the first pass only and shared by
    // the others.
    bool kbvRead = false;
    for (const Paragraph &p : std::as_const(paragraphs)) {
        // If an IK has several names, the first in sort order wins, and all four parts come from
        // that one row.
        const QHash<QString, QStringList> names = firstPerIk(
            m_connection,
            QStringLiteral("SELECT ik, name1, name2, name3, name4 FROM v5_institutionsname WHERE teilprojekt = ? "
                           "ORDER BY ik, name1, name2, name3, name4"),
            {p.tp},
            {QStringLiteral("name1"), QStringLiteral("name2"), QStringLiteral("name3"), QStringLiteral("name4")});
        if (!kbvRead) {
            // The first KV number of an IK as the rows were stored, not the smallest.
            kbv = firstPerIk(m_connection,
                             QStringLiteral("SELECT ik, vknr FROM v5_kbvik ORDER BY ik, ") + dialect.storedOrder(), {},
                             {QStringLiteral("vknr")});
            kbvRead = true;
        }
        writeFile(folderOf(p).filePath(QStringLiteral("KTRSTA.DAT")),
                  QStringLiteral("Export §%1: KTRSTA.DAT").arg(p.number),
                  QStringLiteral("SELECT * FROM v5_institutionen WHERE teilprojekt = ? ORDER BY ik, id"), {p.tp},
                  [&](Reader &r, QString &rec) {
                      const QString ik = r("ik");
                      // An IK without a name row gives an empty list, whose value(0) to value(3)
                      // are empty and become blanks.
                      const QStringList n = names.value(ik);
                      // The KV number is looked up without the first two characters of the IK:
                      // "101234567" is searched as "1234567". The ik column of v5_kbvik is thus
                      // expected in the seven-character form; without a match six blanks are
                      // written. The whole record has 267 characters.
                      rec = field(ik, 10) + field(r("institutionsart"), 3) + field(r("kurzname"), 30) +
                            field(kbv.value(ik.mid(2, 7)).value(0), 6) + dateField(r("gueltigab")) +
                            dateField(r("gueltigbis")) + field(r("kontonummer"), 11) + field(r("bankleitzahl"), 9) +
                            field(r("bankbezeichnung"), 30) + field(r("kontoinhaber"), 30) + field(n.value(0), 30) +
                            field(n.value(1), 30) + field(n.value(2), 30) + field(n.value(3), 30);
                      return true;
                  });
        if (cancelled)
            return job::End::Cancelled;
    }
    // KTRUEM.DAT
    for (const Paragraph &p : std::as_const(paragraphs)) {
        writeFile(folderOf(p).filePath(QStringLiteral("KTRUEM.DAT")),
                  QStringLiteral("Export §%1: KTRUEM.DAT").arg(p.number),
                  QStringLiteral("SELECT * FROM v5_institutionsuebermittlungsmedium WHERE teilprojekt = ? ORDER BY "
                                 "ik, parameter, zeichensatz, komprimierungsart, mediumart"),
                  {p.tp}, [&](Reader &r, QString &rec) {
                      const QString ik = r("ik");
                      // The fields come in a different order from the sort columns, so neither can
                      // be derived from the other. The record has 22 characters.
                      rec = field(ik, 10) + field(kindOf(p, ik), 3) + field(r("mediumart"), 2) +
                            field(r("parameter"), 3) + field(r("zeichensatz"), 2) + field(r("komprimierungsart"), 2);
                      return true;
                  });
        if (cancelled)
            return job::End::Cancelled;
    }
    // KTRVKG.DAT
    for (const Paragraph &p : std::as_const(paragraphs)) {
        writeFile(folderOf(p).filePath(QStringLiteral("KTRVKG.DAT")),
                  QStringLiteral("Export §%1: KTRVKG.DAT").arg(p.number),
                  QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE teilprojekt = ? ORDER BY ik, id"),
                  {p.tp}, [&](Reader &r, QString &rec) {
                      const QString ik = r("ik");
                      // The kind belongs to the IK that owns the link, not to its partner. Every
                      // link of the paragraph is written, without the site condition that KTRIS
                      // applies below.
                      rec = field(ik, 10) + field(kindOf(p, ik), 3) + field(r("vkgart"), 3) +
                            field(r("vkgpartnerik"), 10) + field(r("legruppe"), 2) + field(r("abik"), 10) +
                            field(r("datenart"), 3) + field(r("uemart"), 2) + field(r("lebld"), 3) +
                            field(r("lebzk"), 3);
                      return true;
                  });
        if (cancelled)
            return job::End::Cancelled;
    }
    // KTRIS<nnn>.DAT: the chains from the card IK to the data-acceptance offices, as they apply to this site.
    for (const Paragraph &p : std::as_const(paragraphs)) {
        QVariantList filterValues;
        // condition returns SQL text and puts the values for its placeholders into filterValues.
        // Wherever filter is added to a statement, these values must follow at the same position.
        const QString filter = ownsite::condition(o.site, filterValues);
        // The site condition applies to the first link of a chain for every paragraph, but to the
        // further links only for 302.
        const bool filtered = p.number == QLatin1String("302");
        auto partners = [&](const QString &kind) {
            // The values follow the placeholders in the statement: teilprojekt, vkgart, then those
            // of the site condition.
            QVariantList values{p.tp, kind};
            if (filtered)
                values += filterValues;
            return firstPerIk(m_connection,
                              QStringLiteral("SELECT ik, vkgpartnerik FROM v5_institutionsverknuepfungen "
                                             "WHERE teilprojekt = ? AND vkgart = ?") +
                                  (filtered ? QStringLiteral(" AND ") + filter : QString()) +
                                  QStringLiteral(" ORDER BY id"),
                              values, {QStringLiteral("vkgpartnerik")});
        };
        // Both link tables are loaded before the file's rows are opened. If an IK has several
        // links of one kind, the one with the lowest id counts.
        const QHash<QString, QStringList> kind03 = partners(QStringLiteral("03"));
        const QHash<QString, QStringList> kind02 = partners(QStringLiteral("02"));
        auto shortName = [&](const QString &ik) { return institution(p).value(ik).value(1); };
        const QString name = QStringLiteral("KTRIS%1.DAT").arg(p.number);
        writeFile(folderOf(p).filePath(name), QStringLiteral("Export §%1: %2").arg(p.number, name),
                  QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE teilprojekt = ? AND vkgart = "
                                 "'01' AND ") +
                      filter + QStringLiteral(" ORDER BY ik, id"),
                  QVariantList{p.tp} + filterValues, [&](Reader &r, QString &rec) {
                      const QString ik1 = r("ik");
                      const QString ik2 = r("vkgpartnerik");
                      // ik4 is found before ik3: the 03 link leads from ik2 to ik4, and the 02
                      // link from ik4 to ik3. A missing link repeats the IK reached so far. From A
                      // to B with the 03 link B to D and the 02 link D to C the record reads A, B,
                      // C, D; without the 02 link it is A, B, D, D, and with neither link A, B, B,
                      // B.
                      const auto f4 = kind03.constFind(ik2);
                      const QString ik4 = f4 == kind03.constEnd() ? ik2 : f4->value(0);
                      const auto f3 = kind02.constFind(ik4);
                      const QString ik3 = f3 == kind02.constEnd() ? ik4 : f3->value(0);
                      // Four IKs, then their four short names in the same order, 160 characters in
                      // all; an IK unknown to the paragraph gets a blank name.
                      rec = field(ik1, 10) + field(ik2, 10) + field(ik3, 10) + field(ik4, 10) +
                            field(shortName(ik1), 30) + field(shortName(ik2), 30) + field(shortName(ik3), 30) +
                            field(shortName(ik4), 30);
                      return true;
                  });
        if (cancelled)
            return job::End::Cancelled;
    }

    // Reading is closed before the files take their names, so an error at this point still leaves
    // the earlier files in place.
    lesen.commit();
    dateien.commit();
    // Set only after the commit, so written names just those files that are really in the folder.
    written = fertig;
    ctx.setStepText(QStringLiteral("Fertig"));
    ctx.info(QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!"));
    return job::End::Return;
}
