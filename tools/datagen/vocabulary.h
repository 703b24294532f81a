/*
 * Holds the fixed German word lists from which synthetic directory and catalogue data is put
 * together, plus a lookup from a postcode to its town. Each list is a static local of an inline
 * function: built on the first call, present once in the program however many sources include the
 * header, and handed out by const reference. Some lists depend on each other: states() and
 * stateNames() share their order, towns() names its state by a code from states(), and
 * townOfPostcode() returns an index into towns(). Reordering or inserting entries therefore
 * changes what an index means.
 */
#pragma once
// Word lists of the synthetic data: towns, streets, people, associations, catalogue terms.
#include <QList>
#include <QString>
#include <QStringList>

namespace datagen::vocab {

// The entries of towns() fill this struct by position, so the order of the members is part of the
// table: swapping prefix and state, both strings, would still compile and silently exchange their
// values.
struct Town {
    QString name;
    // Kept as a number, so a leading zero is lost: Dresden's 01067 is stored as 1067. Text made
    // from it has to be padded back to five digits.
    int plz;        // first postcode of the town
    // Text because the leading zero belongs to the code and the length differs from town to town:
    // 089 beside 02161.
    QString prefix; // telephone area code
    // Has to be spelled exactly as in states(), otherwise no position, and so no two-digit state
    // code, can be found for the town.
    QString state;  // three-letter state code of the physician register
    // The package writer prints it with two digits, 2 as 02, into a column two characters wide, so
    // values have to stay within 0 to 99. Towns may share a district, as Köln and Bonn do with 27,
    // so it does not identify a town.
    int kv = 0;     // KV district of its postcodes: a KV's own number or one of its billing offices
};

// The federal states in the register's order; their position + 1 is the two-digit state code of the links.
inline const QStringList &states()
{
    // Position 0 gives 01 for SCH, position 4 gives 05 for NOR and position 15 gives 16 for THU.
    // The order is data: sorting the list or putting an entry in the middle would shift the codes
    // of the states behind it.
    static const QStringList s = {"SCH", "HAM", "NIE", "BRE", "NOR", "HES", "RHE", "BAD",
                                  "BAY", "SAA", "BER", "BRA", "MEC", "SAC", "SAT", "THU"};
    return s;
}

// The readable names for states(), matched by position alone: index 8 is BAY there and Bayern
// here. Nothing checks this at compile time, so both lists have to be changed together and keep
// the same length of sixteen.
inline const QStringList &stateNames()
{
    // Index 4 reads Nordrhein, so a comparison with the full name of the federal state,
    // Nordrhein-Westfalen, does not match it.
    static const QStringList s = {
        "Schleswig-Holstein",     "Hamburg",           "Niedersachsen",  "Bremen",   "Nordrhein", "Hessen",
        "Rheinland-Pfalz",        "Baden-Württemberg", "Bayern",         "Saarland", "Berlin",    "Brandenburg",
        "Mecklenburg-Vorpommern", "Sachsen",           "Sachsen-Anhalt", "Thüringen"};
    return s;
}

// A town's postcodes run from its first one over this many numbers.
inline constexpr int postcodesPerTown = 60;

// Declared ahead of its definition because townOfPostcode() already calls it; without this line
// the header does not compile.
inline const QList<Town> &towns();

// The town whose postcodes hold `plz`, or -1.
inline int townOfPostcode(int plz)
{
    // Linear search over half-open ranges where the first match wins. Köln starts at 50667, so
    // 50667 to 50726 give index 0, while 50727 belongs to no town. The ranges in the table do not
    // overlap, so the order of the towns does not affect which one is found.
    for (int i = 0; i < towns().size(); ++i)
        if (plz >= towns()[i].plz && plz < towns()[i].plz + postcodesPerTown)
            return i;
    // Callers have to test for this before indexing towns(). A text that is no number becomes 0 in
    // QString::toInt and also ends here, since the lowest range begins at 1067.
    return -1;
}

// A new town needs a first postcode at least postcodesPerTown away from every other one. Nürnberg
// covers 90402 to 90461 and Fürth 90762 to 90821, so they stay apart; a town added at the end with
// 90440 would lose its first 22 postcodes to Nürnberg in townOfPostcode().
inline const QList<Town> &towns()
{
    // Postcodes below 10000 have to be written without their leading zero. In C++ a literal 01067
    // is octal and means 567, and 04109 does not compile because 9 is no octal digit.
    static const QList<Town> t = {
        {"Köln", 50667, "0221", "NOR", 27},
        {"Düsseldorf", 40210, "0211", "NOR", 24},
        {"Essen", 45127, "0201", "NOR", 31},
        {"Bonn", 53111, "0228", "NOR", 27},
        {"Aachen", 52062, "0241", "NOR", 21},
        {"Mönchengladbach", 41061, "02161", "NOR", 28},
        {"Duisburg", 47051, "0203", "NOR", 25},
        {"Wuppertal", 42103, "0202", "NOR", 37},
        {"München", 80331, "089", "BAY", 63},
        {"Nürnberg", 90402, "0911", "BAY", 66},
        {"Augsburg", 86150, "0821", "BAY", 70},
        {"Regensburg", 93047, "0941", "BAY", 68},
        {"Würzburg", 97070, "0931", "BAY", 67},
        {"Fürth", 90762, "0911", "BAY", 66},
        {"Bamberg", 96047, "0951", "BAY", 65},
        {"Berlin", 10115, "030", "BER", 72},
        {"Hamburg", 20095, "040", "HAM", 2},
        {"Bremen", 28195, "0421", "BRE", 3},
        {"Hannover", 30159, "0511", "NIE", 9},
        {"Göttingen", 37073, "0551", "NIE", 8},
        {"Osnabrück", 49074, "0541", "NIE", 13},
        {"Lüneburg", 21335, "04131", "NIE", 11},
        {"Frankfurt am Main", 60311, "069", "HES", 40},
        {"Wiesbaden", 65183, "0611", "HES", 45},
        {"Kassel", 34117, "0561", "HES", 42},
        {"Gießen", 35390, "0641", "HES", 41},
        {"Stuttgart", 70173, "0711", "BAD", 61},
        {"Tübingen", 72070, "07071", "BAD", 62},
        {"Freiburg im Breisgau", 79098, "0761", "BAD", 57},
        {"Mannheim", 68159, "0621", "BAD", 56},
        {"Mainz", 55116, "06131", "RHE", 48},
        {"Koblenz", 56068, "0261", "RHE", 47},
        {"Saarbrücken", 66111, "0681", "SAA", 73},
        {"Kiel", 24103, "0431", "SCH", 1},
        {"Lübeck", 23552, "0451", "SCH", 1},
        {"Schwerin", 19053, "0385", "MEC", 78},
        {"Rostock", 18055, "0381", "MEC", 78},
        {"Potsdam", 14467, "0331", "BRA", 79},
        {"Cottbus", 3046, "0355", "BRA", 81},
        {"Dresden", 1067, "0351", "SAC", 94},
        {"Leipzig", 4109, "0341", "SAC", 95},
        {"Görlitz", 2826, "03581", "SAC", 96},
        {"Magdeburg", 39104, "0391", "SAT", 85},
        {"Halle (Saale)", 6108, "0345", "SAT", 86},
        {"Erfurt", 99084, "0361", "THU", 89},
        {"Jena", 7743, "03641", "THU", 90},
    };
    return t;
}

// Names without house numbers. Several have more than one word, and Straße des 17. Juni contains
// digits of its own, so an address joined from street and number cannot be split again at the
// first space or the first digit.
inline const QStringList &streets()
{
    // Umlauts and ß take two bytes in UTF-8 but one in Windows-1252, so a length counted in bytes
    // depends on the encoding: Äußere has six characters and eight bytes in UTF-8.
    static const QStringList s = {"Hauptstraße",
                                  "Bahnhofstraße",
                                  "Schloßallee",
                                  "Mühlenweg",
                                  "Königsallee",
                                  "Am Lindenhof",
                                  "Gartenstraße",
                                  "Friedrich-Ebert-Straße",
                                  "Kölner Straße",
                                  "Marktplatz",
                                  "Schillerstraße",
                                  "Goethestraße",
                                  "Brückenstraße",
                                  "Großer Graben",
                                  "Schäferweg",
                                  "Rosenhöhe",
                                  "Nußbaumweg",
                                  "Weißdornweg",
                                  "Lindenstraße",
                                  "Jägerstraße",
                                  "Fürstenwall",
                                  "Kaiser-Wilhelm-Ring",
                                  "Am Mühlbach",
                                  "Römerstraße",
                                  "Kirchplatz",
                                  "Uferstraße",
                                  "Hohenzollernring",
                                  "Bismarckstraße",
                                  "Lößnitzweg",
                                  "Äußere Sulzbacher Straße",
                                  "Ölmühlenweg",
                                  "Gießener Straße",
                                  "Münsterplatz",
                                  "Straße des 17. Juni",
                                  "Bürgermeister-Smidt-Straße"};
    return s;
}

// Male and female names stand mixed and unmarked, so a salutation that depends on gender cannot be
// derived from an entry or its position.
inline const QStringList &firstNames()
{
    // Hans-Peter is a single entry; code that takes a hyphen as the border between two names would
    // cut it in half.
    static const QStringList s = {"Jürgen", "Sören",  "Günther",    "Ursula",  "Bärbel",  "Jörg",
                                  "Käthe",  "Björn",  "Hans-Peter", "Renée",   "Dörte",   "Matthias",
                                  "Sabine", "Thomas", "Claudia",    "Andreas", "Susanne", "Michael",
                                  "Birgit", "Stefan", "Anja",       "Frank",   "Katrin",  "Ralf",
                                  "Heike",  "Uwe",    "Petra",      "Jens",    "Gudrun",  "Wolfgang"};
    return s;
}

// Günther is here and among the first names, so one word can be both parts of a person's name, and
// a hit on it does not tell which field matched.
inline const QStringList &lastNames()
{
    // Upper-casing cannot be undone for the names with ß: QString::toUpper turns Weiß into WEISS,
    // which is also one character longer and may no longer fit a field measured for the original.
    static const QStringList s = {
        "Müller",   "Schäfer", "Weiß",       "Groß",    "Köhler",     "Krüger", "Böhm",     "Schröder", "Jäger",
        "Hoffmann", "Fuchs",   "Lindemann",  "Wagner",  "Zimmermann", "Braun",  "Koch",     "Richter",  "Klein",
        "Wolf",     "Neumann", "Schwarz",    "Vogel",   "Friedrich",  "Keller", "Günther",  "Lehmann",  "Möller",
        "Döring",   "Schmitz", "Weißenfels", "Nußbaum", "Brückner",   "Kühn",   "Pöhlmann", "Strauß"};
    return s;
}

// Schäfer & Söhne carries an ampersand, which has to be escaped wherever a name is put into XML or
// HTML.
inline const QStringList &firms()
{
    static const QStringList s = {"Muster-Werke",
                                  "Müller-Hütte",
                                  "Schäfer & Söhne",
                                  "Weißstahl",
                                  "Rheinmühle",
                                  "Nordbahn",
                                  "Lindenhof",
                                  "Grünwerk",
                                  "Hütten-Union",
                                  "Brückenbau",
                                  "Glashütte Eberstein",
                                  "Porzellan Kühn",
                                  "Stahlwerk Mörsbach",
                                  "Druckerei Böhler",
                                  "Ölmühle Hansa",
                                  "Textil Förster",
                                  "Maschinenfabrik Kröger",
                                  "Kranbau Weiß",
                                  "Zuckerfabrik Süderau",
                                  "Papierfabrik Lößnitz"};
    return s;
}

// Entries have to be compared as a whole: Rheinland is an entry and also the beginning of
// Rheinland/Hamburg and Rheinland-Pfalz/Saarland, so a prefix search for it finds three. The slash
// keeps such an entry from serving unchanged as a file name.
inline const QStringList &aokRegions()
{
    // Some entries equal a name in stateNames(), such as Bayern, but Nordost, Nordwest and Plus
    // match none, so the state cannot be looked up from the region text.
    static const QStringList s = {"Rheinland",
                                  "Rheinland/Hamburg",
                                  "Bayern",
                                  "Niedersachsen",
                                  "Hessen",
                                  "Nordost",
                                  "Nordwest",
                                  "Plus",
                                  "Baden-Württemberg",
                                  "Sachsen-Anhalt",
                                  "Bremen/Bremerhaven",
                                  "Rheinland-Pfalz/Saarland"};
    return s;
}

// Süd is also the beginning of Südwest, and Rhein-Main occurs again in pkvNames(), so the bare
// word does not tell which list it came from.
inline const QStringList &ikkRegions()
{
    static const QStringList s = {
        "Nord", "Süd", "West", "Ost", "Südwest", "Mitte", "Brandenburg und Berlin", "Rhein-Main", "Niederrhein"};
    return s;
}

// Adjectives with the ending -e, which fits in front of a feminine noun such as Kasse; with a noun
// of another gender the ending would be wrong.
inline const QStringList &ekkNames()
{
    static const QStringList s = {"Hanseatische", "Rheinische",   "Fränkische", "Märkische",          "Schwäbische",
                                  "Sächsische",   "Westfälische", "Pfälzische", "Allgemeine Deutsche"};
    return s;
}

// One entry contains a comma, the one that begins with Hessen. Joining the list with commas and
// splitting it again would give nine pieces instead of eight.
inline const QStringList &lkkRegions()
{
    static const QStringList s = {"Franken und Oberbayern",
                                  "Niederbayern/Oberpfalz und Schwaben",
                                  "Hessen, Rheinland-Pfalz und Saarland",
                                  "Nordrhein-Westfalen",
                                  "Niedersachsen-Bremen",
                                  "Baden-Württemberg",
                                  "Mittel- und Ostdeutschland",
                                  "Schleswig-Holstein und Hamburg"};
    return s;
}

// Bare landscape names without a legal form or a word for insurance, so whatever turns one into an
// insurer's name has to be added by the caller.
inline const QStringList &pkvNames()
{
    static const QStringList s = {"Alpenland",   "Weserland", "Rhein-Main", "Elbtal",   "Bodensee",
                                  "Frankenwald", "Nordsee",   "Isartal",    "Mainufer", "Spreewald"};
    return s;
}

// Endings of a longer name: der Bauwirtschaft begins with a lower-case article and reads properly
// only after a noun such as Berufsgenossenschaft.
inline const QStringList &bgBranches()
{
    static const QStringList s = {"Holz und Metall",
                                  "Handel und Warenlogistik",
                                  "Nahrungsmittel und Gastgewerbe",
                                  "Energie Textil Elektro Medienerzeugnisse",
                                  "Verkehrswirtschaft Post-Logistik",
                                  "Rohstoffe und chemische Industrie",
                                  "der Bauwirtschaft",
                                  "Gesundheitsdienst und Wohlfahrtspflege"};
    return s;
}

// Marien is the form used inside compounds, as in Marien-Hospital, while Josef is a plain name.
// The entries therefore suit a place in front of a hyphenated noun better than standing alone.
inline const QStringList &saints()
{
    static const QStringList s = {"Marien",     "Josef",   "Elisabeth", "Vinzenz",  "Antonius",
                                  "Franziskus", "Barbara", "Hildegard", "Johannes", "Martin"};
    return s;
}

// Both members are strings filled by position, so an entry with code and name exchanged compiles
// without a warning.
struct Speciality {
    QString code;
    QString name;
};

// The codes are distinct and two or three letters long, AM beside HNO, so code that reads them
// must not assume a fixed width. A further entry needs a code of its own, or a search by code
// stops at the earlier one.
inline const QList<Speciality> &specialities()
{
    static const QList<Speciality> s = {{"AM", "Allgemeinmedizin"},
                                        {"IN", "Innere Medizin"},
                                        {"KI", "Kinder- und Jugendmedizin"},
                                        {"AU", "Augenheilkunde"},
                                        {"HNO", "Hals-Nasen-Ohrenheilkunde"},
                                        {"FG", "Frauenheilkunde und Geburtshilfe"},
                                        {"OR", "Orthopädie und Unfallchirurgie"},
                                        {"DE", "Haut- und Geschlechtskrankheiten"},
                                        {"PSY", "Psychiatrie und Psychotherapie"},
                                        {"URO", "Urologie"},
                                        {"CH", "Chirurgie"},
                                        {"NEU", "Neurologie"},
                                        {"RAD", "Radiologie"},
                                        {"AN", "Anästhesiologie"}};
    return s;
}

// Not tied to specialities(): nothing here keeps Handchirurgie from being combined with
// Augenheilkunde. A pairing that makes medical sense needs a rule where the two are drawn.
inline const QStringList &focuses()
{
    static const QStringList s = {"Kardiologie",  "Gastroenterologie", "Pneumologie",  "Rheumatologie",
                                  "Diabetologie", "Kinderkardiologie", "Neonatologie", "Handchirurgie",
                                  "Sportmedizin", "Schlafmedizin"};
    return s;
}

// Langzeit-EKG and Belastungs-EKG share their ending, so a search for the part EKG finds two
// different services.
inline const QStringList &services()
{
    static const QStringList s = {"Akupunktur",
                                  "Sonographie",
                                  "Hautkrebs-Screening",
                                  "Psychosomatische Grundversorgung",
                                  "Langzeit-EKG",
                                  "Schmerztherapie",
                                  "Ambulantes Operieren",
                                  "Hausbesuche",
                                  "Impfungen",
                                  "Reisemedizinische Beratung",
                                  "Lungenfunktionsprüfung",
                                  "Belastungs-EKG"};
    return s;
}

// Free text with commas, a colon, parentheses and a digit, so it must be stored as one field and
// not taken apart at punctuation. No entry holds a tab or a line break, which the package's row
// files use as separators.
inline const QStringList &practiceTexts()
{
    static const QStringList s = {"Termine nach Vereinbarung",
                                  "Barrierefreier Zugang",
                                  "Parkplätze im Hof",
                                  "Sprechstunde auch für Berufstätige",
                                  "Fremdsprachen: Englisch, Türkisch",
                                  "Bitte Versichertenkarte mitbringen",
                                  "Offene Sprechstunde montags ab 8 Uhr",
                                  "Zugang über die Rückseite des Gebäudes (Aufzug)"};
    return s;
}

// A chapter covers the three-character categories from first to last, both included. The letter
// alone does not decide the chapter: D48 belongs to 02 and D50 to 03, while 19 runs from S00 to
// T98.
struct IcdChapter {
    // Text with two digits, so 01 keeps its zero and sorting as text gives the numeric order.
    QString number;
    QString first;
    // Plain string comparison works on three characters: D10 lies between C00 and D48. A longer
    // code has to be cut first, because D48.1 compares greater than D48 and would fall out of its
    // chapter.
    QString last;
    QString title;
    // Starting words for the titles of codes in this chapter. Each chapter has four to six, so an
    // index has to be taken from the size of its own list.
    QStringList nouns;
};

// The chapter number is the position plus one, but the code ranges do not ascend to the end: 22
// with U00 to U99 follows 21 with Z00 to Z99. A binary search by code would therefore fail. The
// ranges also leave gaps, D49 for example lies in no chapter.
inline const QList<IcdChapter> &icdChapters()
{
    // The title of chapter 03 is two adjacent literals that the compiler joins; the blank after
    // des at the end of the first one separates the words.
    static const QList<IcdChapter> c = {
        {"01",
         "A00",
         "B99",
         "Bestimmte infektiöse und parasitäre Krankheiten",
         {"Infektion durch Bakterien", "Virusinfektion", "Darminfektion", "Mykose", "Parasitose"}},
        {"02",
         "C00",
         "D48",
         "Neubildungen",
         {"Bösartige Neubildung des Magens", "Bösartige Neubildung der Lunge", "Gutartige Neubildung der Haut",
          "Neubildung unsicheren Verhaltens", "Carcinoma in situ"}},
        {"03",
         "D50",
         "D90",
         "Krankheiten des Blutes und der blutbildenden Organe sowie bestimmte Störungen mit Beteiligung des "
         "Immunsystems",
         {"Anämie", "Gerinnungsstörung", "Immundefekt", "Krankheit der Milz"}},
        {"04",
         "E00",
         "E90",
         "Endokrine, Ernährungs- und Stoffwechselkrankheiten",
         {"Krankheit der Schilddrüse", "Diabetes mellitus", "Mangelernährung", "Stoffwechselstörung", "Adipositas"}},
        {"05",
         "F00",
         "F99",
         "Psychische und Verhaltensstörungen",
         {"Demenz", "Depressive Episode", "Angststörung", "Störung durch Alkohol", "Persönlichkeitsstörung"}},
        {"06",
         "G00",
         "G99",
         "Krankheiten des Nervensystems",
         {"Entzündliche Krankheit des Zentralnervensystems", "Epilepsie", "Migräne", "Polyneuropathie",
          "Krankheit der Nervenwurzeln"}},
        {"07",
         "H00",
         "H59",
         "Krankheiten des Auges und der Augenanhangsgebilde",
         {"Affektion des Augenlides", "Katarakt", "Glaukom", "Netzhautablösung", "Störung der Sehschärfe"}},
        {"08",
         "H60",
         "H95",
         "Krankheiten des Ohres und des Warzenfortsatzes",
         {"Otitis externa", "Otitis media", "Hörverlust", "Schwindel vestibulären Ursprungs"}},
        {"09",
         "I00",
         "I99",
         "Krankheiten des Kreislaufsystems",
         {"Hypertonie", "Ischämische Herzkrankheit", "Herzinsuffizienz", "Vorhofflimmern", "Hirninfarkt",
          "Krankheit der Venen"}},
        {"10",
         "J00",
         "J99",
         "Krankheiten des Atmungssystems",
         {"Akute Infektion der oberen Atemwege", "Pneumonie", "Asthma bronchiale", "Chronische Bronchitis",
          "Krankheit der Pleura"}},
        {"11",
         "K00",
         "K93",
         "Krankheiten des Verdauungssystems",
         {"Krankheit der Zähne", "Gastritis", "Hernie", "Krankheit der Leber", "Cholelithiasis",
          "Krankheit des Darmes"}},
        {"12",
         "L00",
         "L99",
         "Krankheiten der Haut und der Unterhaut",
         {"Infektion der Haut", "Dermatitis", "Psoriasis", "Urtikaria", "Dekubitalgeschwür"}},
        {"13",
         "M00",
         "M99",
         "Krankheiten des Muskel-Skelett-Systems und des Bindegewebes",
         {"Arthrose", "Rückenschmerzen", "Krankheit der Bandscheiben", "Osteoporose", "Krankheit der Sehnen"}},
        {"14",
         "N00",
         "N99",
         "Krankheiten des Urogenitalsystems",
         {"Glomeruläre Krankheit", "Niereninsuffizienz", "Urolithiasis", "Harnwegsinfektion",
          "Krankheit der Prostata"}},
        {"15",
         "O00",
         "O99",
         "Schwangerschaft, Geburt und Wochenbett",
         {"Schwangerschaft mit abortivem Ausgang", "Ödem in der Schwangerschaft", "Vorzeitige Wehen",
          "Komplikation bei der Entbindung", "Komplikation im Wochenbett"}},
        {"16",
         "P00",
         "P96",
         "Bestimmte Zustände, die ihren Ursprung in der Perinatalperiode haben",
         {"Störung durch kurze Schwangerschaftsdauer", "Geburtsverletzung", "Atemnot beim Neugeborenen",
          "Neugeborenenikterus"}},
        {"17",
         "Q00",
         "Q99",
         "Angeborene Fehlbildungen, Deformitäten und Chromosomenanomalien",
         {"Angeborene Fehlbildung des Herzens", "Lippen-Kiefer-Gaumenspalte", "Angeborene Deformität der Hüfte",
          "Chromosomenanomalie"}},
        {"18",
         "R00",
         "R99",
         "Symptome und abnorme klinische und Laborbefunde, die anderenorts nicht klassifiziert sind",
         {"Störung des Herzschlages", "Husten", "Bauchschmerzen", "Fieber", "Kopfschmerz", "Übelkeit"}},
        {"19",
         "S00",
         "T98",
         "Verletzungen, Vergiftungen und bestimmte andere Folgen äußerer Ursachen",
         {"Oberflächliche Verletzung", "Fraktur des Femurs", "Luxation", "Verbrennung", "Vergiftung",
          "Komplikation nach medizinischer Behandlung"}},
        {"20",
         "V01",
         "Y84",
         "Äußere Ursachen von Morbidität und Mortalität",
         {"Transportmittelunfall", "Sturz", "Exposition gegenüber Rauch", "Tätlicher Angriff"}},
        {"21",
         "Z00",
         "Z99",
         "Faktoren, die den Gesundheitszustand beeinflussen und zur Inanspruchnahme des Gesundheitswesens führen",
         {"Allgemeinuntersuchung", "Notwendigkeit der Impfung", "Nachuntersuchung", "Abhängigkeit von Geräten"}},
        {"22",
         "U00",
         "U99",
         "Schlüsselnummern für besondere Zwecke",
         {"Vorläufige Zuordnung", "Funktionseinschränkung", "Erreger mit Resistenz", "Sekundäre Schlüsselnummer"}},
    };
    return c;
}

// Entries can contradict each other, such as akut and chronisch or links and beidseitig, so two
// drawn for the same title need a check. One can also repeat its noun: Infektion durch Bakterien
// already contains durch Bakterien.
inline const QStringList &icdQualifiers()
{
    static const QStringList s = {"mit Komplikationen",
                                  "ohne Komplikationen",
                                  "akut",
                                  "chronisch",
                                  "rezidivierend",
                                  "links",
                                  "rechts",
                                  "beidseitig",
                                  "durch Bakterien",
                                  "durch Viren",
                                  "mit Beteiligung weiterer Organe",
                                  "im Kindesalter",
                                  "im Erwachsenenalter",
                                  "mit Folgeschäden",
                                  "ohne Folgeschäden"};
    return s;
}

// The same idea as IcdChapter, but with a share in place of a code range, because the chapters
// differ widely in size.
struct OpsChapter {
    // One digit as text. The numbers skip 2, 4 and 7, so they cannot be derived from the position:
    // index 2 holds chapter 5.
    QString number;
    QString title;
    int weight; // share of the codes in percent
    QStringList nouns;
};

// The weights add up to 100: 9 + 5 + 66 + 4 + 13 + 3. Raising one means lowering another, or they
// stop being percentages.
inline const QList<OpsChapter> &opsChapters()
{
    // Of 1000 codes, chapter 5 would get 660 and chapter 9 only 30. Chapter 5 also has the longest
    // list of nouns, twelve, against three in chapter 6, so titles repeat sooner where the list is
    // short.
    static const QList<OpsChapter> c = {
        {"1", "Diagnostische Maßnahmen", 9, {"Biopsie", "Endoskopie", "Untersuchung", "Funktionsprüfung", "Messung"}},
        {"3",
         "Bildgebende Diagnostik",
         5,
         {"Computertomographie", "Magnetresonanztomographie", "Sonographie", "Szintigraphie", "Angiographie"}},
        {"5",
         "Operationen",
         66,
         {"Inzision", "Exzision", "Resektion", "Rekonstruktion", "Naht", "Plastische Operation", "Implantation",
          "Revision", "Destruktion", "Transplantation", "Osteosynthese", "Arthroskopische Operation"}},
        {"6", "Medikamente", 4, {"Applikation von Medikamenten", "Gabe von Zytostatika", "Gabe von Antikörpern"}},
        {"8",
         "Nichtoperative therapeutische Maßnahmen",
         13,
         {"Transfusion", "Dialyse", "Maschinelle Beatmung", "Physikalische Therapie", "Komplexbehandlung",
          "Strahlentherapie"}},
        {"9",
         "Ergänzende Maßnahmen",
         3,
         {"Pflegerische Maßnahme", "Geburtsbegleitende Maßnahme", "Psychotherapie", "Frührehabilitation"}},
    };
    return c;
}

// Each entry brings its own preposition and article in the right case, so it can follow a noun
// directly: Resektion and am Magen give Resektion am Magen.
inline const QStringList &organs()
{
    static const QStringList s = {"am Magen",
                                  "an der Leber",
                                  "am Kniegelenk",
                                  "an der Schilddrüse",
                                  "am Dünndarm",
                                  "an der Wirbelsäule",
                                  "am Hüftgelenk",
                                  "an den Blutgefäßen",
                                  "am Ohr",
                                  "am Auge",
                                  "an der Lunge",
                                  "an der Haut",
                                  "am Herzen",
                                  "an der Niere",
                                  "am Schultergelenk",
                                  "an der Hand",
                                  "am Fuß",
                                  "an der Gallenblase"};
    return s;
}

// Ten entries, so one decimal digit from 0 to 9 indexes the list without a remainder. Removing one
// would leave the digit 9 without a text.
inline const QStringList &opsQualifiers5()
{
    static const QStringList s = {"Offen chirurgisch",  "Laparoskopisch",   "Endoskopisch",   "Perkutan",
                                  "Mit Rekonstruktion", "Mikrochirurgisch", "Minimalinvasiv", "Transluminal",
                                  "Thorakoskopisch",    "Navigiert"};
    return s;
}

// Ten entries as well, and none of them occurs in opsQualifiers5(), so joining one from each list
// never repeats a term. Like those they start with a capital, unlike icdQualifiers().
inline const QStringList &opsQualifiers6()
{
    static const QStringList s = {"Ohne Implantat", "Mit Implantat",     "Einseitig", "Beidseitig", "Links",
                                  "Rechts",         "Mit Lappenplastik", "Partiell",  "Total",      "Mit Drainage"};
    return s;
}

} // namespace datagen::vocab
