/*
 * Turns the right flags of the logged-in user into a plain description of the main window: the
 * controls to hide, the start page and the menu tree. rightsView reads each flag once through
 * rights::denied and derives everything else from the resulting booleans, so buttons and menus
 * follow the same decision. Handlers and controls are named by strings, which must match the main
 * window's own names.
 */
#include "app/rights.h"

namespace rights {

// The comparison is case-sensitive and does not trim: "n" denies, while "N", " n" and an empty
// flag grant.
bool denied(const QString &flag)
{
    return flag == QLatin1String("n");
}

} // namespace rights

QStringList RightsView::menuCaptions() const
{
    QStringList out;
    for (const MenuView &m : menu)
        out << m.caption;
    return out;
}

// The pointer leads into this view's own menu list, so it holds only while the view lives and its
// menu is not changed. Null means that no entry has the caption, as for "Adressen" when that right
// is denied.
const MenuView *RightsView::menuEntry(const QString &caption) const
{
    for (const MenuView &m : menu)
        if (m.caption == caption)
            return &m;
    return nullptr;
}

// With LokalAdressen "n" and the other flags empty, hiddenControls holds pnl_Adressen and
// img_Adressverzeichnis, addressPageAtStart is false, and the menu reads Datei, ICD/OPS,
// Servicebereich, ?.
RightsView rightsView(const MainFields &main)
{
    RightsView v;
    v.adressen = !rights::denied(main.LokalAdressen);
    v.icdops = !rights::denied(main.LokalICDOPS);
    v.service = !rights::denied(main.LokalService);
    v.eCat = !rights::denied(main.LokalBenutzereCat);
    v.ktr = !rights::denied(main.LokalKTR);

    if (!v.adressen)
        v.hiddenControls << QStringLiteral("pnl_Adressen") << QStringLiteral("img_Adressverzeichnis");
    if (!v.icdops)
        v.hiddenControls << QStringLiteral("img_icdopsrecherche");
    if (!v.service)
        v.hiddenControls << QStringLiteral("img_Einstellungen");
    if (!v.eCat)
        v.hiddenControls << QStringLiteral("img_eCat");
    v.addressPageAtStart = v.adressen;

    // The order of these appends is the order of the menu bar. "Datei" depends on no right, so
    // every user can end the program.
    v.menu << MenuView{QStringLiteral("Datei"),
                       QStringLiteral("Datei1"),
                       {{QStringLiteral("Beenden"), QStringLiteral("Beenden1Click")}}};
    if (v.adressen)
        v.menu << MenuView{QStringLiteral("Adressen"),
                           QStringLiteral("Adressen1"),
                           {{QStringLiteral("Kostenträger §105"), QStringLiteral("KostentrgerPflege1Click")},
                            {QStringLiteral("Kostenträger §300"), QStringLiteral("Kostentrger3001Click")},
                            {QStringLiteral("Kostenträger §301"), QStringLiteral("Kostentrger3011Click")},
                            {QStringLiteral("Kostenträger §302"), QStringLiteral("Kostentrger3021Click")},
                            {QStringLiteral("Kostenträger KBV"), QStringLiteral("KostentrgerKBV1Click")},
                            {QStringLiteral("Krankenhäuser / Reha"), QStringLiteral("KrankenhuserReha1Click")},
                            {QStringLiteral("Niedergelassene Ärzte"), QStringLiteral("Niedergelassenerzte1Click")}}};
    if (v.icdops)
        v.menu << MenuView{QStringLiteral("ICD/OPS"),
                           QStringLiteral("ICDOPS1"),
                           {{QStringLiteral("ICD Alphabetisch"), QStringLiteral("ICDAlphabetisch1Click")},
                            {QStringLiteral("OPS Alphabetisch"), QStringLiteral("OPSAlphabetisch1Click")}}};
    if (v.service)
        v.menu << MenuView{QStringLiteral("Servicebereich"),
                           QStringLiteral("Servicebereich1"),
                           {{QStringLiteral("Update / Import"), QStringLiteral("UpdateImport1Click")},
                            {QStringLiteral("Export"), QStringLiteral("Export1Click")},
                            {QStringLiteral("Benutzerverwaltung"), QStringLiteral("Benutzerverwaltung1Click")}}};
    // The eCat and ktr rights do not count for the help items; neither of them adds a menu of its
    // own.
    MenuView help{QStringLiteral("?"), QStringLiteral("N1"), {}};
    // The help items come only with at least one of the work areas; a user with none keeps an empty "?".
    if (v.adressen || v.icdops || v.service)
        help.items = {
            {QStringLiteral("Hilfe"), QStringLiteral("Hilfe1Click")},
            {QStringLiteral("Fehler / Korrekturwunsch melden"), QStringLiteral("FehlerKorrekturwunschmelden1Click")},
            {QStringLiteral("Info"), QStringLiteral("Info1Click")}};
    v.menu << help;
    return v;
}
