#pragma once
// The reports of the print entries: templates of our own (data/reports/<name>.xml, built into the program) that
// lay out the rows of one statement as a list or as one block per row. A template's "{column}" prints the value
// as it is; "{column:format}" prints a code as the program's pages name it (formats "geschlecht", "alter",
// "fehlerart"); the text between two values goes with an empty value, but "{a} – {b}" is a span that reads
// "ab a" or "bis b" when one side is empty. A report becomes a text document that the
// windows send to a printer or a preview, or is written here as a PDF with its title, creator and subject.
#include "exports/druck.h"

#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QTextDocument;

namespace report {

inline const QString Creator = QStringLiteral("Trusvik-Quendal");

// The rows of a statement, every value as text.
struct Daten {
    QStringList spalten;
    QList<QStringList> zeilen;
};
// Runs the statement of the order; throws DbError.
Daten lesen(const QString &connection, const druck::Auftrag &auftrag);

// True when a template of that name is built in.
bool vorhanden(const QString &report);
// The page of the report (A4, upright or across as its template says); throws ExportError for an unknown report.
QPageLayout seite(const QString &report);
// The part of a page of that layout that the document fills, in points from the page's top left corner: 10 mm
// inside the printable area, with the page number in the 8 mm below it.
QRectF textbereich(const QPageLayout &seite);
// The document of the report over the rows; throws ExportError for an unknown or unreadable template.
std::unique_ptr<QTextDocument> dokument(const druck::Auftrag &auftrag, const Daten &daten);
// Lays the document out for the device and draws it page by page, each with "Seite n von m" at its foot. A page
// ends between two rows of a list, never inside one, and a list goes on under its heads drawn again; a block of a
// detailed print stays on one page with its heading. A row or block taller than a page starts where the page
// before leaves off and is cut between its lines. `seite` is told each page
// before it is drawn. Returns the number of pages; throws ExportError when the device cannot be drawn on or
// refuses a page.
int drucken(QTextDocument &doc, QPagedPaintDevice &device, const std::function<void(int seite)> &seite = {});
// Writes the document as PDF with the order's title and subject and the creator, on the pages of `layout` (the
// report's own when it is not valid), in place of the file before only once it is whole. Returns the number of
// pages; throws ExportError.
int pdf(const druck::Auftrag &auftrag, QTextDocument &doc, const QString &path,
        const std::function<void(int seite)> &seite = {}, const QPageLayout &layout = QPageLayout());

} // namespace report
