#ifndef VELQUIN_DIALOGTEXT_H
#define VELQUIN_DIALOGTEXT_H

#include "common.h"

// Text helpers shared by the program's dialogs, whose controls stand at
// fixed positions.

// The font the dialogs give their controls: the small dialog font their
// fixed layouts were measured for.
wxFont FormFont();

// The bold heading a dialog shows inside its form, sized to its text in
// that font; a heading wider than maxWidth goes on over more lines.
wxStaticText* AddHeading(wxWindow* form, const wxString& text, const wxPoint& position,
                         int maxWidth = wxDefaultCoord);

#endif
