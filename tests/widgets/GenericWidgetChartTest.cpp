// A widget's chart: the plot window and its buttons, the sample window, the
// sample clock, the theme and grid switches and the screenshot.

#include "GenericWidgetMath.h"
#include "TestSupport.h"
#include "WidgetDialog.h"
#include "WidgetTestKit.h"

#include <wxMathPlot/mathplot.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace kit;

namespace
{
// A plain type of 100 x 60 whose chartType of 0 gives a widget on a live panel a chart.
std::unique_ptr<WidgetType> ChartType()
{
    std::unique_ptr<WidgetType> type = PlainType(100, 60);
    type->chartType = 0;
    return type;
}

// Returns the first direct child of the panel that is a button with this label, or NULL if there
// is none.
wxButton* FindChartButton(KorvoPanel* panel, const wxString& label)
{
    for (wxWindow* child : panel->GetChildren())
    {
        wxButton* button = dynamic_cast<wxButton*>(child);
        if (button && button->GetLabel() == label)
            return button;
    }
    return NULL;
}

// The panel's handlers find widgets in its list; the test window still owns
// them, so the list is emptied before the panel goes.
class Listed
{
public:
    // A Listed must be declared after its PanelWindow, so that it is destroyed, and the list
    // emptied, before the window.
    Listed(KorvoPanel* panel, const std::vector<GenericWidget*>& widgets) : m_panel(panel)
    {
        m_panel->m_widgets = widgets;
    }
    ~Listed() { m_panel->m_widgets.clear(); }

private:
    KorvoPanel* m_panel;
};

// What a click on the widget's chart button sends: its command event, from
// the button up to the panel. False when the widget has no such button.
bool PressChartButton(KorvoPanel* panel, GenericWidget* widget, int offset, const char* label)
{
    // Matches both the widget's id plus the button's offset and the label, because ids can repeat
    // across widgets. If several children match, the last one wins.
    wxButton* button = NULL;
    for (wxWindow* child : panel->GetChildren())
        if (child->GetId() == widget->m_id + offset && child->GetLabel() == wxString::FromUTF8(label))
            button = dynamic_cast<wxButton*>(child);
    if (button == NULL)
        return false;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // The button's handler processes the event first; as a command event it then propagates up to
    // the panel.
    button->GetEventHandler()->ProcessEvent(click);
    return true;
}

// Returns at most length bytes from the start of the file. The result is shorter when the file is
// shorter, and empty when the file cannot be opened.
std::string FileStart(const std::string& path, size_t length)
{
    std::ifstream in(path, std::ios::binary);
    std::string start(length, '\0');
    in.read(&start[0], length);
    start.resize(in.gcount());
    return start;
}
}

TEST(GenericWidgetChart, PlotAndButtonsFollowTheGraphicalScaleButButtonsKeepTheirSize)
{
    const struct
    {
        float scale;
        wxSize plot;
        int buttonTop;
    } rows[] = {{1, {550, 300}, 330}, {2, {275, 150}, 180}, {3, {183, 100}, 130}};
    for (const auto& row : rows)
    {
        PanelWindow window(false);
        std::unique_ptr<WidgetType> type = ChartType();
        Settings settings;
        settings.x = 20;
        settings.y = 30;
        settings.id = 3;
        settings.graphicalScale = row.scale;
        GenericWidget* widget = window.Add(type.get(), settings);
        Listed listed(window.Panel(), {widget});
        SCOPED_TRACE(testing::Message() << "scale " << row.scale);
        ASSERT_TRUE(widget->m_plot != NULL);
        EXPECT_EQ(widget->m_plot->GetPosition(), wxPoint(20, 30));
        EXPECT_EQ(widget->m_plot->GetSize(), row.plot);
        EXPECT_EQ(widget->m_plot->GetParent(), window.Panel()) << "the chart is a child of the panel";

        // The buttons start 10 px right of the plot's x of 20 and are placed every 90 px. Each id
        // is the widget id 3 plus a fixed offset, for example 433 for Clear.
        const struct
        {
            const char* label;
            int left;
            int id;
        } buttons[] = {{"Clear", 30, 433}, {"Theme", 120, 633}, {"Grid", 210, 833}, {"Screenshot", 300, 733}};
        for (const auto& expected : buttons)
        {
            // An empty path makes the Screenshot click a cancel, so no file dialog opens.
            widget->m_chooseScreenshotPath = [] { return wxString(); };
            wxButton* button = FindChartButton(window.Panel(), wxString::FromUTF8(expected.label));
            ASSERT_TRUE(button != NULL) << expected.label;
            EXPECT_EQ(button->GetPosition(), wxPoint(expected.left, row.buttonTop)) << expected.label;
            EXPECT_EQ(button->GetSize(), wxSize(80, 20)) << expected.label;
            EXPECT_EQ(button->GetId(), expected.id) << expected.label;
            wxCommandEvent click(wxEVT_BUTTON, expected.id);
            click.SetEventObject(button);
            // ProcessEvent returns true only when a handler on the event's way took the click.
            EXPECT_TRUE(window.Panel()->GetEventHandler()->ProcessEvent(click))
                << expected.label << " must reach the panel";
        }
    }
}

TEST(GenericWidgetChart, OnlyAChartTypeInALivePanelGetsAPlot)
{
    // A plot appears for chart types 0 and 3 on a live panel, even under CHART_NONE. The editor
    // panel and chart type -1 get no plot.
    const struct
    {
        bool editor;
        int chartType;
        int chartMode;
        bool plot;
    } rows[] = {{false, 0, CHART_TIME_DEPENDENT, true}, {false, 3, CHART_NONE, true},
                {true, 0, CHART_TIME_DEPENDENT, false}, {false, -1, CHART_TIME_DEPENDENT, false}};
    for (const auto& row : rows)
    {
        PanelWindow window(!row.editor ? false : true);
        std::unique_ptr<WidgetType> type = ChartType();
        type->chartType = row.chartType;
        Settings settings;
        settings.chartMode = row.chartMode;
        GenericWidget* widget = window.Add(type.get(), settings);
        EXPECT_EQ(widget->m_plot != NULL, row.plot)
            << (row.editor ? "editor" : "live") << " panel, chart type " << row.chartType << ", mode "
            << row.chartMode;
        EXPECT_EQ(FindChartButton(window.Panel(), wxT("Clear")) != NULL, row.plot);
    }
}

TEST(GenericWidgetChart, PlotHasBothAxesThenTheDataLine)
{
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    Settings settings;
    settings.axisNameX = wxT("time");
    settings.axisNameY = wxT("volts");
    GenericWidget* widget = window.Add(type.get(), settings);
    ASSERT_TRUE(widget->m_plot != NULL);
    // The layers are, in order, the x axis, the y axis and the data line.
    EXPECT_EQ(widget->m_plot->GetLayer(0), static_cast<mpLayer*>(widget->m_axisX));
    EXPECT_EQ(widget->m_plot->GetLayer(1), static_cast<mpLayer*>(widget->m_axisY));
    EXPECT_EQ(widget->m_plot->GetLayer(2), static_cast<mpLayer*>(widget->m_plotLayer));
    EXPECT_EQ(widget->m_axisX->GetName(), wxString(wxT("time")));
    EXPECT_EQ(widget->m_axisY->GetName(), wxString(wxT("volts")));
    EXPECT_EQ(widget->m_plotLayer->GetPen().GetColour(), widget->m_lineColour);
    EXPECT_EQ(widget->m_plotLayer->GetPen().GetWidth(), 2);
    EXPECT_TRUE(widget->m_plotLayer->GetContinuity());
    EXPECT_EQ(widget->m_plot->GetMarginTop(), 10);
    EXPECT_FALSE(widget->m_plot->GetMPScrollbars());
}

TEST(GenericWidgetChart, SampleTimesAreWholeMillisecondsWithoutOverflow)
{
    // A sample's time is now minus start, truncated to whole milliseconds. For example, 101.2345 −
    // 100 gives 1.234, and 999 µs gives 0. A start later than now gives a negative time, here
    // −0.005. The 2148 s row goes past the 2^31 µs (about 2147.48 s) that a 32-bit count holds.
    const struct
    {
        long startSeconds, startMicros, nowSeconds, nowMicros;
        double seconds;
    } rows[] = {{100, 0, 101, 234500, 1.234},  {100, 900000, 102, 100000, 1.2}, {100, 0, 100, 999, 0.0},
                {100, 0, 100, 0, 0.0},         {0, 0, 2148, 0, 2148.0},         {0, 500000, 100000, 0, 99999.5},
                {100, 5000, 100, 0, -0.005}};
    for (const auto& row : rows)
    {
        timeval start = {row.startSeconds, row.startMicros};
        timeval now = {row.nowSeconds, row.nowMicros};
        EXPECT_DOUBLE_EQ(WidgetMath::ChartSampleTime(start, now), row.seconds)
            << "from " << row.startSeconds << "." << row.startMicros << " to " << row.nowSeconds << "."
            << row.nowMicros;
    }
}

TEST(GenericWidgetChart, WidgetKeepsTheLatestThousandSamples)
{
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    Settings settings;
    settings.chartMode = CHART_TIME_DEPENDENT;
    GenericWidget* widget = window.Add(type.get(), settings);
    // 1005 samples with values 0 to 1004 push out the first five.
    for (int sample = 0; sample < 1005; ++sample)
    {
        widget->m_value = static_cast<float>(sample);
        widget->AppendChartPoint(0);
    }
    ASSERT_EQ(widget->m_chartValues.size(), 1000u);
    ASSERT_EQ(widget->m_chartTimes.size(), 1000u);
    EXPECT_EQ(widget->m_chartValues.front(), 5) << "the five oldest samples are gone";
    EXPECT_EQ(widget->m_chartValues.back(), 1004);
    // The sample times must never decrease.
    for (size_t i = 1; i < widget->m_chartTimes.size(); ++i)
        ASSERT_LE(widget->m_chartTimes[i - 1], widget->m_chartTimes[i]) << "sample " << i;
}

TEST(GenericWidgetChart, ChartModeDecidesWhichDrawingTakesASample)
{
    // A time-dependent chart takes a sample on draw mode 0, and an event-dependent chart on draw
    // mode 1. CHART_NONE and the editor panel take no sample.
    const struct
    {
        bool editor;
        int chartType;
        int chartMode;
        int drawMode;
        bool taken;
    } rows[] = {
        {false, 0, CHART_TIME_DEPENDENT, 0, true},  {false, 0, CHART_TIME_DEPENDENT, 1, false},
        {false, 0, CHART_EVENT_DEPENDENT, 1, true}, {false, 0, CHART_EVENT_DEPENDENT, 0, false},
        {false, 0, CHART_NONE, 0, false},           {false, 0, CHART_NONE, -1, false},
        {true, -1, CHART_TIME_DEPENDENT, 0, false},
        // A type without chart still collects samples for a chart mode, and shows none.
        {false, -1, CHART_EVENT_DEPENDENT, 1, true},
    };
    for (const auto& row : rows)
    {
        PanelWindow window(row.editor);
        std::unique_ptr<WidgetType> type = ChartType();
        type->chartType = row.chartType;
        Settings settings;
        settings.chartMode = row.chartMode;
        GenericWidget* widget = window.Add(type.get(), settings);
        widget->AppendChartPoint(row.drawMode);
        EXPECT_EQ(widget->m_chartValues.size(), row.taken ? 1u : 0u)
            << (row.editor ? "editor" : "live") << " panel, chart type " << row.chartType << ", chart mode "
            << row.chartMode << ", draw mode " << row.drawMode;
    }
}

TEST(GenericWidgetChart, SampleIsTheClampedRawValueAtItsTimeSinceTheTimeBase)
{
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    Settings settings;
    settings.chartMode = CHART_EVENT_DEPENDENT;
    settings.scaleFactor = 2;
    settings.sensibility = 10;
    settings.textSensibility = 20;
    GenericWidget* widget = window.Add(type.get(), settings);
    // Long past the 2,147 s that microseconds fill in 32 bits.
    widget->m_chartStart.tv_sec -= 3000;
    widget->m_value = 80;
    Canvas canvas;
    // The indicator is drawn before the sample is taken.
    widget->DrawIndicator(canvas.DC());
    widget->AppendChartPoint(1);
    ASSERT_EQ(widget->m_chartValues.size(), 1u);
    EXPECT_EQ(widget->m_chartValues[0], 50) << "E = 160 is clamped to 100, the raw value to 50";
    // The start was moved back 3000 s, so the sample's time lies just above 3000; the 10 s upper
    // bound leaves room for a slow run.
    EXPECT_GE(widget->m_chartTimes[0], 3000.0);
    EXPECT_LT(widget->m_chartTimes[0], 3010.0);
}

TEST(GenericWidgetChart, ClearEmptiesTheSamplesAndRestartsTheClock)
{
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    Settings settings;
    settings.chartMode = CHART_TIME_DEPENDENT;
    GenericWidget* widget = window.Add(type.get(), settings);
    // Moving the start back 100 s makes every sample taken before the clear at least 100 s old.
    widget->m_chartStart.tv_sec -= 100;
    widget->AppendChartPoint(0);
    widget->AppendChartPoint(0);
    ASSERT_GE(widget->m_chartTimes.back(), 100.0);

    widget->ClearChart();
    EXPECT_TRUE(widget->m_chartTimes.empty());
    EXPECT_TRUE(widget->m_chartValues.empty());
    // A sample taken right after ClearChart must be timed from the new start.
    widget->AppendChartPoint(0);
    ASSERT_EQ(widget->m_chartTimes.size(), 1u);
    EXPECT_LT(widget->m_chartTimes[0], 5.0) << "the next sample starts again near 0";
}

TEST(GenericWidgetChart, ThemeAndGridSwitchBackAndForth)
{
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    GenericWidget* widget = window.Add(type.get());
    ASSERT_TRUE(widget->m_plot != NULL);
    // The axes colour is the fixed grey (96, 96, 96) in both themes.
    const wxColour black(0, 0, 0), white(255, 255, 255), axes(96, 96, 96);

    // The chart starts dark. Each toggle swaps black and white between the background and the
    // foreground.
    EXPECT_TRUE(widget->m_darkTheme);
    EXPECT_EQ(widget->m_plot->GetBackgroundColour(), black);
    const struct
    {
        bool dark;
        wxColour background, foreground;
    } themes[] = {{false, white, black}, {true, black, white}, {false, white, black}};
    for (const auto& theme : themes)
    {
        widget->ToggleChartTheme();
        EXPECT_EQ(widget->m_darkTheme, theme.dark);
        EXPECT_EQ(widget->m_plot->GetBackgroundColour(), theme.background) << (theme.dark ? "dark" : "light");
        EXPECT_EQ(widget->m_plot->GetForegroundColour(), theme.foreground) << (theme.dark ? "dark" : "light");
        EXPECT_EQ(widget->m_plot->GetAxesColour(), axes);
    }

    // The grid starts hidden, with tick marks shown. Each toggle switches both axes between ticks
    // and grid together.
    EXPECT_FALSE(widget->m_gridShown);
    EXPECT_TRUE(widget->m_axisX->GetTicks()) << "the chart starts with tick marks";
    const bool gridAfterPress[] = {true, false, true};
    for (bool grid : gridAfterPress)
    {
        widget->ToggleChartGrid();
        EXPECT_EQ(widget->m_gridShown, grid);
        EXPECT_EQ(widget->m_axisX->GetTicks(), !grid);
        EXPECT_EQ(widget->m_axisY->GetTicks(), !grid);
    }
}

TEST(GenericWidgetChart, ButtonsActOnTheChartOfTheirOwnWidget)
{
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    Settings settings;
    settings.chartMode = CHART_TIME_DEPENDENT;
    settings.id = 1;
    GenericWidget* first = window.Add(type.get(), settings);
    settings.id = 2;
    settings.y = 340;
    GenericWidget* second = window.Add(type.get(), settings);
    Listed listed(window.Panel(), {first, second});
    // Each chart gets two samples, so a Clear that reached the wrong chart would show.
    for (GenericWidget* widget : {first, second})
    {
        widget->AppendChartPoint(0);
        widget->AppendChartPoint(0);
    }
    auto press = [&window](GenericWidget* widget, int offset, const char* label) {
        EXPECT_TRUE(PressChartButton(window.Panel(), widget, offset, label)) << label << " of widget " << widget->m_id;
    };

    press(second, ID_CHART_CLEAR, "Clear");
    EXPECT_TRUE(second->m_chartTimes.empty());
    EXPECT_EQ(first->m_chartTimes.size(), 2u) << "Clear of the second chart emptied the first";

    press(second, ID_CHART_THEME, "Theme");
    EXPECT_FALSE(second->m_darkTheme);
    EXPECT_TRUE(first->m_darkTheme) << "Theme of the second chart switched the first";

    press(first, ID_CHART_GRID, "Grid");
    EXPECT_TRUE(first->m_gridShown);
    EXPECT_FALSE(second->m_gridShown) << "Grid of the first chart switched the second";
    EXPECT_TRUE(second->m_axisX->GetTicks());
    EXPECT_FALSE(first->m_axisX->GetTicks());
}

TEST(GenericWidgetChart, ButtonsThatShareAnIdActOnlyOnTheirOwnWidget)
{
    // Charts 0 and 100 and a widget 200: the Theme button of chart 100 and
    // the Screenshot button of chart 0 both carry 730, its Screenshot and
    // the Grid of chart 0 both 830, and its Clear and the (hidden) edit
    // button of widget 200 both 530.
    PanelWindow window(false);
    std::unique_ptr<WidgetType> chart = ChartType();
    std::unique_ptr<WidgetType> plain = PlainType(60, 40);
    Settings settings;
    settings.chartMode = CHART_TIME_DEPENDENT;
    settings.id = 0;
    GenericWidget* first = window.Add(chart.get(), settings);
    settings.id = 100;
    settings.y = 340;
    GenericWidget* second = window.Add(chart.get(), settings);
    settings.id = 200;
    settings.x = 600;
    settings.chartMode = CHART_NONE;
    GenericWidget* other = window.Add(plain.get(), settings);
    Listed listed(window.Panel(), {first, second, other});
    GenericWidget* charts[] = {first, second};
    // Each chart's path chooser counts its own calls and returns an empty path. A Screenshot press
    // therefore shows up as a count on the right chart and writes no file.
    int screenshots[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
        charts[c]->m_chooseScreenshotPath = [&screenshots, c] {
            ++screenshots[c];
            return wxString();
        };

    struct State
    {
        size_t samples;
        bool dark, grid;
        int screenshots;
        bool operator==(const State& other) const
        {
            return samples == other.samples && dark == other.dark && grid == other.grid &&
                   screenshots == other.screenshots;
        }
    };
    // Records a chart's sample count, theme, grid and screenshot count, to compare before and
    // after a press.
    auto stateOf = [&](int c) {
        return State{charts[c]->m_chartTimes.size(), charts[c]->m_darkTheme, charts[c]->m_gridShown, screenshots[c]};
    };
    // Counts the widget editor dialogs still open. A click that reached widget 200's edit button
    // would open one.
    auto editors = [] {
        int count = 0;
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<WidgetDialog*>(window) != NULL && !window->IsBeingDeleted())
                ++count;
        return count;
    };

    const struct
    {
        int chart;
        int offset;
        const char* label;
    } rows[] = {
        {0, ID_CHART_CLEAR, "Clear"},  {0, ID_CHART_THEME, "Theme"},  {0, ID_CHART_GRID, "Grid"},
        {0, ID_CHART_SCREENSHOT, "Screenshot"}, {1, ID_CHART_CLEAR, "Clear"},  {1, ID_CHART_THEME, "Theme"},
        {1, ID_CHART_GRID, "Grid"},    {1, ID_CHART_SCREENSHOT, "Screenshot"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.label << " of chart " << charts[row.chart]->m_id);
        // Both charts are refilled to two samples before each press, because an earlier Clear left
        // one of them empty.
        for (GenericWidget* widget : charts)
            while (widget->m_chartTimes.size() < 2)
                widget->AppendChartPoint(0);
        State expected = stateOf(row.chart);
        const State otherBefore = stateOf(1 - row.chart);
        // On the pressed chart only the pressed button's effect may change, and the other chart
        // must stay exactly as it was.
        if (row.offset == ID_CHART_CLEAR)
            expected.samples = 0;
        else if (row.offset == ID_CHART_THEME)
            expected.dark = !expected.dark;
        else if (row.offset == ID_CHART_GRID)
            expected.grid = !expected.grid;
        else
            expected.screenshots += 1;

        ASSERT_TRUE(PressChartButton(window.Panel(), charts[row.chart], row.offset, row.label));

        EXPECT_TRUE(stateOf(row.chart) == expected) << "the button did not act on its own chart";
        EXPECT_TRUE(stateOf(1 - row.chart) == otherBefore) << "the button acted on the other chart";
        EXPECT_EQ(editors(), 0) << "the button opened the widget editor of widget 200";
    }
    // Destroys any editor dialog a wrong press opened, so it does not outlive the test.
    for (wxWindow* window : wxTopLevelWindows)
        if (dynamic_cast<WidgetDialog*>(window) != NULL)
            window->Destroy();
}

TEST(GenericWidgetChart, ScreenshotTypeComesFromTheExtension)
{
    // JPEG and PNG are recognised from the last extension in any letter case. Everything else
    // falls back to BMP, including gif, a name with no extension, and an extension on a folder
    // name.
    const struct
    {
        const char* path;
        wxBitmapType type;
    } rows[] = {{"a.jpg", wxBITMAP_TYPE_JPEG},   {"a.JPG", wxBITMAP_TYPE_JPEG}, {"a.jpeg", wxBITMAP_TYPE_JPEG},
                {"a.JpEg", wxBITMAP_TYPE_JPEG},  {"a.png", wxBITMAP_TYPE_PNG},  {"a.PNG", wxBITMAP_TYPE_PNG},
                {"a.bmp", wxBITMAP_TYPE_BMP},    {"a.gif", wxBITMAP_TYPE_BMP},  {"a", wxBITMAP_TYPE_BMP},
                {"dir.png/a", wxBITMAP_TYPE_BMP}, {"a.png.txt", wxBITMAP_TYPE_BMP}};
    for (const auto& row : rows)
        EXPECT_EQ(WidgetMath::ScreenshotTypeForPath(wxString::FromUTF8(row.path)), row.type) << row.path;
}

TEST(GenericWidgetChart, ScreenshotIsWrittenUnderTheChosenNameInItsType)
{
    TempWorkDir directory;
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    GenericWidget* widget = window.Add(type.get());
    // Each file must start with its format's signature. A .gif name gets BMP content, and the
    // chosen name is kept exactly as given.
    const struct
    {
        const char* name;
        std::string magic;
        wxBitmapType loadAs;
    } rows[] = {{"shot.JPG", "\xFF\xD8\xFF", wxBITMAP_TYPE_JPEG},
                {"shot.png", "\x89PNG", wxBITMAP_TYPE_PNG},
                {"shot.gif", "BM", wxBITMAP_TYPE_BMP},
                {"shot", "BM", wxBITMAP_TYPE_BMP}};
    for (const auto& row : rows)
    {
        std::string path = directory.File(row.name);
        int asked = 0;
        widget->m_chooseScreenshotPath = [&] {
            ++asked;
            return wxString::FromUTF8(path.c_str());
        };
        widget->SaveChartScreenshot();
        EXPECT_EQ(asked, 1);
        ASSERT_TRUE(directory.Exists(row.name)) << row.name << " was not written; no extension is added";
        EXPECT_EQ(FileStart(path, row.magic.size()), row.magic) << row.name;
        wxImage saved(wxString::FromUTF8(path.c_str()), row.loadAs);
        // The screenshot is 500 x 500 whatever the size of the plot window.
        EXPECT_EQ(saved.GetSize(), wxSize(500, 500)) << row.name;
    }
}

TEST(GenericWidgetChart, ScreenshotShowsTheAxisNumbersAndNamesInBothThemes)
{
    TempWorkDir directory;
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    Settings settings;
    settings.chartMode = CHART_EVENT_DEPENDENT;
    settings.axisNameX = wxT("Time axis");
    settings.axisNameY = wxT("Level axis");
    GenericWidget* widget = window.Add(type.get(), settings);
    // The values are the squares 0 to 361, taken as event samples.
    for (int sample = 0; sample < 20; ++sample)
    {
        widget->m_value = float(sample * sample);
        widget->AppendChartPoint(CHART_EVENT_DEPENDENT);
    }
    // Text is drawn in the theme's drawing colour: white on the dark theme's
    // black, black on the light theme's white. The picture is 500 x 500 and
    // its axes lie along the bottom and left margins.
    const struct
    {
        const char* name;
        bool dark;
        wxColour text;
    } themes[] = {{"dark", true, *wxWHITE}, {"light", false, *wxBLACK}};
    for (const auto& theme : themes)
    {
        SCOPED_TRACE(theme.name);
        if (widget->m_darkTheme != theme.dark)
            widget->ToggleChartTheme();
        const std::string path = directory.File(std::string(theme.name) + ".png");
        widget->m_chooseScreenshotPath = [&path] { return wxString::FromUTF8(path.c_str()); };
        widget->ShowChartSamples();
        // Records the screen position of the point (5, 100) before the screenshot, to compare
        // after it.
        const wxPoint onScreen(widget->m_plot->x2p(5), widget->m_plot->y2p(100));
        widget->SaveChartScreenshot();
        EXPECT_EQ(wxPoint(widget->m_plot->x2p(5), widget->m_plot->y2p(100)), onScreen)
            << "the window's own view changed with the screenshot";
        wxImage picture(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(picture.IsOk()) << "no screenshot was written";
        // Setting VELQUIN_KEEP_PICTURES to a folder keeps each screenshot there for inspection.
        if (const char* keep = std::getenv("VELQUIN_KEEP_PICTURES"))
            picture.SaveFile(wxString::FromUTF8(keep) + wxT("/chart-screenshot-") + wxString::FromUTF8(theme.name) +
                                 wxT(".png"),
                             wxBITMAP_TYPE_PNG);
        const wxColour background = theme.dark ? *wxBLACK : *wxWHITE;
        // y 5 lies in the top margin, so that pixel must show only background.
        EXPECT_EQ(PixelAt(picture, 250, 5), background) << "the theme's background";
        // Numbers and the axis name below the plot area, and left of it.
        const wxRect below(60, 455, 430, 45);
        const wxRect left(0, 10, 48, 430);
        // Each region needs more than 60 pixels near the text colour, within CountNear's tolerance
        // of 60.
        EXPECT_GT(CountNear(picture, below, theme.text, 60), 60) << "no text under the plot";
        EXPECT_GT(CountNear(picture, left, theme.text, 60), 60) << "no text left of the plot";
    }
}

namespace
{
// Takes every toolkit log message while it lives: in the program a logged
// error shows as the toolkit's own error box.
class LogRecorder : public wxLog
{
public:
    // Installs itself as the active log target and keeps the previous target, which it restores on
    // destruction.
    LogRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogRecorder() override { wxLog::SetActiveTarget(m_previous); }

    std::string Messages() const { return m_messages; }

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        // Each message is kept on its own line; the level and the record details are ignored.
        m_messages += std::string(message.utf8_str()) + "\n";
    }

private:
    wxLog* m_previous;
    std::string m_messages;
};
}

TEST(GenericWidgetChart, CancelledOrUnwritableScreenshotPassesSilently)
{
    TempWorkDir directory;
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = ChartType();
    GenericWidget* widget = window.Add(type.get());
    MessageBoxRecorder boxes;
    std::string logged;
    {
        LogRecorder log;
        // An empty path stands for a cancelled file dialog.
        widget->m_chooseScreenshotPath = [] { return wxString(); };
        widget->SaveChartScreenshot();

        // The folder does not exist, so writing the screenshot fails.
        std::string unwritable = directory.File("missing-folder/shot.png");
        widget->m_chooseScreenshotPath = [&] { return wxString::FromUTF8(unwritable.c_str()); };
        widget->SaveChartScreenshot();
        // Flushes any buffered messages so they reach this recorder before it is removed.
        wxLog::FlushActive();
        logged = log.Messages();
    }
    EXPECT_FALSE(directory.Exists("missing-folder/shot.png"));
    EXPECT_EQ(logged, "") << "the failed screenshot was reported";
    // No message box may appear either, so both failures pass without any report.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
}
