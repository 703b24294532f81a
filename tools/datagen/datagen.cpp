/*
 * Generates an invented but coherent directory of cost bearers, hospitals and physicians plus ICD
 * and OPS catalogues, and streams it to a Sink one table at a time. generate hands the options to
 * a Generator, which first builds institutions, hospitals and links in memory and then writes
 * tables that refer to one another by the same codes. One seeded random source is shared by the
 * whole run, so the order of draws is part of the result: a draw added or removed changes the data
 * drawn after it. Table sits between the Generator and the Sink and checks column names.
 */
#include "datagen/datagen.h"

#include "app/coreschema.h"
#include "datagen/vocabulary.h"
#include "directory/kategoriedetails.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace datagen {

Options Options::full()
{
    // The physician register of the whole country: the 17 KV regions, North Rhine-Westphalia's two (Nordrhein and
    // Westfalen-Lippe) both under the state code "NOR".
    Options o;
    o.physicianStates = vocab::states();
    // The second "NOR" is put right behind the first. writePhysicians recognises it by its
    // position in the list and gives it a number range of its own, so the two regions do not share
    // physician numbers.
    o.physicianStates.insert(o.physicianStates.indexOf(QStringLiteral("NOR")) + 1, QStringLiteral("NOR"));
    // With 17 entries in the list this makes 17 * 9000 = 153000 physicians. The counts not set
    // here keep the defaults of Options.
    o.physiciansPerState = 9000;
    return o;
}

// A small set of data with a bit of everything: two states with 100 physicians each make 200. Year
// and seed are not touched and keep their defaults.
Options Options::demo()
{
    Options o;
    o.institutions = 400;
    o.links = 2000;
    o.hospitals = 200;
    o.icd = 2000;
    o.ops = 3000;
    o.physicianStates = {QStringLiteral("NOR"), QStringLiteral("BAY")};
    o.physiciansPerState = 100;
    return o;
}

// Computes the ninth digit of an IK from the first eight, or -1 when the input is not exactly
// eight ASCII digits. The first two digits (the class) do not enter the sum. Example "10123456":
// the digits 1 2 3 4 5 6 are weighted 2 1 2 1 2 1, giving 2, 2, 6, 4, 10 and 6; 10 counts as 1 +
// 0, the sum is 21 and the check digit 1.
int ikCheckDigit(const QString &firstEightDigits)
{
    if (firstEightDigits.size() != 8)
        return -1;
    for (const QChar c : firstEightDigits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    int sum = 0;
    for (int i = 2; i < 8; ++i) {
        const int product = (firstEightDigits[i].unicode() - '0') * (i % 2 == 0 ? 2 : 1);
        // A product is at most 18, so tens plus units is its digit sum.
        sum += product / 10 + product % 10;
    }
    return sum % 10;
}

bool isValidIk(const QString &ik)
{
    if (ik.size() != 9)
        return false;
    // ikCheckDigit has to be asked before the last character is compared: its -1 would otherwise
    // turn into the character before '0', a slash, and a text ending in a slash could pass for
    // valid.
    const int check = ikCheckDigit(ik.left(8));
    return check >= 0 && ik[8] == QLatin1Char(char('0' + check));
}

// Builds one register line from a generated row: state, table name, then the fields in register
// order, separated by '|' and closed by '^'. The values are first filed by column name, then read
// back in the other order, for example "BAY|v5_arztleistungen|020000001|...^".
QString registerLine(const TableSpec &table, const QStringList &values)
{
    // The field order of the register per table, which differs from the column order of the table
    // specs. bundesland is not listed because it leads the line. A column added to a table reaches
    // the line only when its name is added here too.
    static const QHash<QString, QStringList> order = {
        {QStringLiteral("v5_arzt"),
         QStringLiteral("enr,fachbereich,landkreis,nachname,vorname,titel,strasse,plz,anr,ort,email,telefon1,telefon2,"
                        "telefon3,telefax1,telefax2,telefax3,teilnahmeform,arzttyp,lanr,bsnr,nbsnr1,nbsnr2,nbsnr3,"
                        "nbsnr4,nbsnr5,praxisart")
             .split(QLatin1Char(','))},
        {QStringLiteral("v5_arztfachgebiete"), {"anr", "abkuerzung", "schwerpunkt"}},
        {QStringLiteral("v5_arztfachgebietestamm"), {"abkuerzung", "bezeichnung"}},
        {QStringLiteral("v5_arztleistungen"), {"anr", "bezeichnung"}},
        {QStringLiteral("v5_arztoeffnungszeiten"), {"anr", "tag", "von", "bis"}},
        {QStringLiteral("v5_arzttexte"), {"enr", "bezeichnung"}},
    };
    // A table outside the register gives an empty string, not an empty line with a '^'; callers
    // can tell it apart by that.
    const auto it = order.constFind(table.name);
    if (it == order.constEnd())
        return {};
    QHash<QString, QString> byName;
    int k = 0;
    for (const ColumnSpec &c : table.columns) {
        // Auto-number columns have no entry in values, so they are skipped without moving k;
        // otherwise the values behind them would land one column too far.
        if (tabledef::isAutoNumber(c.type))
            continue;
        // A row shorter than the table is filled up with empty strings.
        byName.insert(c.name, k < values.size() ? values[k] : QString());
        ++k;
    }
    QString line = byName.value(QStringLiteral("bundesland")) + QLatin1Char('|') + table.name;
    // value returns an empty string for a name the table does not have, so a line has the same
    // number of separators whatever the row contains.
    for (const QString &column : *it)
        line += QLatin1Char('|') + byName.value(column);
    return line + QLatin1Char('^');
}

namespace {

using namespace vocab;

// splitmix64: small, fast and the same on every platform (the standard distributions are not).
class Rng {
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // The state moves by a fixed step and the shifts and multiplications scramble a copy of
        // it. Unsigned 64-bit arithmetic wraps by definition, so the overflow is intended and
        // gives the same numbers everywhere.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A value from 0 to n - 1. For n of zero or less the result is 0 and no number is drawn, so
    // such a call leaves the sequence where it was; below(1) is also 0 but does draw.
    int below(int n) { return n <= 0 ? 0 : int(next() % quint64(n)); }
    // Both ends are included: range(4, 6) is 4 + below(3), thus 4, 5 or 6. If hi is below lo the
    // result is lo.
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    // The upper 53 bits divided by 2 to the power of 53 give a number from 0 up to but not
    // including 1, exactly representable as a double. So chance(0) never holds and chance(1) does
    // every time; either way one number is drawn.
    bool chance(double p) { return double(next() >> 11) * (1.0 / 9007199254740992.0) < p; }
    // The list must not be empty: below(0) is 0 and would read a first element that does not
    // exist. Lists that name an entry several times use this as a weight.
    template <class T> const T &pick(const QList<T> &list) { return list[below(int(list.size()))]; }

private:
    quint64 m_state;
};

// Pads but does not cut: 7 becomes "07", while 100 stays "100".
QString two(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}
// Returned as text because leading zeros count: four digits may well be "0042".
QString digits(Rng &rng, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QLatin1Char(char('0' + rng.below(10)));
    return s;
}
// The form "dd.MM.yyyy", as in 01.03.2010; beforeEnd parses its dates with just this pattern, so
// both have to change together.
QString date(int day, int month, int year)
{
    return QStringLiteral("%1.%2.%3").arg(two(day), two(month)).arg(year);
}

// For addresses in mail and web names: lower case, umlauts spelt out, everything else a dash.
QString slug(const QString &text)
{
    // The text is put in lower case first, so the four cases below need only the small letters. A
    // run of other characters gives a single dash, because a dash is added only after something
    // else, and none at the start: "Klinik Köln (Süd)" becomes "klinik-koeln-sued".
    QString out;
    for (const QChar c : text.toLower()) {
        switch (c.unicode()) {
        case 0xE4:
            out += QLatin1String("ae");
            break;
        case 0xF6:
            out += QLatin1String("oe");
            break;
        case 0xFC:
            out += QLatin1String("ue");
            break;
        case 0xDF:
            out += QLatin1String("ss");
            break;
        default:
            if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
                out += c;
            else if (!out.endsWith(QLatin1Char('-')) && !out.isEmpty())
                out += QLatin1Char('-');
        }
    }
    // A closing bracket or blank leaves one dash at the end, which would stand right before ".de"
    // in a domain.
    while (out.endsWith(QLatin1Char('-')))
        out.chop(1);
    return out;
}

// Adjectives before an ICD title: the stem, declined after the gender of the title's noun (no article, so the
// strong endings: "Akuter Hörverlust", "Akute Otitis", "Akutes Glaukom"). A title that begins with an adjective of
// its own keeps it after the new one ("Sonstige akute Infektion"); "akut" and "chronisch" are not put before a
// title that has an adjective already, nor one twice.
enum class Genus { Femininum, Maskulinum, Neutrum, Plural };

Genus genusOf(const QString &noun)
{
    // Nouns are compared as whole words, and one that is in none of the three lists counts as
    // feminine. A new masculine, neuter or plural noun in the vocabulary therefore has to be
    // entered here, or its adjective gets the ending "e".
    static const QStringList maskulin = {"Hörverlust",
                                         "Husten",
                                         "Kopfschmerz",
                                         "Sturz",
                                         "Schwindel",
                                         "Diabetes",
                                         "Erreger",
                                         "Immundefekt",
                                         "Angriff",
                                         "Katarakt",
                                         "Hirninfarkt",
                                         "Neugeborenenikterus",
                                         "Transportmittelunfall"};
    static const QStringList neutrum = {"Glaukom",           "Ödem",          "Fieber", "Carcinoma", "Asthma",
                                        "Dekubitalgeschwür", "Vorhofflimmern"};
    static const QStringList plural = {"Rückenschmerzen", "Bauchschmerzen", "Wehen"};
    if (maskulin.contains(noun))
        return Genus::Maskulinum;
    if (neutrum.contains(noun))
        return Genus::Neutrum;
    if (plural.contains(noun))
        return Genus::Plural;
    return Genus::Femininum;
}

// Whether a title begins with an adjective: a first word with an adjective's ending before a noun.
bool beginsWithAdjective(const QStringList &words)
{
    // German nouns are capitalised, so a capital in the second word marks it as the noun: "Akute
    // Otitis" qualifies, "Otitis media" does not. at(0) needs a second word that is not empty,
    // hence titles without doubled blanks.
    if (words.size() < 2 || !words[1].at(0).isUpper())
        return false;
    const QString &w = words[0];
    return w.endsWith(QLatin1Char('e')) || w.endsWith(QLatin1String("er")) || w.endsWith(QLatin1String("es"));
}

QString withAdjective(const QString &stem, const QString &title)
{
    // An empty stem is the normal way to ask for no adjective; course and several of the pick
    // lists deliver it.
    if (stem.isEmpty())
        return title;
    QStringList words = title.split(QLatin1Char(' '));
    const bool ownAdjective = beginsWithAdjective(words);
    const bool exclusive = stem == QLatin1String("Akut") || stem == QLatin1String("Chronisch");
    // With a title such as "Akute Otitis", the stems "Akut" and "Chronisch" are refused outright,
    // and any other stem is refused when the title already starts with it. "Sonstig" passes and
    // leads to "Sonstige akute Otitis".
    if (ownAdjective && (exclusive || words[0].startsWith(stem)))
        return title;
    // The ending follows the noun, not the first word, so an adjective already present has to be
    // stepped over before the gender is looked up.
    const QString noun = ownAdjective ? words[1] : words[0];
    const Genus g = genusOf(noun);
    // Feminine and plural share the ending "e", so Plural needs no branch of its own.
    const QString ending = g == Genus::Maskulinum ? QStringLiteral("er")
                           : g == Genus::Neutrum  ? QStringLiteral("es")
                                                  : QStringLiteral("e");
    // The old adjective no longer begins the title and loses its capital.
    if (ownAdjective)
        words[0] = words[0].toLower();
    return stem + ending + QLatin1Char(' ') + words.join(QLatin1Char(' '));
}

// A qualifier of an ICD title that says nothing the title says already, nor its opposite: from the list, starting
// at `index`, the first whose kind ("akut" against "chronisch", sides, causes, complications) the title does not
// name yet.
QString qualifierFor(const QString &title, int index, bool disease)
{
    // Pregnancy, injuries, outer causes and the factors of care are no diseases: neither acute nor caused by germs.
    static const QStringList forDiseasesOnly = {
        "akut", "chronisch", "rezidivierend", "durch Bakterien", "durch Viren", "mit Beteiligung weiterer Organe"};
    // Qualifiers within one group exclude each other. A title that names any word of a group
    // blocks the whole group, so "Otitis, links" gets neither "rechts" nor "beidseitig" later on.
    // A new qualifier with an opposite belongs into a group here.
    static const QList<QStringList> kinds = {
        {"akut", "chronisch", "rezidivierend"},        {"links", "rechts", "beidseitig"},
        {"mit Komplikationen", "ohne Komplikationen"}, {"durch Bakterien", "durch Viren"},
        {"im Kindesalter", "im Erwachsenenalter"},     {"mit Folgeschäden", "ohne Folgeschäden"},
    };
    const QString lower = title.toLower();
    // The qualifiers that fit the title, taken in turn: keys side by side get different ones.
    QStringList fitting;
    for (const QString &candidate : vocab::icdQualifiers()) {
        bool clashes = lower.contains(candidate) || (!disease && forDiseasesOnly.contains(candidate));
        // Words are compared by their first five letters in lower case, which lets "chron" match
        // "Chronische". A short beginning can reach further: "ohne " stands in two groups, so a
        // title with "ohne Komplikationen" blocks the qualifiers on Folgeschäden as well.
        for (const QStringList &kind : kinds)
            if (kind.contains(candidate))
                for (const QString &word : kind)
                    clashes = clashes || lower.contains(word.left(5).toLower());
        if (!clashes)
            fitting << candidate;
    }
    // index picks from what is left and wraps round. With four fitting qualifiers, indexes 0 to 5
    // give entries 0, 1, 2, 3, 0, 1. It must not be negative. When nothing fits, a neutral wording
    // is returned, so the result is never empty.
    return fitting.isEmpty() ? QStringLiteral("nicht näher bezeichnet") : fitting[index % fitting.size()];
}

// Chapters of diseases, as against pregnancy, perinatal states, malformations, injuries, outer causes, factors of
// care and the keys for special purposes.
bool isDiseaseChapter(const QString &number)
{
    // Compared as text, so the chapter numbers have to come with two digits as they stand in this
    // list. A number not listed counts as a disease chapter.
    static const QStringList others = {"15", "16", "17", "19", "20", "21", "22"};
    return !others.contains(number);
}

// "Akut" and "chronisch" describe the course of a disease only.
QString course(const QString &stem, bool disease)
{
    // Drops the stem after it was drawn. Callers pick first and filter here, so the same number of
    // draws is used whether or not the chapter is one of diseases.
    return !disease && (stem == QLatin1String("Akut") || stem == QLatin1String("Chronisch")) ? QString() : stem;
}

} // namespace

// Shortens to at most max characters, preferably at a word boundary. "Klinikum Bad Homburg" with
// max 12 gives "Klinikum Bad", because a blank follows at position 12; with max 11 the search runs
// back to the blank at position 8 and gives "Klinikum".
QString kuerzen(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    // The longest start that ends with a whole word: before a blank, or after a hyphen or a slash.
    qsizetype end = max;
    // Reading at(end) is within bounds at the start because the text is longer than max here. end
    // - 1 is within bounds because end > 0 is tested first.
    while (end > 0 && text.at(end) != QLatin1Char(' ') && text.at(end - 1) != QLatin1Char('-') &&
           text.at(end - 1) != QLatin1Char('/'))
        --end;
    // end is 0 when no boundary was found, as with one long word; then the text is cut hard at
    // max.
    QString out = end > 0 ? text.left(end) : text.left(max);
    // Removes separators left at the cut, such as the hyphen of a compound. If nothing but
    // separators was there, the hard cut is returned, so a non-empty text does not become empty
    // for a max above zero.
    while (!out.isEmpty() && QStringLiteral(" -/,").contains(out.back()))
        out.chop(1);
    return out.isEmpty() ? text.left(max) : out;
}

namespace {

// Sizes of `parts` parts, each at least 1 and at most `cap`, adding up to `total` (as far as the cap allows).
QVector<int> split(int total, int parts, int cap, Rng &rng)
{
    QVector<int> out(parts, 0);
    if (parts <= 0)
        return out;
    // More than parts * cap cannot be placed; the surplus is dropped and the sum is smaller than
    // asked for.
    total = std::min(total, parts * cap);
    // An even start whose remainder goes to the first parts: 10 in 3 parts gives 4, 3, 3. With
    // fewer units than parts the last ones stay at 0, so callers ask for no more parts than units
    // to get at least 1 in each.
    for (int i = 0; i < parts; ++i)
        out[i] = total / parts + (i < total % parts ? 1 : 0);
    // Makes the sizes uneven by moving amounts between parts. What one part loses another gains,
    // so the sum stays; the test keeps the giver at 1 or more and the taker within cap. A part of
    // 8 gives away 0 to 3 in its turn.
    for (int i = 0; i < parts; ++i) {
        const int j = rng.below(parts);
        const int d = rng.below(std::max(1, out[i] / 2));
        if (i != j && out[i] - d >= 1 && out[j] + d <= cap) {
            out[i] -= d;
            out[j] += d;
        }
    }
    return out;
}

// Feeds one table to the sink; values are set by column name, so a typo fails loudly.
class Table {
public:
    // Collects the names of the columns that take a value, sizes the row to match, and opens the
    // table at the sink. Auto-number columns are left out, so values reach the sink in spec order
    // without them.
    Table(Sink &sink, const TableSpec &spec) : m_sink(sink)
    {
        for (const ColumnSpec &c : spec.columns)
            if (!tabledef::isAutoNumber(c.type))
                m_names << c.name;
        m_row.resize(m_names.size());
        m_sink.beginTable(spec);
    }
    Table(const Table &) = delete;
    // A sink that failed inside the table is not asked to finish it.
    ~Table() noexcept(false)
    {
        // endTable may throw, which is why the destructor is not noexcept. During the unwinding of
        // another exception a second one would end the program, so the call is left out then.
        if (std::uncaught_exceptions() == 0)
            m_sink.endTable();
    }

    // Fills one field of the current row and returns the table, so calls can be chained. Nothing
    // reaches the sink before put. A second call for the same column overwrites the first.
    Table &set(const char *column, const QString &value)
    {
        const QLatin1String name(column);
        for (int i = 0; i < m_names.size(); ++i) {
            if (m_names[i] == name) {
                m_row[i] = value;
                return *this;
            }
        }
        throw std::logic_error(std::string("unknown column ") + column);
    }
    Table &set(const char *column, int value) { return set(column, QString::number(value)); }
    // Hands over the row and empties it. A column not set for the next row is therefore empty and
    // not a leftover, which is why the writers below repeat ik, teilprojekt and verband for each
    // row.
    void put()
    {
        m_sink.row(m_row);
        for (QString &v : m_row)
            v.clear();
    }

private:
    Sink &m_sink;
    QStringList m_names;
    QStringList m_row;
};

// The numeric values serve as keys in m_byRole, m_turn and the local maps and are not written out;
// what goes into the tables comes from kindOf and from the bit values in writeInstitutions.
enum class Role { PhyDav, LogDav, Hkt, Paper, Directorate, Other, Branch08, Branch07, Card };

// Maps a role to the two-digit kind written to v5_institutionen. The switch has no default; a role
// added without a case would get an empty kind from the final return.
QString kindOf(Role r)
{
    switch (r) {
    case Role::Card:
        return QStringLiteral("01");
    case Role::Hkt:
        return QStringLiteral("02");
    case Role::PhyDav:
        return QStringLiteral("03");
    case Role::LogDav:
        return QStringLiteral("04");
    case Role::Branch07:
        return QStringLiteral("07");
    case Role::Branch08:
        return QStringLiteral("08");
    case Role::Paper:
        return QStringLiteral("10");
    case Role::Directorate:
        return QStringLiteral("15");
    case Role::Other:
        return QStringLiteral("99");
    }
    return {};
}

// One body with its name, address and bank details. Institutions of several sub-projects can point
// at the same Org and so share its IK. town is an index into towns().
struct Org {
    QString ik, verband, kurzname, name1, name2, name3, name4;
    int town = 0;
    QString street, plz, postfach, postfachPlz, phone, fax, email, internet, bank, blz, konto;
};

// One row of the link table. Unlike Inst it holds IKs and not indexes, so links can be sorted,
// copied and written without looking anything up. Empty restriction fields (abik, lebld, lebzk,
// acode) mean that the link is not narrowed down.
struct Link {
    QString ik, vkgart, partner, abik, datenart, uemart, lebld, lebzk, acode, tp, verband;
};

// The role an Org plays in one sub-project. org is an index into m_orgs; hkt, log, phy, paper,
// directorate and follow are indexes into m_insts, with -1 for no such partner. The vectors only
// grow, so an index stays good where a reference might not.
struct Inst {
    int org = 0;
    QString tp;
    Role role = Role::Card;
    int hkt = -1, log = -1, phy = -1, paper = -1, directorate = -1, follow = -1;
    bool closed = false;
    QString gueltigab, gueltigbis;
    QVector<Link> links; // the structural links; variants are derived from them
};

class Generator {
public:
    // The seed is spread and shifted, so neighbouring seeds start from states far apart and seed 0
    // starts from 17. Widening it before multiplying keeps the product from overflowing.
    Generator(const Options &o, Sink &sink) : m_o(o), m_sink(sink), m_rng(quint64(o.seed) * 7919 + 17) {}

    void run()
    {
        // Specs are looked up by name later, so both sets have to be loaded before the first
        // write. The names of the catalogue tables used below end in the year, which is why their
        // specs depend on it.
        for (const TableSpec &t : coreschema::directoryTables())
            m_specs.insert(t.name, t);
        for (const TableSpec &t : coreschema::catalogueTables(m_o.year))
            m_specs.insert(t.name, t);

        // The order matters beyond the draws: makeLinks takes hospital IKs for abik, and walks the
        // delivery order and the chains that makeInstitutions sets up; writeInstitutions needs to
        // know from makeLinks which card IKs have a link.
        makeHospitals();
        makeInstitutions();
        makeLinks();
        writeInstitutions();
        writeLinks();
        writeBranchOffices();
        writeKbv();
        writeHospitals();
        writePhysicians();
        writeKindTexts();
        // This table is opened and closed without a row, so that the sink sees it as well.
        emptyTable(QStringLiteral("v5_institutionsart"));
        writeTree();
        writeIcd();
        writeOps();
    }

private:
    const TableSpec &spec(const QString &name) const
    {
        // A missing spec means that a table name here and the schema disagree. Throwing stops the
        // run before rows go to the wrong place.
        const auto it = m_specs.constFind(name);
        if (it == m_specs.constEnd())
            throw std::logic_error("no table spec for " + name.toStdString());
        return *it;
    }
    // The unused variable does the work: its constructor begins the table and its destructor ends
    // it.
    void emptyTable(const QString &name) { Table t(m_sink, spec(name)); }
    // Used to build table and column names: for 2012, year() is "2012" and year(-1) is "2011".
    QString year(int delta = 0) const { return QString::number(m_o.year + delta); }

    // ---- institution codes, places, people ----

    QString newIk(const QString &cls, int stateIndex)
    {
        // Two digits of class, two of the state and four drawn ones make eight, the check digit
        // the ninth: class "10", state index 4 and "1234" give 100512349. A number already taken
        // is drawn again. There are 10000 numbers for a class and state, so the counts asked for
        // have to stay well below that, or the search would not end.
        for (;;) {
            const QString eight = cls + two(stateIndex + 1) + digits(m_rng, 4);
            const QString ik = eight + QString::number(ikCheckDigit(eight));
            if (!m_iks.contains(ik)) {
                m_iks.insert(ik);
                return ik;
            }
        }
    }
    // An index into states() and stateNames(), from 0; newIk adds one to it. A town whose state is
    // not listed would give -1.
    int stateOfTown(int town) const { return int(states().indexOf(towns()[town].state)); }
    QString plzOf(int town)
    {
        // Each town covers a run of postcodes from its first one. They are stored as numbers, so
        // the leading zero has to be put back: 1067 becomes "01067".
        return QString::number(towns()[town].plz + m_rng.below(postcodesPerTown)).rightJustified(5, QLatin1Char('0'));
    }
    QString street()
    {
        QString s = m_rng.pick(streets()) + QLatin1Char(' ') + QString::number(m_rng.range(1, 180));
        if (m_rng.chance(0.08))
            s += QLatin1Char(char('a' + m_rng.below(4)));
        return s;
    }
    // The switchboard ends in "-0" and the fax in "-99" on the same number, so the two belong
    // together. Passing fax costs no further draw.
    QString phone(int town, QString *fax = nullptr)
    {
        const QString base = towns()[town].prefix + QLatin1Char(' ') + digits(m_rng, m_rng.range(4, 6));
        if (fax)
            *fax = base + QStringLiteral("-99");
        return base + QStringLiteral("-0");
    }
    QString person() { return m_rng.pick(firstNames()) + QLatin1Char(' ') + m_rng.pick(lastNames()); }
    // The first of a month in a year before the catalogue's, so a start of validity never lies in
    // the catalogue year or later as long as fromYear is earlier too.
    QString pastDate(int fromYear) { return date(1, m_rng.range(1, 12), m_rng.range(fromYear, m_o.year - 1)); }
    // A validity that ends must have begun before: a start on or after the end moves to a year before it, in its
    // month. Nothing is drawn, so the data that follow stay as they were.
    static QString beforeEnd(const QString &from, const QString &to)
    {
        const QDate a = QDate::fromString(from, QStringLiteral("dd.MM.yyyy"));
        const QDate b = QDate::fromString(to, QStringLiteral("dd.MM.yyyy"));
        // An empty or unreadable date on either side leaves the start as it is, as does a start
        // that already lies before the end.
        if (!a.isValid() || !b.isValid() || a < b)
            return from;
        // A start of 01.05.2010 with an end of 31.12.2008 gives 2008 - 1 - (2 % 5) = 2005, thus
        // 01.05.2005. The difference of the years is not negative here, so the new start lies one
        // to five years before the end.
        return date(a.day(), a.month(), b.year() - 1 - (a.year() - b.year()) % 5);
    }

    // ---- cost bearers ----

    QString pickAssociation()
    {
        // The Ersatzkassen' offices belong to their members' association "EKK", as the delivered files list them.
        static const QList<QPair<QString, int>> weights = {{"AOK", 15}, {"BKK", 33}, {"IKK", 8}, {"EKK", 12},
                                                           {"LKK", 5},  {"KBS", 3},  {"PKV", 8}, {"UVT", 7},
                                                           {"SKT", 6},  {"SEE", 1},  {"BKN", 2}};
        // The weights are percentages that add up to 100. r = 50 runs as 50 - 15 = 35, 35 - 33 =
        // 2, and 2 is below the 8 of "IKK". The return after the loop is reached only if the
        // weights are changed to add up to less.
        int r = m_rng.below(100);
        for (const auto &w : weights) {
            if (r < w.second)
                return w.first;
            r -= w.second;
        }
        return QStringLiteral("BKK");
    }
    // Invents a name that suits the association. Some of them use the town or the state and others
    // draw a region or firm, so two bodies may well carry the same name; it is the IK that tells
    // them apart. What no branch catches, in practice "BKN", gets the last name.
    QString baseName(const QString &verband, int town)
    {
        const QString townName = towns()[town].name;
        const QString state = stateNames()[stateOfTown(town)];
        if (verband == QLatin1String("AOK"))
            return QStringLiteral("AOK ") + m_rng.pick(aokRegions());
        if (verband == QLatin1String("BKK"))
            return QStringLiteral("BKK ") + m_rng.pick(firms()) +
                   (m_rng.chance(0.5) ? QLatin1Char(' ') + townName : QString());
        if (verband == QLatin1String("IKK"))
            return QStringLiteral("IKK ") + m_rng.pick(ikkRegions());
        if (verband == QLatin1String("EKK"))
            return m_rng.pick(ekkNames()) + QStringLiteral(" Ersatzkasse");
        if (verband == QLatin1String("LKK"))
            return QStringLiteral("LKK ") + m_rng.pick(lkkRegions());
        if (verband == QLatin1String("KBS"))
            return QStringLiteral("Knappschaft ") + townName;
        if (verband == QLatin1String("PKV"))
            return m_rng.pick(pkvNames()) + QStringLiteral(" Krankenversicherung AG");
        if (verband == QLatin1String("UVT"))
            return m_rng.chance(0.5) ? QStringLiteral("BG ") + m_rng.pick(bgBranches())
                                     : QStringLiteral("Unfallkasse ") + state;
        if (verband == QLatin1String("SKT"))
            return m_rng.pick(QStringList{"Sozialamt", "Heilfürsorge der Polizei", "Versorgungsamt"}) +
                   QLatin1Char(' ') + townName;
        if (verband == QLatin1String("SEE"))
            return QStringLiteral("See-Krankenkasse ") + townName;
        return QStringLiteral("Bundesknappschaft ") + townName;
    }
    static QString secondLine(const QString &verband)
    {
        static const QHash<QString, QString> lines = {{"AOK", "Die Gesundheitskasse"},
                                                      {"BKK", "Betriebskrankenkasse"},
                                                      {"IKK", "Innungskrankenkasse"},
                                                      {"EKK", "Ersatzkasse"},
                                                      {"LKK", "Landwirtschaftliche Krankenkasse"},
                                                      {"KBS", "Knappschaft-Bahn-See"},
                                                      {"PKV", "Private Krankenversicherung"},
                                                      {"UVT", "Gesetzliche Unfallversicherung"},
                                                      {"SKT", "Sonstiger Kostenträger"}};
        // An association without an entry, "SEE" or "BKN", gets an empty second line.
        return lines.value(verband);
    }
    static QString classOf(const QString &verband, Role role)
    {
        // The role is tested before the association: a data-acceptance office of "PKV" gets class
        // 66, while its main cost bearers get 16.
        if (role == Role::PhyDav || role == Role::LogDav)
            return QStringLiteral("66");
        if (verband == QLatin1String("PKV"))
            return QStringLiteral("16");
        if (verband == QLatin1String("UVT"))
            return QStringLiteral("12");
        if (verband == QLatin1String("SKT"))
            return QStringLiteral("15");
        return QStringLiteral("10");
    }

    // Creates a body with all its details and returns its index in m_orgs. base, when given, is
    // the name of the cost bearer it belongs to; otherwise a name is invented for the association.
    // An index is returned because later additions may move the elements.
    int newOrg(Role role, const QString &verband, const QString &base = QString())
    {
        Org o;
        o.town = m_rng.below(int(towns().size()));
        o.verband = verband;
        const QString townName = towns()[o.town].name;
        // The Ersatzkassen take their data in through offices of their own association in each state.
        const bool office = role == Role::PhyDav || role == Role::LogDav || role == Role::Paper;
        QString b = base;
        if (b.isEmpty())
            b = office && verband == QLatin1String("EKK")
                    ? QStringLiteral("Ersatzkassen ") + stateNames()[stateOfTown(o.town)]
                    : baseName(verband, o.town);
        switch (role) {
        case Role::PhyDav:
            o.name1 = b + QStringLiteral(" Datenannahmestelle");
            o.name3 = QStringLiteral("Datenannahme");
            break;
        case Role::LogDav:
            o.name1 = QStringLiteral("DAV mit Entschlüsselungsbefugnis ") + b;
            o.name3 = QStringLiteral("Datenannahme");
            break;
        case Role::Paper:
            o.name1 = b + QStringLiteral(" Papierannahmestelle");
            o.name3 = QStringLiteral("Belegannahme");
            break;
        case Role::Directorate:
            o.name1 = b + QStringLiteral(" Bezirksdirektion ") + townName;
            break;
        case Role::Other:
            o.name1 = b + QStringLiteral(" Verwaltungsstelle ") + townName;
            break;
        case Role::Branch07:
        case Role::Branch08:
            o.name1 = b + QStringLiteral(" Geschäftsstelle ") + townName;
            break;
        case Role::Card:
            o.name1 = m_rng.chance(0.5) ? b : b + QLatin1Char(' ') + townName;
            break;
        case Role::Hkt:
            o.name1 = b;
            break;
        }
        // name1 repeats the shortened name so that the institution table, the name table and the
        // tree show the same text.
        o.kurzname = kuerzen(o.name1, 60);
        o.name1 = o.kurzname;
        o.name2 = secondLine(verband);
        if (m_rng.chance(0.1))
            o.name4 = QStringLiteral("z. Hd. Abrechnung");
        // The number depends on role, association and state, so it can be drawn only after the
        // town is known.
        o.ik = newIk(classOf(verband, role), stateOfTown(o.town));
        o.street = street();
        o.plz = plzOf(o.town);
        // The post-office box has a postcode of its own, drawn from the same town. An empty
        // postfach later means that no second address is written.
        if (m_rng.chance(0.6)) {
            o.postfach = QString::number(m_rng.range(100001, 999999));
            o.postfachPlz = plzOf(o.town);
        }
        o.phone = phone(o.town, &o.fax);
        // The domain comes from b and not from the full name, so offices carrying a cost bearer's
        // name share its domain: "AOK Bayern" gives "aok-bayern.de". kuerzen cuts at a dash and
        // removes it, so no dash stands before ".de".
        const QString domain = kuerzen(slug(b), 40) + QStringLiteral(".de");
        o.internet = QStringLiteral("www.") + domain;
        o.email =
            (role == Role::PhyDav || role == Role::LogDav ? QStringLiteral("dav@") : QStringLiteral("info@")) + domain;
        // Other roles keep empty bank fields, and the writer takes an empty bank name as a sign to
        // leave out the account.
        if (role == Role::Hkt || role == Role::Card) {
            o.bank =
                m_rng.chance(0.5) ? QStringLiteral("Sparkasse ") + townName : QStringLiteral("Volksbank ") + townName;
            // Adding 100 guarantees three digits before the cut: postcode 50667 gives 667 + 100 =
            // 767, while 990 gives 1090 and thus "109". With five drawn digits the bank code has
            // eight.
            o.blz = QString::number(towns()[o.town].plz % 1000 + 100).left(3) + digits(m_rng, 5);
            o.konto = QString::number(m_rng.range(1000000, 99999999));
        }
        m_orgs << o;
        return int(m_orgs.size()) - 1;
    }

    // Adds an institution without partners; the index returned stays valid while more are added.
    // The caller has to enter it in m_byRole, otherwise pickOf does not find it.
    int addInst(const QString &tp, Role role, int org)
    {
        Inst in;
        in.tp = tp;
        in.role = role;
        in.org = org;
        in.gueltigab = pastDate(1995);
        m_insts << in;
        return int(m_insts.size()) - 1;
    }

    // Picks an institution of a role in a sub-project and association, -1 when the association has none. Links
    // stay inside an association, as in the delivered files: the restructuring follows a link only to partners of
    // the link's own association. With `inTurn` the institutions of the association are taken one after the other,
    // so that every office serves someone.
    int pickOf(const QString &tp, Role role, const QString &verband, bool inTurn = false)
    {
        // Collects the matching institutions in the order they were added, so the choice depends
        // only on the draws.
        QVector<int> same;
        for (int i : m_byRole.value(tp).value(int(role)))
            if (m_orgs[m_insts[i].org].verband == verband)
                same << i;
        // Leaves without a draw and without touching the turn counter.
        if (same.isEmpty())
            return -1;
        if (!inTurn)
            return same[m_rng.below(int(same.size()))];
        // Each combination of sub-project, role and association has its own counter, starting at
        // 0. With two offices, five cost bearers are given offices 0, 1, 0, 1, 0. The offices
        // should be complete before the first call, because a longer list would shift the turn.
        int &next = m_turn[tp + QLatin1Char('/') + QString::number(int(role)) + QLatin1Char('/') + verband];
        return same[next++ % same.size()];
    }

    // Fills m_orgs and m_insts, one sub-project after the other. Within each, main cost bearers
    // come first, then the offices sized after them, then branches and card IKs that hang on them,
    // and last the partners are joined up. At the end the delivery order and the row ids are fixed
    // for the whole set.
    void makeInstitutions()
    {
        const QStringList tps = {"4", "3", "5", "6"};
        const double share[] = {0.30, 0.30, 0.25, 0.15};
        int left = m_o.institutions;
        // Institutions of the other sub-projects are partly the same bodies as in §301 (same IK, name, address).
        QHash<int, QVector<int>> baseOrgs; // role -> orgs of the first sub-project
        for (int s = 0; s < tps.size(); ++s) {
            const QString tp = tps[s];
            // Each share is rounded and limited to what is left, and the last sub-project takes
            // the rest, so the total is met exactly: 400 institutions split into 120, 120, 100 and
            // 60.
            const int n = s == tps.size() - 1 ? left : std::min(left, int(m_o.institutions * share[s] + 0.5));
            left -= n;
            int used = 0;
            // Grants as many places as are left in this sub-project and books them at once.
            // Requests are served in the order they are made; with a very small n the later ones
            // get nothing, and n is not exceeded.
            const auto room = [&](int wanted) {
                const int k = std::max(0, std::min(wanted, n - used));
                used += k;
                return k;
            };
            // Starts afresh in each sub-project, so every later one may walk through the shared
            // bodies again from the beginning.
            QHash<int, int> cursor;
            // Creates the institution and enters it under its role. In the first sub-project main
            // cost bearers and card IKs are also noted as bodies that later sub-projects may take
            // over.
            const auto add = [&](Role role, int org, int hkt) {
                const int i = addInst(tp, role, org);
                m_insts[i].hkt = hkt;
                m_byRole[tp][int(role)] << i;
                if (s == 0 && (role == Role::Hkt || role == Role::Card))
                    baseOrgs[int(role)] << org;
            };
            // Offers a body of the first sub-project with a chance of 40 percent, or -1 for a new
            // one. The cursor only moves forward, so a body appears at most once per role in a
            // later sub-project and the pair of IK and sub-project stays unique.
            const auto reused = [&](Role role) {
                if (s == 0 || !m_rng.chance(0.4) || cursor.value(int(role)) >= baseOrgs[int(role)].size())
                    return -1;
                return baseOrgs[int(role)][cursor[int(role)]++];
            };

            // Main cost bearers and other institutions first: the offices follow their associations.
            for (int k = room(std::max(1, n / 10)); k > 0; --k) {
                // A tenth of the sub-project, 12 of 120, and at least one if there is any room,
                // since the offices and card IKs below depend on cost bearers.
                const int org = reused(Role::Hkt);
                add(Role::Hkt, org >= 0 ? org : newOrg(Role::Hkt, pickAssociation()), -1);
            }
            for (int k = room(n / 150); k > 0; --k)
                add(Role::Other, newOrg(Role::Other, pickAssociation()), -1);

            // Every association with main cost bearers has its own logical and physical data-acceptance offices
            // and paper-acceptance office; the further ones go to the associations by their number of members.
            const auto members = [&](const QList<Role> &roles) {
                // Counts institutions per association in order of first appearance. A list is used
                // and not a hash because offices are created while walking through it, and the
                // walking order of a QHash is not fixed from run to run.
                QList<QPair<QString, int>> out;
                for (Role r : roles) {
                    for (int i : m_byRole.value(tp).value(int(r))) {
                        const QString &v = m_orgs[m_insts[i].org].verband;
                        auto it = std::find_if(out.begin(), out.end(), [&v](const auto &p) { return p.first == v; });
                        if (it == out.end())
                            out << qMakePair(v, 1);
                        else
                            ++it->second;
                    }
                }
                return out;
            };
            const auto offices = [&](Role role, int wanted, const QList<QPair<QString, int>> &by) {
                int total = 0;
                for (const auto &m : by)
                    total += m.second;
                QHash<QString, int> made;
                for (const auto &m : by) {
                    // The share in proportion to the members, rounded, but at least one. With 3
                    // wanted and 7 of 12 members it is (21 + 6) / 12 = 2. Because of the minimum
                    // the shares can add up to more than wanted; room then sets the limit.
                    const int anteil = std::max(1, (wanted * m.second + total / 2) / std::max(1, total));
                    for (int k = room(anteil); k > 0; --k)
                        add(role, newOrg(role, m.first), -1);
                    made.insert(m.first, anteil);
                }
                return made;
            };
            // Taken once all main cost bearers exist, because the sizes of the logical and
            // physical offices both rest on it.
            const QList<QPair<QString, int>> hktMembers = members({Role::Hkt});
            const QHash<QString, int> logs = offices(Role::LogDav, std::max(1, n / 120), hktMembers);
            // No more physical offices than logical ones hand data to, so that each one receives some.
            QList<QPair<QString, int>> phyMembers;
            for (const auto &m : hktMembers)
                phyMembers << qMakePair(m.first, std::min(m.second, logs.value(m.first)));
            offices(Role::PhyDav, std::max(1, n / 250), phyMembers);
            // Counts "Other" institutions too, because they are given a paper-acceptance office as
            // well as the main cost bearers.
            offices(Role::Paper, std::max(1, n / 200), members({Role::Hkt, Role::Other}));

            // Offices of a cost bearer, and card IKs, belong to its association.
            const QList<QPair<Role, int>> counts = {{Role::Directorate, room(n / 300)},
                                                    {Role::Branch08, room(n / 50)},
                                                    {Role::Branch07, room(n / 200)},
                                                    {Role::Card, room(n)}};
            // The counts in the braces are evaluated from left to right, so room(n) for the card
            // IKs comes last and takes whatever the others have left. Moving it forward would
            // leave nothing for the entries after it.
            for (const auto &c : counts) {
                for (int k = 0; k < c.second; ++k) {
                    const Role role = c.first;
                    int org = role == Role::Card ? reused(role) : -1;
                    // A body taken over keeps its association, so it needs a main cost bearer of
                    // that association in this sub-project. If there is none, hkt stays -1 and the
                    // body is passed over in favour of a new one below.
                    int hkt = org >= 0 ? pickOf(tp, Role::Hkt, m_orgs[org].verband) : -1;
                    if (hkt < 0) {
                        // For new bodies it is the other way round: any main cost bearer is drawn
                        // first and the association follows from it. Without main cost bearers the
                        // association is drawn and the institution stays unattached.
                        const QVector<int> hkts = m_byRole.value(tp).value(int(Role::Hkt));
                        hkt = hkts.isEmpty() ? -1 : hkts[m_rng.below(int(hkts.size()))];
                        const QString verband = hkt >= 0 ? m_orgs[m_insts[hkt].org].verband : pickAssociation();
                        // Offices of a cost bearer carry its name; card IKs mostly too.
                        const QString base = hkt >= 0 && (role != Role::Card || m_rng.chance(0.7))
                                                 ? m_orgs[m_insts[hkt].org].kurzname
                                                 : QString();
                        org = newOrg(role, verband, base);
                    }
                    // Entered only now, with its cost bearer known; offices and card IKs are the
                    // ones that use hkt.
                    add(role, org, hkt);
                }
            }
            // Chains: a main cost bearer sends its data to a logical office, which hands it to a physical one.
            const QHash<int, QVector<int>> byRole = m_byRole.value(tp);
            // Done after all offices of the sub-project exist and in turn, so the load is spread
            // evenly. An association without a fitting office leaves -1, which makeLinks and
            // writeTree test for.
            for (int i : byRole.value(int(Role::LogDav)))
                m_insts[i].phy = pickOf(tp, Role::PhyDav, m_orgs[m_insts[i].org].verband, true);
            for (int i : byRole.value(int(Role::Hkt))) {
                const QString v = m_orgs[m_insts[i].org].verband;
                m_insts[i].log = pickOf(tp, Role::LogDav, v, true);
                m_insts[i].paper = pickOf(tp, Role::Paper, v, true);
            }
            for (int i : byRole.value(int(Role::Card))) {
                Inst &in = m_insts[i];
                in.directorate = pickOf(tp, Role::Directorate, m_orgs[in.org].verband);
                // About three in a hundred card IKs are closed and get a successor. With a single
                // main cost bearer there would be no other to follow, so none is closed then.
                if (m_rng.chance(0.03) && byRole.value(int(Role::Hkt)).size() > 1) {
                    in.closed = true;
                    // The last day of one of the five years before the catalogue's, for 2012 thus
                    // 2007 to 2011. The start was drawn without regard to it and is moved back if
                    // need be.
                    in.gueltigbis = date(31, 12, m_o.year - 1 - m_rng.below(5));
                    in.gueltigab = beforeEnd(in.gueltigab, in.gueltigbis);
                    // Draws again while the successor is the cost bearer it already has. An
                    // association may have just that one, so each repetition happens only with a
                    // chance of 0.9 and the loop comes to an end.
                    do
                        in.follow = pickOf(tp, Role::Hkt, m_orgs[in.org].verband);
                    while (in.follow == in.hkt && m_rng.chance(0.9));
                }
            }
            for (int i : byRole.value(int(Role::Other)))
                m_insts[i].paper = pickOf(tp, Role::Paper, m_orgs[m_insts[i].org].verband, true);
        }
        // The delivery is sorted by sub-project and IK; the row ids follow that order.
        std::vector<int> order(m_insts.size());
        for (int i = 0; i < int(order.size()); ++i)
            order[i] = i;
        // Sorts indexes and leaves m_insts where it is, because the partner fields of Inst point
        // into it. IKs all have nine digits, so comparing them as text gives the numeric order.
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            const Inst &x = m_insts[a], &y = m_insts[b];
            if (x.tp != y.tp)
                return x.tp < y.tp;
            return m_orgs[x.org].ik < m_orgs[y.org].ik;
        });
        m_order = QVector<int>(order.begin(), order.end());
        m_id.resize(m_insts.size());
        // The inverse of m_order, counted from 1: if m_order begins with 7, m_id[7] is 1.
        // writeTree uses it as ikid, so writeInstitutions has to write its rows in m_order.
        for (int k = 0; k < m_order.size(); ++k)
            m_id[m_order[k]] = k + 1;
    }

    // Builds a link from an institution to a partner given by its index; the IKs are taken from
    // the bodies behind both. Association and sub-project are those of the sender. The
    // restrictions are drawn here, so each call may use a different number of draws.
    Link link(const Inst &from, const QString &vkgart, int partner, const QString &datenart, const QString &uemart)
    {
        Link l;
        l.ik = m_orgs[from.org].ik;
        l.vkgart = vkgart;
        l.partner = m_orgs[m_insts[partner].org].ik;
        l.datenart = datenart;
        l.uemart = uemart;
        l.tp = from.tp;
        l.verband = m_orgs[from.org].verband;
        // Most links apply everywhere; a few are restricted to a state, a KV district, a provider type or one
        // billing provider. A logical office hands its data to the physical one for everybody.
        if (from.role == Role::LogDav)
            return l;
        // Seven in a hundred links are limited by lebld; three in ten of these get "99", the rest
        // a two-digit number from "01" to "16".
        if (m_rng.chance(0.07))
            l.lebld = m_rng.chance(0.3) ? QStringLiteral("99") : two(m_rng.range(1, 16));
        if (m_rng.chance(0.04))
            l.lebzk = m_rng.pick(QStringList{"71", "72", "38", "46", "93", "99"});
        if (m_rng.chance(0.04))
            l.acode = m_rng.pick(QStringList{"00", "99", "11", "12", "15", "20", "30", "50", "60"});
        // Without hospitals there is no IK to choose from and abik stays empty; pick must not be
        // called on an empty list.
        if (m_rng.chance(0.01) && !m_hospitalIks.isEmpty())
            l.abik = m_rng.pick(m_hospitalIks);
        return l;
    }

    void makeLinks()
    {
        // Which kinds of data a main cost bearer may list, by sub-project. Each list has at least
        // three entries, which the draw of 2 up to the list's size below relies on.
        static const QHash<QString, QStringList> dataKinds = {{"3", {"07", "24", "26"}},
                                                              {"4", {"01", "02", "03", "04", "06"}},
                                                              {"5", {"07", "26", "27", "28", "29"}},
                                                              {"6", {"07", "28", "29"}}};
        // Walks in delivery order and stores the structural links with the institution. They reach
        // m_links only in the rounds further down, where the wanted count decides how many are
        // used.
        for (int i : m_order) {
            Inst &in = m_insts[i];
            switch (in.role) {
            case Role::Card:
                // A card IK points to its main cost bearer, when closed also to its successor, and
                // now and then to a directorate. The partner index is tested first, because link
                // uses it without a check.
                if (in.hkt >= 0)
                    in.links << link(in, QStringLiteral("01"), in.hkt, QString(), QString());
                if (in.closed && in.follow >= 0)
                    in.links << link(in, QStringLiteral("04"), in.follow, QString(), QString());
                if (in.directorate >= 0 && m_rng.chance(0.06))
                    in.links << link(in, QStringLiteral("12"), in.directorate, QString(), QString());
                break;
            case Role::Hkt: {
                const QStringList kinds = dataKinds.value(in.tp);
                const int k = m_rng.range(2, int(kinds.size()));
                // Takes the first k kinds of the list, so no kind comes twice. Without a logical
                // office the loop does not run, though the number k has already been drawn.
                for (int d = 0; d < k && in.log >= 0; ++d)
                    in.links << link(in, QStringLiteral("03"), in.log, kinds[d], QStringLiteral("1"));
                // Besides the way through the logical office there is a direct link to the
                // physical office behind it, the same one the logical office hands its data to.
                if (in.log >= 0 && m_insts[in.log].phy >= 0)
                    in.links << link(in, QStringLiteral("02"), m_insts[in.log].phy, QStringLiteral("07"),
                                     QStringLiteral("1"));
                if (in.paper >= 0)
                    in.links << link(in, QStringLiteral("09"), in.paper, m_rng.pick(QStringList{"21", "26", "27"}),
                                     QStringLiteral("6"));
                if (in.log >= 0 && m_rng.chance(0.3))
                    in.links << link(in, QStringLiteral("13"), in.log, QString(), QString());
                break;
            }
            case Role::LogDav:
                if (in.phy >= 0)
                    in.links << link(in, QStringLiteral("02"), in.phy, QStringLiteral("07"), QStringLiteral("1"));
                break;
            case Role::Branch07:
            case Role::Branch08:
            case Role::Directorate:
                if (in.hkt >= 0)
                    in.links << link(in, QStringLiteral("01"), in.hkt, QString(), QString());
                break;
            case Role::Other:
                if (in.paper >= 0 && m_rng.chance(0.5))
                    in.links << link(in, QStringLiteral("09"), in.paper, QStringLiteral("12"), QStringLiteral("6"));
                break;
            // These offices only receive data, so they start no links.
            case Role::PhyDav:
            case Role::Paper:
                break;
            }
        }
        // Round by round every institution adds its next link: first the structural ones, then regional variants of
        // those of card IKs and main cost bearers, until the wanted count is reached.
        for (int round = 0; m_links.size() < m_o.links; ++round) {
            const qsizetype before = m_links.size();
            for (int k = 0; k < m_order.size() && m_links.size() < m_o.links; ++k) {
                const Inst &in = m_insts[m_order[k]];
                const int n = int(in.links.size());
                if (round < n) {
                    m_links << in.links[round];
                } else if (n > 0 && (in.role == Role::Card || in.role == Role::Hkt)) {
                    // Further kinds of data to the same partner, now and then for one state or provider type.
                    static const QStringList kinds = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10",
                                                      "11", "12", "21", "22", "23", "24", "26", "27", "28", "29"};
                    // After the structural links the variants walk through them again: with n = 3,
                    // round 5 takes link (5 - 3) % 3 = 2. Kind of link and partner stay, so a
                    // variant points to a partner that exists; the kind of data and the
                    // restrictions are replaced.
                    Link l = in.links[(round - n) % n];
                    l.datenart = m_rng.pick(kinds);
                    l.uemart = m_rng.pick(QStringList{"1", "1", "1", "2", "5", "6", "7", "9"});
                    l.lebld = m_rng.chance(0.1) ? two(m_rng.range(1, 16)) : QString();
                    l.acode = m_rng.chance(0.05) ? m_rng.pick(QStringList{"11", "12", "20", "50"}) : QString();
                    l.lebzk.clear();
                    l.abik.clear();
                    m_links << l;
                }
            }
            // A round that added nothing means that no institution can add a link any more, and
            // later rounds would not either. Without this exit a set without links would loop for
            // ever.
            if (m_links.size() == before)
                break;
        }
        // The stable sort keeps the links of one institution in the order the rounds added them,
        // so the structural ones stay ahead of their variants.
        std::stable_sort(m_links.begin(), m_links.end(),
                         [](const Link &a, const Link &b) { return a.tp != b.tp ? a.tp < b.tp : a.ik < b.ik; });
        QSet<QString> withCardLink;
        // Taken from the links really kept, not from those planned, because the count may have cut
        // some off. The key is the sub-project followed by the IK, for example "4" and
        // "101234561"; the same body may have a link in one sub-project and not in another.
        for (const Link &l : m_links)
            if (l.vkgart == QLatin1String("01"))
                withCardLink.insert(l.tp + l.ik);
        m_hasCardLink = withCardLink;
    }

    // Writes seven tables about the same institutions, each in m_order. The braces round each
    // table matter: leaving them destroys the Table and so ends it at the sink before the next one
    // begins.
    void writeInstitutions()
    {
        {
            Table t(m_sink, spec(QStringLiteral("v5_institutionen")));
            for (int i : m_order) {
                const Inst &in = m_insts[i];
                const Org &o = m_orgs[in.org];
                int erw = 0;
                // A card IK counts as one only if its link of kind "01" made it into m_links.
                // Otherwise both the bit and the "j" are withheld, so the flag agrees with the
                // link table.
                const bool vik = in.role == Role::Card && m_hasCardLink.contains(in.tp + o.ik);
                // The values are single bits in the order of the texts in writeKindTexts: 1 is its
                // first entry, 256 its ninth. They have to be changed together.
                switch (in.role) {
                case Role::Card:
                    erw = vik ? 1 : 0;
                    break;
                case Role::Hkt:
                    erw = 2;
                    break;
                case Role::LogDav:
                    erw = 4;
                    break;
                case Role::PhyDav:
                    erw = 8;
                    break;
                case Role::Paper:
                    erw = 16;
                    break;
                case Role::Branch07:
                case Role::Branch08:
                    erw = 32;
                    break;
                case Role::Directorate:
                    erw = 128;
                    break;
                case Role::Other:
                    erw = o.verband == QLatin1String("SKT") ? 256 : 0;
                    break;
                }
                // Bit 64 is added to the role's own bit: a closed card IK with a link gets 1 | 64
                // = 65, which writeKindTexts describes with both texts.
                if (in.closed)
                    erw |= 64;
                const auto yn = [](bool b) { return b ? QStringLiteral("j") : QStringLiteral("n"); };
                t.set("ik", o.ik).set("teilprojekt", in.tp).set("verband", o.verband).set("kurzname", o.kurzname);
                t.set("institutionsart", kindOf(in.role))
                    .set("gueltigab", in.gueltigab)
                    .set("gueltigbis", in.gueltigbis);
                if (!o.bank.isEmpty()) {
                    t.set("bankbezeichnung", o.bank).set("bankleitzahl", o.blz).set("kontonummer", o.konto);
                    t.set("kontoinhaber", o.kurzname);
                }
                // Contribution rates go to card IKs only, and not to those of the three
                // associations excluded here. They count from the first of January of the year
                // before the catalogue's.
                if (in.role == Role::Card && o.verband != QLatin1String("PKV") && o.verband != QLatin1String("UVT") &&
                    o.verband != QLatin1String("SKT")) {
                    t.set("bts_gueltigab", date(1, 1, m_o.year - 1)).set("bts_allgemein", QStringLiteral("15.5"));
                    t.set("bts_ermaessigt", QStringLiteral("14.9"));
                }
                t.set("internet", o.internet).set("email", o.email).set("erw_institutionsart", erw);
                t.set("vik", yn(vik)).set("hkt", yn(in.role == Role::Hkt)).set("log", yn(in.role == Role::LogDav));
                t.set("phy", yn(in.role == Role::PhyDav))
                    .set("gsl", yn(in.closed))
                    .set("pap", yn(in.role == Role::Paper));
                t.put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_institutionsanschrift")));
            for (int i : m_order) {
                const Inst &in = m_insts[i];
                const Org &o = m_orgs[in.org];
                const QString town = towns()[o.town].name;
                // Each address is a row of its own: "1" with the street, "2" with the post-office
                // box if the body has one, and for a few main cost bearers "3" with nothing but
                // postcode and town.
                t.set("ik", o.ik)
                    .set("teilprojekt", in.tp)
                    .set("verband", o.verband)
                    .set("anschriftsart", QStringLiteral("1"));
                t.set("strasse", o.street).set("plz", o.plz).set("ort", town).put();
                if (!o.postfach.isEmpty()) {
                    t.set("ik", o.ik)
                        .set("teilprojekt", in.tp)
                        .set("verband", o.verband)
                        .set("anschriftsart", QStringLiteral("2"));
                    t.set("plz", o.postfachPlz).set("ort", town).set("postfach", o.postfach).put();
                }
                if (in.role == Role::Hkt && m_rng.chance(0.05)) {
                    t.set("ik", o.ik)
                        .set("teilprojekt", in.tp)
                        .set("verband", o.verband)
                        .set("anschriftsart", QStringLiteral("3"));
                    t.set("plz", plzOf(o.town)).set("ort", town).put();
                }
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_institutionsansprechpartner")));
            static const QStringList areas = {"Datenaustausch",        "Abrechnung",
                                              "Mitgliederservice",     "Leistungsabteilung",
                                              "Krankenhausabrechnung", "Technik"};
            for (int i : m_order) {
                const Inst &in = m_insts[i];
                const Org &o = m_orgs[in.org];
                // Card IKs make up the bulk and mostly have no contact person; other roles get
                // none to three. Each person has a telephone line of their own in the body's town.
                const int n = in.role == Role::Card ? (m_rng.chance(0.3) ? 1 : 0) : m_rng.range(0, 3);
                for (int k = 0; k < n; ++k) {
                    QString fax;
                    const QString tel = phone(o.town, &fax);
                    t.set("ik", o.ik).set("teilprojekt", in.tp).set("verband", o.verband);
                    t.set("name", (m_rng.chance(0.5) ? QStringLiteral("Frau ") : QStringLiteral("Herr ")) +
                                      m_rng.pick(lastNames()));
                    t.set("arbeitsgebiet", m_rng.pick(areas)).set("telefon", tel).set("telefax", fax).put();
                }
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_institutionstelefon")));
            for (int i : m_order) {
                const Inst &in = m_insts[i];
                const Org &o = m_orgs[in.org];
                // Every institution has one line for the switchboard, with the numbers of its
                // body. The data-acceptance offices get a second row with a named person.
                t.set("ik", o.ik).set("teilprojekt", in.tp).set("verband", o.verband);
                t.set("ansprechpartner", QStringLiteral("Zentrale"))
                    .set("telefon", o.phone)
                    .set("telefax", o.fax)
                    .put();
                if (in.role == Role::PhyDav || in.role == Role::LogDav) {
                    QString fax;
                    const QString tel = phone(o.town, &fax);
                    t.set("ik", o.ik)
                        .set("teilprojekt", in.tp)
                        .set("verband", o.verband)
                        .set("ansprechpartner", person());
                    t.set("abteilung", QStringLiteral("Datenannahme")).set("telefon", tel).set("telefax", fax).put();
                }
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_institutionsname")));
            for (int i : m_order) {
                const Inst &in = m_insts[i];
                const Org &o = m_orgs[in.org];
                t.set("ik", o.ik).set("teilprojekt", in.tp).set("verband", o.verband).set("name1", o.name1);
                t.set("name2", o.name2).set("name3", o.name3).set("name4", o.name4).put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_institutionsdfue")));
            for (int i : m_order) {
                const Inst &in = m_insts[i];
                if (in.role != Role::PhyDav)
                    continue;
                const Org &o = m_orgs[in.org];
                const int n = m_rng.range(1, 2);
                for (int k = 0; k < n; ++k) {
                    const bool mail = k == 0;
                    t.set("ik", o.ik).set("teilprojekt", in.tp).set("verband", o.verband);
                    t.set("uebertragungsprotokoll", mail ? 70 : m_rng.pick(QList<int>{20, 21, 13, 50}));
                    t.set("kommunikationskanal", mail ? o.email : QStringLiteral("ftp.") + o.internet.mid(4));
                    t.set("benutzerkennung", o.ik).set("uebertragungstage", QString::number(m_rng.range(1, 3)));
                    t.set("uebertragungvon", QStringLiteral("0000"))
                        .set("uebertragungbis", QStringLiteral("2400"))
                        .put();
                }
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_institutionsuebermittlungsmedium")));
            for (int i : m_order) {
                const Inst &in = m_insts[i];
                const Org &o = m_orgs[in.org];
                // Only three roles get rows here: physical offices with medium 1 and sometimes 7,
                // paper offices with 5 or 6, and a fifth of the main cost bearers with 9.
                if (in.role == Role::PhyDav) {
                    t.set("ik", o.ik).set("teilprojekt", in.tp).set("verband", o.verband).set("mediumart", 1);
                    // The parameter is a number code on every medium (the address for the mail goes to the
                    // transfer rows).
                    t.set("parameter", 1).set("zeichensatz", m_rng.pick(QStringList{"I1", "I7", "I8"}));
                    t.set("komprimierungsart", m_rng.pick(QStringList{"00", "02"})).put();
                    if (m_rng.chance(0.3)) {
                        t.set("ik", o.ik).set("teilprojekt", in.tp).set("verband", o.verband).set("mediumart", 7);
                        t.set("parameter", 1).set("zeichensatz", QStringLiteral("I8")).put();
                    }
                } else if (in.role == Role::Paper) {
                    t.set("ik", o.ik)
                        .set("teilprojekt", in.tp)
                        .set("verband", o.verband)
                        .set("mediumart", m_rng.range(5, 6))
                        .set("parameter", 1)
                        .put();
                } else if (in.role == Role::Hkt && m_rng.chance(0.2)) {
                    t.set("ik", o.ik)
                        .set("teilprojekt", in.tp)
                        .set("verband", o.verband)
                        .set("mediumart", 9)
                        .set("parameter", 1)
                        .put();
                }
            }
        }
    }

    void writeLinks()
    {
        Table t(m_sink, spec(QStringLiteral("v5_institutionsverknuepfungen")));
        for (const Link &l : m_links) {
            // The sub-project fills two columns, legruppe and teilprojekt. Nothing is drawn here;
            // the rows appear in the order makeLinks sorted them into.
            t.set("ik", l.ik).set("vkgart", l.vkgart).set("vkgpartnerik", l.partner).set("legruppe", l.tp);
            t.set("abik", l.abik).set("datenart", l.datenart).set("uemart", l.uemart).set("lebld", l.lebld);
            t.set("lebzk", l.lebzk).set("acode", l.acode).set("teilprojekt", l.tp).set("verband", l.verband).put();
        }
    }

    void writeBranchOffices()
    {
        Table t(m_sink, spec(QStringLiteral("v5_institutionsgeschaeftsstellen")));
        // A budget for all offices together, an eighth of the institutions, so 50 for 400. It is
        // used up in delivery order and may not be exhausted if few main cost bearers qualify.
        int wanted = m_o.institutions / 8;
        for (int i : m_order) {
            const Inst &in = m_insts[i];
            if (in.role != Role::Hkt || wanted <= 0)
                continue;
            const Org &head = m_orgs[in.org];
            // "AOK" and "IKK" always have branch offices, the others in half of the cases. The
            // chance is tested last, so no number is drawn for the first two.
            if (head.verband != QLatin1String("AOK") && head.verband != QLatin1String("IKK") && !m_rng.chance(0.5))
                continue;
            // n is fixed before the loop counts wanted down, so the last head office gets only
            // what remains of the budget.
            const int n = std::min(wanted, m_rng.range(1, 6));
            for (int k = 0; k < n; ++k, --wanted) {
                const int town = m_rng.below(int(towns().size()));
                QString fax;
                const QString tel = phone(town, &fax);
                // The branch gets a new IK in the class of its head office but with the state of
                // its own town. Name, mail, web address and bank are those of the head office.
                t.set("hauptik", head.ik)
                    .set("geschaeftsik", newIk(classOf(head.verband, Role::Hkt), stateOfTown(town)));
                t.set("name1", head.name1).set("name2", QStringLiteral("Geschäftsstelle ") + towns()[town].name);
                t.set("plz", plzOf(town)).set("ort", towns()[town].name).set("strasse", street());
                t.set("telefon", tel).set("fax", fax).set("email", head.email).set("internet", head.internet);
                t.set("bank", head.bank).set("blz", head.blz).set("konto", head.konto);
                if (m_rng.chance(0.4))
                    t.set("ppostfach", QString::number(m_rng.range(100001, 999999))).set("pplz", plzOf(town));
                if (m_rng.chance(0.03))
                    t.set("gueltigbis", date(31, 12, m_o.year - 1));
                t.set("teilprojekt", in.tp).put();
            }
        }
    }

    // Writes four tables round a list of five-digit numbers, each tied to a statutory cost bearer.
    // The list is drawn up first, since the tables share its numbers and refer to them.
    void writeKbv()
    {
        struct Kbv {
            QString vknr;
            int org;
        };
        QVector<Kbv> list;
        QVector<int> gkv; // orgs of statutory cost bearers
        // A body can occur in several sub-projects; the set makes sure that it enters gkv once.
        QSet<int> seen;
        for (int i : m_order) {
            const Inst &in = m_insts[i];
            const QString v = m_orgs[in.org].verband;
            if ((in.role == Role::Card || in.role == Role::Hkt) && v != QLatin1String("PKV") &&
                v != QLatin1String("UVT") && v != QLatin1String("SKT") && !seen.contains(in.org)) {
                seen.insert(in.org);
                gkv << in.org;
            }
        }
        // The list names the statutory cost bearers of every association in turn, as the KBV's list holds them all.
        QMap<QString, QVector<int>> byVerband;
        for (int org : gkv)
            byVerband[m_orgs[org].verband] << org;
        QVector<int> inTurn;
        // Takes one body per association and round: with a1, a2, a3 and b1 the result is a1, b1,
        // a2, a3. A short list thus still covers many associations. QMap walks its keys in sorted
        // order, which keeps the result the same on each run.
        for (int round = 0; inTurn.size() < gkv.size(); ++round)
            for (const QVector<int> &orgs : std::as_const(byVerband))
                if (round < orgs.size())
                    inTurn << orgs[round];
        // A twentieth of the institutions but at least three, 20 for 400. Without statutory cost
        // bearers it is zero, which also keeps the remainder by inTurn.size() below from dividing
        // by zero.
        const int n = gkv.isEmpty() ? 0 : std::max(3, m_o.institutions / 20);
        static const QStringList kvRegions = {"01", "02", "03", "17", "20", "38", "46", "47", "48", "51", "52", "55",
                                              "60", "61", "62", "71", "72", "73", "78", "83", "88", "93", "94", "98"};
        QSet<QString> vknrs;
        for (int k = 0; k < n; ++k) {
            QString vknr;
            // Region and three digits, drawn again until the number is new. The 24 regions allow
            // 24000 numbers, far more than a twentieth of any usual count of institutions.
            do
                vknr = m_rng.pick(kvRegions) + digits(m_rng, 3);
            while (vknrs.contains(vknr));
            vknrs.insert(vknr);
            // When there are more numbers than bodies the list wraps round, and a body gets
            // several numbers.
            list << Kbv{vknr, inTurn[k % inTurn.size()]};
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_kbvstamm")));
            for (int k = 0; k < list.size(); ++k) {
                const Org &o = m_orgs[list[k].org];
                const QString town = towns()[o.town].name;
                t.set("vknr", list[k].vknr).set("kassenname", o.kurzname).set("strasse", o.street).set("plz", o.plz);
                t.set("ort", town);
                if (!o.postfach.isEmpty())
                    t.set("postfach", o.postfach).set("postfachplz", o.postfachPlz).set("postfachort", town);
                // A quarter is written as its digit followed by the year: the third quarter of
                // 2004 is "32004".
                t.set("erstesquartal",
                      QString::number(m_rng.range(1, 4)) + QString::number(m_rng.range(1995, m_o.year - 1)));
                // An entry that has ended names the next one in the list as its successor, the
                // last one the first. With a single entry it would follow itself, hence the test
                // of the size.
                if (m_rng.chance(0.04) && list.size() > 1) {
                    t.set("letztesquartal", QStringLiteral("4") + year(-1));
                    t.set("folgevknr", list[(k + 1) % list.size()].vknr);
                }
                t.set("internet", o.internet).set("email", o.email).put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_kbvsuchnamen")));
            for (const Kbv &k : list) {
                // The body's own town comes first, so each number can be found by it; up to two
                // drawn places follow.
                t.set("vknr", k.vknr).set("ort", towns()[m_orgs[k.org].town].name).put();
                for (int j = m_rng.below(3); j > 0; --j)
                    t.set("vknr", k.vknr).set("ort", m_rng.pick(towns()).name).put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_kbvik")));
            for (const Kbv &k : list) {
                const QString from =
                    QString::number(m_rng.range(1, 4)) + QString::number(m_rng.range(1995, m_o.year - 1));
                // This table holds the IK without its two-digit class: 101234561 becomes
                // "1234561". Leading digits of the state stay.
                t.set("vknr", k.vknr).set("ik", m_orgs[k.org].ik.mid(2)).set("erstesquartal", from).put();
                if (m_rng.chance(0.2))
                    t.set("vknr", k.vknr)
                        .set("ik", m_orgs[gkv[m_rng.below(int(gkv.size()))]].ik.mid(2))
                        .set("erstesquartal", from)
                        .put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_kbvkt")));
            for (const Kbv &k : list) {
                const int branches = m_rng.range(1, 3);
                for (int b = 0; b < branches; ++b) {
                    // The first row has area 0; the second draws from 1 to 3 and the third from 4
                    // to 6. The ranges do not overlap, so a number never has the same area twice.
                    t.set("vknr", k.vknr).set("abrechnungsbereich", b == 0 ? 0 : m_rng.range(b * 3 - 2, b * 3));
                    t.set("kassenname", kuerzen(m_orgs[k.org].kurzname.toUpper(), 100));
                    t.set("erstesquartal", QStringLiteral("1") + year(-3)).put();
                }
            }
        }
    }

    // ---- hospitals ----

    struct Hospital {
        // An empty gueltigbis means that the hospital is open, an empty postfach that it has no
        // second address. town is an index into towns().
        QString ik, kurzname, kind, gueltigab, gueltigbis, street, plz, postfach, phone, internet, email, carrier;
        int town = 0;
    };

    void makeHospitals()
    {
        // Draws up the hospitals completely before any of them is written, because their IKs are
        // needed for the links of the cost bearers.
        for (int k = 0; k < m_o.hospitals; ++k) {
            Hospital h;
            h.town = m_rng.below(int(towns().size()));
            const QString town = towns()[h.town].name;
            const int r = m_rng.below(100);
            // The kinds of the fixed table the detail view and the print both name: mostly hospitals and
            // rehabilitation clinics, a few of the rarer kinds.
            static const QStringList rare = {"12", "13", "14", "15", "16", "18", "19", "20", "27", "28", "29"};
            // One draw decides the kind: 3 in 100 get "99", 62 "10", 25 "11" and the remaining 10
            // one of the rarer kinds. r is used again below for the end of validity.
            h.kind = r < 3    ? QStringLiteral("99")
                     : r < 65 ? QStringLiteral("10")
                     : r < 90 ? QStringLiteral("11")
                              : m_rng.pick(rare);
            const bool rehab =
                h.kind == QLatin1String("11") || h.kind == QLatin1String("12") || h.kind == QLatin1String("14");
            static const QStringList general = {"Klinikum %1",
                                                "St.-%2-Hospital %1",
                                                "Evangelisches Krankenhaus %1",
                                                "Kreiskrankenhaus %1",
                                                "Universitätsklinikum %1",
                                                "Marienhospital %1",
                                                "Johanniter-Krankenhaus %1",
                                                "Klinik am Schloßpark %1",
                                                "Herz- und Gefäßzentrum %1",
                                                "Städtisches Krankenhaus %1-Süd",
                                                "Fachklinik für Psychiatrie %1"};
            static const QStringList reha = {"Rehaklinik am Kurpark %1", "Reha-Zentrum %1", "Klinik Höhenblick %1",
                                             "Fachklinik für Rehabilitation %1", "Kurklinik Sonnenhöhe %1"};
            // The placeholders are filled with replace, which leaves a pattern without "%2" as it
            // is. The saint's name is drawn in any case, so the choice of pattern does not change
            // the number of draws.
            h.kurzname = kuerzen(QString(m_rng.pick(rehab ? reha : general))
                                     .replace(QLatin1String("%1"), town)
                                     .replace(QLatin1String("%2"), m_rng.pick(saints())),
                                 60);
            h.ik = newIk(QStringLiteral("26"), stateOfTown(h.town));
            h.gueltigab = pastDate(1995);
            // Kind "99" always gets an end of validity, other kinds in 2 of 100 cases. Such an end
            // lies one to four years back, and the start is moved before it where necessary.
            if (r < 3 || m_rng.chance(0.02)) {
                h.gueltigbis = date(31, 12, m_o.year - 1 - m_rng.below(4));
                h.gueltigab = beforeEnd(h.gueltigab, h.gueltigbis);
            }
            h.street = street();
            h.plz = plzOf(h.town);
            if (m_rng.chance(0.4))
                h.postfach = QString::number(m_rng.range(100001, 999999));
            h.phone = phone(h.town);
            const QString domain = kuerzen(slug(h.kurzname), 40) + QStringLiteral(".de");
            h.internet = QStringLiteral("www.") + domain;
            h.email = QStringLiteral("verwaltung@") + domain;
            h.carrier =
                m_rng.pick(QStringList{"gGmbH", "Anstalt des öffentlichen Rechts", "Stiftung", "GmbH & Co. KG"});
            m_hospitals << h;
            // Kept as a separate list so that link can pick from it directly.
            m_hospitalIks << h.ik;
        }
    }

    void writeHospitals()
    {
        {
            Table t(m_sink, spec(QStringLiteral("v5_krankenhaus")));
            for (const Hospital &h : m_hospitals) {
                t.set("ik", h.ik)
                    .set("kurzname", h.kurzname)
                    .set("institutionsart", h.kind)
                    .set("gueltigab", h.gueltigab);
                t.set("gueltigbis", h.gueltigbis)
                    .set("internet", h.internet)
                    .set("email", h.email)
                    .set("telefon", h.phone)
                    .put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_krankenhausanschrift")));
            for (const Hospital &h : m_hospitals) {
                const QString town = towns()[h.town].name;
                t.set("ik", h.ik).set("anschriftsart", QStringLiteral("1")).set("strasse", h.street).set("plz", h.plz);
                t.set("ort", town).put();
                // The second address exists only with a post-office box; its postcode is drawn
                // here and may differ from that of the street.
                if (!h.postfach.isEmpty())
                    t.set("ik", h.ik)
                        .set("anschriftsart", QStringLiteral("2"))
                        .set("plz", plzOf(h.town))
                        .set("ort", town)
                        .set("postfach", h.postfach)
                        .put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_krankenhausname")));
            for (const Hospital &h : m_hospitals) {
                t.set("ik", h.ik).set("name1", h.kurzname).set("name2", QStringLiteral("Träger: ") + h.carrier);
                if (m_rng.chance(0.2))
                    t.set("name3", QStringLiteral("Akademisches Lehrkrankenhaus"));
                t.put();
            }
        }
    }

    // ---- physicians ----

    void writePhysicians()
    {
        // What the tables of physicians share: anr joins most of them, enr the practice texts, and
        // state goes into each row.
        struct Doctor {
            QString anr, enr, state;
            int town;
        };
        QVector<Doctor> doctors;
        for (int s = 0; s < m_o.physicianStates.size(); ++s) {
            const QString state = m_o.physicianStates[s];
            // The towns of this state. If the vocabulary has none for it, the physicians are
            // spread over the towns of all states.
            QVector<int> local;
            for (int k = 0; k < towns().size(); ++k)
                if (towns()[k].state == state)
                    local << k;
            for (int k = 0; k < m_o.physiciansPerState; ++k) {
                const int town =
                    local.isEmpty() ? m_rng.below(int(towns().size())) : local[m_rng.below(int(local.size()))];
                // A second region of a state (Westfalen-Lippe) numbers its physicians after the sixteen states.
                const int region = m_o.physicianStates.indexOf(state) == s
                                       ? std::max(0, int(states().indexOf(state))) + 1
                                       : int(states().size()) + int(m_o.physicianStates.mid(0, s).count(state));
                // Two digits of region and seven of a running number from 1. In the full list the
                // first "NOR" takes its place among the states, and the second gets 16 + 1 = 17,
                // so its first physician is 170000001. The numbers are unique as long as the
                // states come from states().
                const QString anr = two(region) + QString::number(k + 1).rightJustified(7, QLatin1Char('0'));
                doctors << Doctor{anr, QStringLiteral("T") + anr, state, town};
            }
        }
        // Drawn while v5_arzt is written and read again for v5_arztfachgebiete, so both tables
        // name the same speciality. The blocks must therefore keep this order.
        QVector<int> speciality(doctors.size());
        {
            Table t(m_sink, spec(QStringLiteral("v5_arzt")));
            for (int k = 0; k < doctors.size(); ++k) {
                const Doctor &d = doctors[k];
                const QString town = towns()[d.town].name;
                speciality[k] = m_rng.below(int(specialities().size()));
                QString fax;
                const QString tel = phone(d.town, &fax);
                t.set("enr", d.enr).set("anr", d.anr);
                // Repeated entries act as weights: of six, two are "Dr. med." and two are empty,
                // so a third of the physicians have no title.
                t.set("titel", m_rng.pick(QStringList{"Dr. med.", "Dr. med.", "Dipl.-Med.", "Prof. Dr. med.", "", ""}));
                t.set("vorname", m_rng.pick(firstNames())).set("nachname", m_rng.pick(lastNames()));
                t.set("strasse", street()).set("plz", plzOf(d.town)).set("ort", town);
                t.set("landkreis",
                      m_rng.chance(0.7) ? QStringLiteral("Stadt ") + town : QStringLiteral("Landkreis ") + town);
                t.set("bundesland", d.state).set("fachbereich", specialities()[speciality[k]].name);
                if (m_rng.chance(0.5))
                    t.set("email", QStringLiteral("praxis.") + d.anr + QStringLiteral("@") + slug(town) +
                                       QStringLiteral("-praxen.de"));
                t.set("telefon1", tel).set("telefax1", fax);
                if (m_rng.chance(0.2))
                    t.set("telefon2", phone(d.town));
                t.set("teilnahmeform", m_rng.pick(QStringList{"Vertragsarzt", "Vertragsarzt", "Ermächtigter Arzt",
                                                              "Angestellter Arzt"}));
                // Index 0 of specialities() is taken as the general practitioner; the list has to
                // keep that entry first.
                t.set("arzttyp", speciality[k] == 0 ? QStringLiteral("Hausarzt") : QStringLiteral("Facharzt"));
                // Seven drawn digits and the index of the speciality plus one make nine digits, as
                // 1234567 and index 4 give 123456705. The practice number is built the other way
                // round, with the two digits in front.
                t.set("lanr", digits(m_rng, 7) + two(speciality[k] + 1))
                    .set("bsnr", two(m_rng.range(1, 99)) + digits(m_rng, 7));
                if (m_rng.chance(0.2))
                    t.set("nbsnr1", two(m_rng.range(1, 99)) + digits(m_rng, 7));
                t.set("praxisart",
                      m_rng.pick(QStringList{"Einzelpraxis", "Gemeinschaftspraxis", "MVZ", "Praxisgemeinschaft"}));
                t.put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_arztoeffnungszeiten")));
            static const QStringList days = {"MO", "DI", "MI", "DO", "FR", "SA"};
            for (const Doctor &d : doctors) {
                const bool mixedCase = m_rng.chance(0.1);
                // The chance is drawn anew at each test of the condition but matters only for day
                // 5: Monday to Friday always come, Saturday in one of ten cases. Day 6 fails
                // against the largest possible limit of 6, so days is not read past its end.
                for (int day = 0; day < 5 + (m_rng.chance(0.1) ? 1 : 0); ++day) {
                    // One physician in ten has the days written as "Mo" and not "MO", the same way
                    // throughout, so readers of the data meet both spellings.
                    const QString tag = mixedCase ? days[day].left(1) + days[day].mid(1).toLower() : days[day];
                    t.set("anr", d.anr).set("tag", tag).set("von", m_rng.pick(QStringList{"730", "800", "830", "900"}));
                    t.set("bis", m_rng.pick(QStringList{"1200", "1230", "1300"})).set("bundesland", d.state).put();
                    // Monday, Tuesday and Thursday get a second row for the afternoon. Times are
                    // written without a leading zero or colon, 730 for half past seven.
                    if (day == 0 || day == 1 || day == 3) {
                        t.set("anr", d.anr).set("tag", tag).set("von", QStringLiteral("1500"));
                        t.set("bis", m_rng.pick(QStringList{"1800", "1830", "1900"})).set("bundesland", d.state).put();
                    }
                }
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_arztfachgebiete")));
            for (int k = 0; k < doctors.size(); ++k) {
                // The first row repeats the speciality of v5_arzt; a further one follows in 15 of
                // 100 cases and is drawn from the full list, so it may be the same again.
                t.set("anr", doctors[k].anr).set("abkuerzung", specialities()[speciality[k]].code);
                if (m_rng.chance(0.3))
                    t.set("schwerpunkt", m_rng.pick(focuses()));
                t.set("bundesland", doctors[k].state).put();
                if (m_rng.chance(0.15))
                    t.set("anr", doctors[k].anr)
                        .set("abkuerzung", m_rng.pick(specialities()).code)
                        .set("bundesland", doctors[k].state)
                        .put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_arztfachgebietestamm")));
            // The names of the specialities are repeated for each state in the options, because
            // register data are kept by state.
            for (const QString &state : m_o.physicianStates)
                for (const Speciality &s : specialities())
                    t.set("abkuerzung", s.code).set("bezeichnung", s.name).set("bundesland", state).put();
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_arztleistungen")));
            for (const Doctor &d : doctors)
                for (int n = m_rng.below(4); n > 0; --n)
                    t.set("anr", d.anr).set("bezeichnung", m_rng.pick(services())).set("bundesland", d.state).put();
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_arzttexte")));
            for (const Doctor &d : doctors)
                for (int n = m_rng.below(3); n > 0; --n)
                    t.set("enr", d.enr)
                        .set("bezeichnung", m_rng.pick(practiceTexts()))
                        .set("bundesland", d.state)
                        .put();
        }
    }

    // ---- kind texts and the institution tree ----

    void writeKindTexts()
    {
        {
            static const QStringList bits = {
                "Versichertenkarten-IK",        "Hauptkostenträger",          "Logische Datenannahmestelle",
                "Physische Datenannahmestelle", "Papierannahmestelle",        "Geschäftsstelle",
                "Geschlossene Institution",     "Bezirks-/Regionaldirektion", "Sonstige Institution"};
            Table t(m_sink, spec(QStringLiteral("v5_instart_institutionen")));
            // Nine bits allow 512 values, and each gets a row, so any value writeInstitutions
            // combines finds its text. The highest bit is named first: 65 gives "Geschlossene
            // Institution, Versichertenkarten-IK", and 0 gets a text of its own.
            for (int v = 0; v < 512; ++v) {
                QStringList parts;
                for (int b = 8; b >= 0; --b)
                    if (v & (1 << b))
                        parts << bits[b];
                t.set("institutionsart", v)
                    .set("bezeichnung", parts.isEmpty() ? QStringLiteral("Keine Funktion im Datenaustausch")
                                                        : parts.join(QStringLiteral(", ")))
                    .put();
            }
        }
        {
            // The texts the detail view shows for a hospital's kind: its print joins this table.
            Table t(m_sink, spec(QStringLiteral("v5_instart_krankenhaus")));
            // The kind is passed on without a leading zero but written with two digits, as the
            // hospitals carry it. Numbers without a text are left out.
            for (int kind = 0; kind <= 99; ++kind) {
                const QString text = kategoriedetails::krankenhausartText(QString::number(kind));
                if (!text.isEmpty())
                    t.set("institutionsart", two(kind)).set("bezeichnung", text).put();
            }
        }
    }

    void writeTree()
    {
        Table t(m_sink, spec(QStringLiteral("v5_baumstruktur")));
        // Only these two sub-projects get a tree. The children are collected first and then
        // written from the top down, so a parent's row always stands before those of its children.
        for (const QString &tp : {QStringLiteral("4"), QStringLiteral("5")}) {
            QHash<int, QVector<int>> below; // parent inst -> children, in IK order
            QVector<int> roots;
            for (int i : m_order) {
                const Inst &in = m_insts[i];
                if (in.tp != tp)
                    continue;
                // An institution hangs under the partner it delivers to: card IK under main cost
                // bearer, that under its logical office, and that under the physical one. One with
                // no such partner is not entered.
                if (in.role == Role::PhyDav)
                    roots << i;
                else if (in.role == Role::LogDav && in.phy >= 0)
                    below[in.phy] << i;
                else if (in.role == Role::Hkt && in.log >= 0)
                    below[in.log] << i;
                else if (in.role == Role::Card && in.hkt >= 0)
                    below[in.hkt] << i;
            }
            // Writes one node together with the IKs and names of its ancestors. Arguments are
            // indexes into m_insts; -1 stands for a level the node does not reach and gives empty
            // fields.
            const auto add = [&](int i, int level, int phy, int log, int hkt, int vik) {
                const Org &o = m_orgs[m_insts[i].org];
                const auto ikOf = [this](int j) { return j < 0 ? QString() : m_orgs[m_insts[j].org].ik; };
                const auto nameOf = [this](int j) { return j < 0 ? QString() : m_orgs[m_insts[j].org].kurzname; };
                t.set("ik", o.ik)
                    .set("bezeichnung", o.kurzname)
                    .set("ikid", m_id[i])
                    .set("ebene", level)
                    .set("teilprojekt", tp);
                t.set("phyik", ikOf(phy))
                    .set("phyik_bez", nameOf(phy))
                    .set("logik", ikOf(log))
                    .set("logik_bez", nameOf(log));
                t.set("hktik", ikOf(hkt))
                    .set("hktik_bez", nameOf(hkt))
                    .set("vik", ikOf(vik))
                    .set("vik_bez", nameOf(vik))
                    .put();
            };
            // Four nested loops for the four levels, each passing on the path so far. Branches
            // whose upper end is missing are not reached from a physical office and so do not
            // appear.
            for (int phy : roots) {
                add(phy, 1, phy, -1, -1, -1);
                for (int log : below.value(phy)) {
                    add(log, 2, phy, log, -1, -1);
                    for (int hkt : below.value(log)) {
                        add(hkt, 3, phy, log, hkt, -1);
                        for (int card : below.value(hkt))
                            add(card, 4, phy, log, hkt, card);
                    }
                }
            }
        }
    }

    // ---- ICD-10-GM ----

    struct IcdKey {
        // code is the written form with ".-", "-" and the mark, such as "G01.-*"; norm is the bare
        // key "G01". level counts the digits of the key, 3 to 5. chapter is an index into
        // icdChapters(), not the chapter's number.
        QString code, norm, title;
        int level = 3;
        bool terminal = true;
        char mark = 0; // '*' star key, '!' additional key
        int chapter = 0;
        QString group;
    };

    static QStringList keysOf(const IcdChapter &c)
    {
        QStringList out;
        const char a = c.first[0].toLatin1(), b = c.last[0].toLatin1();
        for (char l = a; l <= b; ++l) {
            // The numbers are limited only at the first and last letter; letters in between run
            // from 00 to 99. A range from C00 to D48 gives 100 + 49 = 149 keys.
            const int from = l == a ? c.first.mid(1).toInt() : 0;
            const int to = l == b ? c.last.mid(1).toInt() : 99;
            for (int n = from; n <= to; ++n)
                out << QLatin1Char(l) + two(n);
        }
        return out;
    }

    // Builds the keys and groups in memory, chapter by chapter, and then writes the tables from
    // them. Groups, lists, texts, index and transition thereby refer to keys that exist, and the
    // final table names carry the year.
    void writeIcd()
    {
        const QList<IcdChapter> &chapters = icdChapters();
        QVector<QStringList> chapterKeys;
        int all = 0;
        for (const IcdChapter &c : chapters) {
            chapterKeys << keysOf(c);
            all += int(chapterKeys.last().size());
        }
        // Which three-digit keys exist: a share of every chapter, spread evenly over its range.
        const int wanted = std::clamp(m_o.icd / 7, std::min(int(chapters.size()), m_o.icd), all);
        QVector<QStringList> chosen(chapters.size());
        QStringList flat;
        for (int c = 0; c < chapters.size(); ++c) {
            const QStringList &keys = chapterKeys[c];
            // The chapter's share by its size, rounded. With enough keys for all chapters each
            // gets at least one, so a small chapter does not vanish.
            const int n = std::clamp(int(double(wanted) * keys.size() / all + 0.5), wanted >= chapters.size() ? 1 : 0,
                                     int(keys.size()));
            // Steps evenly through the range: 4 of 100 keys are numbers 0, 25, 50 and 75. As n
            // does not exceed the size, no key is taken twice. The 64-bit product leaves room for
            // large counts.
            for (int k = 0; k < n; ++k)
                chosen[c] << keys[int(qint64(k) * keys.size() / n)];
            flat += chosen[c];
        }
        // Rows per three-digit key (the key itself, its four- and five-digit children).
        const QVector<int> budget = split(m_o.icd, int(flat.size()), 111, m_rng);
        // The order is that of the catalogue: a key, then its subdivisions, chapter after chapter.
        // The loops over texts and the index further down rely on it.
        QVector<IcdKey> keys;
        QVector<QPair<QString, QString>> groups; // (first key, last key) with the chapter number in m_groupChapter
        QStringList groupTitles, groupChapters;
        // Runs through all chapters without starting again, in step with flat, so budget[b]
        // belongs to the key at hand.
        int b = 0;
        for (int c = 0; c < chapters.size(); ++c) {
            const IcdChapter &ch = chapters[c];
            const bool disease = isDiseaseChapter(ch.number);
            // Both at 0 force a new group with the first key of each chapter, so no group reaches
            // across two chapters.
            int inGroup = 0, groupSize = 0;
            for (int k = 0; k < chosen[c].size(); ++k, ++b) {
                const QString three = chosen[c][k];
                if (inGroup == groupSize) {
                    groups << qMakePair(three, three);
                    const QString adjective =
                        course(m_rng.pick(QStringList{"Sonstig", "", "Bestimmt", "Akut"}), disease);
                    groupTitles << withAdjective(adjective, m_rng.pick(ch.nouns));
                    groupChapters << ch.number;
                    inGroup = 0;
                    // After three to eight keys the next group begins; at the end of a chapter it
                    // may be shorter.
                    groupSize = m_rng.range(3, 8);
                }
                // Moves the group's end to the key just handled, so the range is right whenever
                // the group stops.
                groups.last().second = three;
                ++inGroup;
                const QString group = groups.last().first;
                const int rows = budget[b];
                char mark = 0;
                // Star keys are subdivided once at most.
                if ((ch.number == QLatin1String("06") || ch.number == QLatin1String("07") ||
                     ch.number == QLatin1String("13")) &&
                    k % 6 == 1 && rows <= 10)
                    mark = '*';
                else if (ch.number == QLatin1String("22") && three.mid(1).toInt() >= 50)
                    mark = '!';
                // The number of the key goes into the choice besides its position, so the nouns do
                // not simply repeat in the order of the list.
                const QString noun = ch.nouns[(k + three.mid(1).toInt()) % ch.nouns.size()];
                const QString t3 = withAdjective(
                    course(m_rng.pick(QStringList{"", "", "Sonstig", "Akut", "Chronisch"}), disease), noun);
                const QString sfx = mark ? QString(QLatin1Char(mark)) : QString();
                // A subdivided key is written with ".-" and is not terminal; one with a single row
                // stands for itself. The mark follows at the very end: "G01.-*".
                IcdKey top{three + (rows > 1 ? QStringLiteral(".-") : QString()) + sfx,
                           three,
                           t3,
                           3,
                           rows == 1,
                           mark,
                           c,
                           group};
                keys << top;
                const int r = rows - 1;
                if (r <= 0)
                    continue;
                // How many four-digit keys share the r remaining rows. Each holds at most 11 rows,
                // itself and ten below, so at least r / 11 rounded up are needed: r = 25 needs 3.
                // The budget's cap of 111 is 1 + 10 * 11, which keeps the lower limit from passing
                // the upper one of 10.
                const int fours = mark == '*' ? r : std::clamp(m_rng.range(2, 10), (r + 10) / 11, std::min(r, 10));
                // With a cap of 1 the keys under a star key get no further subdivision.
                const QVector<int> sub = split(r, fours, mark == '*' ? 1 : 11, m_rng);
                for (int f = 0; f < fours; ++f) {
                    // The last key takes the 9 for the unspecified case: four keys get 0, 1, 2, 9.
                    // Only with ten keys do the digits run through, and only then does the 8 for
                    // "Sonstig" occur.
                    const int digit = fours <= 9 ? (f == fours - 1 && fours >= 2 ? 9 : f) : f;
                    const QString four = three + QLatin1Char('.') + QString::number(digit);
                    QString t4 = digit == 9   ? t3 + QStringLiteral(", nicht näher bezeichnet")
                                 : digit == 8 ? (t3.startsWith(QLatin1String("Sonstig"))
                                                     ? t3 + QStringLiteral(", anderenorts nicht klassifiziert")
                                                     : withAdjective(QStringLiteral("Sonstig"), t3))
                                              : t3 + QStringLiteral(", ") + qualifierFor(t3, f + k, disease);
                    // A four-digit key with children is written with a trailing dash, "A00.1-",
                    // and is not terminal.
                    keys << IcdKey{four + (sub[f] > 1 ? QStringLiteral("-") : QString()) + sfx,
                                   four,
                                   t4,
                                   4,
                                   sub[f] == 1,
                                   mark,
                                   c,
                                   group};
                    // At most ten children, numbered 0 to 9, so one digit is enough.
                    for (int v = 0; v < sub[f] - 1; ++v)
                        keys << IcdKey{four + QString::number(v) + sfx,
                                       four + QString::number(v),
                                       t4 + QStringLiteral(": ") + qualifierFor(t4, v + f, disease),
                                       5,
                                       true,
                                       mark,
                                       c,
                                       group};
                }
            }
        }

        // List tables: every key points at rows that exist, so the joined detail statement finds it.
        const auto listCode = [](int list, int chapter, int entry, int perChapter) {
            // Numbers the entries of a list through all chapters from 1: list 1, chapter index 2,
            // entry 1 and three per chapter give 2 * 3 + 1 + 1 = 8, thus "1-008". listTable writes
            // its rows with the same formula, which makes the keys meet.
            return QStringLiteral("%1-%2").arg(list).arg(chapter * perChapter + entry + 1, 3, 10, QLatin1Char('0'));
        };
        // Keys that are not terminal point to this entry. listTable and groupTable write a row for
        // it at their end, so the join finds one there too.
        const QString undef = QStringLiteral("UNDEF");
        {
            Table t(m_sink, spec(QStringLiteral("v5_IcdKodes") + year()));
            int n = 0;
            for (const IcdKey &k : keys) {
                const IcdChapter &ch = chapters[k.chapter];
                // A number that varies from row to row but comes from the key and its position,
                // not from the random source. The remainders of it below spread rare flags over
                // the keys.
                const int h = k.norm.size() + k.norm.back().unicode() + n++;
                const bool coded = k.terminal;
                // The use follows from the structure: "V" for a key with subdivisions, then "O"
                // for star keys, "Z" for additional ones and "P" for the rest. Terminal is tested
                // first, so a subdivided star key gets "V".
                const QString use = !coded          ? QStringLiteral("V")
                                    : k.mark == '*' ? QStringLiteral("O")
                                    : k.mark == '!' ? QStringLiteral("Z")
                                                    : QStringLiteral("P");
                t.set("Ebene", k.level).set("Ort", coded ? QStringLiteral("T") : QStringLiteral("N"));
                t.set("Art", k.level == 5 ? QStringLiteral("S") : QStringLiteral("X")).set("KapNr", ch.number);
                t.set("GrVon", k.group).set("Code", k.code).set("NormCode", k.norm);
                t.set("CodeOhnePunkt", QString(k.norm).remove(QLatin1Char('.'))).set("Titel", k.title);
                t.set("P295", use).set("p301", use);
                // The remainder and the last argument have to be the number of entries per chapter
                // that the call of listTable for this list uses: 3, 2, 3, 4 and 5.
                t.set("MortL1Code", coded ? listCode(1, k.chapter, h % 3, 3) : undef);
                t.set("MortL2Code", coded ? listCode(2, k.chapter, h % 2, 2) : undef);
                t.set("MortL3Code", coded ? listCode(3, k.chapter, h % 3, 3) : undef);
                t.set("MortL4Code", coded ? listCode(4, k.chapter, h % 4, 4) : undef);
                t.set("MorbLCode", coded ? listCode(5, k.chapter, h % 5, 5) : undef);
                // The nines stand when no limit applies. Chapters 15 and 16 and the keys starting
                // with N4 replace them, the last with a limit on sex alone.
                QString sex = QStringLiteral("9"), sexError = QStringLiteral("9");
                QString ageFrom = QStringLiteral("9999"), ageTo = QStringLiteral("9999"),
                        ageError = QStringLiteral("9");
                if (ch.number == QLatin1String("15")) {
                    sex = QStringLiteral("W");
                    sexError = QStringLiteral("M");
                    ageFrom = QStringLiteral("j009");
                    ageTo = QStringLiteral("j060");
                    ageError = QStringLiteral("K");
                } else if (ch.number == QLatin1String("16")) {
                    ageFrom = QStringLiteral("t000");
                    ageTo = QStringLiteral("t365");
                    ageError = QStringLiteral("K");
                } else if (k.norm.startsWith(QLatin1String("N4"))) {
                    sex = QStringLiteral("M");
                    sexError = QStringLiteral("K");
                }
                t.set("SexCode", sex).set("SexFehlerTyp", sexError).set("AltUntNeu", ageFrom).set("AltObNeu", ageTo);
                t.set("AltFehlerTyp", ageError).set("Exot", h % 50 == 0 ? QStringLiteral("J") : QStringLiteral("N"));
                t.set("Belegt", h % 97 == 0 ? QStringLiteral("N") : QStringLiteral("J"));
                // One in five rows of the first chapter is marked, and of these every second also
                // for the laboratory; the second flag never stands without the first.
                const bool infection = ch.number == QLatin1String("01") && h % 5 == 0;
                t.set("IfSGMeldung", infection ? QStringLiteral("J") : QStringLiteral("N"));
                t.set("IfSGLabor", infection && h % 2 == 0 ? QStringLiteral("J") : QStringLiteral("N")).put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_icdKapitel") + year()));
            for (const IcdChapter &c : chapters)
                t.set("KapNr", c.number).set("KapTi", c.title).put();
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_icdGruppen") + year()));
            for (int g = 0; g < groups.size(); ++g)
                t.set("GrVon", groups[g].first)
                    .set("GrBis", groups[g].second)
                    .set("KapNr", groupChapters[g])
                    .set("GrTi", groupTitles[g])
                    .put();
        }
        // Writes a list with perChapter entries for each chapter and the row for keys without one.
        // A null groupColumn means that the list has no groups. Titles repeat when a chapter has
        // fewer nouns than entries.
        const auto listTable = [&](const QString &name, int list, int perChapter, const char *codeColumn,
                                   const char *titleColumn, const char *groupColumn) {
            Table t(m_sink, spec(name + year()));
            for (int c = 0; c < chapters.size(); ++c)
                for (int e = 0; e < perChapter; ++e) {
                    t.set(codeColumn, listCode(list, c, e, perChapter));
                    t.set(titleColumn,
                          chapters[c].nouns[e % chapters[c].nouns.size()] + QStringLiteral(" (Liste %1)").arg(list));
                    if (groupColumn)
                        t.set(groupColumn, QStringLiteral("%1-G%2").arg(list).arg(chapters[c].number));
                    t.put();
                }
            t.set(codeColumn, undef).set(titleColumn, QStringLiteral("Nicht belegt"));
            if (groupColumn)
                t.set(groupColumn, undef);
            t.put();
        };
        // The code, such as "1-G01", is built just as in the group column of listTable; the two
        // lists that have groups depend on that.
        const auto groupTable = [&](const QString &name, int list, const char *codeColumn, const char *titleColumn) {
            Table t(m_sink, spec(name + year()));
            for (const IcdChapter &c : chapters)
                t.set(codeColumn, QStringLiteral("%1-G%2").arg(list).arg(c.number))
                    .set(titleColumn, c.title.left(255))
                    .put();
            t.set(codeColumn, undef).set(titleColumn, QStringLiteral("Nicht belegt")).put();
        };
        groupTable(QStringLiteral("v5_icdMortL1Grp"), 1, "MortL1GrpCode", "MortL1GrpTi");
        listTable(QStringLiteral("v5_icdMortL1"), 1, 3, "MortL1Code", "MortL1Ti", "MortL1GrpCode");
        listTable(QStringLiteral("v5_icdMortL2"), 2, 2, "MortL2Code", "MortL2Ti", nullptr);
        groupTable(QStringLiteral("v5_icdMortL3Grp"), 3, "MortL3GrpCode", "MortL3GrpTi");
        listTable(QStringLiteral("v5_icdMortL3"), 3, 3, "MortL3Code", "MortL3Ti", "MortL3GrpCode");
        listTable(QStringLiteral("v5_icdMortL4"), 4, 4, "MortL4Code", "MortL4Ti", nullptr);
        listTable(QStringLiteral("v5_icdMorbL"), 5, 5, "MorbLCode", "MorbLTi", nullptr);
        {
            Table t(m_sink, spec(QStringLiteral("v5_Icdinfotexte") + year()));
            const auto line = [&](const QString &key, const QString &chapter, const char *element,
                                  const QString &text) {
                t.set("schluesselnummer", key).set("kapitel", chapter).set("element", QString::fromLatin1(element));
                t.set("titel", text.left(255)).put();
            };
            // Both positions run on from chapter to chapter. That works because groups and keys
            // were built in chapter order; each inner loop stops where the next chapter begins.
            int g = 0, k = 0;
            for (int c = 0; c < chapters.size(); ++c) {
                const IcdChapter &ch = chapters[c];
                line(QStringLiteral("Kapitel"), ch.number, "I", QStringLiteral("Inkl.: ") + ch.nouns.first());
                line(QStringLiteral("Kapitel"), ch.number, "E",
                     QStringLiteral("Exkl.: Komplikationen der Schwangerschaft (O00-O99)"));
                line(QStringLiteral("Kapitel"), ch.number, "H",
                     QStringLiteral("Dieses Kapitel gliedert sich in Gruppen."));
                for (; g < groups.size() && groupChapters[g] == ch.number; ++g) {
                    line(QStringLiteral("Gruppe"), ch.number, "T",
                         QStringLiteral("%1 (%2-%3)").arg(groupTitles[g], groups[g].first, groups[g].second));
                    line(QStringLiteral("Gruppe"), ch.number, "I", QStringLiteral("Inkl.: ") + groupTitles[g]);
                    // Every fourth group gets a subgroup covering the same range, with a title and
                    // a hint.
                    if (g % 4 == 0) {
                        line(QStringLiteral("UGruppeE1"), ch.number, "T",
                             QStringLiteral("%1, näher bezeichnet (%2-%3)")
                                 .arg(groupTitles[g], groups[g].first, groups[g].second));
                        line(QStringLiteral("UGruppeE1"), ch.number, "H",
                             QStringLiteral("Benutze eine zusätzliche Schlüsselnummer."));
                    }
                }
                for (; k < keys.size() && keys[k].chapter == c; ++k) {
                    const IcdKey &key = keys[k];
                    // Takes every third row, leaving out five-digit keys. The kind of text changes
                    // with k / 3, so it goes I, E, H in turn; only the "E" texts draw a noun.
                    if (key.level == 5 || (k % 3) != 0)
                        continue;
                    static const char *elements[] = {"I", "E", "H"};
                    const char *e = elements[(k / 3) % 3];
                    line(key.code, ch.number, e,
                         QString::fromLatin1(e) == QLatin1String("E") ? QStringLiteral("Exkl.: ") + m_rng.pick(ch.nouns)
                         : QString::fromLatin1(e) == QLatin1String("I")
                             ? QStringLiteral("Inkl.: ") + key.title
                             : QStringLiteral("Soll das Stadium angegeben werden, ist eine zusätzliche Schlüsselnummer "
                                              "zu benutzen."));
                }
            }
        }
        // Indexes of the keys that can be coded, in catalogue order. Index, transition and the
        // code lists are made from these.
        QVector<int> terminal;
        for (int k = 0; k < keys.size(); ++k)
            if (keys[k].terminal)
                terminal << k;
        {
            Table t(m_sink, spec(QStringLiteral("v5_IcdAlphabetisch") + year()));
            int number = 1;
            // The code that is paired with star keys: the first unmarked terminal key of the first
            // chapter. If there is none, a star key is written as a primary one.
            QString daggerBase;
            for (int k : terminal)
                if (keys[k].chapter == 0 && !keys[k].mark) {
                    daggerBase = keys[k].code;
                    break;
                }
            for (int k : terminal) {
                const IcdKey &key = keys[k];
                // The number runs over all rows of the index, the second entries included, so it
                // is unique: "I00001", "I00002" and so on.
                const QString dimdi =
                    QStringLiteral("I") + QString::number(number++).rightJustified(5, QLatin1Char('0'));
                if (key.mark == '*' && !daggerBase.isEmpty()) {
                    t.set("primaerschluessel", daggerBase + QLatin1Char('+')).set("sternschluessel", key.code);
                    t.set("DIMDINr", dimdi).set("titel", key.title + QStringLiteral(" bei Infektion")).put();
                } else if (key.mark == '!') {
                    t.set("zusatzschluessel", key.code).set("DIMDINr", dimdi).set("titel", key.title).put();
                } else {
                    t.set("primaerschluessel", key.code).set("DIMDINr", dimdi).set("titel", key.title).put();
                    // Keys at every fourth position of the catalogue get a second entry with a
                    // prefix, so a code can be found under more than one title.
                    if (k % 4 == 0)
                        t.set("primaerschluessel", key.code)
                            .set("DIMDINr",
                                 QStringLiteral("I") + QString::number(number++).rightJustified(5, QLatin1Char('0')))
                            .set("titel",
                                 m_rng.pick(QStringList{"Verdacht auf ", "Zustand bei ", "Rezidiv: "}) + key.title)
                            .put();
                }
            }
        }
        // Transition from last year's keys: mostly one to one; some five-digit keys are new subdivisions of a
        // four-digit key of last year.
        QVector<QPair<QString, QString>> previous; // (old key, title)
        QSet<QString> previousSeen;
        {
            Table t(m_sink, spec(QStringLiteral("v5_IcdUMSTEIGER") + year()));
            // The column names contain the years, as "Code2011", "Code2012" and "Auto2011_2012".
            // The byte arrays are kept in variables because set takes a plain pointer, which must
            // stay valid through the loop.
            const QByteArray oldCol = ("Code" + year(-1)).toLatin1(), newCol = ("Code" + year()).toLatin1();
            const QByteArray autoCol = ("Auto" + year(-1) + "_" + year()).toLatin1();
            for (int k : terminal) {
                const IcdKey &key = keys[k];
                // About one in forty five-digit keys counts as new this year. Its old key is the
                // four-digit one, the first five characters of the bare form: "A00.12" comes from
                // "A00.1". Such a transition is left without the "A".
                const bool split = key.level == 5 && k % 40 == 0;
                const QString old = split ? key.norm.left(5) : key.code;
                t.set(oldCol.constData(), old).set(newCol.constData(), key.code);
                t.set(autoCol.constData(), split ? QString() : QStringLiteral("A")).put();
                // An old key is listed once even if several new ones come from it, with the title
                // of the first.
                if (!previousSeen.contains(old)) {
                    previousSeen.insert(old);
                    previous << qMakePair(old, key.title);
                }
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_ICD10v") + year(-1) + year()));
            const QByteArray codeCol = ("Code" + year(-1)).toLatin1(), titleCol = ("Titel" + year(-1)).toLatin1();
            // Last year's list is made from the old keys of the transition, so each of them can be
            // found here. For 2012 the table is v5_ICD10v20112012, and the next block writes
            // v5_ICD10v20122012.
            for (const auto &p : previous)
                t.set(codeCol.constData(), p.first).set(titleCol.constData(), p.second).put();
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_ICD10v") + year() + year()));
            const QByteArray codeCol = ("Code" + year()).toLatin1(), titleCol = ("Titel" + year()).toLatin1();
            for (int k : terminal)
                t.set(codeCol.constData(), keys[k].code).set(titleCol.constData(), keys[k].title).put();
        }
    }

    // ---- OPS ----

    void writeOps()
    {
        struct OpsCode {
            // dcode is the three-digit key above the code and area the range it belongs to,
            // "5-01...5-25". Both are copied down to the lowest level, so a row can be written
            // without its parents.
            QString code, dcode, area, title, chapter;
            int level; // 3, 4, 5 for four-, five- and six-digit codes
            bool terminal;
            bool side;
        };
        struct Line {
            QString key, level, element, text;
        };
        QVector<OpsCode> codes;
        QVector<Line> lines;
        const QList<OpsChapter> &chapters = opsChapters();
        // Positions 10 and 11 are the "x" and "y" that the levels below reserve for other and
        // unspecified procedures.
        static const QString subChars = QStringLiteral("0123456789xy");
        static const QString fourChars = QStringLiteral("0123456789abcdef");
        int left = m_o.ops;
        for (int c = 0; c < chapters.size(); ++c) {
            const OpsChapter &ch = chapters[c];
            // Weights are percentages of the rows wanted. As with the institutions, the last
            // chapter takes what rounding has left over.
            const int chapterRows =
                c == chapters.size() - 1 ? left : std::min(left, int(double(m_o.ops) * ch.weight / 100 + 0.5));
            left -= chapterRows;
            // The chapter's title line is written even when no codes fall to it.
            lines << Line{ch.number, QStringLiteral("0"), QStringLiteral("B"), ch.title};
            if (chapterRows <= 0)
                continue;
            const int dreisteller = std::clamp(chapterRows / 25, 1, 99);
            // The cap is the most a three-digit key can hold: 16 four-digit codes of 157 rows
            // each, where 157 is the code itself plus 12 five-digit ones with 13 rows, namely
            // themselves and 12 below.
            const QVector<int> perThree = split(chapterRows, dreisteller, 16 * 157, m_rng);
            QString area;
            for (int d = 0; d < dreisteller; ++d) {
                // Spreads the numbers over 01 to 99: four keys give 01, 25, 50 and 75. With at
                // most 99 keys each step is at least 1, so no number comes twice.
                const QString three = ch.number + QLatin1Char('-') + two(1 + d * 99 / dreisteller);
                if (d % 5 == 0) {
                    // The end of the area is worked out ahead with the same formula, for the fifth
                    // key from here or the last one of the chapter.
                    const QString last =
                        ch.number + QLatin1Char('-') + two(1 + std::min(d + 4, dreisteller - 1) * 99 / dreisteller);
                    area = three + QStringLiteral("...") + last;
                    lines << Line{area, QStringLiteral("1"), QStringLiteral("B"),
                                  m_rng.pick(ch.nouns) + QLatin1Char(' ') + m_rng.pick(organs())};
                    if (d % 10 == 0)
                        lines << Line{
                            area, QStringLiteral("1"), QStringLiteral("H"),
                            QStringLiteral("Die Anwendung eines Navigationssystems ist gesondert zu kodieren.")};
                }
                const QString organ = m_rng.pick(organs());
                // Codes for paired parts of the body get the mark for the side; it is recognised
                // by words within the organ's name, so a new paired organ needs its word here.
                const bool side = organ.contains(QLatin1String("gelenk")) || organ.contains(QLatin1String("Hand")) ||
                                  organ.contains(QLatin1String("Fuß")) || organ.contains(QLatin1String("Auge"));
                const QString t3 = ch.nouns[d % ch.nouns.size()] + QLatin1Char(' ') + organ;
                lines << Line{three, QStringLiteral("2"), QStringLiteral("B"), t3};
                if (d % 3 == 0)
                    lines << Line{three, QStringLiteral("2"), QStringLiteral("E"),
                                  QStringLiteral("Exkl.: ") + m_rng.pick(ch.nouns) + QLatin1Char(' ') + organ};
                // One four-digit code for about every 14 rows, rounded up, and no more than the 16
                // characters of fourChars: 30 rows give 3 codes.
                const int fours = std::clamp((perThree[d] + 13) / 14, 1, 16);
                const QVector<int> perFour = split(perThree[d], fours, 157, m_rng);
                for (int f = 0; f < fours; ++f) {
                    const QString four = three + fourChars[f];
                    const QString t4 = m_rng.pick(ch.nouns) + QLatin1Char(' ') + organ;
                    // The rows left after the code itself; at 0 the code has no subdivision and is
                    // terminal.
                    const int r = perFour[f] - 1;
                    codes << OpsCode{four, three, area, t4, ch.number, 3, r == 0, side};
                    lines << Line{four, QStringLiteral("3"), QStringLiteral("B"), t4};
                    if (f % 4 == 1)
                        lines << Line{four, QStringLiteral("3"), QStringLiteral("I"),
                                      QStringLiteral("Inkl.: Entfernung von Fremdmaterial")};
                    if (r <= 0)
                        continue;
                    // As with the ICD keys, the lower limit is what is needed to place the rows,
                    // here 13 to each code. r is at most 156, so that limit does not exceed 12.
                    const int fives = std::clamp(m_rng.range(2, 12), (r + 12) / 13, std::min(r, 12));
                    const QVector<int> perFive = split(r, fives, 13, m_rng);
                    for (int v = 0; v < fives; ++v) {
                        // From three codes on the last two become "x" and "y": five codes get 0,
                        // 1, 2, x, y. The digits before them reach 9 at most, with twelve codes.
                        const int pos = fives >= 3 && v >= fives - 2 ? 10 + (v - (fives - 2)) : v;
                        const QString five = four + QLatin1Char('.') + subChars[pos];
                        const QString q5 = pos == 10   ? QStringLiteral("Sonstige")
                                           : pos == 11 ? QStringLiteral("N.n.bez.")
                                                       : opsQualifiers5()[(v + f) % opsQualifiers5().size()];
                        codes << OpsCode{five, three,           area, t4 + QStringLiteral(": ") + q5, ch.number,
                                         4,    perFive[v] == 1, side};
                        lines << Line{five, QStringLiteral("4"), QStringLiteral("B"), q5};
                        for (int s = 0; s < perFive[v] - 1; ++s) {
                            // The same rule one level down, where perFive[v] - 1 is the number of
                            // codes: four of them get 0, 1, x, y.
                            const int spos =
                                perFive[v] - 1 >= 3 && s >= perFive[v] - 3 ? 10 + (s - (perFive[v] - 3)) : s;
                            const QString q6 = spos == 10   ? QStringLiteral("Sonstige")
                                               : spos == 11 ? QStringLiteral("N.n.bez.")
                                                            : opsQualifiers6()[(s + v) % opsQualifiers6().size()];
                            codes << OpsCode{five + subChars[spos],
                                             three,
                                             area,
                                             t4 + QStringLiteral(": ") + q5 + QStringLiteral(": ") + q6,
                                             ch.number,
                                             5,
                                             true,
                                             side};
                            lines << Line{five + subChars[spos], QStringLiteral("5"), QStringLiteral("B"), q6};
                        }
                    }
                }
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_OpsKapitel") + year()));
            for (const OpsChapter &c : chapters)
                t.set("KapNr", c.number).set("KapTi", c.title).put();
        }
        {
            // The two columns have other names in the tables up to 2011. The choice has to agree
            // with the catalogue's spec, since set throws on a column it does not know.
            const bool older = m_o.year <= 2011;
            Table t(m_sink, spec(QStringLiteral("v5_OpsCodes") + year()));
            for (const OpsCode &c : codes) {
                t.set("Ebene", c.level)
                    .set(older ? "OrtAmtl" : "Ort", c.terminal ? QStringLiteral("T") : QStringLiteral("N"));
                t.set(older ? "ArtAmtl" : "Art", c.level == 3 ? QStringLiteral("N") : QStringLiteral("T"));
                // The first four characters of the area are its first three-digit key:
                // "5-01...5-25" gives "5-01".
                t.set("KapNr", c.chapter).set("GrVon", c.area.left(4)).set("DCode", c.dcode).set("Code", c.code);
                // The side is asked for only where a code can be used, so codes with subdivisions
                // have "N" even for a paired organ.
                t.set("Seite", c.side && c.terminal ? QStringLiteral("J") : QStringLiteral("N"))
                    .set("Titel", c.title.left(255))
                    .put();
            }
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_opsinfotexte") + year()));
            for (const Line &l : lines)
                t.set("schluesselnummer", l.key)
                    .set("ebene", l.level)
                    .set("element", l.element)
                    .set("titel", l.text.left(255))
                    .put();
        }
        {
            Table t(m_sink, spec(QStringLiteral("v5_OpsAlphabetisch") + year()));
            int n = 0;
            for (const OpsCode &c : codes) {
                if (!c.terminal)
                    continue;
                t.set("ersterschluessel", c.code).set("titel", c.title.left(255)).put();
                // Every fifth terminal code gets a second title. Cutting at 200 leaves room for
                // the prefix, of which the longest has 12 characters, within the 255 used
                // elsewhere.
                if (n++ % 5 == 0)
                    t.set("ersterschluessel", c.code)
                        .set("titel",
                             m_rng.pick(QStringList{"Operation: ", "Eingriff: ", "Behandlung: "}) + c.title.left(200))
                        .put();
            }
        }
    }

    // A copy, so changes by the caller do not reach a running generator. The sink is only referred
    // to and has to outlive it.
    const Options m_o;
    Sink &m_sink;
    Rng m_rng;
    QHash<QString, TableSpec> m_specs;
    // Shared by hospitals, institutions and branch offices, so an IK given to one of them is not
    // given to another body.
    QSet<QString> m_iks;
    QVector<Org> m_orgs;
    QVector<Inst> m_insts;
    QHash<QString, QHash<int, QVector<int>>> m_byRole; // sub-project -> role -> institutions
    QHash<QString, int> m_turn;                        // next office per sub-project, role and association
    QVector<int> m_order;                              // institutions in delivery order
    QVector<int> m_id;                                 // row id of each institution
    QVector<Link> m_links;
    // Sub-project and IK run together, filled at the end of makeLinks.
    QSet<QString> m_hasCardLink;
    QVector<Hospital> m_hospitals;
    QStringList m_hospitalIks;
};

} // namespace

// Exceptions of the sink and those for unknown tables or columns pass through to the caller; the
// sink may then hold the tables written so far, with the last one not ended.
void generate(const Options &options, Sink &sink)
{
    Generator(options, sink).run();
}

} // namespace datagen
