#pragma once
// The first lists of the main window, loaded by the start-up into the trees of the pages that carry these names:
// tree_ICDOPS (catalogue year), tree_Adressen, tree_AdressenSuchhistory and tree_ICDOPSSuchhistory. A page that is
// not installed yet has no such tree; its list is then skipped.
class Tfrm_Main;

namespace firstlists {

// The first 1000 codes of the year's ICD table by title.
void catalogueList(Tfrm_Main &main, int year);
// Every institution with its address, in the order of stored statement 8.
void addressList(Tfrm_Main &main);
// The 20 newest rows of each search history.
void searchHistories(Tfrm_Main &main);
// Installs the three as the main window's start-up hooks.
void install(Tfrm_Main &main);

} // namespace firstlists
