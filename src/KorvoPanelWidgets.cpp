/*
 * Looks up the panel's widgets by id with linear scans of m_widgets, and picks the next free id.
 * The event handlers and dialogs here have empty bodies.
 */
#include "KorvoPanel.h"
#include "GenericWidget.h"

// Placeholder bodies: widget management replaces them.
int KorvoPanel::GetNextWidgetId()
{
    // The next id is one past the highest: no widgets gives 0, and ids {0,3,7} give 8. Gaps are
    // never reused.
    int highest = -1;
    for (GenericWidget* widget : m_widgets)
        highest = std::max(highest, widget->m_id);
    return highest + 1;
}
GenericWidget* KorvoPanel::FindWidget(int id)
{
    // Returns the first widget with the id, or NULL.
    for (GenericWidget* widget : m_widgets)
        if (widget->m_id == id)
            return widget;
    return NULL;
}
void KorvoPanel::ClearWidgets() {}
void KorvoPanel::OnWidgetClose(wxCommandEvent&) {}
void KorvoPanel::OnWidgetScale(wxCommandEvent&) {}
void KorvoPanel::OnWidgetModify(wxCommandEvent&) {}
void KorvoPanel::OnWidgetHue(wxCommandEvent&) {}
void KorvoPanel::OnChartClear(wxCommandEvent&) {}
void KorvoPanel::OnChartTheme(wxCommandEvent&) {}
void KorvoPanel::OnChartScreenshot(wxCommandEvent&) {}
void KorvoPanel::OnChartGrid(wxCommandEvent&) {}
void KorvoPanel::ShowAddWidgetDialog() {}
void KorvoPanel::ShowInputTypeDialog() {}
void KorvoPanel::AddOrUpdateWidget(GenericWidget*, const wxString&, int, const wxString&, const wxString&, float,
                                   float, float, float, float, float, const wxColour&, int, float, float, int,
                                   const wxString&, const wxString&, int)
{
}
void KorvoPanel::RefreshDeviceList() {}
