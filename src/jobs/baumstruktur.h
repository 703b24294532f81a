#pragma once
// The tree builds: the systematic OPS and ICD trees of a catalogue year and the institution tree of the §301 or
// §302 cost bearers. Each rebuilds its tree from scratch inside one update bracket of the tree's model, which is
// closed on every way out, a cancel included (the tree then shows what was appended).
#include "platform/jobcontext.h"
#include "platform/virtualtreemodel.h"

#include <QList>
#include <QString>

#include <functional>

namespace baumstruktur {

// "[code]   title" of the catalogue trees, "[IK] name" of the institution tree.
QString katalogText(const QString &code, const QString &titel);
QString institutionText(const QString &ik, const QString &name);

// The catalogue years whose OPS and ICD tables are in the database; a year outside them never reaches a table
// name.
QList<int> installedYears(const QString &connection);

// Job "OPSBaumaktualisieren": chapters as roots, group codes below, then the 5-, 7- and 8-character codes.
struct OpsJob {
    QString connection;
    std::function<int()> year;                        // the chosen catalogue year (0: none chosen)
    std::function<VirtualTreeModel *(int year)> tree; // the year's tree (nullptr: none shown)
    job::End operator()(job::Context &ctx) const;
};

// Job "ICDBaumaktualisieren": chapters as roots, the codes of levels 3, 4 and 5 nested below.
struct IcdJob {
    QString connection;
    std::function<int()> year;
    std::function<VirtualTreeModel *(int year)> tree;
    job::End operator()(job::Context &ctx) const;
};

// Job "Baumstrukturanzeigen": the rows of v5_baumstruktur of one sub-project, in id order, nested by level.
struct InstitutionJob {
    QString connection;
    std::function<QString()> teilprojekt; // "4" (§301) or "5" (§302)
    VirtualTreeModel *tree = nullptr;
    QString *Baumstruktur_Teilprojekt = nullptr; // the sub-project of the last run, kept between runs
    job::End operator()(job::Context &ctx) const;
};

} // namespace baumstruktur
