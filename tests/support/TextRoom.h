#ifndef VELQUIN_TEXTROOM_H
#define VELQUIN_TEXTROOM_H

#include "common.h"

#include <string>

// The width, in pixels, that a field or a list's entry really has for its
// text in the running theme: its text area inside its border, padding and,
// for a list, its arrow button. -1 if the control has no text entry. The
// control must be shown and laid out.
int TextRoom(wxWindow* control);

// Empty if the control's text, measured in the control's own font, fits the
// room above; else what is cut, for a test's message.
std::string TextCut(wxWindow* control, const wxString& text);

#endif
