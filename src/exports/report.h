#pragma once
// The reports of the print entries: templates of our own (data/reports/<name>.xml, built into the program) that
// lay out the rows of one statement as a list or as one block per row. A template's "{column}" prints the value
// as it is; "{column:format}" prints a code as the program's pages name it (formats "geschlecht", "alter",
// "fehlerart"); the text between two values goes with an empty value, but "{a} – {b}" is a span that reads
// "ab a" or "bis b" when one side is empty.
//
// A print of any size is made in bounded memory: its rows are read once, in one state of the database, into a
// temporary file (Zeilen); its pages are laid out a few at a time from there, once to count them and once more to
// draw them on a printer, a PDF file or the preview (Druck). Each page has "Seite n von m" at its foot. A page ends
// between two rows of a list, never inside one, and a list goes on under its heads drawn again; a block of a
// detailed print stays on one page with its heading. A row or block taller than a page starts where the page
// before leaves off and is cut between its lines.
#include "exports/druck.h"

#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;

namespace ansisavefile {
class InUse;
}

namespace report {

inline const QString Creator = QStringLiteral("Trusvik-Quendal");

// The rows of a statement, every value as text.
struct Daten {
    QStringList spalten;
    QList<QStringList> zeilen;
};
// Runs the statement of the order; throws DbError. For the few rows of a dialog; a print reads through Zeilen.
Daten lesen(const QString &connection, const druck::Auftrag &auftrag);

// True when a template of that name is built in.
bool vorhanden(const QString &report);
// The page of the report (A4, upright or across as its template says); throws ExportError for an unknown report.
QPageLayout seite(const QString &report);
// The part of a page of that layout that the document fills, in points from the page's top left corner: 10 mm
// inside the printable area, with the page number in the 8 mm below it.
QRectF textbereich(const QPageLayout &seite);

// The rows of one print, the values its template shows, kept in a temporary file that goes with the object.
class Zeilen {
public:
    // Reads the rows of the order in one state of the database: what another workstation commits meanwhile is
    // not seen. `gelesen` is told how many rows are read of how many (first with none read, then every few hundred
    // rows) and stops the reading when it returns false: no rows then (nullptr). Throws DbError, and ExportError
    // for an unknown template or a temporary file that cannot be written.
    static std::shared_ptr<Zeilen> lesen(const QString &connection, const druck::Auftrag &auftrag,
                                         const std::function<bool(int gelesen, int von)> &gelesen = {});
    // The rows given. Throws ExportError.
    static std::shared_ptr<Zeilen> aus(const druck::Auftrag &auftrag, const Daten &daten);
    ~Zeilen();
    Zeilen(const Zeilen &) = delete;
    Zeilen &operator=(const Zeilen &) = delete;

    int anzahl() const { return m_anzahl; }
    // The columns kept: those the template names, in its order.
    const QStringList &spalten() const { return m_spalten; }

private:
    Zeilen() = default;
    friend class Druck;
    QString m_datei;
    std::unique_ptr<ansisavefile::InUse> m_inUse;
    QStringList m_spalten;
    int m_anzahl = 0;
};

// A temporary file of a print (its rows, the PDF a printer gets), for QTemporaryFile: in the system's temporary
// folder, named after this process, with `endung` (".pdf") after its random part. The files of prints whose
// process has ended (killed, crashed) are removed first: they are of no use to anybody and may be tens of MB.
QString druckdateiVorlage(const QString &endung = QString());

// Where a print stands: the page it is at, and how many pages it has (while they are counted: as many as the rows
// laid out so far let expect, 0 before the first pages are laid out).
struct Fortschritt {
    int seite = 0;
    int seiten = 0;
    bool gezaehlt = false; // seiten is the count, no longer an estimate
};
// Told each page; the print stops there when it returns false.
using Weiter = std::function<bool(const Fortschritt &)>;

// The rows of an order laid out on pages. The pages are counted for one device (its page and resolution) and
// drawn on it, or shown one by one.
class Druck {
public:
    // Throws ExportError for an unknown or unreadable template.
    Druck(const druck::Auftrag &auftrag, std::shared_ptr<const Zeilen> zeilen);
    ~Druck();
    Druck(const Druck &) = delete;
    Druck &operator=(const Druck &) = delete;

    const druck::Auftrag &auftrag() const { return m_auftrag; }
    int zeilen() const;

    // Lays out the pages for the device and counts them. Returns their number, 0 when `weiter` stopped it.
    int zaehlen(QPagedPaintDevice &geraet, const Weiter &weiter = {});
    // The pages are counted for a device of this page and resolution.
    bool gezaehltFuer(QPagedPaintDevice &geraet) const;
    int seiten() const { return m_seiten; }
    // The page and the resolution they are counted for.
    QPageLayout seitenLayout() const;
    int aufloesung() const;
    // Draws every page on the device, after counting them for it unless they are. Returns the number of pages, 0
    // when `weiter` stopped it. Throws ExportError when the device cannot be drawn on or refuses a page.
    int drucken(QPagedPaintDevice &geraet, const Weiter &weiter = {});
    // Page n (from 1) of the pages counted, drawn with the painter in the pixels of the device they were counted
    // for (the painter scales them to its own device: the preview's picture of a page).
    void seiteZeichnen(int n, QPainter &p);

private:
    druck::Auftrag m_auftrag;
    std::shared_ptr<const Zeilen> m_zeilen;
    struct Innen;
    std::unique_ptr<Innen> d;
    int m_seiten = 0;
};

// A PDF file written while the pages are drawn, with the order's title and subject and the creator: it takes the
// place of the file before only when whole (fertig), and a run that fails or stops leaves the file before as it
// was. A full disk is found at the page that no longer fits.
class PdfDatei {
public:
    // The pages of `layout` (the report's own when it is not valid). Throws ExportError when the folder cannot be
    // written.
    PdfDatei(const druck::Auftrag &auftrag, const QString &path, const QPageLayout &layout = QPageLayout());
    ~PdfDatei();
    PdfDatei(const PdfDatei &) = delete;
    PdfDatei &operator=(const PdfDatei &) = delete;

    QPagedPaintDevice &geraet();
    // Throws ExportError once a write has failed (on a full disk, in the disk's words): what the file holds so far
    // is not the print.
    void pruefen() const;
    // Ends the file and puts it in place. Throws ExportError.
    void fertig();

private:
    struct Innen;
    std::unique_ptr<Innen> d;
};

// The print as a PDF file: counted, drawn and put in place (PdfDatei). Returns the number of pages; 0 when
// `weiter` stopped it, and the file before stays. Throws ExportError.
int pdf(Druck &druck, const QString &path, const Weiter &weiter = {}, const QPageLayout &layout = QPageLayout());
// The same for rows at hand; `seite` is told each page as it is drawn.
int pdf(const druck::Auftrag &auftrag, const Daten &daten, const QString &path,
        const std::function<void(int seite)> &seite = {}, const QPageLayout &layout = QPageLayout());

} // namespace report
