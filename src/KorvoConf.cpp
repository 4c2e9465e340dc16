/*
 * Start-up succeeds at once, exit returns 0, and the filter returns -1 (Event_Skip), so every
 * event goes on to its normal handlers.
 */
#include "KorvoConf.h"
bool KorvoConf::OnInit() { return true; }
int KorvoConf::OnExit() { return 0; }
int KorvoConf::FilterEvent(wxEvent&) { return -1; }
