/*
 * Opens the password-protected ZIP archives of an update and turns their members into bytes,
 * texts, the header and the table descriptions. There are two ways in: packageProblem() opens a
 * reader of its own and answers with a sentence for the user, while UpdatePackage keeps one reader
 * for its lifetime and reports failures as UpdateError. On both ways a member must be encrypted
 * before its content counts. Texts pass from read() through ansi::decode() to the parsers. The
 * register files have a second layer, so each of their lines is also taken from Base64 and
 * deciphered with a passphrase of its own.
 */
#include "updater/package.h"

#include "platform/ansi.h"
#include "platform/cipher.h"
#include "platform/registerline.h"
#include "platform/zipreader.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace upd {

// The base class gets the message as UTF-8, so a handler that knows only std::exception can still
// print it through what(); the QString members serve the dialog and the log.
UpdateError::UpdateError(const QString &className, const QString &message, const QString &fileName,
                         const QString &detail)
    : std::runtime_error(message.toStdString()), m_class(className), m_message(message), m_file(fileName),
      m_detail(detail)
{
}

QString packagePassword()
{
    return QStringLiteral("qPwxaRtkZMLE5192\u00C4\u00F67)%46+vbshkl");
}

QString registerPassphrase()
{
    return QStringLiteral("Qp4tLr7Xz2HvNb8Ya5M\u00FC6\u00C4kfr9\u00F6sgt\u00D641");
}

// The list is built on the first call and lives until the program ends, so the reference may be
// kept. Its order matters: the import prepends each member it finds and so works through the list
// from the end. The land code must equal what the tables hold in bundesland, because the import
// searches for a state's existing rows with it.
const QList<RegisterMember> &registerMembers()
{
    static const QList<RegisterMember> members = {
        {QStringLiteral("Arztstammdaten_BadenWuerttemberg.v50"), QStringLiteral("BaWue:"), QStringLiteral("BAD")},
        {QStringLiteral("Arztstammdaten_Bayern.v50"), QStringLiteral("Bayern:"), QStringLiteral("BAY")},
        {QStringLiteral("Arztstammdaten_Berlin.v50"), QStringLiteral("Berlin:"), QStringLiteral("BER")},
        {QStringLiteral("Arztstammdaten_Brandenburg.v50"), QStringLiteral("Brandenburg:"), QStringLiteral("BRA")},
        {QStringLiteral("Arztstammdaten_Bremen.v50"), QStringLiteral("Bremen:"), QStringLiteral("BRE")},
        {QStringLiteral("Arztstammdaten_Hessen.v50"), QStringLiteral("Hessen:"), QStringLiteral("HES")},
        {QStringLiteral("Arztstammdaten_MecklenburgVorpommern.v50"), QStringLiteral("MV:"), QStringLiteral("MEC")},
        {QStringLiteral("Arztstammdaten_Niedersachsen.v50"), QStringLiteral("Niedersachsen:"), QStringLiteral("NIE")},
        {QStringLiteral("Arztstammdaten_RheinlandPfalz.v50"), QStringLiteral("Rheinland Pfalz:"),
         QStringLiteral("RHE")},
        {QStringLiteral("Arztstammdaten_Sachsen.v50"), QStringLiteral("Sachsen:"), QStringLiteral("SAC")},
        {QStringLiteral("Arztstammdaten_SachsenAnhalt.v50"), QStringLiteral("Sachsen Anhalt:"), QStringLiteral("SAT")},
    };
    return members;
}

// A missing file is told apart from one that is no archive before the reader is created. Setting
// the password tests nothing: a wrong one shows only when a member is read.
UpdatePackage::UpdatePackage(const QString &path) : m_path(path)
{
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        throw UpdateError(QStringLiteral("EInOutError"), QStringLiteral("Die Datei existiert nicht."), name);
    m_zip = std::make_unique<ZipReader>(path);
    if (!m_zip->isOpen())
        throw UpdateError(QStringLiteral("EInOutError"),
                          QStringLiteral("Die Datei ist kein Updatepaket (%1).").arg(m_zip->errorString()), name);
    m_zip->setPassword(packagePassword());
}

// Defined here because the header only declares ZipReader, and unique_ptr needs the complete type
// to delete it.
UpdatePackage::~UpdatePackage() = default;

// The checks run from the general to the particular and the first failure is the answer: file,
// archive, encryption of every member, the two descriptions, then the tables they name.
QString packageProblem(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile())
        return QStringLiteral("Die von Ihnen angegebene Datei existiert nicht.");
    const QString notAPackage = QStringLiteral("Die Datei „%1“ ist kein Updatepaket.\n").arg(name);
    ZipReader zip(path);
    if (!zip.isOpen())
        return notAPackage + zip.errorString();
    zip.setPassword(packagePassword());
    // The archives' cipher checks a password against one byte per member, so one wrong password in 256 passes that
    // check for a given member and then reads as damage: another member that refuses it tells the two apart.
    auto otherPassword = [&zip] {
        for (const QString &m : zip.members()) {
            const bool refused = !zip.openMember(m) && zip.passwordRefused();
            // Closed whether or not it opened, before the next member is tried.
            zip.closeMember();
            if (refused)
                return true;
        }
        return false;
    };
    // Returns an empty text on success, with the content in out. On failure it decides between "no
    // update package" and "damaged", which is why the kind of error is asked for and not just its
    // text.
    auto readable = [&](const QString &member, const QString &what, QByteArray &out) -> QString {
        if (!zip.contains(member))
            return notAPackage + QStringLiteral("%1 (%2) fehlt.").arg(what, member);
        if (zip.read(member, out, kMaxDescriptionBytes))
            return {};
        // A member over the size bound is not put down to the password, so the other members are
        // not tried for it. Otherwise, if id.v50 passes the one-byte check by chance and reads as
        // damage, a refusal by tablespecs.v50 still leads to the password message.
        if (zip.passwordRefused() || (!zip.tooLarge() && otherPassword()))
            return notAPackage + QStringLiteral("Sie lässt sich mit dem Kennwort der Updatepakete nicht öffnen.");
        if (zip.tooLarge())
            return QStringLiteral("Die Datei „%1“ ist beschädigt: %2").arg(name, zip.errorString());
        return QStringLiteral("Die Datei „%1“ ist beschädigt: %2 kann nicht gelesen werden.\n%3")
            .arg(name, member, zip.errorString());
    };
    // The archive's encryption is what makes a file an update package: one whose members anybody can write is none.
    for (const QString &m : zip.members())
        if (!zip.encrypted(m))
            return notAPackage + QStringLiteral("Sie ist nicht mit dem Kennwort der Updatepakete verschlüsselt.");
    QByteArray header, specs;
    QString problem = readable(QStringLiteral("id.v50"), QStringLiteral("Die Paketkennung"), header);
    if (problem.isEmpty())
        problem = readable(QStringLiteral("tablespecs.v50"), QStringLiteral("Die Tabellenbeschreibung"), specs);
    if (!problem.isEmpty())
        return problem;
    // The physician tables come from the register files, every other table from a member of its own name.
    bool register_ = false;
    // The trailing underscore is there because register is a reserved word. The test is for
    // "v5_arzt" anywhere in the name, so v5_arztleistungen counts as a physician table too and
    // needs no member of its own. Entries without a name are passed over.
    for (const TableSpec &t : tabledef::parse(ansi::decode(specs))) {
        register_ = register_ || t.name.contains(QLatin1String("v5_arzt"));
        if (!t.name.isEmpty() && !t.name.contains(QLatin1String("v5_arzt")) && !zip.contains(t.name))
            return notAPackage + QStringLiteral("Die Daten der Tabelle %1 fehlen.").arg(t.name);
    }
    // Without them the physician tables would be emptied.
    if (register_ && std::none_of(registerMembers().cbegin(), registerMembers().cend(),
                                  [&zip](const RegisterMember &m) { return zip.contains(m.member); }))
        return QStringLiteral("Die Datei „%1“ ist beschädigt: Sie nennt die Tabellen des Arztregisters, enthält aber "
                              "keine Arztstammdaten (Arztstammdaten_<Land>.v50).")
            .arg(name);
    return {};
}

bool UpdatePackage::has(const QString &member) const
{
    return m_zip->contains(member);
}

QStringList UpdatePackage::members() const
{
    return m_zip->members();
}

// The callers here ask contains() first, so a missing member is reported as missing and not as
// unencrypted.
void requireEnciphered(const ZipReader &zip, const QString &member)
{
    if (!zip.encrypted(member))
        throw UpdateError(QStringLiteral("EInOutError"),
                          QStringLiteral("Die Datei ist kein Updatepaket: %1 ist nicht mit dem Kennwort der "
                                         "Updatepakete verschlüsselt.")
                              .arg(member),
                          member);
}

namespace {
// Never returns, so callers need no path of their own after a failed read. An oversized member is
// reported as a damaged package, other failures as a member that cannot be read.
[[noreturn]] void unreadable(const ZipReader &zip, const QString &member)
{
    if (zip.tooLarge())
        throw UpdateError(QStringLiteral("EInOutError"),
                          QStringLiteral("Das Paket ist beschädigt: %1").arg(zip.errorString()), member);
    throw UpdateError(QStringLiteral("EInOutError"),
                      QStringLiteral("%1 kann nicht gelesen werden (%2).").arg(member, zip.errorString()), member);
}
} // namespace

QByteArray UpdatePackage::read(const QString &member, qint64 maxBytes)
{
    QByteArray out;
    if (!m_zip->contains(member))
        throw UpdateError(
            QStringLiteral("EInOutError"),
            QStringLiteral("%1 ist nicht im Paket %2 enthalten.").arg(member, QFileInfo(m_path).fileName()), member);
    requireEnciphered(*m_zip, member);
    if (!m_zip->read(member, out, maxBytes))
        unreadable(*m_zip, member);
    return out;
}

QString UpdatePackage::readText(const QString &member, qint64 maxBytes)
{
    return ansi::decode(read(member, maxBytes));
}

// Pieces reach take before the end of the member has been checked. If this throws, the caller must
// discard what it has already been given.
void UpdatePackage::readInPieces(const QString &member, const std::function<void(QByteArrayView)> &take)
{
    if (!m_zip->contains(member))
        throw UpdateError(
            QStringLiteral("EInOutError"),
            QStringLiteral("%1 ist nicht im Paket %2 enthalten.").arg(member, QFileInfo(m_path).fileName()), member);
    requireEnciphered(*m_zip, member);
    if (!m_zip->openMember(member))
        unreadable(*m_zip, member);
    // Set up only once the member is open; it closes the member also when take or a failed read
    // throws.
    const auto close = qScopeGuard([this] { m_zip->closeMember(); });
    // One buffer serves all pieces, so a view is valid only during the call of take, which must
    // copy what it wants to keep. It may start uninitialized because only the bytes just read are
    // passed on.
    QByteArray piece(kRowPieceBytes, Qt::Uninitialized);
    while (true) {
        const qint64 got = m_zip->readPiece(piece.data(), piece.size());
        // Below zero is a failure, zero the regular end of the member.
        if (got < 0)
            unreadable(*m_zip, member);
        if (got == 0)
            break;
        take(QByteArrayView(piece.constData(), got));
    }
}

qint64 UpdatePackage::statedSize(const QString &member) const
{
    return m_zip->statedSize(member);
}

PackageHeader UpdatePackage::header()
{
    if (!has(QStringLiteral("id.v50")))
        throw UpdateError(QStringLiteral("EInOutError"),
                          QStringLiteral("Die Datei ist kein Updatepaket: id.v50 fehlt."), QStringLiteral("id.v50"));
    const QStringList lines = ansi::splitLines(readText(QStringLiteral("id.v50"), kMaxDescriptionBytes));
    PackageHeader h;
    // value() gives an empty text for a line that is not there, so an id.v50 of one line yields
    // the ik and two empty versions instead of an error.
    h.ik = lines.value(0).trimmed();
    h.dbVersion = lines.value(1).trimmed();
    h.tbVersion = lines.value(2).trimmed();
    return h;
}

QList<TableSpec> UpdatePackage::tableSpecs()
{
    // Only entries at the end with neither name nor columns are dropped; one further up stays in
    // its place.
    QList<TableSpec> specs = tabledef::parse(readText(QStringLiteral("tablespecs.v50"), kMaxDescriptionBytes));
    // A trailing blank table line is no table.
    while (!specs.isEmpty() && specs.last().name.isEmpty() && specs.last().columns.isEmpty())
        specs.removeLast();
    return specs;
}

QList<QStringList> parseRowFile(const QString &text)
{
    // Tabs and line ends are single bytes in UTF-8 as in Windows-1252: the import's splitter serves both.
    QList<QStringList> rows;
    // The fields point into the temporary UTF-8 copy, which lives only until this call ends, so
    // each is made into a QString of its own. "a\tb\t\n\nc\t" gives the rows {a, b} and {c}.
    forEachRowLine(text.toUtf8(), [&rows](const QList<QByteArrayView> &fields, int) {
        QStringList values;
        values.reserve(fields.size());
        for (const QByteArrayView v : fields)
            values << QString::fromUtf8(v);
        rows << values;
    });
    return rows;
}

// Compares position by position in upper case. What follows a "*" is not looked at: "AB*X" matches
// "abc".
bool Like(const QString &AString, const QString &Pattern)
{
    const QString s = AString.toUpper();
    const QString p = Pattern.toUpper();
    const qsizetype n = qMin(s.size(), p.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == QLatin1Char('*'))
            return true;
        if (p[i] != QLatin1Char('?') && p[i] != s[i])
            return false;
    }
    // No "*" was met, so text beyond the pattern is unmatched: "AB" does not match "abc".
    if (p.size() < s.size())
        return false;
    // A pattern longer than the text may go on only with wildcards, so a "?" at the end also
    // stands for no character: "AB?" matches "ab".
    for (qsizetype i = n; i < p.size(); ++i)
        if (p[i] != QLatin1Char('*') && p[i] != QLatin1Char('?'))
            return false;
    return true;
}

bool isLandCode(QByteArrayView code)
{
    return registerline::isLandCode(code);
}

bool isLandCode(const QString &code)
{
    // The view points into the temporary from toLatin1(), which lasts until the end of this
    // expression.
    return code.size() == 3 && isLandCode(QByteArrayView(code.toLatin1()));
}

// "BAY|v5_arzt|1| x ^" gives land BAY, table v5_arzt and the values "1" and "x". Without two bars
// it returns false and leaves out untouched.
bool parseRegisterLine(const QString &plain, RegisterLine &out)
{
    const int first = plain.indexOf(QLatin1Char('|'));
    if (first < 0)
        return false;
    const int second = plain.indexOf(QLatin1Char('|'), first + 1);
    if (second < 0)
        return false;
    out.land = plain.left(first);
    out.table = plain.mid(first + 1, second - first - 1);
    QString rest = plain.mid(second + 1);
    // The text from the caret on is cut off. A line without one is accepted here, whereas the
    // import's physicianTableOf() calls such a line of a physician table unsound.
    const int caret = rest.indexOf(QLatin1Char('^'));
    if (caret >= 0)
        rest.truncate(caret);
    // Empty values keep their place, so positions still fit the columns; a line with nothing after
    // the second bar gives one empty value.
    out.values = rest.split(QLatin1Char('|'));
    for (QString &v : out.values)
        v = v.trimmed();
    return true;
}

QString decipherRegisterLine(const QByteArray &line)
{
    // Decoding is strict, so the line end has to be trimmed first. The lenient mode would skip
    // foreign characters and pass shifted bytes on to the cipher.
    const auto decoded = QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw UpdateError(QStringLiteral("EConvertError"),
                          QStringLiteral("Eine Zeile des Arztregisters ist nicht lesbar."));
    return ansi::decode(cipher::decryptBytes(*decoded, registerPassphrase()));
}

// The steps of decipherRegisterLine() in reverse order: encode, encipher, Base64. No line end is
// added.
QByteArray encipherRegisterLine(const QString &plain)
{
    return cipher::encryptBytes(ansi::encode(plain), registerPassphrase()).toBase64();
}

} // namespace upd
