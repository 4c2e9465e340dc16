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

// Numbered packets "$,<n>,#," of one integer field (id 1). The separator
// after the footer keeps packets that share one receive apart.
std::string CountPacket(long n);

// Writes input_ascii.xml for CountPacket and a template that shows the
// count in a value display (widget 0) and in an event-dependent line chart
// (widget 1) over the demo background. Needs the run-time data (TempWorkDir(true)).
void UseCountLayout(const TempWorkDir& dir);

// A received chunk of a stream of CountPacket (one receive, one packet):
// whether the panel shows it (its first token is the header), and the count
// it sets (-1 when it ends before one).
bool ChunkIsShown(const std::string& chunk);
long CountIn(const std::string& chunk);

// Records the payload of every data report the panel handles, letting the
// panel's own handler run as well.
struct DataRecorder
{
    explicit DataRecorder(KorvoPanel* panel);
    std::vector<std::string> chunks;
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
