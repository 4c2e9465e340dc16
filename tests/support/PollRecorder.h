#ifndef VELQUIN_POLLRECORDER_H
#define VELQUIN_POLLRECORDER_H

// What a live panel of a polled input type receives: the values, what the
// poll knew of each (PollValueState) and the arrival time of every data
// report, while the panel's own handler runs as well.

#include "KorvoPanel.h"
#include "PanelEvents.h"

#include <chrono>
#include <cstdint>
#include <vector>

struct PollRecorder
{
    explicit PollRecorder(KorvoPanel* panel)
    {
        panel->Bind(EVT_WIFI_DATA, [this](wxCommandEvent& event) {
            const WifiEvent* report = dynamic_cast<const WifiEvent*>(&event);
            if (report != NULL)
            {
                polls.emplace_back(report->m_packet.values, report->m_packet.values + POLL_VALUE_COUNT);
                states.emplace_back(report->m_packet.valueStates, report->m_packet.valueStates + POLL_VALUE_COUNT);
                arrivals.push_back(std::chrono::steady_clock::now());
            }
            event.Skip();
        });
    }

    std::vector<std::vector<int32_t>> polls;
    std::vector<std::vector<uint8_t>> states;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
};

// The states of a whole poll result: those given first, POLL_VALUE_NONE in
// the places after.
inline std::vector<uint8_t> PollStates(std::vector<uint8_t> first)
{
    first.resize(POLL_VALUE_COUNT, POLL_VALUE_NONE);
    return first;
}

// A whole poll result: the values given first, zeros in the places after.
inline std::vector<int32_t> PollValues(std::vector<int32_t> first)
{
    first.resize(POLL_VALUE_COUNT, 0);
    return first;
}

#endif
