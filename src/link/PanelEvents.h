#ifndef VELQUIN_PANELEVENTS_H
#define VELQUIN_PANELEVENTS_H

#include "common.h"

#include <cstdint>

// Reports of a reader thread to its panel, and the editor's save request.
// The type number is also the event id, and each event carries the integer 1.
inline const wxEventTypeTag<wxCommandEvent> EVT_WIFI_DATA(4011);
inline const wxEventTypeTag<wxCommandEvent> EVT_WIFI_LOST(4012);
inline const wxEventTypeTag<wxCommandEvent> EVT_WIFI_CONNECTED(4013);
inline const wxEventTypeTag<wxCommandEvent> EVT_WIFI_FAILED(4014);
inline const wxEventTypeTag<wxCommandEvent> EVT_SAVE_TEMPLATE(120);
// Tells a panel that data reports wait in its hand-over queue (ReportQueue);
// the reports themselves reach its handlers as EVT_WIFI_DATA and EVT_WIFI_LOST.
inline const wxEventTypeTag<wxCommandEvent> EVT_WIFI_REPORTS_WAITING(wxNewEventType());

enum
{
    WIFI_CHUNK_SIZE = 512,   // one stream receive, and the longest packet
    POLL_VALUE_COUNT = 20    // values of one Modbus or CAN poll cycle
};

// What a poll cycle knows of the value in one place of its result.
enum PollValueState : uint8_t
{
    POLL_VALUE_NONE = 0,   // no new value: not polled, or the read failed
    POLL_VALUE_READ = 1,   // the module gave this value in this cycle
    POLL_VALUE_STALE = 2   // every read of it has failed for a while: no reading stands
};

// What one EVT_WIFI_DATA carries: one packet of the stream (zero after its count)
// or, for the polled input types, twenty 32-bit values, each with what the
// poll knows of it (a value is only a reading where its state says READ).
struct WifiPacket
{
    unsigned char bytes[WIFI_CHUNK_SIZE] = {};
    int count = 0;
    int32_t values[POLL_VALUE_COUNT] = {};
    uint8_t valueStates[POLL_VALUE_COUNT] = {};
};

// A command event that travels with its own copy of the packet, so that the
// reader thread never shares a buffer with the GUI thread.
class WifiEvent : public wxCommandEvent
{
public:
    explicit WifiEvent(wxEventType type)
        : wxCommandEvent(type, type)
    {
        SetInt(1);
    }

    wxEvent* Clone() const override { return new WifiEvent(*this); }

    WifiPacket m_packet;
};

#endif
