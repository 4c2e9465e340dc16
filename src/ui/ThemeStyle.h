#pragma once

#include <wx/window.h>

// Style rules of the desktop theme for one control alone, given in the
// theme's own style language (its selectors are the control's inner nodes,
// e.g. "entry" or "button"). Some controls stand at fixed places and sizes
// that the theme's default padding leaves too little room in for their
// texts; a rule here trims that padding without changing any other control.
// Returns false if the theme did not take the rules.
bool AddThemeStyle(wxWindow* control, const char* rules);
