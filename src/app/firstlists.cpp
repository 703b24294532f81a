#include "app/firstlists.h"

#include "app/mainwindow.h"
#include "platform/dialect.h"
#include "platform/virtualtree.h"

#include <QCoreApplication>

namespace firstlists {

void catalogueList(Tfrm_Main &m, int year)
{
    auto *tree = m.control<VirtualTree>(QStringLiteral("tree_ICDOPS"));
    if (!tree || (year != 2011 && year != 2012))
        return;
    const Dialect d(conn::Main);
    // The first thousand in the order of the bytes: a server with a language's collation would pick other titles.
    m.ADO1Open(QStringLiteral("SELECT Code, titel FROM v5_IcdKodes%1 ORDER BY titel").arg(year) + d.byteOrder() +
               d.limit(1000));
    tree->clear();
    tree->beginUpdate();
    for (m.ADOQuery1.first(); !m.ADOQuery1.eof(); m.ADOQuery1.next()) {
        Tfrm_Main::AddICDStructure(
            tree, nullptr, {m.ADOQuery1.field(QStringLiteral("Code")), m.ADOQuery1.field(QStringLiteral("titel"))});
        QCoreApplication::processEvents();
    }
    tree->endUpdate();
}

void catalogueSearchHistory(Tfrm_Main &m)
{
    auto *tree = m.control<VirtualTree>(QStringLiteral("tree_ICDOPSSuchhistory"));
    if (!tree)
        return;
    const Dialect d(conn::Main);
    // Read before the update bracket opens: a failing read must not leave the list frozen.
    m.ADO1Open(QStringLiteral("SELECT * FROM v5_suchhistory WHERE v2011 <> '' ORDER BY id DESC") + d.limit(20));
    tree->clear();
    tree->beginUpdate();
    for (m.ADOQuery1.first(); !m.ADOQuery1.eof(); m.ADOQuery1.next())
        Tfrm_Main::AddICDOPSSuchhistoryStructure(tree, nullptr,
                                                 {m.ADOQuery1.field(QStringLiteral("bereich")),
                                                  m.ADOQuery1.field(QStringLiteral("begriff")),
                                                  m.ADOQuery1.field(QStringLiteral("id"))});
    tree->endUpdate();
}

} // namespace firstlists
