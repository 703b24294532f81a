#pragma once
// What the rights of the logged-in user's group allow: which pages, page buttons and menu entries the main
// window shows. The main window only applies this; the decision lives here so it can be checked without a
// window. Only the exact value "n" denies a right; without user management every right is empty and granted.
#include "app/mainfields.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace rights {

bool denied(const QString &flag);

} // namespace rights

struct MenuItemView {
    QString caption;
    QString handler; // name of the main window's handler the item calls
};

struct MenuView {
    QString caption;
    QString name; // objectName of the menu
    QList<MenuItemView> items;
};

struct RightsView {
    bool adressen = true;
    bool icdops = true;
    bool service = true;
    bool eCat = true; // the case-audit button starts hidden whatever this says
    bool ktr = true;  // stored, evaluated nowhere

    // Controls the start-up hides after a login (objectNames of the main window).
    QStringList hiddenControls;
    // The address page is the start page unless the address right is denied.
    bool addressPageAtStart = true;
    // The run-time main menu, top-level entries in order.
    QList<MenuView> menu;

    QStringList menuCaptions() const;
    const MenuView *menuEntry(const QString &caption) const;
};

RightsView rightsView(const MainFields &main);
