#pragma once
// Update packages: password-protected ZIP archives with a header (id.v50), the table specifications
// (tablespecs.v50), one row file per table named like the table, and the physician-register files
// "Arztstammdaten_<Land>.v50" whose lines are enciphered one by one. Members are read straight from the archive.
#include "platform/tabledef.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

class ZipReader;

namespace upd {

// An error of an update run. The error dialog shows the class name and the message, and for an input/output
// error also the file concerned.
class UpdateError : public std::runtime_error {
public:
    // detail: what the database or library said, for the log only; the message is what the user reads.
    UpdateError(const QString &className, const QString &message, const QString &fileName = QString(),
                const QString &detail = QString());
    QString className() const { return m_class; }
    QString message() const { return m_message; }
    QString fileName() const { return m_file; }
    QString detail() const { return m_detail; }
    bool isInOut() const { return m_class == QLatin1String("EInOutError"); }

private:
    QString m_class;
    QString m_message;
    QString m_file;
    QString m_detail;
};

// What a member of a package may have, whatever the archive claims for it: the header and the table descriptions
// are small texts; a physician-register file is held whole while its lines are deciphered; row files are read in
// pieces, line by line; program files are written to disk in pieces. A member past its bound is refused as damaged.
inline constexpr qint64 kMaxDescriptionBytes = 4 * 1024 * 1024;
inline constexpr qint64 kMaxRegisterBytes = 256 * 1024 * 1024;
inline constexpr qint64 kMaxRowLineBytes = 4 * 1024 * 1024;
inline constexpr qint64 kMaxProgramFileBytes = 512 * 1024 * 1024;
// Row files are read in pieces of this size.
inline constexpr qint64 kRowPieceBytes = 1024 * 1024;

QString packagePassword();
// The passphrase of the physician-register files (the same as the main program's register import).
QString registerPassphrase();

struct PackageHeader {
    QString ik;
    QString dbVersion;
    QString tbVersion;
};

// What is wrong with a file given as an update package, in words for the user; empty when it opens as a ZIP
// archive, its header and table descriptions are there and open with the package password, and every table
// described has its row file. Only the two small members are read, not the rows.
QString packageProblem(const QString &path);

// Refuses a member not enciphered with the package password: anybody could have written it, whatever the other
// members are, so the package was not made by the maker.
void requireEnciphered(const ZipReader &zip, const QString &member);

struct arr_Felderliste {
    QString Tabelle;
    QString Feldname;
    QString Feldtyp;
};

struct RegisterMember {
    QString member;
    QString prefix;
    QString land; // the Land code of the state's lines
};
// The register members in the order they are looked for.
const QList<RegisterMember> &registerMembers();

class UpdatePackage {
public:
    // Throws UpdateError (EInOutError) when the file is missing or no ZIP archive.
    explicit UpdatePackage(const QString &path);
    ~UpdatePackage();

    QString path() const { return m_path; }
    bool has(const QString &member) const;
    QStringList members() const;
    // A member of at most maxBytes. Throws UpdateError (EInOutError) when the member is missing, cannot be
    // deciphered, is damaged or is larger.
    QByteArray read(const QString &member, qint64 maxBytes);
    QString readText(const QString &member, qint64 maxBytes);
    // A member in pieces of up to kRowPieceBytes, in order, to `take`; the last piece has been taken when the
    // member's checksum and length are known to be right. Throws as read(); what `take` throws passes through.
    void readInPieces(const QString &member, const std::function<void(QByteArrayView)> &take);
    // The unpacked size the archive states for a member (for progress only), -1 when it is missing.
    qint64 statedSize(const QString &member) const;

    // id.v50; throws when the file is no update package.
    PackageHeader header();
    // tablespecs.v50, in the package's order; names and types are not checked here.
    QList<TableSpec> tableSpecs();

private:
    QString m_path;
    std::unique_ptr<ZipReader> m_zip;
};

// The fields of every line of a row file with its line number (from 1), blank lines skipped: one line per row,
// every value followed by a tab; a line without its final tab keeps its last value. The fields point into raw.
// With maxFields, a line is split no further once it has more than maxFields fields (f then gets maxFields + 1 of
// them and refuses the line): a hostile line of millions of tabs costs no more than the longest allowed row.
// Lines are numbered from linesBefore + 1 (the lines of the pieces before); returns the number of the last line.
template <class F> int forEachRowLine(QByteArrayView raw, F &&f, qsizetype maxFields = -1, int linesBefore = 0)
{
    const char *p = raw.data();
    const char *end = p + raw.size();
    QList<QByteArrayView> fields;
    int lineNo = linesBefore;
    while (p < end) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = nl ? nl : end;
        const char *stop = lineEnd;
        if (stop > p && stop[-1] == '\r')
            --stop;
        ++lineNo;
        if (stop > p) {
            fields.clear();
            const char *q = p;
            while (true) {
                const char *tab = static_cast<const char *>(memchr(q, '\t', size_t(stop - q)));
                if (!tab) {
                    if (q < stop || fields.isEmpty())
                        fields << QByteArrayView(q, stop - q);
                    break;
                }
                fields << QByteArrayView(q, tab - q);
                if (maxFields >= 0 && fields.size() > maxFields)
                    break;
                q = tab + 1;
                if (q == stop)
                    break; // the tab after the last value
            }
            f(fields, lineNo);
        }
        p = lineEnd + 1;
    }
    return lineNo;
}
// The same rows as texts.
QList<QStringList> parseRowFile(const QString &text);

// One deciphered register line: "<Land>|<table>|v1|...|vn^".
struct RegisterLine {
    QString land;
    QString table;
    QStringList values; // trimmed
};
bool parseRegisterLine(const QString &plain, RegisterLine &out);
// One enciphered register line (Base64) to its plain text; throws UpdateError when it is not Base64.
QString decipherRegisterLine(const QByteArray &line);
// The reverse, for building packages.
QByteArray encipherRegisterLine(const QString &plain);
// Wildcard comparison without regard to case: "*" ends the comparison with a match, "?" matches one character.
bool Like(const QString &AString, const QString &Pattern);
// The 16 Land codes of the register.
bool isLandCode(const QString &code);
bool isLandCode(QByteArrayView code);

} // namespace upd
