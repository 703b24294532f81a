#pragma once
// The ICD-10-GM and OPS catalogues of one version year, without any window: which years are installed, the
// statements of the detail view, the search of the two alphabetical views, the first lists and the catalogue rows
// of the search history. Table names carry a year only from the list of installed years; every value a user
// typed or a row delivered is bound.
#include "app/noderecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

enum class Ansicht { ICDAlphabetisch, ICDSystematisch, OPSAlphabetisch, OPSSystematisch };

namespace katalogsuche {
inline bool istICD(Ansicht a)
{
    return a == Ansicht::ICDAlphabetisch || a == Ansicht::ICDSystematisch;
}
inline bool istAlphabetisch(Ansicht a)
{
    return a == Ansicht::ICDAlphabetisch || a == Ansicht::OPSAlphabetisch;
}
} // namespace katalogsuche

// A version year whose catalogue is in the database: its ICD key table is there. Only the database's table
// list makes one, so a year in a table name never comes from input.
class Katalogjahr {
public:
    // The installed years, newest first.
    static QList<int> installiert(const QString &connection);
    // The year when it is installed.
    static std::optional<Katalogjahr> aus(const QString &connection, int jahr);

    int jahr() const { return m_jahr; }
    int vorjahr() const { return m_jahr - 1; }
    // The base name followed by the year ("v5_IcdKodes" -> "v5_IcdKodes2012").
    QString tabelle(const QString &basis) const;
    QString text() const;
    QString vorjahrText() const;

private:
    explicit Katalogjahr(int jahr) : m_jahr(jahr) {}
    int m_jahr;
};

struct KatalogStatement {
    QString sql;
    QVariantList values;
};

// A catalogue row of v5_suchhistory.
struct KatalogHistorieZeile {
    QString id;
    QString bereich; // "ICDa" or "OPSa"
    QString begriff;
    QString v2011, v2012; // "ja" / "nein"
};

class Tumod_ICDOPSSuche {
public:
    // Builds the test of a column against a "%term%" pattern and appends the values it binds; the page uses the
    // case- and umlaut-insensitive test of the database, the benchmark the plain LIKE of the sqlite3 shell.
    using LikeFn = std::function<QString(const QString &column, const QString &pattern, QVariantList &values)>;

    explicit Tumod_ICDOPSSuche(const QString &connection);
    Tumod_ICDOPSSuche(const QString &connection, LikeFn like);

    // The statement of a detail case: 0 joined statement by Code, 1 by NormCode, 2 chapter lines, 3 group lines,
    // 4 subgroup lines (2 to 4 of the chapter `where`), 5 lines of the key `where`, 6 transition list of the key
    // `where`, 7 the joined statement open for the caller's key conditions (append them and ")"). A `where`
    // holding "+" is a dagger key and stands for its star key. false, and `out` unchanged, for another idx.
    // Throws DbError (the dagger lookup).
    bool getQuery(int idx, const QString &where, KatalogStatement &out, const Katalogjahr &jahr) const;

    // The statements of a search, in the order the list shows their rows: the code table (ICD) or the note lines
    // (OPS), then the alphabetical index. None for an empty term or a systematic view.
    QList<KatalogStatement> suchStatements(Ansicht a, const QString &begriff, const Katalogjahr &jahr) const;
    // Runs the search and hands each list row to `zeile` as it is read, so rows read before a failing statement
    // are kept; `tick` is called now and then so the window can stay alive. Returns the number of rows. Throws
    // DbError.
    int ICDOPSSuche(Ansicht a, const QString &begriff, const Katalogjahr &jahr,
                    const std::function<void(ICDTreeData &&)> &zeile, const std::function<void()> &tick = {}) const;
    QList<ICDTreeData> ICDOPSSuche(Ansicht a, const QString &begriff, const Katalogjahr &jahr) const;

    // The first 1000 codes of the catalogue of the view, in table order or ordered by title. Throws DbError.
    QList<ICDTreeData> ersteCodes(bool icd, const Katalogjahr &jahr, bool nachTitel) const;

    // Search history: the row a catalogue search writes, the 20 newest catalogue rows (newest first; after a
    // search chosen by v2012, at program start by v2011), one row, and the deletion of all catalogue rows.
    void historieSchreiben(Ansicht a, const QString &begriff, int jahr) const;
    QList<KatalogHistorieZeile> historie(bool nachSuche) const;
    std::optional<KatalogHistorieZeile> historieLesen(const QString &id) const;
    void historieLoeschen() const;

private:
    QString bedingung(const QStringList &columns, const QString &pattern, QVariantList &values) const;

    QString m_connection;
    LikeFn m_like;
    bool m_postgres = false;
};
