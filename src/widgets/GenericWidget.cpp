/*
 * Builds and maintains one widget of a layout. The constructor computes its scale steps and fonts,
 * scales the type's pictures and, in a live panel with a chart type, creates the chart. ApplyScale
 * rebuilds every scaled picture and offset from the type and empties the drawing cache, and the
 * scale and hue handlers feed it from the sliders. MoveTo and PlaceButtons keep the edit buttons
 * at the corner of the scaled background. The edit buttons and the six hidden controls are made
 * lazily, once each, binding their panel handlers when made, so anything that reads a slider or
 * the signal field must make them first.
 */
#include "GenericWidget.h"
#include "GenericWidgetCache.h"
#include "GenericWidgetMath.h"
#include "KorvoPanel.h"
#include "WidgetType.h"

#include <wx/bmpbuttn.h>
#include <wx/slider.h>

using namespace WidgetMath;

// The id range is taken from the first and last offsets, so an offset added outside them must move
// those bounds as well.
static_assert(ID_WIDGET_CLOSE == LOWEST_CONTROL_OFFSET && ID_CHART_GRID == HIGHEST_CONTROL_OFFSET,
              "the usable widget ids follow from the lowest and highest control offsets");

namespace
{
// A picture that is not loaded counts as zero wide, so positions built from it fall back to the
// widget's own corner.
int PictureWidth(const wxImage& picture)
{
    return picture.IsOk() ? picture.GetWidth() : 0;
}

int PictureHeight(const wxImage& picture)
{
    return picture.IsOk() ? picture.GetHeight() : 0;
}
}

GenericWidget::GenericWidget(KorvoPanel* parent, WidgetType* type, int x, int y, int id, int signal,
                             const wxString& label, const wxString& unit, float scaleFactor, float offsetFactor,
                             float graphicalScaleFactor, float l_lower, float l_higher, float l_sensibility,
                             float l_textsensibility, wxColour l_colour, int l_fscala,
                             const wxString& axisNameX, const wxString& axisNameY, int chartMode)
    : m_panel(parent), m_type(type), m_id(id), m_signal(signal),
      m_graphicalScale(SanitizeGraphicalScale(graphicalScaleFactor)), m_scaleFactor(scaleFactor),
      m_offsetFactor(offsetFactor), m_value(0), m_hue(0), m_editMode(false), m_label(label), m_unit(unit), m_x(x),
      m_y(y), m_needleX(-1), m_needleY(-1), m_alertX(0), m_alertY(0), m_displayX(0), m_displayY(0), m_minAlert(-1),
      m_maxAlert(-1), m_ledType(-1), m_lastToggle(0), m_blinkOn(false), m_firstDraw(true), m_alarmUnshown(false),
      m_shown(true),
      m_signalLabel(NULL), m_scaleLabel(NULL), m_signalText(NULL), m_scaleSlider(NULL), m_hueLabel(NULL),
      m_hueSlider(NULL), m_editButton(NULL), m_closeButton(NULL), m_controlsOrigin(), m_tickStep(0), m_labelStep(0),
      m_lower(l_lower), m_higher(l_higher), m_sensibility(l_sensibility), m_textSensibility(l_textsensibility),
      m_lineColour(l_colour), m_redZones(l_fscala), m_plot(NULL), m_plotLayer(NULL), m_chartStart(), m_axisX(NULL),
      m_axisY(NULL), m_darkTheme(true), m_gridShown(false), m_chartMode(chartMode), m_axisNameX(axisNameX),
      m_axisNameY(axisNameY), m_plotBehind(false), m_chartClearButton(NULL), m_chartThemeButton(NULL),
      m_chartGridButton(NULL), m_chartScreenshotButton(NULL), m_drawingCache(new DrawingCache)
{
    gettimeofday(&m_chartStart, NULL);
    // ComputeScaleSteps writes its results into m_tickStep and m_labelStep.
    ComputeScaleSteps(*m_type, m_graphicalScale, m_lower, m_higher, m_sensibility, m_textSensibility, m_tickStep,
                      m_labelStep);

    m_labelFont = wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString,
                         wxFONTENCODING_DEFAULT);
    // The value font starts as a copy of the label font; ApplyScale below gives it a point size
    // that follows the graphical scale.
    m_valueFont = m_labelFont;

    // Positions come from templates as they stand: the sums are pinned to the int range.
    m_controlsOrigin = wxPoint(PinnedSum(m_x, PictureWidth(m_type->background)), m_y);

    // Must come after the fonts are set: it resizes m_valueFont and fills the scaled pictures that
    // the buttons and Contains read.
    ApplyScale();

    // Charts live only in a live panel; the widget's own chart mode does not decide it.
    if (!m_panel->m_editorMode && m_type->chartType >= 0)
        CreateChart();
}

GenericWidget::~GenericWidget()
{
    wxWindow* controls[] = {m_signalLabel, m_signalText, m_hueLabel, m_hueSlider,
                            m_scaleSlider, m_scaleLabel, m_editButton, m_closeButton};
    for (wxWindow* control : controls)
    {
        if (control)
            control->Destroy();
    }
}

void GenericWidget::SetDynamicScale(float l_lower, float l_higher, float l_sensibility, float l_textsensibility,
                                    const wxColour& l_colour, int l_fscala)
{
    m_lower = l_lower;
    m_higher = l_higher;
    m_sensibility = l_sensibility;
    m_textSensibility = l_textsensibility;
    m_lineColour = l_colour;
    m_redZones = l_fscala;
    ComputeScaleSteps(*m_type, m_graphicalScale, m_lower, m_higher, m_sensibility, m_textSensibility, m_tickStep,
                      m_labelStep);
}

void GenericWidget::ApplyScale()
{
    // Sanitized again because OnScaleChanged sets m_graphicalScale from the slider before calling
    // here.
    m_graphicalScale = SanitizeGraphicalScale(m_graphicalScale);
    const float scale = m_graphicalScale;
    const WidgetType& type = *m_type;

    m_valueFont.SetPointSize(ValueFontPointSize(scale));
    // Every picture is scaled from the type's original, never from the current one, so repeated
    // scaling loses nothing and drops any hue turns.
    m_bgImage = ScalePicture(type.background, scale);
    // A needle offset below zero on either axis leaves the needle picture and offsets as they
    // were, so m_needleX and m_needleY keep -1 from the constructor.
    if (type.needleX >= 0 && type.needleY >= 0)
    {
        m_needleImage = ScalePicture(type.needle, scale);
        m_needleX = ScaledOffset(type.needleX, scale);
        m_needleY = ScaledOffset(type.needleY, scale);
    }
    if (type.alertOff.IsOk())
    {
        m_alertOffImage = ScalePicture(type.alertOff, scale);
        m_alertOnImage = ScalePicture(type.alertOn, scale);
        m_alertX = ScaledOffset(type.alertX, scale);
        m_alertY = ScaledOffset(type.alertY, scale);
    }
    if (type.displayX >= 0 && type.displayY >= 0)
    {
        m_displayX = ScaledOffset(type.displayX, scale);
        m_displayY = ScaledOffset(type.displayY, scale);
    }
    if (type.barImage.IsOk())
        m_barImage = ScalePicture(type.barImage, scale);
    // Cached bitmaps were made from the old pictures and would show the old size or hue if kept.
    m_drawingCache->Forget();
}

void GenericWidget::OnScaleChanged()
{
    // The slider is read on the next line, so the hidden controls must exist; when they already
    // do, this returns at once.
    MakeHiddenControls();
    m_graphicalScale = GraphicalScaleFromSlider(m_scaleSlider->GetValue());
    ApplyScale();
    // Moving to the current position re-places the buttons against the rescaled background width.
    MoveTo(wxPoint(m_x, m_y));
    PlaceButtons();
    m_signalText->Refresh();
    m_scaleSlider->Refresh();
}

void GenericWidget::OnHueChanged()
{
    MakeHiddenControls();
    // The slider runs from -100 to 100, so the hue turn ranges from -1 to 1.
    m_hue = m_hueSlider->GetValue() / 100.0f;
    // Each change turns the pictures as they are now, so changes add up
    // until the next ApplyScale starts again from the type's pictures.
    if (m_bgImage.IsOk())
        m_bgImage.RotateHue(m_hue);
    if (m_alertOnImage.IsOk())
        m_alertOnImage.RotateHue(m_hue);
    if (m_needleImage.IsOk())
        m_needleImage.RotateHue(m_hue);
    m_drawingCache->Forget();
}

wxRect GenericWidget::EditButtonRect() const
{
    // Both buttons straddle the background's top right corner. For m_x 100 and a 200 pixel wide
    // picture, x is 290, with the edit button at m_y + 10 and the close button at m_y - 10.
    return wxRect(PinnedSum(m_x, PictureWidth(m_bgImage) - 10), PinnedSum(m_y, 10), 20, 20);
}

wxRect GenericWidget::CloseButtonRect() const
{
    return wxRect(PinnedSum(m_x, PictureWidth(m_bgImage) - 10), PinnedSum(m_y, -10), 20, 20);
}

void GenericWidget::MakeEditButtons()
{
    // The null check makes both buttons and their bindings happen once for the widget's life; the
    // close button is made together with this one.
    if (m_editButton != NULL)
        return;
    // The pictures fill the 20 x 20 buttons: with the theme's border and
    // padding around them there would be no room left, and the buttons
    // would show blank.
    m_editButton = new wxBitmapButton(m_panel, m_id + ID_WIDGET_EDIT, m_panel->EditButtonPicture(),
                                      EditButtonRect().GetPosition(), wxSize(20, 20), wxBU_AUTODRAW | wxBORDER_NONE);
    m_closeButton = new wxBitmapButton(m_panel, m_id + ID_WIDGET_CLOSE, m_panel->CloseButtonPicture(),
                                       CloseButtonRect().GetPosition(), wxSize(20, 20),
                                       wxBU_AUTODRAW | wxBORDER_NONE);
    // Buttons made while editing appear at once; otherwise they wait for SetEditMode.
    m_editButton->Show(m_editMode);
    m_closeButton->Show(m_editMode);
    // Bound with the buttons: a panel of widgets whose buttons were never
    // made hands each of its events to no handler of theirs.
    m_panel->Bind(wxEVT_BUTTON, &KorvoPanel::OnWidgetClose, m_panel, m_id + ID_WIDGET_CLOSE);
    m_panel->Bind(wxEVT_BUTTON, &KorvoPanel::OnWidgetModify, m_panel, m_id + ID_WIDGET_EDIT);
}

void GenericWidget::MakeHiddenControls()
{
    if (m_signalLabel != NULL)
        return;
    // Offsets are pinned sums, so a widget placed near the int limits cannot overflow the control
    // positions.
    auto near = [this](int dx, int dy) {
        return wxPoint(PinnedSum(m_controlsOrigin.x, dx), PinnedSum(m_controlsOrigin.y, dy));
    };
    const wxSize controlSize(50, 20);
    // The controls form three rows 20 pixels apart, at offsets 10, 30 and 50, each a 50 x 20
    // caption at the origin's x with its control 50 pixels to its right.
    m_signalLabel = new wxStaticText(m_panel, wxID_ANY, wxT("Signal ID"), near(0, 10), controlSize,
                                     wxALIGN_CENTER_VERTICAL);
    m_signalText = new wxTextCtrl(m_panel, wxID_ANY, wxString::Format(wxT("%d"), m_signal), near(50, 10),
                                  controlSize, 0);
    m_scaleLabel = new wxStaticText(m_panel, wxID_ANY, wxT("Scale"), near(0, 30), controlSize,
                                    wxALIGN_CENTER_VERTICAL);
    // The scale slider starts at 50 of its 0 to 100 range, whatever the widget's current scale.
    m_scaleSlider = new wxSlider(m_panel, m_id + ID_WIDGET_SCALE, 50, 0, 100, near(50, 30), controlSize,
                                 wxSL_HORIZONTAL);
    m_hueLabel = new wxStaticText(m_panel, wxID_ANY, wxT("Hue"), near(0, 50), controlSize, wxALIGN_CENTER_VERTICAL);
    m_hueSlider = new wxSlider(m_panel, m_id + ID_WIDGET_HUE, 0, -100, 100, near(50, 50), controlSize,
                               wxSL_HORIZONTAL);
    wxWindow* made[] = {m_signalLabel, m_signalText, m_scaleLabel, m_scaleSlider, m_hueLabel, m_hueSlider};
    for (wxWindow* control : made)
        control->Hide();
    // Only the two sliders get handlers; the signal field is read only when UpdateSignalFromText
    // is called.
    m_panel->Bind(wxEVT_SCROLL_CHANGED, &KorvoPanel::OnWidgetScale, m_panel, m_id + ID_WIDGET_SCALE);
    m_panel->Bind(wxEVT_SCROLL_CHANGED, &KorvoPanel::OnWidgetHue, m_panel, m_id + ID_WIDGET_HUE);
}

void GenericWidget::PlaceButtons()
{
    if (m_editButton == NULL)
        return;
    m_editButton->Move(EditButtonRect().GetPosition());
    m_closeButton->Move(CloseButtonRect().GetPosition());
    m_editButton->Refresh();
    m_closeButton->Refresh();
}

void GenericWidget::MoveTo(const wxPoint& point)
{
    m_x = point.x;
    m_y = point.y;
    PlaceButtons();
}

void GenericWidget::SetEditMode(bool on)
{
    m_editMode = on;
    if (m_editButton != NULL)
    {
        m_editButton->Show(on);
        m_closeButton->Show(on);
    }
    // Leaving edit mode hides the six controls; entering it shows none of them, only the buttons.
    if (!on && m_signalLabel != NULL)
    {
        wxWindow* hidden[] = {m_signalLabel, m_signalText, m_scaleSlider, m_scaleLabel, m_hueLabel, m_hueSlider};
        for (wxWindow* control : hidden)
            control->Hide();
    }
}

bool GenericWidget::Contains(const wxPoint& point) const
{
    // Uses the scaled background, so a widget with no loaded picture has an empty rectangle and
    // contains no point.
    return wxRect(m_x, m_y, PictureWidth(m_bgImage), PictureHeight(m_bgImage)).Contains(point);
}

void GenericWidget::UpdateSignalFromText()
{
    // The field always holds the signal in decimal: without the field the
    // signal is what it would read.
    if (m_signalText != NULL)
        m_signal = LeadingInteger(m_signalText->GetValue());
}

bool GenericWidget::IsShown() const
{
    // Answers the widget's own flag rather than the window's shown state.
    return m_shown;
}
