/*
 * Turns a filled record into a node of a VirtualTree, with one addNode call per builder. A caller
 * fills a record from app/noderecords.h and passes it by value; the builder moves that parameter
 * on, so a variable the caller passed by name keeps its contents. The returned node can serve as
 * ANode of a later call, which is how a tree gets deeper levels, so a parent has to be added
 * before its children. The builders keep no state between calls; siblings simply stand in the
 * order in which they were appended.
 */
#pragma once
// Builders of the node records: append a node to the tree (below ANode, or at the top when it is null) with
// a copy of the record, and return it. Forms with trees inherit them.
#include "app/noderecords.h"
#include "platform/virtualtree.h"

// It has static members only, so inheriting adds names but no data, and a call such as
// NodeBuilders::AddIKStructure works without an object too. The compiler checks the record type
// against the builder, but not the tree: AVST is a plain VirtualTree pointer, so a record sent to
// the wrong tree still compiles.
class NodeBuilders {
public:
    static VNode *AddAdressenStructure(VirtualTree *AVST, VNode *ANode, AdressenTreeData ARecord)
    {
        // AVST is dereferenced unchecked and must point to a live tree; only ANode may be null.
        // The move lets addNode take over the strings of the parameter instead of copying them, so
        // ARecord must not be read after this call.
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddAnsprechpartnerStructure(VirtualTree *AVST, VNode *ANode, AnsprechpartnerTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddBankverbindungenStructure(VirtualTree *AVST, VNode *ANode, BankverbindungenTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddUebermittlungsmedienStructure(VirtualTree *AVST, VNode *ANode,
                                                   UebermittlungsmedienTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *
    AddUebermittlungdurchDatenfernuebertragungStructure(VirtualTree *AVST, VNode *ANode,
                                                        UebermittlungdurchDatenfernuebertragungTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddVerweiseStructure(VirtualTree *AVST, VNode *ANode, VerweiseTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddIKStructure(VirtualTree *AVST, VNode *ANode, IKTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddSuchorteStructure(VirtualTree *AVST, VNode *ANode, SuchorteTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddAbrechnungsbereichStructure(VirtualTree *AVST, VNode *ANode, AbrechnungsbereichTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddFachgebieteStructure(VirtualTree *AVST, VNode *ANode, FachgebieteTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddLeistungenStructure(VirtualTree *AVST, VNode *ANode, LeistungenTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    // For two levels, add the parent with a null ANode, keep the returned node and pass it as
    // ANode for the child. For a leaf the result can be ignored.
    static VNode *AddBaumstrukturStructure(VirtualTree *AVST, VNode *ANode, BaumstrukturTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddAdressenSuchhistoryStructure(VirtualTree *AVST, VNode *ANode, AdressenSuchhistoryTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddICDStructure(VirtualTree *AVST, VNode *ANode, ICDTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    // The record type is spelled with an extra s (Ueberleitungs), so a text search for the
    // builder's stem with its ending does not find the struct.
    static VNode *AddICDOPSUeberleitungStructure(VirtualTree *AVST, VNode *ANode, ICDOPSUeberleitungsTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    // This record has the same three strings as the one of AddAdressenSuchhistoryStructure, but
    // the types do not convert into each other. A braced list of three strings fits both builders,
    // though, and then only the chosen method name decides the type.
    static VNode *AddICDOPSSuchhistoryStructure(VirtualTree *AVST, VNode *ANode, ICDOPSSuchhistoryTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddICDBaumstrukturStructure(VirtualTree *AVST, VNode *ANode, ICDBaumstrukturTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddImportStructure(VirtualTree *AVST, VNode *ANode, ImportTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddExportStructure(VirtualTree *AVST, VNode *ANode, ExportTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddKTRStructure(VirtualTree *AVST, VNode *ANode, KTRTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddAktuelleBenutzerStructure(VirtualTree *AVST, VNode *ANode, AktuelleBenutzerTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddBenutzergruppenStructure(VirtualTree *AVST, VNode *ANode, BenutzerGruppenTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddBenutzerStructure(VirtualTree *AVST, VNode *ANode, BenutzerTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddeCatFallauswahlStructure(VirtualTree *AVST, VNode *ANode, eCatFallauswahlTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddeCatFallauswahlICDStructure(VirtualTree *AVST, VNode *ANode, eCatFallauswahlICDTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddeCatFallauswahlOPSStructure(VirtualTree *AVST, VNode *ANode, eCatFallauswahlOPSTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddeCatPruefungFalldatenStructure(VirtualTree *AVST, VNode *ANode,
                                                    eCatPruefungFalldatenTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    // A braced list that stops after the nine texts leaves FLaufendeNummer at its default of 0; a
    // number has to be given as the tenth value or set beforehand.
    static VNode *AddeCatPruefungDiagnosenStructure(VirtualTree *AVST, VNode *ANode,
                                                    eCatPruefungDiagnosenTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
    static VNode *AddeCatPruefungProzedurenStructure(VirtualTree *AVST, VNode *ANode,
                                                     eCatPruefungProzedurenTreeData ARecord)
    {
        return AVST->addNode(ANode, std::move(ARecord));
    }
};
