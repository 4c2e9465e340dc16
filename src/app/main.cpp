/*
 * Makes KorvoConf the program's wxWidgets application and supplies its entry point.
 */
#include "KorvoConf.h"

wxIMPLEMENT_APP(KorvoConf);
