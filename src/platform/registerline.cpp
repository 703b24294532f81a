#include "platform/registerline.h"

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
    static const QStringList arzt =
        QStringLiteral("enr,fachbereich,landkreis,nachname,vorname,titel,strasse,plz,anr,ort,email,telefon1,telefon2,"
                       "telefon3,telefax1,telefax2,telefax3,teilnahmeform,arzttyp")
            .split(QLatin1Char(','));
    static const QStringList fachgebiete = {QStringLiteral("anr"), QStringLiteral("abkuerzung"),
                                            QStringLiteral("schwerpunkt")};
    static const QStringList fachgebietestamm = {QStringLiteral("abkuerzung"), QStringLiteral("bezeichnung")};
    static const QStringList leistungen = {QStringLiteral("anr"), QStringLiteral("bezeichnung")};
    static const QStringList oeffnungszeiten = {QStringLiteral("anr"), QStringLiteral("tag"), QStringLiteral("von"),
                                                QStringLiteral("bis")};
    static const QStringList texte = {QStringLiteral("enr"), QStringLiteral("bezeichnung")};
    static const QStringList none;
    if (table == QByteArrayView("v5_arzt"))
        return arzt;
    if (table == QByteArrayView("v5_arztfachgebiete"))
        return fachgebiete;
    if (table == QByteArrayView("v5_arztfachgebietestamm"))
        return fachgebietestamm;
    if (table == QByteArrayView("v5_arztleistungen"))
        return leistungen;
    if (table == QByteArrayView("v5_arztoeffnungszeiten"))
        return oeffnungszeiten;
    if (table == QByteArrayView("v5_arzttexte"))
        return texte;
    return none;
}

bool isText(QByteArrayView bytes)
{
    static const auto noText = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 0x20; ++c)
            t[size_t(c)] = c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r';
        for (int c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D})
            t[size_t(c)] = true;
        return t;
    }();
    for (const char c : bytes)
        if (noText[static_cast<unsigned char>(c)])
            return false;
    return true;
}

} // namespace registerline
