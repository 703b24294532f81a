#pragma once
// Update packages: password-protected ZIP archives with a header (id.v50), the table specifications
// (tablespecs.v50), one row file per table named like the table, and the physician-register files
// "Arztstammdaten_<Land>.v50" whose lines are enciphered one by one. Members are read straight from the archive.
#include "platform/tabledef.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class ZipReader;

namespace upd {

// An error of an update run. The error dialog shows the class name and the message, and for an input/output
// error also the file concerned.
class UpdateError : public std::runtime_error {
public:
    UpdateError(const QString &className, const QString &message, const QString &fileName = QString());
    QString className() const { return m_class; }
    QString message() const { return m_message; }
    QString fileName() const { return m_file; }
    bool isInOut() const { return m_class == QLatin1String("EInOutError"); }

private:
    QString m_class;
    QString m_message;
    QString m_file;
};

QString packagePassword();
// The passphrase of the physician-register files (the same as the main program's register import).
QString registerPassphrase();

struct PackageHeader {
    QString ik;
    QString dbVersion;
    QString tbVersion;
};

struct arr_Felderliste {
    QString Tabelle;
    QString Feldname;
    QString Feldtyp;
};

struct RegisterMember {
    QString member;
    QString prefix;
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
    // Throws UpdateError (EInOutError) when the member is missing or cannot be deciphered.
    QByteArray read(const QString &member);
    QString readText(const QString &member);

    // id.v50; throws when the file is no update package.
    PackageHeader header();
    // tablespecs.v50, in the package's order; names and types are not checked here.
    QList<TableSpec> tableSpecs();

private:
    QString m_path;
    std::unique_ptr<ZipReader> m_zip;
};

// Rows of a row file: one line per row, every value followed by a tab (a missing final tab loses nothing).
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

} // namespace upd
