#ifndef VELQUIN_TESTS_MENUCHOICE_H
#define VELQUIN_TESTS_MENUCHOICE_H

#include "MainWindow.h"

#include <wx/menu.h>

// What the menu does when the user picks an item: a check item flips its
// mark first, then the menu sends the command on to the frame. False when
// the menu bar holds no such item.
inline bool ChooseFromMenu(int id)
{
    wxMenuBar* bar = MainWindow::GetInstance()->m_menuBar;
    wxMenu* menu = NULL;
    wxMenuItem* item = bar->FindItem(id, &menu);
    if (item == NULL)
        return false;
    if (item->IsCheckable())
        item->Check(!item->IsChecked());
    menu->SendEvent(id, item->IsCheckable() ? int(item->IsChecked()) : -1);
    return true;
}

#endif
