// The way a live panel takes its module's data: every report handed over in
// order and decoded, the reader held back while the panel is behind, and
// nothing taken before the panel is ready. Fed by peers on 127.0.0.1.

#include "FloodPeer.h"
#include "GenericWidget.h"
#include "GenericWidgetMath.h"
#include "KorvoPanel.h"
#include "LivePanelTestSupport.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "PrivateDisplay.h"
#include "ReceiveTrace.h"
#include "ReportQueue.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wxMathPlot/mathplot.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
wxString PortText(int port)
{
    return wxString::Format("%d", port);
}

std::vector<std::string> FramedCountPacketsUpTo(long count)
{
    std::vector<std::string> packets;
    for (long n = 0; n < count; ++n)
        packets.push_back(FramedCountPacket(n));
    return packets;
}

// The first packet where two lists differ, for a message.
std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& expected)
{
    for (size_t i = 0; i < got.size() || i < expected.size(); ++i)
    {
        const std::string gotOne = i < got.size() ? got[i] : "(none)";
        const std::string expectedOne = i < expected.size() ? expected[i] : "(none)";
        if (gotOne != expectedOne)
            return "packet " + std::to_string(i) + ": \"" + gotOne + "\" where \"" + expectedOne + "\" was sent, of " +
                   std::to_string(expected.size());
    }
    return "none";
}

class LiveDecoding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseCountLayout(m_dir);
        m_main = MainWindow::GetInstance();
    }

    void TearDown() override
    {
        if (m_main->m_panel != NULL)
            m_main->OnHome();
        PumpEvents(20);
    }

    KorvoPanel* Open(int port)
    {
        m_main->OpenPanel("127.0.0.1", PortText(port), false);
        return m_main->m_panel;
    }

    TempWorkDir m_dir{true};
    MessageBoxRecorder m_boxes;
    MainWindow* m_main = NULL;
};
}

TEST_F(LiveDecoding, BurstIsDecodedWholeInOrderWithOneChartSamplePerPacket)
{
    const long packets = 2000;
    FloodPeer peer(CountPacket, packets, 0);
    KorvoPanel* panel = Open(peer.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    DataRecorder recorder(panel);
    GenericWidget* chart = panel->m_widgets.at(1);
    ASSERT_EQ(chart->m_chartMode, CHART_EVENT_DEPENDENT);
    PumpEvents(50);
    const size_t samplesBefore = chart->m_chartValues.size();

    // As fast as the connection carries them, many packets to a receive
    // and packets cut by receives: each is handed over on its own.
    peer.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return peer.Done() && long(recorder.packets.size()) >= packets; }, 20000))
        << "received " << recorder.packets.size() << " of " << packets << " packets";
    ASSERT_EQ(peer.PacketsSent(), packets);
    PumpEvents(50);

    const std::vector<std::string> expected = FramedCountPacketsUpTo(packets);
    EXPECT_TRUE(recorder.packets == expected) << "first difference: " << FirstDifference(recorder.packets, expected);
    EXPECT_EQ(panel->m_dataReports, packets);
    EXPECT_EQ(panel->m_shownReports, packets);

    // One sample per packet, with that packet's count; the chart keeps the
    // newest of them.
    const size_t kept = std::min<size_t>(size_t(packets), chart->m_chartValues.size());
    EXPECT_EQ(chart->m_chartValues.size(), std::min<size_t>(samplesBefore + size_t(packets), 1000));
    for (size_t i = 0; i < kept; ++i)
    {
        const double count = double(packets - long(kept) + long(i));
        ASSERT_EQ(chart->m_chartValues[chart->m_chartValues.size() - kept + i], count) << "sample " << i;
    }
    EXPECT_EQ(panel->m_widgets[0]->m_value, float(packets - 1)) << "the value display misses the newest count";
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

TEST_F(LiveDecoding, ReaderHoldsTheModuleBackWhileThePanelIsBusyAndLosesNothing)
{
    FloodPeer peer(CountPacket, 0, 0);
    KorvoPanel* panel = Open(peer.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    DataRecorder recorder(panel);
    peer.Release();

    // The panel handles nothing meanwhile, as when the user holds a menu
    // open: its reader must stop taking data, and the module must feel it.
    wxStopWatch busy;
    while (peer.StalledForMs() < 300 && busy.Time() < 10000)
        wxMilliSleep(10);
    ASSERT_GE(peer.StalledForMs(), 300) << "the module could go on sending while the panel handled nothing: "
                                        << peer.BytesSent() << " bytes";
    EXPECT_LT(peer.BytesSent(), 32LL * 1024 * 1024) << "far more was taken from the module than a bounded hand-over holds";

    // The module's end of the stream comes behind everything it sent.
    peer.Stop();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_thread.load() == NULL; }, 20000));
    PumpEventsUntil([&] { return !m_boxes.Boxes().empty(); }, 5000);
    PumpEvents(50);
    // The module stopped in the middle of a packet, maybe in the middle of
    // its count: every whole packet is shown, and nothing of that one.
    const std::vector<std::string> expected = FramedCountPackets(peer.Sent());
    EXPECT_TRUE(recorder.packets == expected) << "first difference: " << FirstDifference(recorder.packets, expected);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection Lost"));
}

TEST_F(LiveDecoding, ClosingWhileTheReaderWaitsForRoomEndsItSilently)
{
    FloodPeer peer(CountPacket, 0, 0);
    KorvoPanel* panel = Open(peer.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    peer.Release();
    wxStopWatch busy;
    while (peer.StalledForMs() < 100 && busy.Time() < 10000)
        wxMilliSleep(10);
    ASSERT_NE(panel->m_thread.load(), nullptr);

    bool threadGoneAtClose = false;
    panel->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        threadGoneAtClose = event.GetEventObject() == panel && panel->m_thread.load() == NULL;
        event.Skip();
    });
    m_main->OnHome();
    EXPECT_TRUE(threadGoneAtClose) << "the panel went before its reader thread";
    PumpEvents(200);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

TEST_F(LiveDecoding, PacketDuringTheConnectionWaitIsIgnoredAndALossThenIsToldOnceReady)
{
    // The module sends at once and resets well within the first 150 ms poll
    // of the connection wait: both reports come before the panel is ready.
    // The packet is of no use to a panel not there yet; the loss is, or the
    // panel would pass for a live one.
    LocalModule module({{CountPacket(7)}, 20, LocalModule::Ending::Reset});
    KorvoPanel* panel = Open(module.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    PumpEventsUntil([&] { return panel->m_thread.load() == NULL; }, 3000);
    PumpEventsUntil([&] { return !m_boxes.Boxes().empty(); }, 3000);
    PumpEvents(300);
    EXPECT_EQ(panel->m_dataReports, 0);
    EXPECT_EQ(panel->m_widgets[0]->m_value, 0.0f) << "the packet sent during the connection wait is shown";
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection Lost"));
}

namespace
{
// Whether the widget's lamp, drawn as a paint draws it, shows this picture.
bool LampShows(GenericWidget* widget, const wxImage& picture)
{
    const wxPoint at(widget->m_x + widget->m_alertX, widget->m_y + widget->m_alertY);
    const wxSize size(at.x + picture.GetWidth(), at.y + picture.GetHeight());
    wxBitmap drawn(size, 24), expected(size, 24);
    {
        wxMemoryDC dc(drawn);
        dc.SetBackground(wxBrush(wxColour(0, 0, 64)));
        dc.Clear();
        widget->DrawAlert(dc);
    }
    {
        wxMemoryDC dc(expected);
        dc.SetBackground(wxBrush(wxColour(0, 0, 64)));
        dc.Clear();
        dc.DrawBitmap(wxBitmap(picture), at, true);
    }
    const wxImage a = drawn.ConvertToImage(), b = expected.ConvertToImage();
    return std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}
}

TEST_F(LiveDecoding, DivisionByZeroShowsTheInfinityOfItsSignAndLightsTheAlarm)
{
    m_dir.Write("input_ascii.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"$\"/><separator value=\",\"/>"
                "<footer value=\"#\"/><payload count=\"3\">"
                "<data id=\"1\" type=\"float\" name=\"Rising\" formula=\"x/0\"/>"
                "<data id=\"2\" type=\"float\" name=\"Falling\" formula=\"x/0\"/>"
                "<data id=\"3\" type=\"float\" name=\"Undefined\" formula=\"x/0\"/></payload></root>");
    // A value display and a steady alarm lamp on each signal; the lamps
    // alarm at -100 and below, and at 100 and above.
    std::string widgets;
    for (int signal = 1; signal <= 3; ++signal)
    {
        const std::string common = "signal=\"" + std::to_string(signal) +
                                   "\" label=\"\" unit=\"V\" scaleFactor=\"1.0\" offsetFactor=\"0.0\" "
                                   "graphicalScaleFactor=\"1.00\" minAlert=\"-100\" maxAlert=\"100\" "
                                   "led_type=\"fixed\"><dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" "
                                   "l_sensibility=\"-1.00\" l_textsensibility=\"-1.00\" l_colour=\"\" "
                                   "l_fscala=\"0\"/></widget>";
        const std::string y = std::to_string(40 + 120 * (signal - 1));
        widgets += "<widget id=\"" + std::to_string(2 * signal) + "\" type=\"Value Display\" x=\"10\" y=\"" + y +
                   "\" " + common + "<widget id=\"" + std::to_string(2 * signal + 1) +
                   "\" type=\"Alarm Lamp\" x=\"300\" y=\"" + y + "\" " + common;
    }
    m_dir.Write("config.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><background filename=\"\" "
                              "type=\"0\"/><input type=\"INPUT_ASCII\"/><title string=\"Division\" image=\"\"/>"
                              "<widgetList>" + widgets + "</widgetList></root>");
    LocalModule module({{"$,5,-5,0,#"}, 20, LocalModule::Ending::StaySilent, true});
    KorvoPanel* panel = Open(module.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), 6u);
    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_widgets[0]->m_value != 0; }, 10000))
        << "the packet did not reach the widgets";

    const struct
    {
        const char* what;
        const char* text;
        bool alarm;
    } rows[] = {{"5/0", "inf V", true}, {"-5/0", "-inf V", true}, {"0/0", "nan V", false}};
    for (int i = 0; i < 3; ++i)
    {
        GenericWidget* display = panel->m_widgets[2 * i];
        GenericWidget* lamp = panel->m_widgets[2 * i + 1];
        const double shown = double(display->m_value) * display->m_scaleFactor + display->m_offsetFactor;
        EXPECT_EQ(std::string(WidgetMath::FormatValueText(display->m_textValue, shown, display->m_unit).utf8_str()),
                  rows[i].text)
            << rows[i].what;
        ASSERT_TRUE(lamp->m_alertOnImage.IsOk() && lamp->m_alertOffImage.IsOk());
        EXPECT_TRUE(LampShows(lamp, rows[i].alarm ? lamp->m_alertOnImage : lamp->m_alertOffImage))
            << rows[i].what << ": the lamp should be " << (rows[i].alarm ? "lit" : "dark");
    }
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

TEST_F(LiveDecoding, DiscardedPacketCausesNoRedraw)
{
    if (!OnPrivateDisplay())
    {
        // Other tests' windows would make the shared display repaint ours.
        EXPECT_EQ(RunOnPrivateDisplay("LiveDecoding.DiscardedPacketCausesNoRedraw"), 0);
        return;
    }
    // The second packet has another token in its footer's place.
    const std::string refused = "$,6,X,#,";
    LocalModule::Script script{{CountPacket(5), refused, CountPacket(7)}, 0, LocalModule::Ending::StaySilent, true};
    script.chunkByChunk = true;
    LocalModule module(script);
    KorvoPanel* panel = Open(module.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    m_main->m_frame->Raise();
    GenericWidget* chart = panel->m_widgets.at(1);
    PaintCounter counter(panel);
    // The refused packet never reaches the panel: its receive tells when
    // the reader has had it.
    ReceiveTrace trace(16);
    panel->m_reports->TraceReceives(&trace);
    const auto bytesReceived = [&trace] {
        long long bytes = 0;
        for (std::size_t i = 0; i < trace.Count(); ++i)
            bytes += trace.At(i).byteCount;
        return bytes;
    };

    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == 1; }, 10000));
    ASSERT_TRUE(PumpUntilNoPaintFor(counter, 300, 10000));
    const int paints = counter.paints;
    const size_t samples = chart->m_chartValues.size();
    EXPECT_GT(paints, 0);

    module.Release();
    ASSERT_TRUE(PumpEventsUntil(
        [&] { return bytesReceived() >= (long long)(CountPacket(5).size() + refused.size()); }, 10000))
        << "the refused packet was not received";
    PumpEvents(300);
    EXPECT_EQ(panel->m_dataReports, 1) << "a refused packet was handed to the panel";
    EXPECT_EQ(panel->m_shownReports, 1) << "a refused packet is counted as shown";
    EXPECT_EQ(counter.paints, paints) << "the panel repainted after a refused packet";
    EXPECT_EQ(chart->m_chartValues.size(), samples) << "a refused packet took a chart sample";
    EXPECT_EQ(panel->m_widgets[0]->m_value, 5.0f);

    // The same observations do see the packet after it.
    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == 2; }, 10000));
    ASSERT_TRUE(PumpEventsUntil([&] { return counter.paints > paints; }, 10000));
    EXPECT_EQ(chart->m_chartValues.size(), samples + 1);
    EXPECT_EQ(panel->m_widgets[0]->m_value, 7.0f);
}

TEST_F(LiveDecoding, LossTakenUpByAFrameIsToldAfterItsPacketsOnceThePaintIsOver)
{
    LocalModule module({{CountPacket(3)}, 50, LocalModule::Ending::Reset, true});
    KorvoPanel* panel = Open(module.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    PumpEvents(200);
    module.Release();
    // Nothing of the toolkit runs while the packet and the loss arrive.
    wxStopWatch waiting;
    while (panel->m_thread.load() != NULL && waiting.Time() < 5000)
        wxMilliSleep(5);
    ASSERT_EQ(panel->m_thread.load(), nullptr) << "the reader thread did not end after the loss";

    // A paint comes first: it takes up both reports.
    PaintCounter counter(panel);
    panel->Refresh();
    panel->Update();
    ASSERT_GT(counter.paints, 0);
    EXPECT_EQ(panel->m_widgets[0]->m_value, 3.0f) << "the frame does not show the packet it took up";
    EXPECT_TRUE(m_boxes.Boxes().empty()) << "a box opened in the middle of a paint: " << m_boxes.Describe();

    PumpEvents(300);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection Lost"));
}

TEST_F(LiveDecoding, PanelOutOfSightGoesOnDecodingEveryPacket)
{
    const long packets = 300;
    FloodPeer peer(CountPacket, packets, 300);
    KorvoPanel* panel = Open(peer.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    DataRecorder recorder(panel);
    PumpEvents(100);
    // No frame comes for a window that is not on screen: the panel must not
    // wait for one to take up its packets.
    m_main->m_frame->Hide();
    peer.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return peer.Done(); }, 10000));
    EXPECT_TRUE(PumpEventsUntil([&] { return long(recorder.packets.size()) == packets; }, 2000))
        << "decoded " << recorder.packets.size() << " of the " << packets << " packets sent";
    EXPECT_EQ(panel->m_widgets[0]->m_value, float(packets - 1));
    m_main->m_frame->Show();
}

// A module sending 20,000 packets/s, one per send, to a panel on screen
// whose window's thread is now and then held up for longer than a frame (a
// long paint on a busy machine): the reader never has to wait for room, so
// it gives the connection no cause to join packets into one receive, and
// once the module stops the panel shows the newest packet it received.
TEST_F(LiveDecoding, ReaderKeepsUpWith20000PacketsPerSecondThroughALongFrame)
{
    const long rate = 20000;
    FloodPeer peer(CountPacket, rate, double(rate));
    KorvoPanel* panel = Open(peer.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    m_main->m_frame->Raise();
    DataRecorder recorder(panel);
    PumpEvents(100);

    peer.Release();
    PumpEvents(200);
    wxMilliSleep(60);
    ASSERT_TRUE(PumpEventsUntil([&] { return peer.Done() && long(recorder.packets.size()) >= rate; }, 20000))
        << "received " << recorder.packets.size() << " of " << rate << " packets";
    PumpEvents(100);

    EXPECT_EQ(panel->m_reports->ReaderWaits(), 0)
        << "the reader waited for room; the panel took up to " << panel->m_reports->LargestBatch() << " reports at once";
    const std::vector<std::string> expected = FramedCountPacketsUpTo(rate);
    EXPECT_TRUE(recorder.packets == expected) << "first difference: " << FirstDifference(recorder.packets, expected);
    EXPECT_EQ(panel->m_shownReports, rate);
    EXPECT_EQ(panel->m_widgets[0]->m_value, float(rate - 1)) << "the panel does not show the newest packet sent";
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

// A trace given to the panel's hand-over records each receive of its reader
// once, in order, with the bytes it held: what the flood benchmark puts the
// joined receives down to their causes with.
TEST_F(LiveDecoding, ReceiveTraceRecordsEachReceiveOfTheReaderWithItsBytes)
{
    const long packets = 200;
    FloodPeer peer(CountPacket, packets, 1000);
    KorvoPanel* panel = Open(peer.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    DataRecorder recorder(panel);
    ReceiveTrace trace(1000);
    panel->m_reports->TraceReceives(&trace);
    PumpEvents(100);

    peer.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return peer.Done() && long(recorder.packets.size()) >= packets; }, 20000))
        << "received " << recorder.packets.size() << " of " << packets << " packets";
    PumpEvents(50);

    ASSERT_GE(trace.Count(), 1u);
    long long bytes = 0;
    for (std::size_t i = 0; i < trace.Count(); ++i)
    {
        const ReceiveTrace::Receive& receive = trace.At(i);
        EXPECT_GT(receive.byteCount, 0) << "receive " << i;
        EXPECT_LE(receive.byteCount, WIFI_CHUNK_SIZE) << "receive " << i;
        bytes += receive.byteCount;
        EXPECT_LE(receive.returnedNs, receive.backNs) << "receive " << i;
        if (i > 0)
        {
            EXPECT_LE(trace.At(i - 1).backNs, receive.returnedNs) << "receive " << i << " comes before the one before";
        }
    }
    EXPECT_EQ(bytes, peer.BytesSent()) << "the receives traced do not add up to the stream";
    EXPECT_TRUE(recorder.packets == FramedCountPacketsUpTo(packets));
    // The reader may write into the trace until it has ended.
    m_main->OnHome();
}

// A panel whose only changing widget lies under a child window (a chart's
// plot) has nothing of the layout to paint for it: no frame is on its way,
// and the packets must still be taken up, the last one included, once the
// module stops.
TEST_F(LiveDecoding, LastPacketIsTakenUpWhenNoChangedWidgetCanBePainted)
{
    const std::string settings = "label=\"\" unit=\"\" scaleFactor=\"1.0\" offsetFactor=\"0.0\" "
                                 "graphicalScaleFactor=\"1.00\" rotateHue=\"0.00\" minAlert=\"-1.00\" "
                                 "maxAlert=\"-1.00\" led_type=\"blink\"";
    const std::string noScale = "<dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" l_sensibility=\"-1.00\" "
                                "l_textsensibility=\"-1.00\" l_colour=\"\" l_fscala=\"0\"/>";
    // The chart shows a signal no packet has; the count's display sits
    // inside the chart's plot.
    m_dir.Write("config.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
                "<background filename=\"icons/background.jpg\" type=\"1\"/><input type=\"INPUT_ASCII\"/>"
                "<title string=\"Hidden\" image=\"\"/><widgetList>"
                "<widget id=\"0\" type=\"Line Chart\" x=\"10\" y=\"100\" signal=\"9\" " + settings + ">" + noScale +
                    "<chart labelX=\"Time [s]\" labelY=\"Nothing\" type=\"1\"/></widget>"
                "<widget id=\"1\" type=\"Value Display\" x=\"60\" y=\"150\" signal=\"1\" " + settings + ">" + noScale +
                    "</widget>"
                "</widgetList></root>");
    const long packets = 300;
    FloodPeer peer(CountPacket, packets, 1000);
    KorvoPanel* panel = Open(peer.Port());
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    m_main->m_frame->Raise();
    GenericWidget* chart = panel->m_widgets.at(0);
    GenericWidget* display = panel->m_widgets.at(1);
    ASSERT_NE(chart->m_plot, nullptr);
    const wxRect plot = chart->m_plot->GetRect();
    PumpEvents(300);
    const wxRect reach(display->m_x, display->m_y, display->m_bgImage.GetWidth(), display->m_bgImage.GetHeight());
    ASSERT_TRUE(plot.Contains(reach)) << "the display is not under the plot";

    peer.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return peer.Done(); }, 10000));
    EXPECT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == packets; }, 3000))
        << "packets left waiting once the module stopped: " << packets - panel->m_dataReports;
    EXPECT_EQ(display->m_value, float(packets - 1));
}
