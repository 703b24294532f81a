#pragma once
#include <QObject>

class QLineEdit;
class QPushButton;
class Tfrm_Main;
class VirtualTree;

// The import section of the tab "Update/Import": it starts hidden and nothing in the program shows it. Its
// controls go into the main window's import panel.
class ImportSection : public QObject {
    Q_OBJECT
public:
    explicit ImportSection(Tfrm_Main &main);

    void btn_ImportDateiClick();
    void btn_ImportClick();

    // The list of import kinds, found by its name when a button is pressed: the tab may be rebuilt around it.
    VirtualTree *importListe() const;
    QLineEdit *txt_Import;
    QPushButton *btn_ImportDatei, *btn_Import;

private:
    Tfrm_Main &m_main;
};
