/*
 * Rebuilds three display trees from the database: the OPS and the ICD catalogue of a chosen year
 * and the institution tree of one sub-project. A job reads its rows completely, then walks them in
 * order and appends nodes; it remembers the node last added on a level, and the next deeper row
 * hangs below that one, so the order of the rows decides the nesting. The two catalogue jobs share
 * the step that resolves the year, asks for the model and empties it, and they sort by code in
 * memory. They also stop when a cancel is requested, while the institution job runs through.
 */
#include "jobs/baumstruktur.h"

#include "app/noderecords.h"
#include "platform/database.h"
#include "platform/dialect.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>

namespace baumstruktur {

namespace {

// Reads every row of a statement; the trees sort their codes themselves, byte-wise, so both engines nest alike
// whatever collation the server has.
QList<QStringList> rows(const QString &connection, const QString &sql, const QVariantList &values, int columns)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // Has to be set before the statement runs; the driver then need not keep the rows already
    // passed. A NULL column ends up as an empty text in the lists below.
    q.setForwardOnly(true);
    db::run(q, sql, values);
    QList<QStringList> out;
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < columns; ++i)
            r << q.value(i).toString();
        out.append(r);
    }
    // next() returns false at the end of the rows and on a failed fetch alike, so the loop alone
    // cannot tell a complete result from a broken one.
    db::rowsEnded(q, sql);
    return out;
}

// Besides answering, this reports the error to the job, so a caller only has to leave when it
// returns true.
bool yearMissing(job::Context &ctx, const QString &connection, int year)
{
    if (installedYears(connection).contains(year))
        return false;
    ctx.error(QStringLiteral("Der Katalog des Jahres %1 ist nicht installiert.").arg(year));
    return true;
}

// The tree of the chosen year, emptied for a new build and the job's bars reset; none (nothing to build) when no
// tree is shown or the year's catalogue is not installed.
VirtualTreeModel *leererBaum(job::Context &ctx, const QString &connection, const std::function<int()> &year,
                             const std::function<VirtualTreeModel *(int)> &tree, int *y)
{
    *y = year ? year() : 0;
    VirtualTreeModel *model = tree ? tree(*y) : nullptr;
    // The model is tested first, so nobody is told about a missing year when no tree is shown.
    // Both tests come before clear(): a year that is not installed leaves the model as it was.
    if (!model || yearMissing(ctx, connection, *y))
        return nullptr;
    ctx.setCaption(QStringLiteral("Baumstruktur aktualisieren..."));
    ctx.setOverallPosition(0);
    ctx.setOverallText(QString());
    ctx.setStepPosition(0);
    model->clear();
    return model;
}

// The rows in the order of their code (the fifth column).
void nachCode(QList<QStringList> &codes)
{
    // Needs at least five columns in each row. A code sorts before its own extensions, "5-470"
    // before "5-470.0" before "5-470.00", so the loops meet a parent before its children. Rows
    // with equal codes keep the order in which they were read.
    std::stable_sort(codes.begin(), codes.end(),
                     [](const QStringList &a, const QStringList &b) { return a.at(4) < b.at(4); });
}

VNode *add(VirtualTreeModel *model, VNode *parent, const QString &text)
{
    return model->addNode(parent, ICDBaumstrukturTreeData{text});
}

} // namespace

QString katalogText(const QString &code, const QString &titel)
{
    return QLatin1Char('[') + code + QStringLiteral("]   ") + titel;
}

QString institutionText(const QString &ik, const QString &name)
{
    return QLatin1Char('[') + ik + QStringLiteral("] ") + name;
}

QList<int> installedYears(const QString &connection)
{
    // Matched without regard to case, because an engine may report table names folded to lower
    // case. The anchors demand exactly four digits at the end, so a name with a further suffix is
    // no catalogue year.
    static const QRegularExpression opsCodes(QStringLiteral("^v5_opscodes(\\d{4})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QStringList tables = Dialect(connection).tables();
    QList<int> years;
    for (const QString &t : tables) {
        const auto m = opsCodes.match(t);
        if (!m.hasMatch())
            continue;
        const QString y = m.captured(1);
        // A year counts only with both tables: v5_OpsCodes2024 without v5_IcdKodes2024 leaves 2024
        // out, for the OPS tree as well.
        const bool icd = std::any_of(tables.begin(), tables.end(), [&](const QString &other) {
            return other.compare(QStringLiteral("v5_IcdKodes") + y, Qt::CaseInsensitive) == 0;
        });
        if (icd)
            years << y.toInt();
    }
    std::sort(years.begin(), years.end());
    return years;
}

job::End OpsJob::operator()(job::Context &ctx) const
{
    int y = 0;
    VirtualTreeModel *model = leererBaum(ctx, connection, year, tree, &y);
    if (!model)
        return job::End::Return;
    ModelUpdateBracket bracket(model);
    ctx.setStepText(QStringLiteral("OPS-Strukturierung"));

    const QString ys = QString::number(y);
    // The columns are read by position below, and Code must stay fifth for nachCode. The inner
    // join drops codes whose KapNr has no chapter row.
    QList<QStringList> codes =
        rows(connection,
             QStringLiteral("SELECT c.KapNr, k.KapTi, c.DCode, c.Titel, c.Code FROM v5_OpsCodes%1 c "
                            "INNER JOIN v5_OpsKapitel%1 k ON c.KapNr = k.KapNr")
                 .arg(ys),
             {}, 5);
    nachCode(codes);
    ctx.setStepMaximum(int(codes.size()));

    QString lastKapitel, lastGruppe;
    VNode *kapitel = nullptr, *gruppe = nullptr, *fuenf = nullptr, *sieben = nullptr;
    int done = 0;
    for (const QStringList &r : codes) {
        if (ctx.cancelRequested())
            return job::End::Cancelled;
        const QString &kapNr = r.at(0), &kapTi = r.at(1), &dCode = r.at(2), &titel = r.at(3), &code = r.at(4);
        if (kapNr != lastKapitel) {
            lastKapitel = kapNr;
            kapitel = add(model, nullptr, katalogText(kapNr, kapTi));
        }
        // The group node is labelled with the title of the first row, in code order, that carries
        // this DCode.
        if (dCode != lastGruppe) {
            lastGruppe = dCode;
            gruppe = add(model, kapitel, katalogText(dCode, titel));
        }
        // The length gives the level: "5-470" has 5 characters, "5-470.0" has 7 and goes below it,
        // "5-470.00" has 8 and goes below that. Codes of other lengths add no node of their own
        // but can still open a chapter or group above.
        switch (code.size()) {
        case 5:
            fuenf = add(model, gruppe, katalogText(code, titel));
            break;
        case 7:
            sieben = add(model, fuenf, katalogText(code, titel));
            break;
        case 8:
            add(model, sieben, katalogText(code, titel));
            break;
        default:
            break;
        }
        ctx.setStepPosition(++done);
    }
    return job::End::Return;
}

job::End IcdJob::operator()(job::Context &ctx) const
{
    int y = 0;
    VirtualTreeModel *model = leererBaum(ctx, connection, year, tree, &y);
    if (!model)
        return job::End::Return;
    ModelUpdateBracket bracket(model);
    ctx.setStepText(QStringLiteral("Beginne mit ICD-Strukturierung"));

    const QString ys = QString::number(y);
    const QList<QStringList> kapitel =
        rows(connection, QStringLiteral("SELECT KapNr, KapTi FROM v5_IcdKapitel%1 ORDER BY KapNr").arg(ys), {}, 2);
    // The codes of every chapter in one read instead of one per chapter, each chapter's in code order.
    QList<QStringList> codes = rows(
        connection, QStringLiteral("SELECT KapNr, Ebene, NormCode, Titel, Code FROM v5_IcdKodes%1").arg(ys), {}, 5);
    nachCode(codes);
    // Holds pointers into codes, so that list must not be sorted, extended or otherwise changed
    // from here on. Sorting beforehand also leaves each chapter's list in code order.
    QHash<QString, QList<const QStringList *>> byKapitel;
    for (const QStringList &c : codes)
        byKapitel[c.at(0)].append(&c);

    // The step bar counts chapters: its maximum is theirs, not the one a job before left.
    ctx.setStepMaximum(int(kapitel.size()));
    VNode *drei = nullptr, *vier = nullptr;
    int done = 0;
    for (const QStringList &k : kapitel) {
        if (ctx.cancelRequested())
            return job::End::Cancelled;
        VNode *root = add(model, nullptr, katalogText(k.at(0), k.at(1)));
        // A chapter without codes gets an empty list and stays a root without children; codes of a
        // chapter missing from the chapter table are not shown.
        for (const QStringList *c : byKapitel.value(k.at(0))) {
            const QString &ebene = c->at(1);
            const QString text = katalogText(c->at(2), c->at(3));
            // Sorted by Code but labelled with NormCode. Rows of other levels are passed over.
            if (ebene == QLatin1String("3"))
                drei = add(model, root, text);
            else if (ebene == QLatin1String("4"))
                vier = add(model, drei, text);
            else if (ebene == QLatin1String("5"))
                add(model, vier, text);
        }
        ctx.setStepPosition(++done);
    }
    return job::End::Return;
}

job::End InstitutionJob::operator()(job::Context &ctx) const
{
    const QString tp = teilprojekt ? teilprojekt() : QString();
    // Recorded before the test for a tree, so the choice is kept even when there is nothing to
    // fill.
    if (Baumstruktur_Teilprojekt)
        *Baumstruktur_Teilprojekt = tp;
    if (!tree)
        return job::End::Return;
    // Read before the tree is cleared below. The id order has to list a parent ahead of its
    // children, as nesting relies on the last node of the level above.
    const QList<QStringList> r =
        rows(connection,
             QStringLiteral(
                 "SELECT id, ik, bezeichnung, ikid, ebene FROM v5_baumstruktur WHERE teilprojekt = ? ORDER BY id"),
             {tp}, 5);
    ctx.setStepPosition(0);
    ctx.setOverallPosition(0);
    tree->clear();
    ModelUpdateBracket bracket(tree);
    ctx.setStepMaximum(int(r.size()));
    VNode *eins = nullptr, *zwei = nullptr, *drei = nullptr;
    int done = 0;
    for (const QStringList &row : r) {
        const BaumstrukturTreeData record{institutionText(row.at(1), row.at(2)), row.at(3)};
        const QString &ebene = row.at(4);
        if (ebene == QLatin1String("1"))
            eins = tree->addNode(nullptr, record);
        else if (ebene == QLatin1String("2"))
            zwei = tree->addNode(eins, record);
        else if (ebene == QLatin1String("3"))
            drei = tree->addNode(zwei, record);
        else if (ebene == QLatin1String("4"))
            tree->addNode(drei, record);
        ctx.setStepPosition(++done);
    }
    return job::End::Return;
}

} // namespace baumstruktur
