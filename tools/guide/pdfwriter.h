#pragma once
// Lays the guide out on A4 pages with Qt's own text layout and writes it with QPdfWriter: a title page, the
// contents with page numbers, each chapter on a new page, a running head with the chapter and "Seite n von m".
#include "markup.h"

namespace guide {

struct Layout {
    int pages = 0;
    QList<int> headingPages; // 1-based page of each chapter and section, in order
};

// Writes the PDF; a picture a figure names is read from picturesFolder. Throws MarkupError for a missing or
// unreadable picture and std::runtime_error when the file cannot be written.
Layout writePdf(const QList<Block> &blocks, const QString &picturesFolder, const QString &version,
                const QString &pdfPath);

} // namespace guide
