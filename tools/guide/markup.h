#pragma once
// The markup of the user guide (docs/guide/*.md): a small part of Markdown, read line by line, so the source stays
// readable as it is and the PDF writer needs no outside parser. docs/guide/README.md describes it.
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace guide {

// A fault in the source, with the place it stands: the build stops with it rather than print a broken guide.
class MarkupError : public std::runtime_error {
public:
    MarkupError(const QString &file, int line, const QString &what);
    QString file;
    int line;
};

// A piece of running text: plain, a text of the program itself ("..."), code (`...`), emphasis (*...*), strong
// (**...**).
struct Span {
    enum Kind { Plain, Quote, Code, Emphasis, Strong };
    Kind kind;
    QString text;
};

// Splits running text into spans; an opening mark without its closing one is a MarkupError.
QList<Span> spans(const QString &text, const QString &file = QString(), int line = 0);

struct Block {
    enum Kind {
        Title,      // "% text": the title page's lines
        Chapter,    // "# text": on a page of its own, numbered, in the contents
        Section,    // "## text": numbered, in the contents
        Subsection, // "### text"
        Paragraph,
        Bullets,  // "- item"
        Numbered, // "1. item"
        Figure,   // "![caption](picture.png)"
        Code,     // lines indented by four blanks, kept as they stand
        Note,     // "> text"
        Table     // "| a | b |" lines; the first row is the head, a "|---|" row is skipped
    };
    Kind kind;
    QString text;            // headings, paragraphs, notes, code, the caption of a figure
    QStringList items;       // list items
    QList<QStringList> rows; // table cells
    QString picture;         // file name of a figure
    QString file;
    int line = 0; // where the block begins
};

// The blocks of one source file; throws MarkupError.
QList<Block> parse(const QString &text, const QString &file);
// The blocks of every *.md file of the folder but README.md, in the order of their names; throws MarkupError.
QList<Block> readFolder(const QString &folder);

// A text of the program that the guide quotes, and where.
struct Quotation {
    QString text;
    QString file;
    int line;
};
QList<Quotation> quotations(const QList<Block> &blocks);

} // namespace guide
