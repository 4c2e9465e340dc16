/*
 * Tests how the panel editor manages widgets: choosing ids, finding widgets, closing and clearing
 * them, creating and updating them from the widget catalogue, filling the device chooser from the
 * module database, and clicking close buttons. Most tests get a 400 by 300 KorvoPanel from the
 * fixture and add widgets with AddWidget(id, x, y, width, height). They then call the panel's
 * handlers directly with built command events, or send mouse events through its event handler. The
 * catalogue tests work in a temporary directory and skip when it holds no types.dat. The
 * real-click test runs itself again on a private display so that pointer events reach the panel.
 */
#include "PanelTestSupport.h"
#include "Db.h"
#include "DeviceList.h"
#include "ModuleDatabaseFile.h"
#include "PrivateDisplay.h"
#include "WidgetFactory.h"

#include <wx/combobox.h>
#include <wx/uiaction.h>

#include "StartPanel.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
// Each id gets a trailing space, so widgets 0 and 2 give "0 2 ". An empty list gives "none" rather
// than "", so a failure message still shows something.
std::string Ids(const std::vector<GenericWidget*>& widgets)
{
    std::string text;
    for (const GenericWidget* widget : widgets)
        text += std::to_string(widget->m_id) + " ";
    return text.empty() ? "none" : text;
}

// Brackets keep empty strings visible: {"a", ""} gives "[a][]". An empty array gives "", which
// tells it apart from one empty entry, "[]".
std::string Texts(const wxArrayString& texts)
{
    std::string joined;
    for (const wxString& text : texts)
        joined += "[" + std::string(text.utf8_str()) + "]";
    return joined;
}

// Every test starts from a fresh panel that the base fixture's setup makes. The helpers build the
// events that a widget's controls would send.
class WidgetManagementTest : public EditorPanelTest
{
protected:
    void SetUp() override
    {
        EditorPanelTest::SetUp();
        MakePanel(400, 300);
    }

    // What a control of a widget sends; without a control the event comes
    // from the panel itself, as from no control of any widget.
    wxCommandEvent ControlEvent(wxEventType type, int widgetId, int offset, wxWindow* control = NULL)
    {
        // The event id is widgetId plus the control's offset, the id that control carries. So a
        // handler can match the event against a widget id even when no such widget exists.
        wxCommandEvent event(type, widgetId + offset);
        event.SetEventObject(control != NULL ? control : m_panel);
        return event;
    }

    // What a widget's close button sends when clicked; the button is made
    // first, as the user's pointer on it makes it.
    wxCommandEvent CloseClick(GenericWidget* widget)
    {
        // m_closeButton becomes the event's source, so the button has to exist first. Until the
        // pointer has been over it, it can still be null, as the real-click test checks.
        widget->MakeEditButtons();
        return ControlEvent(wxEVT_BUTTON, widget->m_id, ID_WIDGET_CLOSE, widget->m_closeButton);
    }

    // Counts only direct children of the panel that are combo boxes. A device chooser that a
    // refresh left behind would raise the count above 1.
    int CountCombos()
    {
        int count = 0;
        for (wxWindow* child : m_panel->GetChildren())
            if (dynamic_cast<wxComboBox*>(child) != NULL)
                ++count;
        return count;
    }
};
}

TEST_F(WidgetManagementTest, NextIdIsTheHighestPlusOneAndNeverNegative)
{
    // Each row holds the ids placed on the panel and the id that GetNextWidgetId must return for
    // them.
    struct Row
    {
        std::vector<int> ids;
        int next;
    };
    // Traced rows: {0, 5, 2} has highest 5, so 6; {-3, -1} has highest -1, giving 0; {-5, 3} gives
    // 4; the duplicate {7, 7} still gives 8; {31936} gives 0 because the lowest free id is used;
    // {0, 31936, 2} gives 1.
    const Row rows[] = {
        {{}, 0}, {{0}, 1}, {{0, 5, 2}, 6}, {{-3, -1}, 0}, {{-5, 3}, 4}, {{7, 7}, 8}, {{250, 12}, 251},
        // The controls of a widget carry ids up to its own plus 830, and the
        // toolkit's control ids end at 32766: at the top the lowest free id is taken.
        {{31935}, 31936}, {{31936}, 0}, {{0, 31936, 2}, 1}, {{INT_MAX}, 0}, {{0, INT_MAX, 1}, 2},
    };
    for (const Row& row : rows)
    {
        // Clearing between rows makes each row stand alone, and the first row checks that an empty
        // panel gives 0.
        m_panel->ClearWidgets();
        // Ids the toolkit cannot carry are given after construction, as a
        // template of the past could have left them.
        for (int id : row.ids)
            AddWidget(0, 0, 0, 20, 20)->m_id = id;
        EXPECT_EQ(m_panel->GetNextWidgetId(), row.next) << "ids " << Ids(m_panel->m_widgets);
    }
}

TEST_F(WidgetManagementTest, DuplicateIdsAreFoundFirstInListOrderAndEachCloseButtonClosesItsOwn)
{
    GenericWidget* first = AddWidget(4, 0, 0, 20, 20);
    GenericWidget* second = AddWidget(4, 50, 0, 20, 20);
    GenericWidget* third = AddWidget(9, 100, 0, 20, 20);
    // first and second both carry id 4. The lookup must return first, the earlier one in
    // m_widgets, and return null for the absent id 5.
    EXPECT_EQ(m_panel->FindWidget(4), first);
    EXPECT_EQ(m_panel->FindWidget(9), third);
    EXPECT_EQ(m_panel->FindWidget(5), nullptr);

    // Both close buttons carry 134: the one clicked tells which widget goes.
    wxCommandEvent close = CloseClick(second);
    // The event id matches both widgets with id 4. Only the event's source, second's own button,
    // may decide which one goes, so first has to survive.
    m_panel->OnWidgetClose(close);
    ASSERT_EQ(m_panel->m_widgets.size(), 2u);
    EXPECT_EQ(m_panel->m_widgets[0], first) << "the close removed the wrong widget of id 4";
    EXPECT_EQ(m_panel->FindWidget(4), first);
    // With second gone, first's own button removes first, which leaves third alone.
    wxCommandEvent closeFirst = CloseClick(first);
    m_panel->OnWidgetClose(closeFirst);
    EXPECT_EQ(m_panel->m_widgets, std::vector<GenericWidget*>{third});
}

TEST_F(WidgetManagementTest, ClosingTheMiddleWidgetKeepsTheOthersInOrder)
{
    AddWidget(0, 0, 0, 20, 20);
    GenericWidget* middle = AddWidget(1, 30, 0, 20, 20);
    AddWidget(2, 60, 0, 20, 20);
    // The mouse editor's references must not outlive the widget.
    m_panel->m_movingWidget = middle;
    m_panel->m_hoverWidget = middle;

    wxCommandEvent close = CloseClick(middle);
    m_panel->OnWidgetClose(close);
    EXPECT_EQ(Ids(m_panel->m_widgets), "0 2 ");
    EXPECT_EQ(m_panel->m_movingWidget, nullptr);
    EXPECT_EQ(m_panel->m_hoverWidget, nullptr);
    // (35, 5) lies inside the closed widget's rectangle, 30 to 50 by 0 to 20, and no other widget
    // covers it.
    EXPECT_EQ(m_panel->FindWidgetAt(wxPoint(35, 5)), nullptr) << "the closed widget is still hit";

    // No widget has id 7, and the event's source is the panel itself.
    wxCommandEvent unknown = ControlEvent(wxEVT_BUTTON, 7, ID_WIDGET_CLOSE);
    m_panel->OnWidgetClose(unknown);
    EXPECT_EQ(Ids(m_panel->m_widgets), "0 2 ") << "a close with no matching widget changed the list";
}

TEST_F(WidgetManagementTest, ClosingOrClearingDuringAMoveEndsTheMove)
{
    m_panel->GetParent()->Show();
    for (bool clearAll : {false, true})
    {
        m_panel->ClearWidgets();
        GenericWidget* moved = AddWidget(3, 10, 10, 60, 40);
        AddWidget(4, 200, 10, 60, 40);
        // The press at (20, 20) falls inside widget 3, which spans 10 to 70 by 10 to 50. Dragging
        // with the button held to (60, 60) must bring the move to state 2 with a move image before
        // the widget is removed.
        wxMouseEvent press(wxEVT_LEFT_DOWN);
        press.SetPosition(wxPoint(20, 20));
        press.m_leftDown = true;
        m_panel->GetEventHandler()->ProcessEvent(press);
        wxMouseEvent drag(wxEVT_MOTION);
        drag.SetPosition(wxPoint(60, 60));
        drag.m_leftDown = true;
        m_panel->GetEventHandler()->ProcessEvent(drag);
        ASSERT_EQ(m_panel->m_moveState, 2);
        ASSERT_NE(m_panel->m_moveImage, nullptr);

        if (clearAll)
            m_panel->ClearWidgets();
        else
        {
            wxCommandEvent close = CloseClick(moved);
            m_panel->OnWidgetClose(close);
        }
        // Both the clear and the close must put the move back to state 0 and drop the image and
        // the moving widget, because each removes the widget being dragged.
        EXPECT_EQ(m_panel->m_moveState, 0) << (clearAll ? "clear" : "close");
        EXPECT_EQ(m_panel->m_moveImage, nullptr) << (clearAll ? "clear" : "close");
        EXPECT_EQ(m_panel->m_movingWidget, nullptr) << (clearAll ? "clear" : "close");

        // The release that follows finds nothing to move.
        wxMouseEvent release(wxEVT_LEFT_UP);
        release.SetPosition(wxPoint(60, 60));
        // With no move pending, no handler takes the release, so ProcessEvent reports false.
        EXPECT_FALSE(m_panel->GetEventHandler()->ProcessEvent(release));
        EXPECT_EQ(Ids(m_panel->m_widgets), clearAll ? "none" : "4 ");
    }
}

TEST_F(WidgetManagementTest, ClearDeletesEveryWidgetAndKeepsTheRestOfTheLayout)
{
    AddWidget(0, 0, 0, 20, 20);
    AddWidget(1, 30, 0, 20, 20);
    m_panel->m_hoverWidget = m_panel->m_widgets[1];
    m_panel->m_title = wxT("Kept");
    m_panel->m_inputType = INPUT_BINARY;
    m_panel->m_backgroundImage = PlainPicture(10, 10, *wxRED);

    // ClearWidgets empties only the widget list and the hover reference. The title, input type and
    // background image set above stay, and ids restart at 0.
    m_panel->ClearWidgets();
    EXPECT_TRUE(m_panel->m_widgets.empty());
    EXPECT_EQ(m_panel->m_hoverWidget, nullptr);
    EXPECT_EQ(m_panel->m_title, wxString(wxT("Kept")));
    EXPECT_EQ(m_panel->m_inputType, int(INPUT_BINARY));
    EXPECT_TRUE(m_panel->m_backgroundImage.IsOk());
    EXPECT_EQ(m_panel->GetNextWidgetId(), 0);
}

TEST_F(WidgetManagementTest, ControlHandlersWithoutAMatchingWidgetChangeNothing)
{
    AddWidget(0, 0, 0, 20, 20);
    struct Row
    {
        const char* name;
        // A pointer to a member handler lets one loop call every control handler of the panel in
        // the same way.
        void (KorvoPanel::*handler)(wxCommandEvent&);
        wxEventType type;
        int offset;
    };
    const Row rows[] = {
        {"close", &KorvoPanel::OnWidgetClose, wxEVT_BUTTON, ID_WIDGET_CLOSE},
        {"scale", &KorvoPanel::OnWidgetScale, wxEVT_SCROLL_CHANGED, ID_WIDGET_SCALE},
        {"modify", &KorvoPanel::OnWidgetModify, wxEVT_BUTTON, ID_WIDGET_EDIT},
        {"hue", &KorvoPanel::OnWidgetHue, wxEVT_SCROLL_CHANGED, ID_WIDGET_HUE},
        {"chart clear", &KorvoPanel::OnChartClear, wxEVT_BUTTON, ID_CHART_CLEAR},
        {"chart theme", &KorvoPanel::OnChartTheme, wxEVT_BUTTON, ID_CHART_THEME},
        {"chart screenshot", &KorvoPanel::OnChartScreenshot, wxEVT_BUTTON, ID_CHART_SCREENSHOT},
        {"chart grid", &KorvoPanel::OnChartGrid, wxEVT_BUTTON, ID_CHART_GRID},
    };
    KorvoPanel* panel = m_panel;
    for (const Row& row : rows)
    {
        // Widget 42 does not exist and the source is the panel. Each handler must leave widget 0
        // in the list with the graphical scale of 1.0 it was given at creation.
        wxCommandEvent event = ControlEvent(row.type, 42, row.offset);
        (panel->*row.handler)(event);
        EXPECT_EQ(Ids(m_panel->m_widgets), "0 ") << row.name;
        EXPECT_EQ(m_panel->m_widgets[0]->m_graphicalScale, 1.0f) << row.name;
    }
}

TEST_F(WidgetManagementTest, TypeMissingFromTheCatalogueChangesNoWidget)
{
    MessageBoxRecorder boxes; // a missing catalogue reports itself once
    GenericWidget* widget = AddWidget(3, 40, 50, 20, 20);
    widget->m_signal = 2;
    widget->m_label = wxT("Before");

    // The first call creates a widget (no widget given) and the second updates widget 3. Both name
    // a type that the catalogue lacks, so neither adds a widget nor changes signal 2 or the label.
    m_panel->AddOrUpdateWidget(NULL, wxT("NoSuchType"), 5, wxT("New"), wxT("bar"), 2.0f, 1.0f, 0, 100, 10, 20,
                               *wxRED, 1, 10, 90, 1, wxT("t"), wxT("v"), CHART_NONE);
    m_panel->AddOrUpdateWidget(widget, wxT("NoSuchType"), 5, wxT("New"), wxT("bar"), 2.0f, 1.0f, 0, 100, 10, 20,
                               *wxRED, 1, 10, 90, 1, wxT("t"), wxT("v"), CHART_NONE);
    EXPECT_EQ(Ids(m_panel->m_widgets), "3 ");
    EXPECT_EQ(widget->m_signal, 2);
    EXPECT_EQ(widget->m_label, wxString(wxT("Before")));
}

class CatalogueWidgetTest : public WidgetManagementTest
{
protected:
    // Unlike the base fixture, the panel is made here after a work directory with an empty
    // template and an icons folder exists, and after the main window has been created.
    void SetUp() override
    {
        // The real catalogue comes with the installation data.
        m_dir.reset(new TempWorkDir(true));
        m_dir->Write("config.xml", EMPTY_TEMPLATE);
        wxMkdir(wxT("icons"));
        MainWindow::GetInstance();
        MakePanel(400, 300);
        // The widgets the panel built at creation are deleted and the list is emptied, so every
        // catalogue test starts from no widgets.
        for (GenericWidget* widget : m_panel->m_widgets)
            delete widget;
        m_panel->m_widgets.clear();
    }

    // The first type of the catalogue, or "" when there is no catalogue.
    wxString FirstTypeName()
    {
        // Without types.dat in the work directory, the factory is not consulted at all.
        if (!m_dir->Exists("types.dat"))
            return wxEmptyString;
        WidgetFactory* catalogue = WidgetFactory::GetInstance();
        if (catalogue == NULL || catalogue->GetTypeNames().IsEmpty())
            return wxEmptyString;
        return catalogue->GetTypeNames()[0];
    }
};

TEST_F(CatalogueWidgetTest, NewWidgetStartsAtTheOriginInEditModeAndIsDrawnLast)
{
    const wxString typeName = FirstTypeName();
    if (typeName.IsEmpty())
        GTEST_SKIP() << "no widget catalogue in the installation data yet";
    AddWidget(5, 0, 0, 20, 20);
    AddWidget(2, 0, 0, 20, 20);

    // After the type name come the signal, label, unit, scale factor, offset, lower, higher,
    // sensibility, text sensibility, line colour, red zones, minimum alert, maximum alert, LED
    // type, the x and y axis names, and the chart mode. The expectations here and in the update
    // test match them in that order.
    m_panel->AddOrUpdateWidget(NULL, typeName, 7, wxT("Speed"), wxT("km/h"), 2.5f, -1.0f, 0, 200, 10, 50,
                               *wxBLUE, 3, 5, 180, 1, wxT("time"), wxT("speed"), CHART_EVENT_DEPENDENT);
    ASSERT_EQ(m_panel->m_widgets.size(), 3u);
    // A new widget is appended, so it is the last one in m_widgets. Its id 6 is the highest
    // present, 5, plus one.
    GenericWidget* created = m_panel->m_widgets.back();
    EXPECT_EQ(created->m_id, 6) << "the next id after 5 and 2";
    EXPECT_EQ(created->m_type, WidgetFactory::GetInstance()->GetType(typeName));
    EXPECT_EQ(wxPoint(created->m_x, created->m_y), wxPoint(0, 0));
    EXPECT_EQ(created->m_graphicalScale, 1.0f);
    EXPECT_TRUE(created->m_editMode);
    EXPECT_EQ(created->m_signal, 7);
    EXPECT_EQ(created->m_label, wxString(wxT("Speed")));
    EXPECT_EQ(created->m_unit, wxString(wxT("km/h")));
    EXPECT_EQ(created->m_scaleFactor, 2.5f);
    EXPECT_EQ(created->m_offsetFactor, -1.0f);
    EXPECT_EQ(created->m_minAlert, 5.0f);
    EXPECT_EQ(created->m_maxAlert, 180.0f);
    EXPECT_EQ(created->m_ledType, 1);
    EXPECT_EQ(created->m_chartMode, int(CHART_EVENT_DEPENDENT));
    EXPECT_EQ(created->m_axisNameX, wxString(wxT("time")));
    EXPECT_EQ(created->m_axisNameY, wxString(wxT("speed")));
    EXPECT_EQ(created->m_redZones, 3);
    // The editor draws its buttons until the pointer comes over them and
    // makes them; made, they show.
    created->MakeEditButtons();
    ASSERT_NE(created->m_closeButton, nullptr);
    EXPECT_TRUE(created->m_closeButton->IsShown()) << "close button of the new widget hidden";
    EXPECT_TRUE(created->m_editButton->IsShown()) << "edit button of the new widget hidden";
}

TEST_F(CatalogueWidgetTest, UpdateKeepsTypeIdPositionAndGraphicalScale)
{
    const wxString typeName = FirstTypeName();
    if (typeName.IsEmpty())
        GTEST_SKIP() << "no widget catalogue in the installation data yet";
    m_panel->AddOrUpdateWidget(NULL, typeName, 1, wxT("A"), wxT("u"), 1, 0, 0, 100, 10, 20, *wxRED, 0, 0, 0, 0,
                               wxEmptyString, wxEmptyString, CHART_NONE);
    ASSERT_EQ(m_panel->m_widgets.size(), 1u);
    GenericWidget* widget = m_panel->m_widgets[0];
    // The type is recorded before the update, so the test can show that the update keeps the same
    // type object.
    WidgetType* type = widget->m_type;
    widget->MoveTo(wxPoint(45, 60));
    widget->m_graphicalScale = 2.0f;

    // Passing the widget makes this an update. Every field given changes, but the id (0, the first
    // id on an empty panel), the type, the position (45, 60) and the graphical scale 2.0 must
    // stay.
    m_panel->AddOrUpdateWidget(widget, typeName, 12, wxT("B"), wxT("v"), 3, 4, -10, 50, 5, 10, *wxGREEN, 2, 1, 2,
                               0, wxT("x"), wxT("y"), CHART_TIME_DEPENDENT);
    ASSERT_EQ(m_panel->m_widgets.size(), 1u) << "an update added a widget";
    EXPECT_EQ(widget->m_id, 0);
    EXPECT_EQ(widget->m_type, type);
    EXPECT_EQ(wxPoint(widget->m_x, widget->m_y), wxPoint(45, 60));
    EXPECT_EQ(widget->m_graphicalScale, 2.0f);
    EXPECT_EQ(widget->m_signal, 12);
    // The signal text field may not exist. When it does, it must show the new signal, and reading
    // it back must keep 12 rather than bring back the old 1.
    if (widget->m_signalText != NULL)
    {
        EXPECT_EQ(widget->m_signalText->GetValue(), wxString(wxT("12")));
        widget->UpdateSignalFromText();
        EXPECT_EQ(widget->m_signal, 12) << "the signal field does not hold the new signal";
    }
    EXPECT_EQ(widget->m_label, wxString(wxT("B")));
    EXPECT_EQ(widget->m_unit, wxString(wxT("v")));
    EXPECT_EQ(widget->m_scaleFactor, 3.0f);
    EXPECT_EQ(widget->m_offsetFactor, 4.0f);
    EXPECT_EQ(widget->m_lower, -10.0f);
    EXPECT_EQ(widget->m_higher, 50.0f);
    EXPECT_EQ(widget->m_sensibility, 5.0f);
    EXPECT_EQ(widget->m_textSensibility, 10.0f);
    EXPECT_EQ(widget->m_lineColour, *wxGREEN);
    EXPECT_EQ(widget->m_redZones, 2);
    EXPECT_EQ(widget->m_minAlert, 1.0f);
    EXPECT_EQ(widget->m_maxAlert, 2.0f);
    EXPECT_EQ(widget->m_ledType, 0);
    EXPECT_EQ(widget->m_chartMode, int(CHART_TIME_DEPENDENT));
    EXPECT_EQ(widget->m_axisNameX, wxString(wxT("x")));
    EXPECT_EQ(widget->m_axisNameY, wxString(wxT("y")));

    // The template written next holds the new signal number.
    MessageBoxRecorder boxes;
    wxCommandEvent save;
    // SaveTemplate writes config.xml in the work directory. The new signal="12" has to appear in
    // it, and the old signal="1" must be gone.
    m_panel->SaveTemplate(save);
    const std::string saved = m_dir->Read("config.xml");
    EXPECT_NE(saved.find("signal=\"12\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("signal=\"1\""), std::string::npos) << saved;
}

TEST_F(CatalogueWidgetTest, UpdateOfAWidgetClosedMeanwhileChangesNothing)
{
    const wxString typeName = FirstTypeName();
    if (typeName.IsEmpty())
        GTEST_SKIP() << "no widget catalogue in the installation data";
    AddWidget(0, 0, 0, 20, 20);
    GenericWidget* closed = AddWidget(1, 40, 0, 20, 20);
    GenericWidget* kept = m_panel->m_widgets[0];
    wxCommandEvent close = CloseClick(closed);
    m_panel->OnWidgetClose(close);

    // The editor opened for the closed widget is confirmed afterwards.
    m_panel->AddOrUpdateWidget(closed, typeName, 9, wxT("Late"), wxT("u"), 1, 0, 0, 100, 10, 20, *wxRED, 0, 0, 0,
                               0, wxEmptyString, wxEmptyString, CHART_NONE);
    EXPECT_EQ(Ids(m_panel->m_widgets), "0 ");
    EXPECT_EQ(kept->m_signal, 0);
    EXPECT_EQ(kept->m_label, wxString());
}

TEST_F(WidgetManagementTest, DeviceChooserIsReplacedNotAdded)
{
    WriteDatabaseFile("korvo-conf.db", WithModuleTables({}));
    // The second refresh must replace the first chooser. The count of 1 shows that the old combo
    // box does not stay beside the new one.
    m_panel->RefreshDeviceList();
    m_panel->RefreshDeviceList();
    EXPECT_EQ(CountCombos(), 1) << "device choosers on the panel";
    ASSERT_NE(m_panel->m_deviceCombo, nullptr);
    EXPECT_EQ(m_panel->m_deviceCombo->GetParent(), m_panel);
    EXPECT_EQ(Texts(m_panel->m_deviceCombo->GetStrings()), "[]") << "an empty module list gives one empty entry";
    EXPECT_TRUE(m_panel->m_deviceIps.IsEmpty());
    EXPECT_TRUE(m_panel->m_deviceCombo->HasFlag(wxCB_READONLY));
    // The chooser's read-only style, position and width are fixed by the panel; the test pins them
    // as they are.
    EXPECT_EQ(m_panel->m_deviceCombo->GetPosition(), wxPoint(150, 33));
    EXPECT_EQ(m_panel->m_deviceCombo->GetSize().GetWidth(), 270);
}

TEST_F(WidgetManagementTest, DeviceChooserListsTheModulesInTableOrder)
{
    WriteDatabaseFile("korvo-conf.db",
                      WithModuleTables({"INSERT INTO quorvel_korvo (ip, macaddress, descri) VALUES ('10.0.0.7', 'M7', 'Tank')",
                                        "INSERT INTO quorvel_korvo (ip, macaddress, descri) VALUES ('10.0.0.3', 'M3', NULL)",
                                        "INSERT INTO quorvel_korvo (ip, macaddress, descri) VALUES (NULL, NULL, 'Bare')"}));
    m_panel->RefreshDeviceList();
    ASSERT_NE(m_panel->m_deviceCombo, nullptr);
    // Entries follow the insert order, not address order. NULL columns become empty text, so the
    // row with no description reads " - M3". The first entry is the one selected.
    EXPECT_EQ(Texts(m_panel->m_deviceCombo->GetStrings()), "[Tank - M7][ - M3][Bare - ]");
    EXPECT_EQ(m_panel->m_deviceCombo->GetValue(), wxString("Tank - M7"));
    EXPECT_EQ(Texts(m_panel->m_deviceIps), "[10.0.0.7][10.0.0.3][]");
}

TEST_F(WidgetManagementTest, DeviceChooserStaysWhenTheDatabaseCannotBeListed)
{
    WriteDatabaseFile("korvo-conf.db",
                      WithModuleTables({"INSERT INTO quorvel_korvo (ip, macaddress, descri) VALUES ('10.0.0.7', 'M7', 'Tank')"}));
    m_panel->RefreshDeviceList();
    wxComboBox* kept = m_panel->m_deviceCombo;
    ASSERT_NE(kept, nullptr);

    WriteDatabaseFile("sensors.db", {"CREATE TABLE sensors (name TEXT)"});
    // The database now points at a file without the module table, so listing throws. The old
    // chooser, its entries and the address list must stay exactly as they were.
    Db::GetInstance()->Restore(wxT("sensors.db"));
    EXPECT_THROW(m_panel->RefreshDeviceList(), wxSQLite3Exception);
    EXPECT_EQ(m_panel->m_deviceCombo, kept);
    EXPECT_EQ(CountCombos(), 1);
    EXPECT_EQ(Texts(kept->GetStrings()), "[Tank - M7]");
    EXPECT_EQ(Texts(m_panel->m_deviceIps), "[10.0.0.7]");
}

TEST(DeviceEntries, EachModuleBecomesDescriptionDashMacWithItsAddressAlongside)
{
    struct Row
    {
        const char* name;
        std::vector<DeviceRow> rows;
        std::string entries;
        std::string ips;
    };
    // With no module, the entries still get one empty string ("[]") while the addresses stay
    // empty. This matches the chooser test on an empty table.
    const Row rows[] = {
        {"no module", {}, "[]", ""},
        {"one module", {{wxT("Boiler"), wxT("00:11:22:33:44:55"), wxT("192.168.100.10")}},
         "[Boiler - 00:11:22:33:44:55]", "[192.168.100.10]"},
        {"empty columns", {{wxEmptyString, wxEmptyString, wxEmptyString}}, "[ - ]", "[]"},
        {"order kept",
         {{wxT("B"), wxT("02"), wxT("10.0.0.2")}, {wxT("A"), wxT("01"), wxT("10.0.0.1")}},
         "[B - 02][A - 01]", "[10.0.0.2][10.0.0.1]"},
    };
    for (const Row& row : rows)
    {
        wxArrayString entries;
        wxArrayString ips;
        // The list is seeded so that a missing clear would show up as "[left over]" before the new
        // addresses.
        ips.Add(wxT("left over"));
        BuildDeviceEntries(row.rows, entries, ips);
        EXPECT_EQ(Texts(entries), row.entries) << row.name;
        EXPECT_EQ(Texts(ips), row.ips) << row.name;
    }
}

TEST_F(WidgetManagementTest, ClickOnTheCloseButtonRemovesItsWidget)
{
    // A real click: the button that delivers the event is destroyed with
    // its widget while its own click is still being handled. The pointer
    // must find our window on top, so the test runs on a display of its own.
    if (!OnPrivateDisplay())
    {
        // This runs only this test in its own process on the private display and expects exit code
        // 0. There, OnPrivateDisplay holds, and the code below runs.
        EXPECT_EQ(RunOnPrivateDisplay("WidgetManagementTest.ClickOnTheCloseButtonRemovesItsWidget"), 0)
            << "the test failed on its own display (its output is above)";
        return;
    }
    // The start panel is hidden and the panel raised so that the simulated pointer lands on the
    // panel's window.
    MainWindow::GetInstance()->m_startPanel->Hide();
    m_panel->Raise();
    // The editor draws the button until the pointer comes over it: the
    // click finds the button made, or comes before and is taken for it.
    for (bool restFirst : {true, false})
    {
        const char* how = restFirst ? "pointer at rest on the button first" : "click right after the move";
        m_panel->ClearWidgets();
        // Three widgets in edit mode stand in a row, and the middle one is the one clicked, so a
        // click that reaches a neighbour shows in the ids.
        AddWidget(0, 20, 60, 60, 40)->SetEditMode(true);
        GenericWidget* closing = AddWidget(1, 150, 60, 60, 40);
        AddWidget(2, 280, 60, 60, 40)->SetEditMode(true);
        closing->SetEditMode(true);
        // Letting events run first proves that the button is not made by layout or painting alone,
        // only by the pointer.
        PumpEvents(200);
        EXPECT_EQ(closing->m_closeButton, nullptr) << how << ": the button was made before it was needed";

        wxUIActionSimulator simulator;
        const wxRect button = closing->CloseButtonRect();
        // The centre of the close button's rectangle, converted from panel client coordinates to
        // the screen coordinates the simulator needs.
        const wxPoint middle = m_panel->ClientToScreen(button.GetPosition() + button.GetSize() / 2);
        simulator.MouseMove(middle);
        if (restFirst)
        {
            // In the first round the test waits up to 3000 ms for the hovering pointer to make the
            // button. In the second round the click follows the move at once and may come before
            // the button exists.
            EXPECT_TRUE(PumpEventsUntil([closing] { return closing->m_closeButton != NULL; }, 3000))
                << "the pointer on the drawn button did not make it";
            PumpEvents(50);
        }
        simulator.MouseClick();
        // The click is handled through the event loop, so the test waits up to 3000 ms for the
        // list to drop to two widgets.
        EXPECT_TRUE(PumpEventsUntil([this] { return m_panel->m_widgets.size() == 2; }, 3000))
            << how << ": the click did not close the widget; widgets " << Ids(m_panel->m_widgets);
        EXPECT_EQ(Ids(m_panel->m_widgets), "0 2 ") << how;
        PumpEvents(100);
        // The pointer is moved near the panel's bottom right corner, away from every widget, so
        // the next round starts with no button under it.
        simulator.MouseMove(m_panel->ClientToScreen(wxPoint(390, 290)));
    }
}

// The press of a click that reaches the panel before the button under it is
// made (the pointer came faster than the toolkit) is the button's: its
// release on the button clicks it, anywhere else nothing.
TEST_F(WidgetManagementTest, PressOnADrawnButtonIsTakenForTheButton)
{
    AddWidget(0, 20, 60, 60, 40)->SetEditMode(true);
    GenericWidget* closing = AddWidget(1, 150, 60, 60, 40);
    closing->SetEditMode(true);
    // send returns what ProcessEvent reports, true when the panel took the event. The left button
    // counts as down only for the press.
    auto send = [this](wxEventType type, const wxPoint& at) {
        wxMouseEvent event(type);
        event.SetEventObject(m_panel);
        event.SetPosition(at);
        event.m_leftDown = type == wxEVT_LEFT_DOWN;
        return m_panel->GetEventHandler()->ProcessEvent(event);
    };
    // 5 pixels right and 15 down from the close rectangle's top left corner, a point this test
    // treats as on the button.
    const wxPoint onClose = closing->CloseButtonRect().GetPosition() + wxPoint(5, 15);

    EXPECT_TRUE(send(wxEVT_LEFT_DOWN, onClose)) << "the press went on to the layout";
    EXPECT_NE(closing->m_closeButton, nullptr) << "the press made no button";
    EXPECT_EQ(m_panel->m_moveState, 0) << "the press on the button started a move of the widget under it";
    // The release at (300, 250) is taken by the panel but lands away from the button, so both
    // widgets remain.
    EXPECT_TRUE(send(wxEVT_LEFT_UP, wxPoint(300, 250)));
    EXPECT_EQ(Ids(m_panel->m_widgets), "0 1 ") << "released beyond the button, yet it clicked";

    GenericWidget* made = m_panel->m_widgets[0];
    // Widget 0's button has not been made yet. Its press and a release 3 pixels away must close
    // widget 0 only.
    const wxPoint onOthersClose = made->CloseButtonRect().GetPosition() + wxPoint(10, 10);
    EXPECT_TRUE(send(wxEVT_LEFT_DOWN, onOthersClose));
    EXPECT_TRUE(send(wxEVT_LEFT_UP, onOthersClose + wxPoint(3, 3)));
    EXPECT_EQ(Ids(m_panel->m_widgets), "1 ") << "the click closed another widget than its own";

    // The press and release of a click on the layout beside the buttons are the layout's.
    EXPECT_FALSE(send(wxEVT_LEFT_DOWN, wxPoint(300, 250)));
    EXPECT_FALSE(send(wxEVT_LEFT_UP, wxPoint(300, 250)));
    EXPECT_EQ(Ids(m_panel->m_widgets), "1 ");
}
