#pragma once
// The context menus "Drucken" of the address list (pm_Adressen), the catalogue list (pm_ICDOPS) and the
// institution tree (pm_Baum), each with "Alles" and "Auswahl", as a list or in detail. A handler turns the current
// category or view and the selected rows into a print order; the order goes to the output, which by default asks
// for printer, preview or PDF file ("Druckoptionen") and prints in the job window.
#include "exports/druck.h"
#include "exports/report.h"
#include "platform/jobcontext.h"

#include <QObject>

#include <functional>

class AdressenPage;
class QMenu;
class QPrinter;
class QWidget;
class Tfrm_Main;
class VirtualTree;

class DruckMenues : public QObject {
    Q_OBJECT
public:
    DruckMenues(Tfrm_Main &main, AdressenPage *adressen);

    // The catalogue list's menu; the wiring calls it once the catalogue page is in the frame (its list is found
    // by the name tree_ICDOPS). Returns false when there is no such list.
    bool attachKatalog();

    void AlsListe1Click();
    void Detailiert1Click();
    void Liste1Click();
    void Detailiert2Click();
    void Liste3Click();
    void Liste4Click();
    void Detailiert3Click();
    void DruckDetailAllesBaumClick();
    void DruckListeAuswahlBaumClick();
    void DruckDetailAuswahlBaumClick();

    // Where an order goes; tests replace it.
    std::function<void(const druck::Auftrag &)> ausgeben;

    QMenu *pm_Adressen = nullptr;
    QMenu *pm_ICDOPS = nullptr;
    QMenu *pm_Baum = nullptr;

private:
    void adressen(druck::Art art, bool auswahl);
    void katalog(druck::Art art, bool auswahl);
    void baum(druck::Art art, bool auswahl);
    void drucken(const std::optional<druck::Auftrag> &auftrag);
    QString baumTeilprojekt() const;

    Tfrm_Main &m_main;
    AdressenPage *m_adressen;
    VirtualTree *m_katalog = nullptr;
};

namespace druckmenues {
// Asks where the order goes, printer, preview ("Druckvorschau") or a PDF file, and prints it as the job
// "Drucken" of the job window: the rows are read in one state of the database, the pages are counted and then
// drawn, with the progress in the window and "Abbrechen". A print of more than about 10 000 pages is made only
// after the user agreed, told how many pages it will be. Errors of the statement or the template are shown, not
// thrown. `parent` is a widget of the main window, whose job window runs the print.
void ausgeben(const druck::Auftrag &auftrag, QWidget *parent);
// The job "Drucken": the print that ausgeben() hands over. The wiring registers it with the job window.
job::Job druckJob();
// Prints on a printer as the print dialog set it up. A printer that writes a PDF file ("Print to File") gets the
// file whole or not at all, as "Datei" does: on a full disk the file before stays. Any other printer gets the pages
// only when they are all made: a print stopped before sends it nothing. Returns the number of pages, 0 when
// `weiter` stopped it; throws ExportError, also when the printer does not take the print.
int drucken(report::Druck &druck, QPrinter &printer, const report::Weiter &weiter = {});
// The file a print as PDF is offered under, by "Datei" and by the print dialog's file printer: named after the
// heading of its first page, in the folder the last print as a file went to, else in the documents folder.
QString dateiVorschlag(const druck::Auftrag &auftrag);
} // namespace druckmenues
