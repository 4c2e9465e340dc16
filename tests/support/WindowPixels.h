#ifndef VELQUIN_WINDOWPIXELS_H
#define VELQUIN_WINDOWPIXELS_H

#include "common.h"

// What the display server holds for a window right now, read back from the
// server itself: the pixels a person would see there, whichever way they got
// there (a paint, a drawing straight onto the window, a child control).
// Other windows lying on top show as well: tests that read the screen run on
// a display of their own (PrivateDisplay.h).
wxImage WindowPixels(wxWindow* window);

#endif
