#pragma once
// The address search over the directory tables, without any window: the page hands in what its controls show
// and gets the rows of the result list back. Every term is a bound "%term%" pattern, compared without regard to
// letter case and umlauts; "%" and "_" typed by the user stay wildcards, a backslash is an ordinary character.
#include "app/noderecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// The directory a search or load works on; the selected category radio of the address page.
enum class Kategorie { K301, K302, K300, K105, KBV, KH, Arzt };

namespace adressensuche {
// "4", "5", "3", "6" for the cost-bearer sections, empty otherwise.
QString teilprojekt(Kategorie k);
bool istKostentraeger(Kategorie k);
// The area written into the search history: "§301", ..., "KBV", "KH", "Arzt".
QString bereich(Kategorie k);
// Category of a stored area; false when the text names none.
bool ausBereich(const QString &bereich, Kategorie *out);
} // namespace adressensuche

// What the search controls show when the search starts.
struct SuchOptionen {
    Kategorie kategorie = Kategorie::K105;
    QString begriff;   // as typed; the search trims it
    bool oder = false; // "Verknüpfung: Oder"
    bool versichertenkarten = true;
    bool hauptkostentraeger = true;
    bool logischeDAS = true;
    bool physischeDAS = true;
    bool geschaeftsstellen = true;
    bool nurVerband = false;
    QString verband; // chosen item, empty when none
};

// One listed institution of a cost-bearer or hospital search, before it becomes a list row.
struct AdressenFinden {
    QString IK;
    QString Kurzname;
    QString HausanschriftPLZ;
    QString HausanschriftOrt;
    QString HausanschriftStrasse;
    QString GueltigAb;
    QString GueltigBis;
    QString Teilprojekt;
    QString InfosAus; // pass that found it, "1" to "4"
    QString ID;       // ik of the row that found it
    QString FID;
};

// A branch office listed by the last search.
struct TrusvikIK {
    QString HauptIK;
    QString GSIK;
    QString Kurzname;
    QString PLZ;
    QString Ort;
    QString Anschrift;
    QString GueltigVon;
    QString GueltigBis;
};

// What a list row stands for; the details choose their reader by it, never by the row's text.
enum class AdressenArt { Institution, Geschaeftsstelle };

struct SuchZeile {
    AdressenTreeData node;
    AdressenArt art = AdressenArt::Institution;
};

struct SuchErgebnis {
    QList<SuchZeile> zeilen; // in list order
    QList<TrusvikIK> trusvikIKs;
    QList<AdressenFinden> treffer; // cost-bearer and hospital searches
};

class Tumod_AdressenSuche {
public:
    struct Statement {
        QString sql;
        QVariantList values;
    };
    // Builds the test of a column against a pattern and appends the values it binds; the page uses the case-
    // and umlaut-insensitive form of the database, the benchmark the plain LIKE of the sqlite3 shell.
    using LikeFn = std::function<QString(const QString &column, const QString &pattern, QVariantList &values)>;

    // The search of the page: the folding LIKE of the database, narrowed by the substring index where the term
    // allows it (see platform/suchindex.h).
    explicit Tumod_AdressenSuche(const QString &connectionName);
    // A search with its own test of a column, which scans every row.
    Tumod_AdressenSuche(const QString &connectionName, LikeFn like);

    // Runs the search of the options' category; `tick` is called now and then so the window can stay alive.
    // Nothing is searched for a term of blanks and control characters. Throws DbError.
    SuchErgebnis AdressenSuche(const SuchOptionen &o, const std::function<void()> &tick = {}) const;

    // The term as searched: trimmed, without control characters (a NUL would cut the bound pattern short).
    static QString begriff(const SuchOptionen &o);
    // The words of word mode, or the whole trimmed term in phrase mode.
    static QStringList muster(const SuchOptionen &o);
    static bool wortmodus(const SuchOptionen &o);

    // The statements of the passes, as the search runs them (pass 1 to 4 of a cost-bearer section, 1 to 3 of
    // the hospitals, the branch offices as pass 5; KBV and physicians as pass 1). Pass 1 of cost bearers and
    // hospitals also reads what its hits lack, the house address and a cost bearer's IK of its link of kind
    // "13"; the search looks those of the fewer hits of the later passes up afterwards.
    QList<Statement> passes(const SuchOptionen &o) const;
    // PostgreSQL: whether the trigram indexes can answer the search (every word has a part of three characters
    // between wildcards). The search then keeps the planner, which takes the folding of a value for free, from
    // reading whole tables or sections instead of the rows the indexes name (RowReader::IndexPlans).
    bool trigrammfaehig(const SuchOptionen &o) const;

private:
    // The test of the searched columns of `table` (as `alias`) against the words; on SQLite first the rows the
    // index names, when the index is there and every word has a part of three characters between wildcards.
    QString bedingung(const QString &table, const QString &alias, const QStringList &words, QVariantList &values) const;
    QString reihenfolge(const QString &table, const QString &alias) const;

    QString abschnitt(const QString &alias) const;
    QString artFilter(const SuchOptionen &o, const QString &alias) const;
    void kostentraeger(const SuchOptionen &o, SuchErgebnis &r, const std::function<void()> &tick) const;
    void krankenhaeuser(const SuchOptionen &o, SuchErgebnis &r, const std::function<void()> &tick) const;
    void einfach(const SuchOptionen &o, SuchErgebnis &r, const std::function<void()> &tick) const;

    QString m_connection;
    LikeFn m_like;
    bool m_postgres = false;
    bool m_index = false;
};
