// A live panel in binary mode, opened the way the start page opens it and fed
// by the module simulator over a real connection: the widgets show what the
// bit layout of input_binary.xml makes of the simulator's packet.

#include "GenericWidget.h"
#include "GenericWidgetMath.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "SimulatorProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct ShownSignal
{
    int signal;
    const char* unit;
    const char* expectedText;
};

// The simulator's first demo packet: 82 degrees, 3200 rpm, 3.2 bar, 95 km/h,
// 13.4 V, status "RUN" (sent as its first letter) and no alarm.
const std::vector<ShownSignal> FIRST_PACKET = {
    {1, "C", "82.00 C"},      // 12 bits through x/10-40
    {2, "rpm", "3200.00 rpm"},  // 16 bits, integer
    {3, "bar", "3.20 bar"},   // 8 bits through x/10
    {4, "km/h", "95.00 km/h"},  // 8 bits, float without formula
    {5, "V", "13.40 V"},      // 12 bits through x/100
    {6, "", "R "},            // 8 bits, a character
    {7, "", "No alarm "},     // 8 bits, a choice of the list
};

std::string BinaryTemplate(const std::vector<ShownSignal>& signals)
{
    std::string widgets;
    int id = 0;
    for (const ShownSignal& shown : signals)
    {
        widgets += "<widget id=\"" + std::to_string(id) + "\" type=\"Value Display\" x=\"" + std::to_string(10 + 110 * id) +
                   "\" y=\"40\" signal=\"" + std::to_string(shown.signal) + "\" label=\"\" unit=\"" + shown.unit +
                   "\" scaleFactor=\"1.0\" offsetFactor=\"0.0\" graphicalScaleFactor=\"1.00\" rotateHue=\"0.00\" "
                   "minAlert=\"-1.00\" maxAlert=\"-1.00\" led_type=\"blink\"/>";
        ++id;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"\" type=\"0\"/>"
           "<input type=\"INPUT_BINARY\"/><title string=\"Binary\" image=\"\"/><widgetList>" +
           widgets + "</widgetList></root>";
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

TEST(LivePanelBinary, SimulatorPacketIsDecodedIntoEveryWidget)
{
    TempWorkDir dir(true);
    dir.Write("config.xml", BinaryTemplate(FIRST_PACKET));
    MessageBoxRecorder boxes;
    // One packet a second after the connection, once the panel is ready, and
    // then the end of the stream, which the panel reports while it keeps
    // showing the packet.
    SimulatorProcess simulator({"--mode", "binary", "--rate", "1", "--count", "1"});
    ASSERT_GT(simulator.Port(), 0) << "the module simulator did not start";

    MainWindow* main = MainWindow::GetInstance();
    main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), simulator.Port()), false);
    KorvoPanel* panel = main->m_panel;
    ASSERT_NE(panel, nullptr) << boxes.Describe();
    ASSERT_EQ(panel->m_inputType, int(INPUT_BINARY));
    ASSERT_EQ(panel->m_widgets.size(), FIRST_PACKET.size());

    ASSERT_TRUE(PumpEventsUntil([panel] { return panel->m_dataReports == 1; }, 5000)) << "the packet never arrived";
    EXPECT_TRUE(PumpEventsUntil([&] { return !boxes.Boxes().empty(); }, 5000)) << "the end of the stream was not told";
    PumpEvents(50);
    for (size_t i = 0; i < FIRST_PACKET.size(); ++i)
    {
        const GenericWidget* widget = panel->m_widgets[i];
        ASSERT_EQ(widget->m_signal, FIRST_PACKET[i].signal);
        EXPECT_EQ(DisplayedText(widget), FIRST_PACKET[i].expectedText)
            << "signal " << FIRST_PACKET[i].signal;
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(boxes.Boxes()[0].message, wxString("Connection Lost"));

    main->OnHome();
    PumpEvents(50);
}
