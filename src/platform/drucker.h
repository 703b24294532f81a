#pragma once
// Handing a finished print to the printer the print dialog chose. The pages are made before, into a PDF file of
// their own: a print that is cancelled or fails before its end sends nothing to the printer, and the printer's
// queue takes the file whole, with the dialog's printer, copies, sides, paper, page range and colour mode. Goes
// through a backend so tests can record what would be printed instead of printing it.
#include <QString>

class QPrinter;

namespace drucker {

class Backend {
public:
    virtual ~Backend() = default;
    // Sends the PDF file to the printer of the settings; false when its queue does not take it.
    virtual bool senden(const QString &pdf, const QPrinter &einstellungen) = 0;
};

Backend *setBackend(Backend *backend);

bool senden(const QString &pdf, const QPrinter &einstellungen);

} // namespace drucker
