/*
 * Holds one widget's settings and on-screen position. The constructor copies each argument into
 * its member and fills the rest with defaults. The needle and alert positions and the LED type
 * start at -1, and every child-control and chart pointer starts at NULL. MoveTo and SetEditMode
 * only store their argument. Contains hit-tests against the background picture's bounds. The other
 * methods have empty bodies, so calling them changes nothing.
 */
#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "WidgetType.h"

// Placeholder bodies: the widget model, drawing and chart replace them.
GenericWidget::GenericWidget(KorvoPanel* parent, WidgetType* type, int x, int y, int id, int signal,
                             const wxString& label, const wxString& unit, float scaleFactor, float offsetFactor,
                             float graphicalScaleFactor, float l_lower, float l_higher, float l_sensibility,
                             float l_textsensibility, wxColour l_colour, int l_fscala,
                             const wxString& axisNameX, const wxString& axisNameY, int chartMode)
    : m_panel(parent), m_type(type), m_id(id), m_signal(signal), m_graphicalScale(graphicalScaleFactor),
      m_scaleFactor(scaleFactor), m_offsetFactor(offsetFactor), m_value(0), m_hue(0), m_editMode(false),
      m_label(label), m_unit(unit), m_x(x), m_y(y), m_needleX(-1), m_needleY(-1), m_alertX(0), m_alertY(0),
      m_displayX(0), m_displayY(0), m_minAlert(-1), m_maxAlert(-1), m_ledType(-1), m_lastToggle(0),
      m_blinkOn(false), m_firstDraw(true), m_shown(true), m_signalLabel(NULL), m_scaleLabel(NULL),
      m_signalText(NULL), m_scaleSlider(NULL), m_hueLabel(NULL), m_hueSlider(NULL), m_editButton(NULL),
      m_closeButton(NULL), m_tickStep(0), m_labelStep(0), m_lower(l_lower), m_higher(l_higher),
      m_sensibility(l_sensibility), m_textSensibility(l_textsensibility), m_lineColour(l_colour),
      m_redZones(l_fscala), m_plot(NULL), m_plotLayer(NULL), m_chartStart(), m_axisX(NULL), m_axisY(NULL),
      m_darkTheme(true), m_gridShown(false), m_chartMode(chartMode), m_axisNameX(axisNameX),
      m_axisNameY(axisNameY)
{
}

GenericWidget::~GenericWidget() {}
void GenericWidget::SetDynamicScale(float, float, float, float, const wxColour&, int) {}
void GenericWidget::ApplyScale() {}
void GenericWidget::OnScaleChanged() {}
void GenericWidget::OnHueChanged() {}
void GenericWidget::PlaceButtons() {}
void GenericWidget::MoveTo(const wxPoint& point)
{
    // Only the top-left corner moves; the hit area in Contains follows it because it is built from
    // m_x and m_y on every call.
    m_x = point.x;
    m_y = point.y;
}
void GenericWidget::SetEditMode(bool on) { m_editMode = on; }
bool GenericWidget::Contains(const wxPoint& point) const
{
    // The rectangle has a closed left/top edge and an open right/bottom edge: a widget at (10,20)
    // with a 100x50 picture contains (109,69) but not (110,20). Without a valid picture the size
    // is 0x0, so no point is ever inside.
    return wxRect(m_x, m_y, m_bgImage.IsOk() ? m_bgImage.GetWidth() : 0,
                  m_bgImage.IsOk() ? m_bgImage.GetHeight() : 0).Contains(point);
}
void GenericWidget::UpdateSignalFromText() {}
bool GenericWidget::IsShown() const { return m_shown; }
void GenericWidget::DrawBackground(wxDC&) {}
void GenericWidget::DrawDynamicScale(wxDC&) {}
void GenericWidget::DrawIndicator(wxDC&) {}
void GenericWidget::DrawAlert(wxDC&) {}
void GenericWidget::DrawDisplay(wxDC&) {}
void GenericWidget::DrawSelection(wxDC&) {}
void GenericWidget::AppendChartPoint(int) {}
void GenericWidget::CreateChart() {}
void GenericWidget::ClearChart() {}
void GenericWidget::ToggleChartTheme() {}
void GenericWidget::ToggleChartGrid() {}
void GenericWidget::SaveChartScreenshot() {}
