#ifndef VELQUIN_LIVEPANELTESTSUPPORT_H
#define VELQUIN_LIVEPANELTESTSUPPORT_H

// Helpers for tests of a live panel fed by a peer on 127.0.0.1: a layout
// that shows a packet counter, the packets it reads, and recorders of what
// the panel was handed and painted.

#include "TestSupport.h"
#include "KorvoPanel.h"
#include "PanelEvents.h"

#include <string>
#include <vector>

// Numbered packets "$,<n>,#," of one integer field (id 1), as the module
// writes them: the separator after the footer belongs to no packet, and the
// panel is handed "$,<n>,#" (FramedCountPacket).
std::string CountPacket(long n);
std::string FramedCountPacket(long n);

// Writes input_ascii.xml for CountPacket and a template that shows the
// count in a value display (widget 0) and in an event-dependent line chart
// (widget 1) over the demo background. Needs the run-time data (TempWorkDir(true)).
void UseCountLayout(const TempWorkDir& dir);

// The packets a panel is handed for a stream of CountPackets from 0 on that
// ends where `sent` ends: every whole one; one cut off at the end is not.
std::vector<std::string> FramedCountPackets(const std::string& sent);

// The count a packet of CountPackets sets, -1 when it holds none.
long CountIn(const std::string& packet);

// Records the packet of every data report the panel handles, letting the
// panel's own handler run as well.
struct DataRecorder
{
    explicit DataRecorder(KorvoPanel* panel);
    std::vector<std::string> packets;
};

// Counts the paint events a window receives, letting its own handler run.
struct PaintCounter
{
    explicit PaintCounter(wxWindow* window);
    int paints = 0;
};

// Runs the toolkit's events until the window has had no paint for quietMs
// (true), or timeoutMs has passed (false): what was asked of it is done,
// however slow the machine.
bool PumpUntilNoPaintFor(const PaintCounter& counter, int quietMs, int timeoutMs);

#endif
