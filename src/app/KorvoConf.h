/*
 * Declares the application object that the toolkit starts, stops, and passes every event through
 * first.
 */
#ifndef VELQUIN_KORVOCONF_H
#define VELQUIN_KORVOCONF_H

#include "common.h"

// The application object.
class KorvoConf : public wxApp
{
public:
    KorvoConf();
    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
};

#endif
