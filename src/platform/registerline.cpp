/*
 * Looks up Land names and table field lists in constant tables and screens bytes for control
 * characters. landName and isLandCode both go through landOf, so a code counts as known exactly
 * when it has a name. The tables in fields and isText are built on the first call and only read
 * afterwards, so later calls share them without a lock.
 */
#include "platform/registerline.h"

#include <QList>
#include <QPair>

#include <array>

namespace registerline {
namespace {

struct Land {
    const char *code;
    const char *name; // UTF-8
};

// "Baden-Würtemberg" with one "t" is how the register import has always shown it.
constexpr Land kLaender[] = {
    {"SCH", "Schleswig-Holstein"},
    {"HAM", "Hamburg"},
    {"NIE", "Niedersachsen"},
    {"BRE", "Bremen"},
    {"NOR", "Nordrhein-Westfalen"},
    {"HES", "Hessen"},
    {"RHE", "Rheinland-Pfalz"},
    {"BAD", "Baden-W\xC3\xBCrtemberg"},
    {"BAY", "Bayern"},
    {"SAA", "Saarland"},
    {"BER", "Berlin"},
    {"BRA", "Brandenburg"},
    {"MEC", "Mecklenburg-Vorpommern"},
    {"SAC", "Sachsen"},
    {"SAT", "Sachsen-Anhalt"},
    {"THU", "Th\xC3\xBCringen"},
};

// The pointer leads into the static array, so it stays valid and the caller frees nothing. The
// comparison is by exact bytes: "HAM" is found, "ham" gives null.
const Land *landOf(QByteArrayView code)
{
    for (const Land &l : kLaender)
        if (code == QByteArrayView(l.code))
            return &l;
    return nullptr;
}

} // namespace

QString landName(QByteArrayView code)
{
    const Land *l = landOf(code);
    return l ? QString::fromUtf8(l->name) : QString();
}

bool isLandCode(QByteArrayView code)
{
    return landOf(code) != nullptr;
}

const QStringList &fields(QByteArrayView table)
{
    static const QList<QPair<QByteArray, QStringList>> lines = {
        {"v5_arzt",
         QStringLiteral("enr,fachbereich,landkreis,nachname,vorname,titel,strasse,plz,anr,ort,email,telefon1,"
                        "telefon2,telefon3,telefax1,telefax2,telefax3,teilnahmeform,arzttyp")
             .split(QLatin1Char(','))},
        {"v5_arztfachgebiete", {QStringLiteral("anr"), QStringLiteral("abkuerzung"), QStringLiteral("schwerpunkt")}},
        {"v5_arztfachgebietestamm", {QStringLiteral("abkuerzung"), QStringLiteral("bezeichnung")}},
        {"v5_arztleistungen", {QStringLiteral("anr"), QStringLiteral("bezeichnung")}},
        {"v5_arztoeffnungszeiten",
         {QStringLiteral("anr"), QStringLiteral("tag"), QStringLiteral("von"), QStringLiteral("bis")}},
        {"v5_arzttexte", {QStringLiteral("enr"), QStringLiteral("bezeichnung")}},
    };
    // Static because the function returns a reference; a local list would be gone by the time the
    // caller reads it.
    static const QStringList none;
    for (const auto &line : lines)
        if (table == QByteArrayView(line.first))
            return line.second;
    return none;
}

bool isText(QByteArrayView bytes)
{
    // One flag per byte value, true for a byte that rules text out.
    static const auto noText = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 0x20; ++c)
            t[size_t(c)] = c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r';
        for (int c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D})
            t[size_t(c)] = true;
        return t;
    }();
    // Where char is signed, the byte 0xFC would index at -4; the cast makes it 252.
    for (const char c : bytes)
        if (noText[static_cast<unsigned char>(c)])
            return false;
    // Empty input gets here too and counts as text.
    return true;
}

} // namespace registerline
