// A live panel fed by the module simulator whose description carries formulas
// that loop without end, count to a billion, ask for a vector of a hundred
// million elements or do not compile (an operator missing): the panel keeps
// decoding packets and answering, those formulas show as failed and the
// others as computed.

#include "GenericWidget.h"
#include "GenericWidgetMath.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "SimulatorProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// The demo framing of input_ascii.xml, the module's packet
// $,<temp>,<rpm>,<pressure>,<speed>,<battery>,<status>,<alarm>,OK,#
const char HostileDescription[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"$\"/><separator value=\",;\"/>"
    "<footer value=\"#\"/><payload count=\"8\">"
    "<data id=\"1\" type=\"float\" name=\"Endless\" formula=\"for(var i:=0;i&lt;1e15;i+=1){x}\"/>"
    "<data id=\"2\" type=\"integer\" name=\"Billion\" formula=\"while(x&lt;1e9){x+=1}\"/>"
    "<data id=\"3\" type=\"float\" name=\"Huge vector\" formula=\"var v[100000000]\"/>"
    "<data id=\"4\" type=\"float\" name=\"Speed\" formula=\"x/100 40\"/>"
    "<data id=\"5\" type=\"float\" name=\"Battery\" formula=\"x/100\"/>"
    "<data id=\"6\" type=\"text\" name=\"Status\"/><data id=\"7\" type=\"integer\" name=\"Alarm\"/>"
    "<data type=\"check\" value=\"OK\"/></payload></root>";

std::string ValueDisplay(int id, int signal, const char* unit)
{
    return "<widget id=\"" + std::to_string(id) + "\" type=\"Value Display\" x=\"" + std::to_string(10 + 150 * id) +
           "\" y=\"40\" signal=\"" + std::to_string(signal) + "\" label=\"\" unit=\"" + unit +
           "\" scaleFactor=\"1.0\" offsetFactor=\"0.0\" graphicalScaleFactor=\"1.00\" minAlert=\"-1.00\" "
           "maxAlert=\"-1.00\" led_type=\"blink\"/>";
}

std::string DisplayedText(const GenericWidget* widget)
{
    return WidgetMath::FormatValueText(widget->m_textValue,
                                       double(widget->m_value) * widget->m_scaleFactor + widget->m_offsetFactor,
                                       widget->m_unit)
        .utf8_str()
        .data();
}
}

TEST(LivePanelFormulaBounds, FormulasBeyondTheirBoundsOrNotCompilingFailWhileThePanelKeepsAnswering)
{
    TempWorkDir dir(true);
    dir.Write("input_ascii.xml", HostileDescription);
    dir.Write("config.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"\" type=\"0\"/>"
                            "<input type=\"INPUT_ASCII\"/><title string=\"Formulas\" image=\"\"/><widgetList>" +
                                ValueDisplay(0, 1, "C") + ValueDisplay(1, 2, "rpm") + ValueDisplay(2, 3, "bar") +
                                ValueDisplay(3, 5, "V") + ValueDisplay(4, 4, "km/h") +
                                "</widgetList></root>");
    MessageBoxRecorder boxes;
    SimulatorProcess simulator({"--mode", "ascii", "--rate", "20"});
    ASSERT_GT(simulator.Port(), 0) << "the module simulator did not start";

    MainWindow* main = MainWindow::GetInstance();
    main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), simulator.Port()), false);
    KorvoPanel* panel = main->m_panel;
    ASSERT_NE(panel, nullptr) << boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), 5u);

    ASSERT_TRUE(PumpEventsUntil([panel] { return panel->m_dataReports >= 3; }, 30000))
        << "the panel decoded " << panel->m_dataReports << " packets";
    // Something for the GUI thread to do between packets, as a menu command
    // would be: it must be done while packets still come in.
    bool answered = false;
    wxTheApp->CallAfter([&answered] { answered = true; });
    const long before = panel->m_dataReports;
    ASSERT_TRUE(PumpEventsUntil([&] { return answered && panel->m_dataReports >= before + 10; }, 30000))
        << "answered: " << answered << ", packets since: " << panel->m_dataReports - before;

    EXPECT_EQ(DisplayedText(panel->m_widgets[0]), "nan C") << "the endless loop";
    EXPECT_EQ(DisplayedText(panel->m_widgets[1]), "0.00 rpm") << "an integer field keeps its last value";
    EXPECT_EQ(DisplayedText(panel->m_widgets[2]), "nan bar") << "the hundred-million vector";
    const float battery = panel->m_widgets[3]->m_value;
    EXPECT_TRUE(std::isfinite(battery) && battery > 5 && battery < 20)
        << "the plain formula x/100 gave " << battery;
    EXPECT_EQ(DisplayedText(panel->m_widgets[4]), "nan km/h") << "x/100 40 does not compile";
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();

    main->OnHome();
    PumpEvents(50);
}
