#ifndef VELQUIN_MAINFRAME_H
#define VELQUIN_MAINFRAME_H

#include "common.h"

// The program's one top-level frame: a wxFrame that shows at once and never
// stands active without a window of its own holding the keyboard focus.
//
// Showing at once: under a window manager the toolkit would hold the first
// show back until the manager reports the size of its decorations, and
// meanwhile realize the window at a placeholder size of 2 x 1: every box in
// it (the menu bar first) is then laid out smaller than its content, which
// GTK reports on stderr at each start, a panel painting into it passes an
// empty clip rectangle, and the frame appears in a corner of the screen
// instead of its centre.
//
// Keeping the focus: the program's key filter (Ctrl+F) sees only the keys
// that reach one of its windows. When the focused window goes (Home closes
// the panel, Open Editor hides the start page, a widget's button is deleted)
// the keys would reach only the frame's native window, which knows nothing
// but the menu accelerators, until the user clicked into the frame. While a
// dialog has disabled the frame, the dialog takes the focus whenever the
// frame is given it.
class MainFrame : public wxFrame
{
public:
    MainFrame(const wxString& title, const wxSize& size, long style);

private:
    void OnIdle(wxIdleEvent& event);
    void OnPaint(wxPaintEvent& event);
};

#endif
