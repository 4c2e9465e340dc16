// The widget model: scaled pictures and offsets, edit controls and their
// ids, the size slider, the tick and label steps, the signal field.

#include "GenericWidgetMath.h"
#include "WidgetDialog.h"
#include "WidgetTestKit.h"

#include <wxMathPlot/mathplot.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace kit;

namespace
{
// A type with every scalable part, at odd sizes so that truncation shows.
std::unique_ptr<WidgetType> FullType()
{
    // Both lamp pictures are set because a widget treats the lamp as absent when only the lit one
    // exists. The needle, lamp, display and bar offsets are all non-zero, so each scaled offset
    // can be told apart from an unscaled or zeroed one.
    std::unique_ptr<WidgetType> type = PlainType(101, 61);
    type->needle = NeedlePicture(31, 5, *wxRED);
    type->needleX = 45;
    type->needleY = 33;
    type->alertOn = SolidPicture(11, 11, *wxGREEN);
    type->alertOff = SolidPicture(11, 11, *wxRED);
    type->alertX = 21;
    type->alertY = 13;
    type->displayX = 15;
    type->displayY = 9;
    type->barImage = SolidPicture(7, 50, *wxBLUE);
    type->barX = 3;
    type->barY = 55;
    return type;
}
}

// One expected outcome per graphical scale: the four scaled picture sizes, the three scaled
// offsets and the value font's point size.
struct ScaleRow
{
    float scale;
    wxSize background, needle, lamp, bar;
    wxPoint needleAt, lampAt, displayAt;
    int valueFontPoints;
};

// The rows show that sizes, offsets and the value font are divided by the scale and truncated. At
// 1.5, 101 / 1.5 = 67.3 gives 67, 61 / 1.5 = 40.7 gives 40, and the needle offset 45 / 1.5 gives
// 30. The font never falls below 7 points: at scale 2, 11 / 2 = 5.5 is expected as 7, and so is 11
// / 3 at scale 3.
TEST(GenericWidgetModel, GraphicalScaleDividesPicturesOffsetsAndValueFontTruncating)
{
    const ScaleRow rows[] = {
        {1.0f, {101, 61}, {31, 5}, {11, 11}, {7, 50}, {45, 33}, {21, 13}, {15, 9}, 11},
        {2.0f, {50, 30}, {15, 2}, {5, 5}, {3, 25}, {22, 16}, {10, 6}, {7, 4}, 7},
        {0.5f, {202, 122}, {62, 10}, {22, 22}, {14, 100}, {90, 66}, {42, 26}, {30, 18}, 22},
        {1.5f, {67, 40}, {20, 3}, {7, 7}, {4, 33}, {30, 22}, {14, 8}, {10, 6}, 7},
        {3.0f, {33, 20}, {10, 1}, {3, 3}, {2, 16}, {15, 11}, {7, 4}, {5, 3}, 7},
    };
    // One window serves every row. Each row adds a fresh widget and removes it at the end, so the
    // same type is scaled five times over.
    PanelWindow window;
    std::unique_ptr<WidgetType> type = FullType();
    for (const ScaleRow& row : rows)
    {
        Settings settings;
        settings.graphicalScale = row.scale;
        GenericWidget* widget = window.Add(type.get(), settings);
        SCOPED_TRACE(testing::Message() << "graphical scale " << row.scale);
        EXPECT_EQ(widget->m_bgImage.GetSize(), row.background);
        EXPECT_EQ(widget->m_needleImage.GetSize(), row.needle);
        EXPECT_EQ(widget->m_alertOnImage.GetSize(), row.lamp);
        EXPECT_EQ(widget->m_alertOffImage.GetSize(), row.lamp);
        EXPECT_EQ(widget->m_barImage.GetSize(), row.bar);
        EXPECT_EQ(wxPoint(widget->m_needleX, widget->m_needleY), row.needleAt);
        EXPECT_EQ(wxPoint(widget->m_alertX, widget->m_alertY), row.lampAt);
        EXPECT_EQ(wxPoint(widget->m_displayX, widget->m_displayY), row.displayAt);
        EXPECT_EQ(widget->m_valueFont.GetPointSize(), row.valueFontPoints);
        EXPECT_EQ(widget->m_labelFont.GetPointSize(), 11) << "the label font never follows the scale";
        // Scaling works on the widget's own copies, so the type's picture has to stay at its
        // loaded 101 x 61 after every row.
        EXPECT_EQ(type->background.GetSize(), wxSize(101, 61)) << "the type's picture must stay as loaded";
        window.Remove(widget);
    }
}

// Zero, a negative, NaN and both infinities all give the same widget as scale 1: unscaled pictures
// and the natural 11-point value font.
TEST(GenericWidgetModel, BrokenGraphicalScaleCountsAsOne)
{
    const float broken[] = {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    PanelWindow window;
    std::unique_ptr<WidgetType> type = FullType();
    for (float scale : broken)
    {
        Settings settings;
        settings.graphicalScale = scale;
        GenericWidget* widget = window.Add(type.get(), settings);
        EXPECT_EQ(widget->m_graphicalScale, 1.0f) << "scale " << scale;
        EXPECT_EQ(widget->m_bgImage.GetSize(), wxSize(101, 61)) << "scale " << scale;
        EXPECT_EQ(widget->m_valueFont.GetPointSize(), 11) << "scale " << scale;

        // A broken scale set later, as a template field, is mended the same way.
        widget->m_graphicalScale = scale;
        widget->ApplyScale();
        EXPECT_EQ(widget->m_graphicalScale, 1.0f) << "scale " << scale << " on ApplyScale";
        EXPECT_EQ(widget->m_needleX, 45) << "scale " << scale << " on ApplyScale";
        window.Remove(widget);
    }
}

// At scale 1000 every size truncates to zero: 101 / 1000 and 61 / 1000 are both 0 pixels.
TEST(GenericWidgetModel, ScaleThatWouldMakeAPictureOfNothingLeavesItOut)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = FullType();
    Settings settings;
    settings.graphicalScale = 1000;
    GenericWidget* widget = window.Add(type.get(), settings);
    // With no background picture the widget covers no point, not even its own origin.
    EXPECT_FALSE(widget->m_bgImage.IsOk()) << "101 / 1000 pixels is no picture";
    EXPECT_FALSE(widget->Contains(wxPoint(0, 0)));
    Canvas canvas;
    widget->DrawBackground(canvas.DC());
    widget->DrawIndicator(canvas.DC());
    widget->DrawAlert(canvas.DC());
    // None of the three draw calls may paint anything, so no pixel of the 400 x 400 area differs
    // from the canvas fill.
    EXPECT_EQ(CountDiffering(canvas.Snapshot(), wxRect(0, 0, 400, 400), canvas.Fill()), 0);
}

// At tiny positive scales, division would give huge sizes: 11 / 0.001 is an 11000-point font and
// 101 / 0.001 is a 101000-pixel picture. The rows check that each such size is capped or dropped.
TEST(GenericWidgetModel, TinyPositiveScaleKeepsEverySizeItMakesBounded)
{
    PanelWindow window(false);
    std::unique_ptr<WidgetType> type = FullType();
    type->chartType = 0;
    type->l_type = wxT("circular");
    type->l_radius = 40;
    type->scaleCentreX = 0.5f;
    type->scaleCentreY = 0.5f;
    const float tiny[] = {0.001f, 1e-30f};
    int id = 0;
    for (float scale : tiny)
    {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        Settings settings;
        // Each widget gets its own id, 1 and then 2, so the chart controls of the two loop rounds
        // never share ids.
        settings.id = ++id;
        settings.x = 30;
        settings.y = 20;
        settings.graphicalScale = scale;
        settings.sensibility = 10;
        settings.textSensibility = 20;
        GenericWidget* widget = window.Add(type.get(), settings);
        EXPECT_EQ(widget->m_valueFont.GetPointSize(), 44) << "four times the natural 11 points at most";
        EXPECT_FALSE(widget->m_bgImage.IsOk()) << "a picture beyond the bound is not made";
        ASSERT_NE(widget->m_plot, nullptr);
        // The chart keeps its proportions at the largest size allowed.
        const wxSize plot = widget->m_plot->GetSize();
        EXPECT_EQ(plot, wxSize(2200, 1200)) << "four times the natural 550 x 300 at most";
        // The hue slider shares the Clear button's id.
        wxButton* clear = NULL;
        // The panel is searched by id. The wxButton cast is needed because the hue slider has the
        // same id.
        for (wxWindow* child : window.Panel()->GetChildren())
            if (child->GetId() == widget->m_id + ID_CHART_CLEAR && dynamic_cast<wxButton*>(child) != NULL)
                clear = static_cast<wxButton*>(child);
        ASSERT_NE(clear, nullptr);
        // The plot starts at the widget's y of 20 and is 1200 high, so the buttons are expected at
        // y = 1220.
        EXPECT_EQ(clear->GetPosition().y, 20 + plot.GetHeight()) << "the buttons sit below the plot";

        // A whole paint, the chart window's own included.
        Canvas canvas;
        // No expectation follows these calls. This part passes as long as a full panel paint, a
        // chart point and a live redraw of the oversized plot all complete.
        widget->m_value = 42;
        DrawAsThePanelDoes(widget, canvas.DC());
        widget->AppendChartPoint(0);
        // The panel and its parent are shown so that Refresh and Update lead to a real paint of
        // the plot window while the events are pumped.
        window.Panel()->Show();
        window.Panel()->GetParent()->Show();
        widget->m_plot->Refresh();
        widget->m_plot->Update();
        PumpEvents(50);
        // The widget is removed before the next round, so the second scale starts on an empty
        // panel.
        window.Remove(widget);
    }
}

// Absent parts keep their default offsets at scale 2. The needle stays at -1, -1, and the lamp and
// display stay at 0, 0.
TEST(GenericWidgetModel, TypeWithoutNeedleLampOrDisplayKeepsTheAbsentOffsets)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType();
    // Only the lit lamp: without the dark one the lamp counts as absent.
    type->alertOn = SolidPicture(5, 5, *wxGREEN);
    type->alertX = 7;
    type->alertY = 8;
    Settings settings;
    settings.graphicalScale = 2;
    GenericWidget* widget = window.Add(type.get(), settings);
    EXPECT_EQ(widget->m_needleX, -1);
    EXPECT_EQ(widget->m_needleY, -1);
    EXPECT_FALSE(widget->m_needleImage.IsOk());
    // The given lamp offsets of 7 and 8 are dropped rather than halved to 3 and 4, because the
    // dark lamp is missing.
    EXPECT_EQ(widget->m_alertX, 0);
    EXPECT_EQ(widget->m_alertY, 0);
    EXPECT_FALSE(widget->m_alertOnImage.IsOk());
    EXPECT_EQ(widget->m_displayX, 0);
    EXPECT_EQ(widget->m_displayY, 0);
}

// For a 120 x 80 picture at the origin, the edit button's rectangle starts at x = 120 - 10 = 110,
// so it straddles the right edge. The close button sits 20 pixels above it, at y = -10.
TEST(GenericWidgetModel, NewWidgetShowsItsTwoButtonsAtTheTopRightCorner)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(120, 80);
    GenericWidget* widget = window.Add(type.get());
    // Edit mode is switched on before any button exists. Buttons made afterwards must come out
    // shown.
    widget->SetEditMode(true);

    EXPECT_TRUE(widget->m_editMode);
    EXPECT_EQ(widget->EditButtonRect(), wxRect(110, 10, 20, 20));
    EXPECT_EQ(widget->CloseButtonRect(), wxRect(110, -10, 20, 20));
    widget->MakeEditButtons();
    widget->MakeHiddenControls();
    EXPECT_EQ(widget->m_editButton->GetPosition(), wxPoint(110, 10));
    EXPECT_EQ(widget->m_closeButton->GetPosition(), wxPoint(110, -10));
    EXPECT_EQ(widget->m_editButton->GetSize(), wxSize(20, 20));
    EXPECT_TRUE(widget->m_editButton->IsShown());
    EXPECT_TRUE(widget->m_closeButton->IsShown());
    // The six hidden controls stay hidden even in edit mode.
    wxWindow* neverShown[] = {widget->m_signalLabel, widget->m_signalText, widget->m_scaleLabel,
                              widget->m_scaleSlider, widget->m_hueLabel,   widget->m_hueSlider};
    for (wxWindow* control : neverShown)
        EXPECT_FALSE(control->IsShown()) << control->GetClassInfo()->GetClassName();

    // The buttons follow a move: (110, 10) becomes (140, 50). The hidden controls keep the place
    // they were made at: x = 0 + 120 + 50 = 170 and y = 0 + 10 + 20 = 30.
    widget->MoveTo(wxPoint(30, 40));
    EXPECT_EQ(widget->EditButtonRect(), wxRect(140, 50, 20, 20));
    EXPECT_EQ(widget->m_editButton->GetPosition(), wxPoint(140, 50));
    EXPECT_EQ(widget->m_closeButton->GetPosition(), wxPoint(140, 30));
    EXPECT_EQ(widget->m_scaleSlider->GetPosition(), wxPoint(170, 30)) << "the hidden controls do not move";

    widget->SetEditMode(false);
    EXPECT_FALSE(widget->m_editButton->IsShown());
    EXPECT_FALSE(widget->m_closeButton->IsShown());
}

// A widget makes no window of its own accord: a live panel never shows its
// edit controls, and the editor makes them for the widget the user points at.
TEST(GenericWidgetModel, ControlsAreMadeOnceWhenFirstNeededAndShownAsTheEditModeSays)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(120, 80);
    // Children are counted from before the widget is added, so only windows the widget creates are
    // counted.
    const size_t before = window.Panel()->GetChildren().GetCount();
    GenericWidget* widget = window.Add(type.get());
    // Switching edit mode, moving and reading the signal field must not create controls as a side
    // effect.
    widget->SetEditMode(false);
    widget->SetEditMode(true);
    widget->MoveTo(wxPoint(5, 5));
    widget->UpdateSignalFromText();
    EXPECT_EQ(window.Panel()->GetChildren().GetCount(), before) << "a widget made windows nobody asked for";

    // The button maker creates two windows. The failure message names the fault the check guards
    // against.
    widget->MakeEditButtons();
    EXPECT_EQ(window.Panel()->GetChildren().GetCount(), before + 2);
    EXPECT_TRUE(widget->m_editButton->IsShown() && widget->m_closeButton->IsShown())
        << "buttons made in edit mode are hidden";
    // A second call to either maker adds nothing. Two buttons and six hidden controls make the
    // eight children.
    widget->MakeEditButtons();
    widget->MakeHiddenControls();
    widget->MakeHiddenControls();
    EXPECT_EQ(window.Panel()->GetChildren().GetCount(), before + 8) << "controls made twice";

    // This widget never entered edit mode, so its buttons must be created hidden.
    GenericWidget* outOfEditMode = window.Add(type.get());
    outOfEditMode->MakeEditButtons();
    EXPECT_FALSE(outOfEditMode->m_editButton->IsShown() || outOfEditMode->m_closeButton->IsShown())
        << "buttons made out of edit mode are shown";
}

// At scale 2 the picture is drawn 60 wide. The controls are still placed at x = 10 + 120 = 130 for
// the labels and 130 + 50 = 180 for the fields. Their rows are 10, 30 and 50 below the widget's y
// of 20.
TEST(GenericWidgetModel, HiddenControlsStartBesideThePictureAsLoaded)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(120, 80);
    Settings settings;
    settings.x = 10;
    settings.y = 20;
    settings.graphicalScale = 2;
    settings.signal = 42;
    GenericWidget* widget = window.Add(type.get(), settings);
    // Made after a move, they still start where the widget was made.
    widget->MoveTo(wxPoint(300, 400));
    widget->MakeHiddenControls();
    widget->MakeEditButtons();
    widget->MoveTo(wxPoint(10, 20));
    // The unscaled width decides, although the picture is drawn 60 wide.
    EXPECT_EQ(widget->m_signalLabel->GetPosition(), wxPoint(130, 30));
    EXPECT_EQ(widget->m_signalText->GetPosition(), wxPoint(180, 30));
    EXPECT_EQ(widget->m_scaleLabel->GetPosition(), wxPoint(130, 50));
    EXPECT_EQ(widget->m_hueSlider->GetPosition(), wxPoint(180, 70));
    EXPECT_EQ(widget->m_signalText->GetValue(), wxString(wxT("42")));
    // Here the size slider starts at 50, the slider position that maps to scale 1, although the
    // widget was made at scale 2.
    EXPECT_EQ(widget->m_scaleSlider->GetValue(), 50);
    EXPECT_EQ(widget->m_hueSlider->GetMin(), -100);
    EXPECT_EQ(widget->m_hueSlider->GetMax(), 100);
    // PlaceButtons has put the buttons at the scaled corner.
    EXPECT_EQ(widget->m_editButton->GetPosition(), wxPoint(60, 30));
}

TEST(GenericWidgetModel, ControlEventsReachThePanelOnlyForTheirOwnIdTypeAndControl)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType();
    KorvoPanel* panel = window.Panel();
    // In the panel's list, as the handlers look there; the panel deletes it
    // when its close button is clicked.
    GenericWidget* widget = new GenericWidget(panel, type.get(), 0, 0, 7, 1, wxEmptyString, wxEmptyString, 1, 0, 1,
                                              0, 100, -1, -1, wxColour(), 0, wxEmptyString, wxEmptyString, CHART_NONE);
    panel->m_widgets.push_back(widget);
    widget->MakeEditButtons();
    widget->MakeHiddenControls();
    // The control ids step by a hundred: close 137, size 237, edit 337, hue 437. The hue id 437
    // also appears below as the chart Clear id.
    EXPECT_EQ(widget->m_closeButton->GetId(), 137);
    EXPECT_EQ(widget->m_scaleSlider->GetId(), 237);
    EXPECT_EQ(widget->m_editButton->GetId(), 337);
    EXPECT_EQ(widget->m_hueSlider->GetId(), 437);

    // Each event is built with its sender set as the event object. The lambda returns whether the
    // panel's handler chain handled it, so false means that no handler accepted the event.
    auto send = [panel](wxEventType eventType, int id, wxWindow* sender) {
        if (eventType == wxEVT_SCROLL_CHANGED)
        {
            wxScrollEvent event(eventType, id);
            event.SetEventObject(sender);
            return panel->GetEventHandler()->ProcessEvent(event);
        }
        wxCommandEvent event(eventType, id);
        event.SetEventObject(sender);
        return panel->GetEventHandler()->ProcessEvent(event);
    };

    // Nothing acts on an event of another type, or from another control
    // than the one the id stands for.
    const struct
    {
        const char* what;
        wxEventType type;
        int id;
        wxWindow* sender;
    } passedOn[] = {
        {"scroll change of the close id", wxEVT_SCROLL_CHANGED, 137, widget->m_closeButton},
        {"click of the size slider id", wxEVT_BUTTON, 237, widget->m_scaleSlider},
        {"close id from the edit button", wxEVT_BUTTON, 137, widget->m_editButton},
        {"edit id from the close button", wxEVT_BUTTON, 337, widget->m_closeButton},
        {"size id from the hue slider", wxEVT_SCROLL_CHANGED, 237, widget->m_hueSlider},
        {"close id from no control", wxEVT_BUTTON, 137, panel},
        // The chart buttons exist only with a chart, in a live panel.
        {"chart clear", wxEVT_BUTTON, 437, panel},
        {"chart theme", wxEVT_BUTTON, 637, panel},
        {"another widget's id", wxEVT_BUTTON, 530, panel},
    };
    // The sliders are moved first. A handler that wrongly acted on one of the rejected events
    // would then change the scale or hue to 0.5, and the checks below would catch it.
    widget->m_scaleSlider->SetValue(75);
    widget->m_hueSlider->SetValue(50);
    for (const auto& row : passedOn)
    {
        EXPECT_FALSE(send(row.type, row.id, row.sender)) << row.what;
        EXPECT_EQ(panel->m_widgets, std::vector<GenericWidget*>{widget}) << row.what;
        EXPECT_EQ(widget->m_graphicalScale, 1.0f) << row.what;
        EXPECT_EQ(widget->m_hue, 0.0f) << row.what;
    }

    // Each control reaches its handler.
    EXPECT_TRUE(send(wxEVT_SCROLL_CHANGED, 237, widget->m_scaleSlider));
    EXPECT_FLOAT_EQ(widget->m_graphicalScale, 0.5f);
    // Hue slider position 50 gives a hue of 0.5.
    EXPECT_TRUE(send(wxEVT_SCROLL_CHANGED, 437, widget->m_hueSlider));
    EXPECT_FLOAT_EQ(widget->m_hue, 0.5f);
    // The edit button opens a WidgetDialog as a top-level window. The loop counts such dialogs and
    // destroys them, skipping any already being deleted, so exactly one must have appeared.
    EXPECT_TRUE(send(wxEVT_BUTTON, 337, widget->m_editButton));
    int editors = 0;
    for (wxWindow* window : wxTopLevelWindows)
        if (dynamic_cast<WidgetDialog*>(window) != NULL && !window->IsBeingDeleted())
        {
            ++editors;
            window->Destroy();
        }
    EXPECT_EQ(editors, 1) << "the edit button opened no widget editor";
    // This must come last, because the close handler takes the widget out of m_widgets.
    EXPECT_TRUE(send(wxEVT_BUTTON, 137, widget->m_closeButton));
    EXPECT_TRUE(panel->m_widgets.empty()) << "the close button left its widget";
}

// Below 50, each 25 steps adds 1 to the scale: 49 gives 1.04, 25 gives 2 and 0 gives 3. Above 50
// the scale is 1 / (1 + (s - 50) / 25): 51 gives 1 / 1.04 = 25/26, 75 gives 1/2 and 100 gives 1/3.
TEST(GenericWidgetModel, SliderPositionsGiveGraphicalScales)
{
    const struct
    {
        int slider;
        float scale;
    } rows[] = {{50, 1.0f}, {51, 25.0f / 26}, {75, 0.5f}, {100, 1.0f / 3}, {49, 1.04f}, {25, 2.0f}, {0, 3.0f}};
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(WidgetMath::GraphicalScaleFromSlider(row.slider), row.scale) << "slider " << row.slider;
}

// Slider 100 gives scale 1/3, so pictures triple: 101 x 61 becomes 303 x 183, the needle x becomes
// 135 and the font 33 points. The edit button then sits at x = 5 + 303 - 10 = 298 and y = 6 + 10 =
// 16, while the widget itself stays at (5, 6).
TEST(GenericWidgetModel, SizeSliderRescalesTheWidgetAndMovesItsButtons)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = FullType();
    Settings settings;
    settings.x = 5;
    settings.y = 6;
    GenericWidget* widget = window.Add(type.get(), settings);
    widget->MakeHiddenControls();
    widget->MakeEditButtons();
    widget->m_scaleSlider->SetValue(100);
    widget->OnScaleChanged();
    EXPECT_FLOAT_EQ(widget->m_graphicalScale, 1.0f / 3);
    EXPECT_EQ(widget->m_bgImage.GetSize(), wxSize(303, 183));
    EXPECT_EQ(widget->m_needleX, 135);
    EXPECT_EQ(widget->m_valueFont.GetPointSize(), 33);
    EXPECT_EQ(widget->m_editButton->GetPosition(), wxPoint(5 + 303 - 10, 16));
    EXPECT_EQ(wxPoint(widget->m_x, widget->m_y), wxPoint(5, 6));
}

// Holds the inputs and expected outcome of one step computation. The radiusOrX field fills both
// the circular radius and the linear x. The computed flag tells whether the two steps are to be
// checked.
struct StepRow
{
    const char* kind;
    int radiusOrX, y1, y2;
    float minAngle, maxAngle, scale, lower, higher, sensibility, textSensibility;
    bool computed;
    float tickStep, labelStep;
};

// Linear steps are sensibility × (y2 - y1) / scale / range: 10 × 200 / 1 / 100 = 20 for the tick
// and 25 × 200 / 100 = 50 for the label. Circular steps are sensibility × (maxAngle - minAngle) /
// range: 10 × 270 / 100 = 27, whatever the radius or scale. A radius or x of -1, a non-positive
// sensibility, a zero text sensibility, or the kinds "none" and "" leave the steps uncomputed.
TEST(GenericWidgetModel, TickAndLabelStepsFollowTheScaleKind)
{
    const StepRow rows[] = {
        {"linear", 5, 20, 220, 0, 0, 1, 0, 100, 10, 25, true, 20, 50},
        {"linear", 5, 20, 220, 0, 0, 2, 0, 100, 10, 20, true, 10, 20},
        // The linear range is |lower| + higher.
        {"linear", 5, 10, 110, 0, 0, 1, -50, 50, 10, 25, true, 10, 25},
        {"linear", 5, 10, 110, 0, 0, 1, 50, 50, 10, 25, true, 10, 25},
        {"circular", 100, 0, 0, -45, 225, 1, 0, 100, 10, 20, true, 27, 54},
        {"circular", 0, 0, 0, -45, 225, 2, 0, 100, 10, 20, true, 27, 54},
        {"circular", -1, 0, 0, -45, 225, 1, 0, 100, 10, 20, false, 0, 0},
        {"linear", -1, 20, 220, 0, 0, 1, 0, 100, 10, 25, false, 0, 0},
        {"linear", 5, 20, 220, 0, 0, 1, 0, 100, -1, -1, false, 0, 0},
        {"linear", 5, 20, 220, 0, 0, 1, 0, 100, 10, 0, false, 0, 0},
        {"none", 5, 20, 220, 0, 0, 1, 0, 100, 10, 25, false, 0, 0},
        {"", 100, 20, 220, 0, 0, 1, 0, 100, 10, 25, false, 0, 0},
    };
    for (const StepRow& row : rows)
    {
        WidgetType type(wxT("t"), 0, 100);
        type.l_type = wxString::FromUTF8(row.kind);
        // Both fields are set from one column, so each row works for whichever kind it names.
        type.l_radius = row.radiusOrX;
        type.l_x = row.radiusOrX;
        type.l_y1 = row.y1;
        type.l_y2 = row.y2;
        type.minAngle = row.minAngle;
        type.maxAngle = row.maxAngle;
        // Both outputs are preset to -7 so that the uncomputed rows can prove they were left
        // alone.
        float tick = -7, label = -7;
        bool computed = WidgetMath::ComputeScaleSteps(type, row.scale, row.lower, row.higher, row.sensibility,
                                                      row.textSensibility, tick, label);
        SCOPED_TRACE(testing::Message() << row.kind << " " << row.radiusOrX << " scale " << row.scale << " range "
                                        << row.lower << ".." << row.higher << " sensibility " << row.sensibility);
        EXPECT_EQ(computed, row.computed);
        if (row.computed)
        {
            EXPECT_FLOAT_EQ(tick, row.tickStep);
            EXPECT_FLOAT_EQ(label, row.labelStep);
        }
        else
        {
            EXPECT_EQ(tick, -7) << "the steps keep their earlier values";
            EXPECT_EQ(label, -7);
        }
    }
}

// Circular with a 270-degree span. The first steps are 27 and 54, as in the step table. After the
// range changes to 0..50 with sensibility 5 and text sensibility 25, the tick is 5 × 270 / 50 = 27
// and the label is 25 × 270 / 50 = 135.
TEST(GenericWidgetModel, SetDynamicScaleStoresTheSettingsAndRecomputesTheSteps)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType();
    type->l_type = wxT("circular");
    type->l_radius = 80;
    type->minAngle = -45;
    type->maxAngle = 225;
    Settings settings;
    settings.sensibility = 10;
    settings.textSensibility = 20;
    GenericWidget* widget = window.Add(type.get(), settings);
    EXPECT_FLOAT_EQ(widget->m_tickStep, 27);
    EXPECT_FLOAT_EQ(widget->m_labelStep, 54);

    widget->SetDynamicScale(0, 50, 5, 25, wxColour(1, 2, 3), 3);
    EXPECT_FLOAT_EQ(widget->m_tickStep, 27);
    EXPECT_FLOAT_EQ(widget->m_labelStep, 135);
    EXPECT_EQ(widget->m_lineColour, wxColour(1, 2, 3));
    EXPECT_EQ(widget->m_redZones, 3);
    EXPECT_EQ(widget->m_higher, 50);

    // Settings without a scale leave the last steps in place.
    widget->SetDynamicScale(0, 50, -1, -1, wxColour(1, 2, 3), 0);
    EXPECT_FLOAT_EQ(widget->m_tickStep, 27);
    EXPECT_FLOAT_EQ(widget->m_labelStep, 135);
}

TEST(GenericWidgetModel, SignalFieldReadsBackTheLeadingInteger)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType();
    Settings settings;
    settings.signal = 42;
    GenericWidget* widget = window.Add(type.get(), settings);
    // The field has not been made yet, so reading it leaves the signal at 42.
    widget->UpdateSignalFromText();
    EXPECT_EQ(widget->m_signal, 42) << "without its field the signal stays";
    widget->MakeHiddenControls();
    widget->UpdateSignalFromText();
    EXPECT_EQ(widget->m_signal, 42) << "the field holds the signal, so reading it back changes nothing";

    const struct
    {
        const char* text;
        int signal;
    } rows[] = {{"17", 17}, {"  8 apples", 8}, {"-3", -3}, {"+4", 4}, {"abc", 0}, {"", 0},
                {"99999999999999", INT_MAX}, {"-99999999999999", INT_MIN}};
    for (const auto& row : rows)
    {
        // ChangeValue sets the text without sending a text-change event, so the read-back is
        // triggered explicitly by the next call.
        widget->m_signalText->ChangeValue(wxString::FromUTF8(row.text));
        widget->UpdateSignalFromText();
        EXPECT_EQ(widget->m_signal, row.signal) << "field text \"" << row.text << "\"";
    }
}

TEST(GenericWidgetModel, HueChangeTurnsTheWidgetsPicturesNotTheTypes)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = FullType();
    GenericWidget* widget = window.Add(type.get());
    const wxColour red(255, 0, 0);
    // The type's background is replaced after the widget was made. ApplyScale then rebuilds the
    // widget's copy from it, so the hue starts from plain red.
    type->background = SolidPicture(101, 61, red);
    widget->ApplyScale();

    widget->MakeHiddenControls();
    // Slider 50 is a hue of 0.5, half a turn. It turns red to cyan and green to magenta, within a
    // tolerance of 2 per channel.
    widget->m_hueSlider->SetValue(50);
    widget->OnHueChanged();
    EXPECT_FLOAT_EQ(widget->m_hue, 0.5f);
    wxColour turned = PixelAt(widget->m_bgImage, 3, 3);
    EXPECT_TRUE(IsNear(turned, wxColour(0, 255, 255), 2)) << "half a turn makes red cyan, got " << Describe(turned);
    wxColour lit = PixelAt(widget->m_alertOnImage, 1, 1);
    EXPECT_TRUE(IsNear(lit, wxColour(255, 0, 255), 2)) << "green turns magenta, got " << Describe(lit);
    // Only the lit lamp is turned, so the dark lamp stays red.
    EXPECT_TRUE(PixelAt(widget->m_alertOffImage, 1, 1) == red) << "the dark lamp keeps its hue";
    EXPECT_TRUE(PixelAt(type->background, 3, 3) == red) << "the type's picture is shared and must not change";
    EXPECT_TRUE(PixelAt(type->alertOn, 1, 1) == wxColour(0, 255, 0));

    Canvas canvas;
    widget->DrawBackground(canvas.DC());
    // The widget sits at the origin, so canvas pixel (10, 10) lies inside the drawn background.
    wxColour drawn = PixelAt(canvas.Snapshot(), 10, 10);
    EXPECT_TRUE(IsNear(drawn, wxColour(0, 255, 255), 2)) << "drawn " << Describe(drawn);

    // A second change adds to the first, and the next paint shows it rather
    // than a bitmap kept from before.
    widget->m_hueSlider->SetValue(25);
    widget->OnHueChanged();
    const wxColour violet(127, 0, 255);
    EXPECT_TRUE(IsNear(PixelAt(widget->m_bgImage, 3, 3), violet, 2)) << Describe(PixelAt(widget->m_bgImage, 3, 3));
    widget->DrawBackground(canvas.DC());
    drawn = PixelAt(canvas.Snapshot(), 10, 10);
    EXPECT_TRUE(IsNear(drawn, violet, 2)) << "drawn " << Describe(drawn);

    // ApplyScale copies from the type again, which drops the hue turn from the pictures.
    widget->ApplyScale();
    EXPECT_TRUE(PixelAt(widget->m_bgImage, 3, 3) == red) << "ApplyScale starts again from the type's pictures";
}

// At (10, 20) a 100 x 50 picture at scale 2 covers x 10 to 59 and y 20 to 44. So (60, 30) and (30,
// 45) fall just past the right and bottom edges, and (9, 30) and (30, 19) fall just before the
// left and top edges.
TEST(GenericWidgetModel, ContainsTakesLeftAndTopEdgesButNotRightAndBottom)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType(100, 50);
    Settings settings;
    settings.x = 10;
    settings.y = 20;
    settings.graphicalScale = 2;
    GenericWidget* widget = window.Add(type.get(), settings);
    const struct
    {
        wxPoint point;
        bool inside;
    } rows[] = {{{10, 20}, true}, {{59, 44}, true}, {{60, 30}, false}, {{30, 45}, false},
                {{9, 30}, false}, {{30, 19}, false}, {{35, 30}, true}};
    for (const auto& row : rows)
        EXPECT_EQ(widget->Contains(row.point), row.inside) << "point (" << row.point.x << ", " << row.point.y << ")";
}

TEST(GenericWidgetModel, ShownFlagIsWhatIsShownAnswers)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType();
    GenericWidget* widget = window.Add(type.get());
    // IsShown answers from the m_shown field.
    EXPECT_TRUE(widget->IsShown()) << "a widget is never created as a window, yet counts as shown";
    widget->m_shown = false;
    EXPECT_FALSE(widget->IsShown());
}

TEST(GenericWidgetModel, DeletedWidgetTakesItsControlsOffThePanel)
{
    PanelWindow window;
    std::unique_ptr<WidgetType> type = PlainType();
    size_t before = window.Panel()->GetChildren().GetCount();
    GenericWidget* widget = window.Add(type.get());
    widget->MakeEditButtons();
    widget->MakeHiddenControls();
    // Two buttons and six hidden controls are made. Removing the widget must take all eight off
    // the panel again.
    EXPECT_EQ(window.Panel()->GetChildren().GetCount(), before + 8);
    window.Remove(widget);
    EXPECT_EQ(window.Panel()->GetChildren().GetCount(), before);
}
