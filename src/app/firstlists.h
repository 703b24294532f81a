#pragma once
// The first lists of the catalogue page, loaded by the start-up into the trees that carry these names:
// tree_ICDOPS (catalogue year) and tree_ICDOPSSuchhistory. A page that is not installed yet has no such tree; its
// list is then skipped. The address page loads its own first lists.
class Tfrm_Main;

namespace firstlists {

// The first 1000 codes of the year's ICD table by title.
void catalogueList(Tfrm_Main &main, int year);
// The 20 newest catalogue rows of the search history.
void catalogueSearchHistory(Tfrm_Main &main);

} // namespace firstlists
