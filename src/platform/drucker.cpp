/*
 * Hands a finished PDF file to the CUPS print queue, with the settings of a QPrinter turned into
 * the queue's options. The free senden picks the backend: the one installed through setBackend,
 * else a built-in one that calls the CUPS library. That one gathers name and value pairs first,
 * then builds the pointer array the C call wants, so the pairs must stay alive until the call
 * returns. A missing library, a missing printer name or a refused job all come back as false.
 */
#include "platform/drucker.h"

#include <QLibrary>
#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>

#include <vector>

namespace drucker {
namespace {

// The print system's own structures and call (CUPS), as its library has them; loaded when first used, as Qt's
// printer support loads it.
struct CupsOption {
    // Both pointers are borrowed: the struct frees nothing.
    char *name;
    char *value;
};
using CupsPrintFile = int (*)(const char *printer, const char *file, const char *title, int count, CupsOption *options);

// The options of the dialog's own print system, in pairs of name and value (Qt's key for them).
constexpr auto CupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

class CupsBackend : public Backend {
public:
    bool senden(const QString &pdf, const QPrinter &p) override
    {
        // The library stays loaded when this object goes out of scope; only an explicit unload()
        // would release it.
        QLibrary cups(QStringLiteral("cups"), 2);
        const auto printFile = reinterpret_cast<CupsPrintFile>(cups.resolve("cupsPrintFile"));
        if (!printFile || p.printerName().isEmpty())
            return false;
        QList<QPair<QByteArray, QByteArray>> options;
        options << qMakePair(QByteArray("media"), p.pageLayout().pageSize().key().toLocal8Bit());
        // One copy needs no option, and collating means something only from two on: three collated
        // copies give copies=3 and Collate=True.
        if (p.copyCount() > 1) {
            options << qMakePair(QByteArray("copies"), QByteArray::number(p.copyCount()));
            if (p.collateCopies())
                options << qMakePair(QByteArray("Collate"), QByteArray("True"));
        }
        switch (p.duplex()) {
        case QPrinter::DuplexNone:
            options << qMakePair(QByteArray("sides"), QByteArray("one-sided"));
            break;
        case QPrinter::DuplexAuto:
            // The automatic choice follows the orientation: portrait turns on the long edge,
            // landscape on the short one.
            options << qMakePair(QByteArray("sides"), p.pageLayout().orientation() == QPageLayout::Portrait
                                                          ? QByteArray("two-sided-long-edge")
                                                          : QByteArray("two-sided-short-edge"));
            break;
        case QPrinter::DuplexLongSide:
            options << qMakePair(QByteArray("sides"), QByteArray("two-sided-long-edge"));
            break;
        case QPrinter::DuplexShortSide:
            options << qMakePair(QByteArray("sides"), QByteArray("two-sided-short-edge"));
            break;
        }
        if (p.pageLayout().orientation() == QPageLayout::Landscape)
            options << qMakePair(QByteArray("landscape"), QByteArray());
        // A first page without a last one prints that page alone: from 3, to 0 gives "3-3". With
        // no first page the option is left out.
        if (p.printRange() == QPrinter::PageRange && p.fromPage() > 0)
            options << qMakePair(QByteArray("page-ranges"),
                                 QByteArray::number(p.fromPage()) + '-' +
                                     QByteArray::number(p.toPage() > 0 ? p.toPage() : p.fromPage()));
        if (p.colorMode() == QPrinter::GrayScale)
            options << qMakePair(QByteArray("print-color-mode"), QByteArray("monochrome"));
        const QStringList eigene =
            p.printEngine() ? p.printEngine()->property(CupsOptions).toStringList() : QStringList();
        // A last name without a value is dropped: five entries give two pairs.
        for (qsizetype i = 0; i + 1 < eigene.size(); i += 2)
            options << qMakePair(eigene[i].toLocal8Bit(), eigene[i + 1].toLocal8Bit());
        // Filled once the options are complete. The loop takes each pair by reference, since
        // data() of a copy would dangle after its round.
        std::vector<CupsOption> liste;
        for (auto &o : options)
            liste.push_back(CupsOption{o.first.data(), o.second.data()});
        // The queue knows the printer by its name without an instance ("printer/instance").
        const QByteArray name = p.printerName().section(QLatin1Char('/'), 0, 0).toLocal8Bit();
        // The temporaries live until the whole expression is done, so the pointers hold during the
        // call. CUPS returns the job's number, or 0 on failure.
        return printFile(name.constData(), pdf.toLocal8Bit().constData(), p.docName().toLocal8Bit().constData(),
                         int(liste.size()), liste.empty() ? nullptr : liste.data()) > 0;
    }
};

// Not owned; null stands for the built-in backend.
Backend *g_backend = nullptr;

} // namespace

// Returns the backend before, so that a test can put it back. Neither is deleted here, and the
// installed one must live as long as it is set.
Backend *setBackend(Backend *backend)
{
    Backend *before = g_backend;
    g_backend = backend;
    return before;
}

bool senden(const QString &pdf, const QPrinter &einstellungen)
{
    // Made at the first call and kept; it holds no state between prints.
    static CupsBackend cups;
    return (g_backend ? g_backend : &cups)->senden(pdf, einstellungen);
}

} // namespace drucker
