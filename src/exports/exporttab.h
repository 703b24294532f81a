#pragma once
// The service page's tab "Export": the list of export kinds, one settings panel per kind, and "Export starten",
// which runs the job of the chosen kind in the job window. The jobs read their panel's controls through the
// values this tab hands them (amigEinstellungen and the folder fields).
#include "exports/amigexport.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tfrm_Main;
class VirtualTree;
struct VNode;

class ExportTab : public QWidget {
    Q_OBJECT
public:
    // Takes the main window's export list into the tab.
    explicit ExportTab(Tfrm_Main &main, QWidget *parent = nullptr);

    // The job name of a list entry ("" for none).
    static QString jobName(const QString &eintrag);
    // The entry of the focused row ("" when none is focused).
    QString gewaehlt() const;
    // The folder field of a list entry (nullptr for none).
    QLineEdit *ordnerFeld(const QString &eintrag) const;

    // What the AMIG job reads: folder, sub-project, associations, the own site.
    amig::Einstellungen amigEinstellungen() const;
    // What the physician text export reads: its folder as typed.
    QString arztOrdner() const;

    void tree_ExportFocusChanged(VNode *node);
    void btn_ExportAmigClick() { ordnerWaehlen(txt_ExportAmig); }
    void btn_ExportArztstammdatenClick() { ordnerWaehlen(txt_ExportArztstammdaten); }
    void XiButton4Click() { ordnerWaehlen(txt_ExportISD301); }
    void btn_ExportDatenbankPfadPCSClick() { ordnerWaehlen(txt_ExportDatenbankpfadPCS); }
    void txt_ExportChange() { startKnopfAktualisieren(); }
    void btn_ExportStartenClick();

    VirtualTree *tree_Export;
    QPushButton *btn_ExportStarten;
    QWidget *pnl_ExportAmig, *pnl_ExportArztstammdaten, *pnl_ExportISD301, *pnl_ExportPatidok;
    QLineEdit *txt_ExportAmig, *txt_ExportArztstammdaten, *txt_ExportISD301, *txt_ExportDatenbankpfadPCS;
    QPushButton *btn_ExportAmig, *btn_ExportArztstammdaten, *XiButton4, *btn_ExportDatenbankPfadPCS;
    QRadioButton *chk_ExportAmig105, *chk_ExportAmig301, *chk_ExportAmig302;
    QCheckBox *chk_AmigAOK, *chk_AmigBKK, *chk_AmigBKN, *chk_AmigVDAK, *chk_AmigIKK, *chk_AmigLKK, *chk_AmigUVT,
        *chk_AmigSKT, *chk_AmigSee, *chk_AmigAuchLogischeUndPhysischeDatenannahmestellen;
    QCheckBox *chk_ExportISD301_300, *chk_ExportISD301_301, *chk_ExportISD301_302, *chk_ExportISD301_KH,
        *chk_ExportISD301_105;
    QRadioButton *rbtn_ExportPCS301, *rbtn_ExportPCS302;

private:
    void ordnerWaehlen(QLineEdit *feld);
    void startKnopfAktualisieren();
    QCheckBox *verbandBox(const QString &wert) const;

    Tfrm_Main &m_main;
};
