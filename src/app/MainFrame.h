#ifndef VELQUIN_MAINFRAME_H
#define VELQUIN_MAINFRAME_H

#include "common.h"

// The program's one top-level frame: a plain wxFrame that shows at once.
//
// Under a window manager the toolkit would hold the first show back until the
// manager reports the size of its decorations, and meanwhile realize the
// window at a placeholder size of 2 x 1: every box in it (the menu bar first)
// is then laid out smaller than its content, which GTK reports on stderr at
// each start, a panel painting into it passes an empty clip rectangle, and
// the frame appears in a corner of the screen instead of its centre.
class MainFrame : public wxFrame
{
public:
    MainFrame(const wxString& title, const wxSize& size, long style);
};

#endif
