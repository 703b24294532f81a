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
    m.ADO1Open(QStringLiteral("SELECT Code, titel FROM v5_IcdKodes%1 ORDER BY titel").arg(year) + d.limit(1000));
    tree->clear();
    tree->beginUpdate();
    for (m.ADOQuery1.first(); !m.ADOQuery1.eof(); m.ADOQuery1.next()) {
        Tfrm_Main::AddICDStructure(tree, nullptr, {m.ADOQuery1.field(QStringLiteral("Code")), m.ADOQuery1.field(QStringLiteral("titel"))});
        QCoreApplication::processEvents();
    }
    tree->endUpdate();
}

void addressList(Tfrm_Main &m)
{
    auto *tree = m.control<VirtualTree>(QStringLiteral("tree_Adressen"));
    if (!tree)
        return;
    m.ADO1Open(QStringLiteral("SELECT v5_institutionen.*, v5_institutionsanschrift.* FROM v5_institutionen LEFT JOIN "
                              "v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik ")
               + m.umod_DeEncrypt.SQLDecrypt(8));
    // The institution's columns come first, so its ik and id win over those of the address row.
    Query &q = m.ADOQuery1;
    tree->clear();
    tree->beginUpdate();
    for (q.first(); !q.eof(); q.next()) {
        AdressenTreeData r;
        r.FIK = q.field(QStringLiteral("v5_institutionen.ik"));
        r.FKurzname = q.field(QStringLiteral("kurzname"));
        r.FPLZ = q.field(QStringLiteral("plz"));
        r.FOrt = q.field(QStringLiteral("ort"));
        r.FAnschrift = q.field(QStringLiteral("strasse"));
        r.FGueltigvon = q.field(QStringLiteral("gueltigab"));
        r.FGueltigbis = q.field(QStringLiteral("gueltigbis"));
        r.FID = q.field(QStringLiteral("v5_institutionen.id"));
        Tfrm_Main::AddAdressenStructure(tree, nullptr, r);
        QCoreApplication::processEvents();
    }
    tree->endUpdate();
}

void searchHistories(Tfrm_Main &m)
{
    const Dialect d(conn::Main);
    if (auto *tree = m.control<VirtualTree>(QStringLiteral("tree_AdressenSuchhistory"))) {
        tree->clear();
        tree->beginUpdate();
        m.ADO1Open(QStringLiteral("SELECT * FROM v5_suchhistory WHERE v2011 = '' ORDER BY id DESC") + d.limit(20));
        for (m.ADOQuery1.first(); !m.ADOQuery1.eof(); m.ADOQuery1.next())
            Tfrm_Main::AddAdressenSuchhistoryStructure(tree, nullptr,
                                                       {m.ADOQuery1.field(QStringLiteral("bereich")),
                                                        m.ADOQuery1.field(QStringLiteral("begriff")),
                                                        m.ADOQuery1.field(QStringLiteral("id"))});
        tree->endUpdate();
    }
    if (auto *tree = m.control<VirtualTree>(QStringLiteral("tree_ICDOPSSuchhistory"))) {
        tree->clear();
        tree->beginUpdate();
        m.ADO1Open(QStringLiteral("SELECT * FROM v5_suchhistory WHERE v2011 <> '' ORDER BY id DESC") + d.limit(20));
        for (m.ADOQuery1.first(); !m.ADOQuery1.eof(); m.ADOQuery1.next())
            Tfrm_Main::AddICDOPSSuchhistoryStructure(tree, nullptr,
                                                     {m.ADOQuery1.field(QStringLiteral("bereich")),
                                                      m.ADOQuery1.field(QStringLiteral("begriff")),
                                                      m.ADOQuery1.field(QStringLiteral("id"))});
        tree->endUpdate();
    }
}

void install(Tfrm_Main &m)
{
    m.hooks.catalogueList = [&m](int year) { catalogueList(m, year); };
    m.hooks.addressList = [&m] { addressList(m); };
    m.hooks.searchHistories = [&m] { searchHistories(m); };
}

} // namespace firstlists
