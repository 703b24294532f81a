#pragma once
// The import of the physician register of one federal state: a file of Base64 lines that one continuing cipher
// stream enciphered (ArztregisterCipher). Each plain line is "<Land>|<table>|v1|...|vn^"; every state the file
// brings has its rows of the six physician tables replaced, once, before its first new row; lines of an unknown
// state are skipped. Everything happens in one transaction that takes the write lock at its start: a file that
// fails or a run that is cancelled leaves the states' rows as they were. A file with lines the stream does not
// decipher (no Base64, no "|", bytes that are no text: damaged, cut short, enciphered line by line) or without a
// line of a state is refused whole with a message, not imported in part.
#include "platform/jobcontext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ArztregisterImportOptions {
    QString file; // the import section's file field
};

class ArztregisterImport {
public:
    struct Layout {
        QString table;
        QStringList columns; // in line order; bundesland follows
        QString progress;    // the step text, followed by the state's name
    };
    // The six physician tables in the order their rows are deleted.
    static const QList<Layout> &layouts();
    static const Layout *layout(const QString &table);
    // The state's name for a Land code; empty for a code that is none of the sixteen.
    static QString landName(const QString &code);

    // The Base64 lines of a register file, one stream over all of them (freshPerLine: each line starts afresh, as
    // the register files of the update packages do). CR LF after every line. For tools and tests.
    static QByteArray encipherLines(const QStringList &plainLines, bool freshPerLine = false);

    explicit ArztregisterImport(const QString &connectionName);

    // The job "Arztstammdaten".
    job::End run(job::Context &context, const ArztregisterImportOptions &options);

    // The size of the pieces the file is read in, whole lines each; the memory a run takes grows with it, not with
    // the file.
    qint64 pieceBytes = 8 * 1024 * 1024;

    // What the last run did.
    int linesRead = 0;
    int rowsInserted = 0;
    int linesSkipped = 0;
    QStringList laender; // the Land codes whose rows were replaced, in the order the file brings them

private:
    QString m_connection;
};
