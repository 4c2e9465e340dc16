/*
 * Handles the reader thread's events and looks up input fields. Events are ignored until the panel
 * is ready. A lost connection shows an error box, and any other event only increments
 * m_dataReports.
 */
#include "KorvoPanel.h"
#include "MessageBoxes.h"
#include "PanelEvents.h"

#include <cmath>

// Until the decoder lands the panel only counts the data it receives.
void KorvoPanel::OnThreadEvent(wxCommandEvent& event)
{
    // Dropped before the panel is ready, including a lost-connection report.
    if (!m_ready)
        return;
    if (event.GetEventType() == EVT_WIFI_LOST)
    {
        ShowMessageBox(wxT("Connection Lost"), wxT("Error"), wxOK | wxICON_ERROR);
        return;
    }
    // A lost connection returned above, so it is never counted.
    ++m_dataReports;
}

InputField KorvoPanel::FindSignal(int id)
{
    // The first field with this id wins; with no match a default-constructed field is returned by
    // value.
    for (const InputField& field : m_fields)
        if (field.id == id)
            return field;
    return InputField();
}

float KorvoPanel::EvaluateFormula(const wxString&, double)
{
    // Every formula yields NaN, and NaN compares false with everything.
    return NAN;
}
