#pragma once
// The real message dialogs and file pickers: Qt's message box with the program's German buttons, Qt's file dialogs.
#include "platform/dialogs.h"

class QWidget;

namespace dlg {

// Makes the real dialogs the program's own backend and gives Qt's own dialogs (file, print, preview) their German
// texts where the system has Qt's translations, and keeps the titles of all dialogs whole
// (widgets::keepTitlesWhole); every program with windows calls it first.
void useWidgetDialogs();
// Parent window of the real dialogs.
void setParentWindow(QWidget *parent);

} // namespace dlg
