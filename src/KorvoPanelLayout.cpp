/*
 * Holds the panel's grid flags and paint entry point. The drawing and hit-testing methods here
 * have empty bodies, and FindWidgetAt finds nothing. Snapping can only change while the grid is
 * shown.
 */
#include "KorvoPanel.h"

// Placeholder bodies: the layout display and mouse editor replace them.
void KorvoPanel::DrawLayout(wxDC&, int) {}
void KorvoPanel::OnPaint(wxPaintEvent&)
{
    // The paint context is still created, as the toolkit expects in every paint handler.
    wxPaintDC dc(this);
}
void KorvoPanel::Redraw() {}
GenericWidget* KorvoPanel::FindWidgetAt(const wxPoint&) { return NULL; }
// Skipped, so the toolkit's default mouse handling still runs.
void KorvoPanel::OnMouse(wxMouseEvent& event) { event.Skip(); }
void KorvoPanel::ToggleGrid() { m_showGrid = !m_showGrid; }
void KorvoPanel::ToggleSnapToGrid()
{
    // With the grid hidden, snapping keeps its current setting.
    if (m_showGrid)
        m_snapToGrid = !m_snapToGrid;
}
void KorvoPanel::SetBackground(const wxString&, const wxString&, int) {}
