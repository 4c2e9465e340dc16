#ifndef VELQUIN_GENERICWIDGET_H
#define VELQUIN_GENERICWIDGET_H

#include "common.h"

#include <sys/time.h>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class KorvoPanel;
class WidgetType;
class mpWindow;
class mpFXYVector;
class mpScaleX;
class mpScaleY;

// Control id offsets: a widget's controls carry its id plus one of these.
enum
{
    ID_WIDGET_CLOSE = 130,
    ID_WIDGET_SCALE = 230,
    ID_WIDGET_EDIT = 330,
    ID_WIDGET_HUE = 430,
    ID_CHART_CLEAR = 430,
    ID_CHART_THEME = 630,
    ID_CHART_SCREENSHOT = 730,
    ID_CHART_GRID = 830
};

// Chart modes of a widget.
enum ChartMode
{
    CHART_NONE = -1,
    CHART_TIME_DEPENDENT = 0,
    CHART_EVENT_DEPENDENT = 1
};

// What one frame shows of a widget, taken once per frame and drawn from
// since: two equal looks show the same pixels. Its settled part follows the
// widget's settings only; its changing part follows the value and, for a
// blinking lamp, the clock.
struct WidgetLook
{
    // Settled part.
    const WidgetType* type = NULL;
    int x = 0;
    int y = 0;
    wxImage background;
    wxImage needlePicture;
    wxImage alertOn;
    wxImage alertOff;
    wxImage barPicture;
    int needleX = 0, needleY = 0, alertX = 0, alertY = 0, displayX = 0, displayY = 0;
    float graphicalScale = 0, tickStep = 0, labelStep = 0, lower = 0, higher = 0, sensibility = 0,
          textSensibility = 0;
    wxColour lineColour;
    int redZones = 0;
    wxFont valueFont;
    wxFont labelFont;
    wxString label;
    bool editMode = false;

    // Changing part; an empty rectangle is a part not drawn. First what it
    // was taken from besides the settled part: the value and what turns it
    // into a needle, a text and a lamp.
    float value = 0;
    wxString textValue;
    wxString unit;
    float scaleFactor = 0, offsetFactor = 0, minAlert = 0, maxAlert = 0;
    int ledType = 0;
    wxBitmap needle;
    float needleAngle = 0;
    wxRect needleArea;
    wxRect bar;
    int lamp = 0;  // WidgetMath::LampPicture
    wxRect lampArea;
    // The lamp shows an alarm of a value handed in since the frame before,
    // which the value now does not raise.
    bool alarmHeld = false;
    bool valueShown = false;
    wxString valueText;
    wxPoint valueAt;
    wxRect valueArea;  // with room for glyph parts reaching past the text's extent

    bool SameSettledPart(const WidgetLook& other) const;
    bool SameChangingPart(const WidgetLook& other) const;
    // Everything the changing part covers.
    wxRect ChangingArea() const;
};

// One widget of a layout. It is never a window of its own: it draws itself
// on the drawing context its panel hands it, while its edit controls and its
// chart are child windows of the panel. The edit controls are made only when
// something needs them: a live panel never shows them, and a layout of a
// thousand widgets would otherwise take the toolkit minutes to open, making
// eight windows for each.
class GenericWidget : public wxPanel
{
public:
    GenericWidget(KorvoPanel* parent, WidgetType* type, int x, int y, int id, int signal,
                  const wxString& label, const wxString& unit, float scaleFactor, float offsetFactor,
                  float graphicalScaleFactor, float l_lower, float l_higher, float l_sensibility,
                  float l_textsensibility, wxColour l_colour, int l_fscala,
                  const wxString& axisNameX, const wxString& axisNameY, int chartMode);
    virtual ~GenericWidget();

    void SetDynamicScale(float l_lower, float l_higher, float l_sensibility, float l_textsensibility,
                         const wxColour& l_colour, int l_fscala);
    void ApplyScale();
    void OnScaleChanged();
    void OnHueChanged();
    void PlaceButtons();
    void MoveTo(const wxPoint& point);
    void SetEditMode(bool on);
    bool Contains(const wxPoint& point) const;
    void UpdateSignalFromText();
    bool IsShown() const override;

    // Where the edit and close buttons sit on the panel, whether they have
    // been made or the editor draws them there.
    wxRect EditButtonRect() const;
    wxRect CloseButtonRect() const;
    // The edit and close buttons, made once: the editor makes them for the
    // widget the user points at, shown while the widget is in edit mode.
    void MakeEditButtons();
    // The six controls no user action shows (the captions, the signal field
    // and the two sliders), made once, where the widget was made.
    void MakeHiddenControls();

    // Drawing, in the order the panel calls it.
    void DrawBackground(wxDC& dc);
    void DrawDynamicScale(wxDC& dc);
    void DrawIndicator(wxDC& dc);
    void DrawAlert(wxDC& dc);
    void DrawDisplay(wxDC& dc);
    void DrawSelection(wxDC& dc);
    void AppendChartPoint(int drawMode);
    // The clamp that the needle's drawing applies, for a sample taken
    // without drawing.
    void LimitValueToScale();

    // Frames drawn piece by piece: the look of this frame, taken as a paint
    // takes it (the clamp applies, a blinking lamp steps); measure is a
    // context that measures the value text as it will be drawn.
    WidgetLook TakeLook(wxDC& measure);
    // The widget as the look shows it, in the order of the calls above.
    void DrawLook(wxDC& dc, const WidgetLook& look);
    // Whether a redraw may show the widget otherwise than the look, its
    // settled part unchanged: with another value (or another unit, factor,
    // alert limit or lamp type) anywhere, or with a lamp that blinks in the
    // lamp's place (LampArea). Neither: the look taken now would be the same.
    bool InputsDifferFrom(const WidgetLook& look) const;
    bool LampMayBlink() const;
    // Values come faster than frames: the panel hands each one in and calls
    // NoteAlarm, so that an alarm any of them raises reaches the lamp's next
    // frame even when a later value before that frame raises none. Once a
    // frame has shown the lamp (AlarmShown), it follows the value again.
    void NoteAlarm();
    void AlarmShown();
    wxRect LampArea() const;
    // Whether the widget's settings are still those of the look.
    bool SettledAs(const WidgetLook& look) const;
    // Everything the widget draws with the look, on the panel.
    wxRect AreaOf(const WidgetLook& look, wxDC& measure) const;
    wxRect ScaleArea(wxDC& measure) const;

    // Chart.
    void CreateChart();
    void ClearChart();
    void ToggleChartTheme();
    void ToggleChartGrid();
    void SaveChartScreenshot();
    // Hands the samples taken since the last call to the plot. The panel
    // calls it once per shown frame, however many samples came in between.
    void ShowChartSamples();

    KorvoPanel* m_panel;
    WidgetType* m_type;
    int m_id;
    int m_signal;
    float m_graphicalScale;
    float m_scaleFactor;
    float m_offsetFactor;
    float m_value;
    wxString m_textValue;
    float m_hue;
    bool m_editMode;
    wxString m_label;
    wxString m_unit;
    wxImage m_bgImage;
    int m_x;
    int m_y;
    wxImage m_needleImage;
    int m_needleX;
    int m_needleY;
    wxImage m_alertOnImage;
    wxImage m_alertOffImage;
    int m_alertX;
    int m_alertY;
    wxImage m_barImage;
    int m_displayX;
    int m_displayY;
    float m_minAlert;
    float m_maxAlert;
    int m_ledType;
    time_t m_lastToggle;
    bool m_blinkOn;
    bool m_firstDraw;
    bool m_alarmUnshown;  // a value since the last frame raised an alarm
    bool m_shown;
    wxStaticText* m_signalLabel;
    wxStaticText* m_scaleLabel;
    wxTextCtrl* m_signalText;
    wxSlider* m_scaleSlider;
    wxStaticText* m_hueLabel;
    wxSlider* m_hueSlider;
    wxFont m_labelFont;
    wxFont m_valueFont;
    wxBitmapButton* m_editButton;
    wxBitmapButton* m_closeButton;
    // Where the hidden controls start: beside the type's picture as loaded,
    // at the place the widget was made.
    wxPoint m_controlsOrigin;
    float m_tickStep;
    float m_labelStep;
    float m_lower;
    float m_higher;
    float m_sensibility;
    float m_textSensibility;
    wxColour m_lineColour;
    int m_redZones;
    mpWindow* m_plot;
    mpFXYVector* m_plotLayer;
    timeval m_chartStart;
    std::vector<double> m_chartTimes;
    std::vector<double> m_chartValues;
    mpScaleX* m_axisX;
    mpScaleY* m_axisY;
    bool m_darkTheme;
    bool m_gridShown;
    int m_chartMode;
    wxString m_axisNameX;
    wxString m_axisNameY;
    // Samples were taken that the plot does not show yet.
    bool m_plotBehind;
    // The chart's buttons, owned by the panel like the plot: the panel's
    // handlers tell by them whose button a click came from.
    wxButton* m_chartClearButton;
    wxButton* m_chartThemeButton;
    wxButton* m_chartGridButton;
    wxButton* m_chartScreenshotButton;

    // Replaceable (tests replace them): the blinking lamp's clock in whole
    // seconds, and the chooser of a chart screenshot's file, which answers
    // the empty text when the user cancels.
    std::function<time_t()> m_blinkClock;
    std::function<wxString()> m_chooseScreenshotPath;

private:
    // What a paint reuses from the one before: bitmaps of the scaled
    // pictures, the background with its scale, the last rotated needle and
    // the texts (GenericWidgetCache.h).
    struct DrawingCache;
    std::unique_ptr<DrawingCache> m_drawingCache;

    void TakeSettledPart(WidgetLook& look) const;
    void TakeIndicator(WidgetLook& look);
    void TakeLamp(WidgetLook& look);
    void TakeValueText(WidgetLook& look);
    void DrawIndicatorOf(wxDC& dc, const WidgetLook& look);
    void DrawLampOf(wxDC& dc, const WidgetLook& look);
    void DrawValueTextOf(wxDC& dc, const WidgetLook& look);
    void DrawLabel(wxDC& dc);
};

#endif
