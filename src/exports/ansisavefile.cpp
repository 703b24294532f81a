#include "exports/ansisavefile.h"

#include "platform/ansi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString SatzVorsatz = QStringLiteral(".quendal-dateisatz.");
const QByteArray SatzKopf = "quendal-dateisatz 1";
const QByteArray SatzEnde = "ende";

QString nativ(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A name beside `path` for a second name of the file there, free when it was chosen.
QString zweiterName(const QString &path)
{
    const QFileInfo fi(path);
    for (;;) {
        const QString alt =
            fi.absoluteDir().filePath(QStringLiteral(".%1.alt.%2")
                                          .arg(fi.fileName())
                                          .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (!QFileInfo::exists(alt))
            return alt;
    }
}

// Keeps the file at `path` under the second name `alt` as well; false with errno set when it cannot.
bool sichern(const QString &path, const QString &alt)
{
    // A hard link costs no space (the disk may be full); where the file system has none, a copy.
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(alt).constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (QFile::copy(path, alt))
        return true;
    QFile::remove(alt);
    errno = 0; // the copy does not tell why: the state of the disk will
    return false;
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The folder that holds all of these files, itself or above.
QString gemeinsamerOrdner(const QStringList &paths)
{
    QString ordner = QFileInfo(paths.value(0)).absolutePath();
    for (const QString &p : paths) {
        const QString von = QFileInfo(p).absolutePath();
        while (von != ordner && !von.startsWith(ordner + QLatin1Char('/')) && !QDir(ordner).isRoot())
            ordner = QFileInfo(ordner).absolutePath();
    }
    return ordner;
}

// What keeps a file from being written: a full disk, a folder that cannot be written, something else.
enum class Grund { Voll, Schreibschutz, Anderes };

Grund grund(const QString &ordner, int osError)
{
    const QStorageInfo platte(ordner);
    if (osError == ENOSPC || osError == EDQUOT ||
        (osError == 0 && platte.isValid() && platte.bytesAvailable() >= 0 && platte.bytesAvailable() < 64 * 1024))
        return Grund::Voll;
    if (osError == EROFS || osError == EACCES || osError == EPERM || (platte.isValid() && platte.isReadOnly()) ||
        !QFileInfo(ordner).isWritable())
        return Grund::Schreibschutz;
    return Grund::Anderes;
}

// Why the record of a set could not be written, naming the folder of the export: the record is a hidden file of
// this program, whose name tells the user nothing. Nothing of the set has taken its name yet.
QString satzFehler(const QString &ordner, int osError)
{
    switch (grund(ordner, osError)) {
    case Grund::Voll:
        return QStringLiteral("Der Datenträger ist voll: Der Export in das Verzeichnis „%1“ kann nicht abgeschlossen "
                              "werden, die Dateien der vorigen Ausgabe bleiben unverändert. Bitte schaffen Sie Platz "
                              "auf dem Datenträger und versuchen Sie es erneut.")
            .arg(nativ(ordner));
    case Grund::Schreibschutz:
        return QStringLiteral("In das Verzeichnis „%1“ kann nicht geschrieben werden (schreibgeschützt oder ohne "
                              "Schreibrecht): Der Export wurde nicht abgeschlossen, die Dateien der vorigen Ausgabe "
                              "bleiben unverändert.")
            .arg(nativ(ordner));
    case Grund::Anderes:
        break;
    }
    if (osError != 0)
        return QStringLiteral("Der Export in das Verzeichnis „%1“ kann nicht abgeschlossen werden (Fehler %2 des "
                              "Betriebssystems), die Dateien der vorigen Ausgabe bleiben unverändert.")
            .arg(nativ(ordner))
            .arg(osError);
    return QStringLiteral("Der Export in das Verzeichnis „%1“ kann nicht abgeschlossen werden, die Dateien der "
                          "vorigen Ausgabe bleiben unverändert.")
        .arg(nativ(ordner));
}

// The record of a set that takes its names: where each file goes, the temporary file it comes from and the second
// name of the file it replaces (empty when there was none). Written and on the disk before the first second name
// is made, removed after the last second name has gone.
struct Eintrag {
    QString ziel, temp, alt;
};

class Satzprotokoll {
public:
    Satzprotokoll(const QString &ordner, const QList<Eintrag> &eintraege) : m_ordner(ordner)
    {
        m_file.setFileTemplate(QDir(ordner).filePath(SatzVorsatz + QStringLiteral("XXXXXX")));
        m_file.setAutoRemove(false);
        errno = 0;
        if (!m_file.open())
            throw ExportError(satzFehler(ordner, errno));
        // Readable by every user who exports into the folder (it names files, nothing secret): should this run be
        // killed, the next run of another user puts the set right from it.
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther);
        m_inUse = std::make_unique<ansisavefile::InUse>(m_file.fileName());
        const QDir d(ordner);
        QByteArray text = SatzKopf + '\n';
        for (const Eintrag &e : eintraege)
            text += (d.relativeFilePath(e.ziel) + QLatin1Char('\t') + d.relativeFilePath(e.temp) + QLatin1Char('\t') +
                     (e.alt.isEmpty() ? QString() : d.relativeFilePath(e.alt)))
                        .toUtf8() +
                    '\n';
        text += SatzEnde + '\n';
        errno = 0;
        if (m_file.write(text) != text.size() || !m_file.flush() || ::fsync(m_file.handle()) != 0) {
            const int e = errno;
            weg();
            throw ExportError(satzFehler(ordner, e));
        }
        // The record's name, too, is on the disk before anything relies on it.
        syncFile(ordner);
    }
    ~Satzprotokoll() { m_file.close(); }
    void weg()
    {
        m_file.close();
        QFile::remove(m_file.fileName());
        syncFile(m_ordner);
        m_inUse.reset();
    }

private:
    QString m_ordner;
    QTemporaryFile m_file;
    std::unique_ptr<ansisavefile::InUse> m_inUse;
};

// The entries of a record that a run finished writing; none (and false) for one cut short, which the run wrote
// before anything else of its set took a name.
bool lesen(const QString &record, QList<Eintrag> &out)
{
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.value(0) != SatzKopf)
        return false;
    const QDir d = QFileInfo(record).absoluteDir();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i] == SatzEnde)
            return true;
        const QStringList teile = QString::fromUtf8(lines[i]).split(QLatin1Char('\t'));
        if (teile.size() != 3)
            return false;
        // A file takes its name beside its temporary file. An older program wrote the name of a file given
        // relative to its working folder as it stood, which read from here names a place below the folder.
        const QString temp = QDir::cleanPath(d.filePath(teile[1]));
        const QString ziel = QFileInfo(temp).absoluteDir().filePath(QFileInfo(teile[0]).fileName());
        out.append({ziel, temp, teile[2].isEmpty() ? QString() : QDir::cleanPath(d.filePath(teile[2]))});
    }
    out.clear();
    return false;
}

// The hidden files of this program beside a file named `name`: ".NAME.XXXXXX" (temporary), ".NAME.alt.XXXXXXXX"
// (second name).
QRegularExpression tempMuster(const QString &name)
{
    return QRegularExpression(QStringLiteral("^\\.%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(name)));
}
QRegularExpression altMuster(const QString &name)
{
    return QRegularExpression(QStringLiteral("^\\.%1\\.alt\\.[0-9a-f]{8}$").arg(QRegularExpression::escape(name)));
}

[[noreturn]] void nichtBereinigt(const QString &ordner, const QStringList &dateien)
{
    QStringList namen;
    for (const QString &d : dateien)
        namen << nativ(d);
    throw ExportError(QStringLiteral("Ein früherer Export in das Verzeichnis „%1“ wurde unterbrochen. Was er "
                                     "hinterlassen hat, lässt sich nicht bereinigen: %2. Bitte prüfen Sie die "
                                     "Schreibrechte im Verzeichnis und versuchen Sie es erneut.")
                          .arg(nativ(ordner), namen.join(QStringLiteral(", "))));
}

bool entfernen(const QString &path, QStringList &nichtEntfernt)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    nichtEntfernt << path;
    return false;
}

// The set of one record that nobody holds any more: back to the files of the run before unless every file of the
// set had taken its name. Each step can be taken again: a repair that is itself cut short is finished by the next.
void reparieren(const QString &record, QStringList &fehlgeschlagen)
{
    QStringList nichtEntfernt;
    const auto weitergeben = qScopeGuard([&] { fehlgeschlagen += nichtEntfernt; });
    QList<Eintrag> eintraege;
    if (lesen(record, eintraege)) {
        bool unvollstaendig = false;
        for (const Eintrag &e : std::as_const(eintraege))
            unvollstaendig = unvollstaendig || QFileInfo::exists(e.temp);
        if (unvollstaendig) {
            // The files that had taken their names give them back first: the old file from its second name, a
            // name that had no file before loses the new one.
            for (const Eintrag &e : std::as_const(eintraege)) {
                if (QFileInfo::exists(e.temp))
                    continue;
                if (e.alt.isEmpty()) {
                    entfernen(e.ziel, nichtEntfernt);
                } else if (QFileInfo::exists(e.alt) && !ansisavefile::replace(e.alt, e.ziel)) {
                    nichtEntfernt << e.ziel;
                }
            }
            if (!nichtEntfernt.isEmpty())
                return; // the record stays for the next try
            for (const Eintrag &e : std::as_const(eintraege))
                entfernen(e.temp, nichtEntfernt);
        }
        for (const Eintrag &e : std::as_const(eintraege))
            if (!e.alt.isEmpty())
                entfernen(e.alt, nichtEntfernt);
        if (!nichtEntfernt.isEmpty())
            return;
        for (const Eintrag &e : std::as_const(eintraege))
            syncFile(QFileInfo(e.ziel).absolutePath());
    }
    entfernen(record, nichtEntfernt);
}

// The second names that a record names, held or not.
QStringList zweiteNamenInSaetzen(const QString &ordner)
{
    QStringList out;
    const QDir d(ordner);
    for (const QString &n : d.entryList({SatzVorsatz + QStringLiteral("*")}, QDir::Files | QDir::Hidden)) {
        QList<Eintrag> eintraege;
        lesen(d.filePath(n), eintraege);
        for (const Eintrag &e : std::as_const(eintraege))
            if (!e.alt.isEmpty())
                out << e.alt;
    }
    return out;
}

} // namespace

namespace ansisavefile {

InUse::InUse(const QString &path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

InUse::~InUse()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace ansisavefile

// The path made absolute first: the record of a set names its files relative to the set's folder, and a path
// relative to the working folder would be taken relative to that folder once more.
AnsiSaveFile::AnsiSaveFile(const QString &path) : m_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
{
    const QFileInfo fi(m_path);
    ansisavefile::removeLeftovers(m_path);
    m_file.setFileTemplate(fi.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(fi.fileName())));
    errno = 0;
    if (!m_file.open())
        throw ExportError(ansisavefile::writeFailure(m_path, errno));
    m_inUse = std::make_unique<ansisavefile::InUse>(m_file.fileName());
    // A new file is readable by all, as the program that reads the folder may run under another user; a file
    // that replaces one keeps its rights.
    m_file.setPermissions(ansisavefile::rechte(m_path));
}

AnsiSaveFile::~AnsiSaveFile() = default;

void AnsiSaveFile::writeLine(const QString &line)
{
    m_buffer += ansi::encode(line);
    m_buffer += "\r\n";
    if (m_buffer.size() > (1 << 20))
        flush();
}

void AnsiSaveFile::flush()
{
    if (m_buffer.isEmpty())
        return;
    errno = 0;
    if (m_file.write(m_buffer) != m_buffer.size() || !m_file.flush())
        failed(errno);
    m_buffer.clear();
}

void AnsiSaveFile::failed(int osError)
{
    // Told before the temporary file goes: what it holds shows how full the disk is.
    const QString text = ansisavefile::writeFailure(m_path, osError);
    discard();
    throw ExportError(text);
}

void AnsiSaveFile::finish()
{
    if (!m_file.isOpen())
        return;
    flush();
    // A full disk may show only when the data reach it (delayed allocation, network shares).
    errno = 0;
    if (::fsync(m_file.handle()) != 0)
        failed(errno);
    m_file.close();
}

void AnsiSaveFile::commit()
{
    finish();
    if (!ansisavefile::replace(m_file.fileName(), m_path))
        failed(errno);
    m_file.setAutoRemove(false);
    m_inUse.reset();
}

void AnsiSaveFile::discard()
{
    m_file.close();
    m_file.remove();
    m_buffer.clear();
    m_inUse.reset();
}

AnsiSaveFile &ExportFileSet::file(const QString &path)
{
    m_files.push_back(std::make_unique<AnsiSaveFile>(path));
    return *m_files.back();
}

void ExportFileSet::commit()
{
    if (m_files.empty())
        return;
    for (const auto &f : m_files)
        f->finish();
    struct Platz {
        AnsiSaveFile *datei;
        QString alt;       // the old file's second name; empty when there was none
        bool made = false; // the second name is there
    };
    std::vector<Platz> plaetze;
    QList<Eintrag> eintraege;
    QStringList ziele;
    for (const auto &f : m_files) {
        Platz p{f.get(), QFileInfo::exists(f->path()) ? zweiterName(f->path()) : QString()};
        plaetze.push_back(p);
        eintraege.append({f->path(), f->temporaryPath(), p.alt});
        ziele << f->path();
    }
    // Written before the first second name is made: a crash from here on is repaired by the next run.
    Satzprotokoll protokoll(gemeinsamerOrdner(ziele), eintraege);
    auto zweiteNamenWeg = [&plaetze] {
        for (const Platz &p : plaetze)
            if (p.made)
                QFile::remove(p.alt);
    };
    // Every old file gets a second name first, so that each can come back.
    for (Platz &p : plaetze) {
        if (p.alt.isEmpty())
            continue;
        if (!sichern(p.datei->path(), p.alt)) {
            const int e = errno;
            zweiteNamenWeg();
            protokoll.weg();
            p.datei->failed(e);
        }
        p.made = true;
    }
    for (size_t i = 0; i < plaetze.size(); ++i) {
        if (ansisavefile::replace(plaetze[i].datei->temporaryPath(), plaetze[i].datei->path())) {
            plaetze[i].datei->m_file.setAutoRemove(false);
            continue;
        }
        const int e = errno;
        // Back to the files of the run before: the ones replaced already get theirs again, new names go.
        bool zurueck = true;
        for (size_t j = 0; j < i; ++j) {
            if (plaetze[j].made) {
                if (ansisavefile::replace(plaetze[j].alt, plaetze[j].datei->path()))
                    plaetze[j].made = false;
                else
                    zurueck = false;
            } else if (plaetze[j].alt.isEmpty() && !QFile::remove(plaetze[j].datei->path())) {
                zurueck = false;
            }
        }
        if (!zurueck) {
            // The old contents of a file that could not get them back live on only under its second name. It
            // stays, and so do the record and this file's temporary file, which mark the set as cut short: the
            // next run that writes here puts back the whole set of the run before.
            plaetze[i].datei->m_file.setAutoRemove(false);
            throw ExportError(ansisavefile::writeFailure(plaetze[i].datei->path(), e) +
                              QStringLiteral(" Die Dateien der vorigen Ausgabe werden beim nächsten Export in "
                                             "dieses Verzeichnis wiederhergestellt."));
        }
        zweiteNamenWeg();
        protokoll.weg();
        plaetze[i].datei->failed(e);
    }
    zweiteNamenWeg();
    protokoll.weg();
    m_files.clear();
}

void ExportFileSet::repair(const QString &folder)
{
    const QDir d(folder);
    const QStringList records = d.entryList({SatzVorsatz + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    // A record this user may not read (another user's, of an older program that made it for its owner alone) tells
    // neither whether its run still goes on nor which files belong together: a run here could leave the set mixed
    // and say it succeeded. Nothing is begun.
    for (const QString &n : records) {
        const QString record = d.filePath(n);
        const int fd = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno == ENOENT) // finished meanwhile
            continue;
        throw ExportError(QStringLiteral("Ein Export in das Verzeichnis „%1“ wurde unterbrochen oder läuft noch unter "
                                         "einem anderen Benutzer: Seine Aufzeichnung „%2“ lässt sich mit Ihren Rechten "
                                         "nicht lesen, deshalb ist nicht festzustellen, welche Dateien "
                                         "zusammengehören. Der Export wurde nicht begonnen, die Dateien im Verzeichnis "
                                         "bleiben unverändert. Bitte versuchen Sie es später erneut; bleibt die "
                                         "Meldung, lassen Sie den Benutzer, dessen Export unterbrochen wurde, erneut "
                                         "in dieses Verzeichnis exportieren oder die Rechte der Datei prüfen.")
                              .arg(nativ(folder), nativ(record)));
    }
    QStringList nichtEntfernt;
    for (const QString &n : records) {
        const QString record = d.filePath(n);
        if (!ansisavefile::inUse(record))
            reparieren(record, nichtEntfernt);
    }
    if (!nichtEntfernt.isEmpty())
        nichtBereinigt(folder, nichtEntfernt);
}

namespace ansisavefile {

QString filePath(const QString &folder, const QString &name)
{
    return QDir(QDir::fromNativeSeparators(folder)).filePath(name);
}

void require(const QString &folder)
{
    if (folder.trimmed().isEmpty() || !QFileInfo(QDir::fromNativeSeparators(folder)).isDir())
        throw ExportError(QStringLiteral("Das Zielverzeichnis „%1“ existiert nicht. Bitte überprüfen Sie Ihre "
                                         "Angabe und versuchen Sie es erneut.")
                              .arg(folder));
}

QString writeFailure(const QString &path, int osError)
{
    const QString ordner = QFileInfo(path).absolutePath();
    switch (grund(ordner, osError)) {
    case Grund::Voll:
        return QStringLiteral("Der Datenträger ist voll: Die Datei „%1“ kann nicht geschrieben werden. Bitte "
                              "schaffen Sie Platz auf dem Datenträger und versuchen Sie es erneut.")
            .arg(nativ(path));
    case Grund::Schreibschutz:
        return QStringLiteral("In das Verzeichnis „%1“ kann nicht geschrieben werden (schreibgeschützt oder ohne "
                              "Schreibrecht): Die Datei „%2“ wurde nicht geschrieben.")
            .arg(nativ(ordner), nativ(path));
    case Grund::Anderes:
        break;
    }
    if (osError != 0)
        return QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden (Fehler %2 des Betriebssystems).")
            .arg(nativ(path))
            .arg(osError);
    return QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.").arg(nativ(path));
}

QFileDevice::Permissions rechte(const QString &path)
{
    // Qt gives the running user's rights as the owner's as well: root's right to write would become the owner's.
    constexpr QFileDevice::Permissions modus = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFileInfo::exists(path))
        return QFile::permissions(path) & modus;
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

bool replace(const QString &from, const QString &to)
{
    // rename(2) replaces the target in one step: a reader sees the old file or the new one, never neither.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool inUse(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A file this user may not read may be another user's run: left alone.
    if (fd < 0)
        return errno != ENOENT;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void removeLeftovers(const QString &path, const QStringList &companions)
{
    const QFileInfo fi(path);
    const QString ordner = fi.absolutePath();
    // Sets first: their temporary files and second names tell what to put back.
    ExportFileSet::repair(ordner);
    if (!QDir(ordner).isRoot())
        ExportFileSet::repair(QFileInfo(ordner).absolutePath());

    const QDir d(ordner);
    const QRegularExpression temp = tempMuster(fi.fileName());
    const QRegularExpression alt = altMuster(fi.fileName());
    const QStringList inSaetzen = zweiteNamenInSaetzen(ordner) + zweiteNamenInSaetzen(QFileInfo(ordner).absolutePath());
    QStringList nichtEntfernt;
    for (const QString &n : d.entryList({QStringLiteral(".") + fi.fileName() + QStringLiteral(".*")},
                                        QDir::Files | QDir::Hidden | QDir::System)) {
        const QString p = d.filePath(n);
        if (temp.match(n).hasMatch()) {
            if (inUse(p))
                continue;
            // The companions first: a journal without its database is nothing SQLite would act on.
            for (const QString &c : companions)
                entfernen(p + c, nichtEntfernt);
            entfernen(p, nichtEntfernt);
        } else if (alt.match(n).hasMatch() && !inSaetzen.contains(QDir::cleanPath(p))) {
            // The second name of a file that a set of an older program left without a record.
            entfernen(p, nichtEntfernt);
        } else {
            // A companion whose temporary file has gone already.
            for (const QString &c : companions) {
                if (!n.endsWith(c))
                    continue;
                const QString base = n.left(n.size() - c.size());
                if (temp.match(base).hasMatch() && !inUse(d.filePath(base)))
                    entfernen(p, nichtEntfernt);
            }
        }
    }
    if (!nichtEntfernt.isEmpty())
        nichtBereinigt(ordner, nichtEntfernt);
}

} // namespace ansisavefile
