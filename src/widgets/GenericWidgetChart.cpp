#include "GenericWidget.h"
#include "ChartAxis.h"
#include "ChartTrace.h"
#include "GenericWidgetMath.h"
#include "KorvoPanel.h"
#include "WidgetType.h"

#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wxMathPlot/mathplot.h>

using namespace WidgetMath;

namespace
{
// A widget keeps this many chart samples; the oldest goes first.
const size_t CHART_WINDOW = 1000;

struct ChartTheme
{
    wxColour background;
    wxColour drawing;  // texts and everything else but the axes
    wxColour axes;
};

ChartTheme DarkTheme()
{
    return ChartTheme{*wxBLACK, *wxWHITE, wxColour(96, 96, 96)};
}

ChartTheme LightTheme()
{
    return ChartTheme{*wxWHITE, *wxBLACK, wxColour(96, 96, 96)};
}

void SetTheme(mpWindow* plot, const ChartTheme& theme)
{
    plot->SetColourTheme(theme.background, theme.drawing, theme.axes);
}

// The current view of the plot drawn at the given size and saved. The plot's
// own screenshot leaves the picture's text colour at the drawing context's
// black, which the dark theme's black background swallows: the axes lose
// their numbers and names. Here the layers draw on a context that carries
// the theme's colours, as the window's own paint does.
bool SavePlotPicture(mpWindow* plot, const wxString& path, wxBitmapType type, const wxSize& size,
                     const ChartTheme& theme)
{
    const int windowWidth = plot->GetScrX();
    const int windowHeight = plot->GetScrY();
    wxBitmap picture(size.GetWidth(), size.GetHeight(), 24);
    {
        wxMemoryDC dc(picture);
        dc.SetBackground(wxBrush(theme.background));
        dc.Clear();
        dc.SetTextForeground(theme.drawing);
        dc.SetTextBackground(theme.background);
        // Scales for the picture's size over the same view; the window's
        // view is not changed by them.
        wxCoord width = size.GetWidth();
        wxCoord height = size.GetHeight();
        plot->SetScr(width, height);
        plot->Fit(plot->GetDesiredXmin(), plot->GetDesiredXmax(), plot->GetDesiredYmin(), plot->GetDesiredYmax(),
                  &width, &height);
        for (unsigned int i = 0; i < plot->CountAllLayers(); ++i)
        {
            mpLayer* layer = plot->GetLayer(int(i));
            if (layer != NULL && layer->IsVisible())
                layer->Plot(dc, *plot);
        }
    }
    plot->SetScr(windowWidth, windowHeight);
    plot->Fit(plot->GetDesiredXmin(), plot->GetDesiredXmax(), plot->GetDesiredYmin(), plot->GetDesiredYmax());
    return picture.ConvertToImage().SaveFile(path, type);
}

wxString ChooseScreenshotPathWithDialog()
{
    wxFileDialog dialog(NULL, _("Save a screenshot"), wxEmptyString, wxEmptyString,
                        wxT("BMP image (*.bmp) | *.bmp|JPEG image (*.jpg) | *.jpeg;*.jpg|PNG image (*.png) | *.png"),
                        wxFD_SAVE);
    if (dialog.ShowModal() != wxID_OK)
        return wxEmptyString;
    return dialog.GetPath();
}
}

void GenericWidget::CreateChart()
{
    const float scale = m_graphicalScale;
    m_plot = new mpWindow(m_panel, wxID_ANY, wxPoint(m_x, m_y), ChartSize(scale), wxSUNKEN_BORDER);
    // The plot paints its whole window from its own buffer: nothing need
    // erase it first, and with a font of its own the drawing context of a
    // paint looks nothing up in the theme.
    m_plot->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_plot->SetOwnFont(m_plot->GetFont());
    // Set before the layers exist: the axes keep the library's own pen until
    // the first theme switch.
    SetTheme(m_plot, DarkTheme());

    m_plotLayer = new ChartTrace;
    m_plotLayer->SetContinuity(true);
    m_plotLayer->SetPen(wxPen(m_lineColour, 2, wxPENSTYLE_SOLID));
    m_plotLayer->SetDrawOutsideMargins(false);

    wxFont axisFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    // The library's axes, drawn from the label texts and pictures they keep.
    m_axisX = new ChartAxisX(m_axisNameX, int(mpALIGN_BOTTOM), true, (unsigned int)mpX_NORMAL);
    m_axisY = new ChartAxisY(m_axisNameY, int(mpALIGN_LEFT), true);
    m_axisX->SetFont(axisFont);
    m_axisY->SetFont(axisFont);
    m_axisX->SetDrawOutsideMargins(false);
    m_axisY->SetDrawOutsideMargins(false);

    m_plot->SetMargins(10, 10, 50, 50);
    m_plot->AddLayer(m_axisX);
    m_plot->AddLayer(m_axisY);
    m_plot->AddLayer(m_plotLayer);
    m_plot->EnableDoubleBuffer(true);
    m_plot->EnableMousePanZoom(false);
    // The plot starts without scroll bars. Switching them off once more would
    // make the library hide scroll bars that a window without scroll styles
    // does not have, which the toolkit reports as a failed assertion.
    m_plot->Fit();

    // The buttons keep their size at every graphical scale; only their row follows the plot.
    struct ChartButton
    {
        const wxChar* label;
        int left;
        int idOffset;
        void (KorvoPanel::*handler)(wxCommandEvent&);
        wxButton** kept;
    };
    const ChartButton buttons[] = {
        {wxT("Clear"), 10, ID_CHART_CLEAR, &KorvoPanel::OnChartClear, &m_chartClearButton},
        {wxT("Theme"), 100, ID_CHART_THEME, &KorvoPanel::OnChartTheme, &m_chartThemeButton},
        {wxT("Grid"), 190, ID_CHART_GRID, &KorvoPanel::OnChartGrid, &m_chartGridButton},
        {wxT("Screenshot"), 280, ID_CHART_SCREENSHOT, &KorvoPanel::OnChartScreenshot, &m_chartScreenshotButton},
    };
    int top = ChartButtonsTop(scale, m_y);
    for (const ChartButton& button : buttons)
    {
        *button.kept = new wxButton(m_panel, m_id + button.idOffset, button.label,
                                    wxPoint(PinnedSum(m_x, button.left), top), wxSize(80, 20), 0);
        m_panel->Bind(wxEVT_BUTTON, button.handler, m_panel, m_id + button.idOffset);
    }
}

void GenericWidget::AppendChartPoint(int drawMode)
{
    if (m_panel->m_editorMode || m_chartMode == CHART_NONE || m_chartMode != drawMode)
        return;
    timeval now;
    gettimeofday(&now, NULL);
    if (m_chartTimes.size() >= CHART_WINDOW && m_chartValues.size() >= CHART_WINDOW)
    {
        m_chartTimes.erase(m_chartTimes.begin());
        m_chartValues.erase(m_chartValues.begin());
    }
    m_chartTimes.push_back(ChartSampleTime(m_chartStart, now));
    // Taken after the needle's clamp of this paint: the chart records what the widget shows.
    m_chartValues.push_back(m_value);
    // A fast module gives many samples per shown frame: the plot copies and
    // scans all samples each time it is handed them, so it gets them once
    // per frame (ShowChartSamples).
    m_plotBehind = true;
}

void GenericWidget::ShowChartSamples()
{
    if (!m_plotBehind)
        return;
    m_plotBehind = false;
    if (m_plotLayer)
    {
        m_plotLayer->SetData(m_chartTimes, m_chartValues);
        m_plot->Fit();
    }
}

void GenericWidget::ClearChart()
{
    // The plot keeps its last curve until the next sample replaces it.
    gettimeofday(&m_chartStart, NULL);
    m_chartTimes.clear();
    m_chartValues.clear();
}

void GenericWidget::ToggleChartTheme()
{
    m_darkTheme = !m_darkTheme;
    if (!m_plot)
        return;
    SetTheme(m_plot, m_darkTheme ? DarkTheme() : LightTheme());
    m_plot->UpdateAll();
}

void GenericWidget::ToggleChartGrid()
{
    m_gridShown = !m_gridShown;
    if (!m_plot)
        return;
    m_axisX->SetTicks(!m_gridShown);
    m_axisY->SetTicks(!m_gridShown);
    m_plot->UpdateAll();
}

void GenericWidget::SaveChartScreenshot()
{
    wxString path = m_chooseScreenshotPath ? m_chooseScreenshotPath() : ChooseScreenshotPathWithDialog();
    if (path.IsEmpty() || !m_plot)
        return;
    // The picture shows every sample taken so far, even between two frames.
    ShowChartSamples();
    // A screenshot that cannot be written passes silently, without the toolkit's own error box.
    wxLogNull quiet;
    SavePlotPicture(m_plot, path, ScreenshotTypeForPath(path), wxSize(500, 500),
                    m_darkTheme ? DarkTheme() : LightTheme());
}
