/*
 * Builds the count packets and a layout that shows them, works out from the bytes a peer sent
 * which packets the panel should have been handed, and hooks recorders onto a panel's data reports
 * and a window's paints. DataRecorder and PaintCounter bind lambdas that capture this, so each
 * must outlive the events of the window it is bound to.
 */
#include "LivePanelTestSupport.h"

#include <cstdlib>

std::string CountPacket(long n)
{
    // CountPacket(12) gives "$,12,#," and FramedCountPacket(12) gives "$,12,#", one byte shorter.
    return "$," + std::to_string(n) + ",#,";
}

std::string FramedCountPacket(long n)
{
    return "$," + std::to_string(n) + ",#";
}

void UseCountLayout(const TempWorkDir& dir)
{
    dir.Write("input_ascii.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"$\"/><separator value=\",\"/>"
              "<footer value=\"#\"/><payload count=\"1\"><data id=\"1\" type=\"integer\" name=\"Count\"/>"
              "</payload></root>");
    const std::string noScale = "<dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" l_sensibility=\"-1.00\" "
                                "l_textsensibility=\"-1.00\" l_colour=\"\" l_fscala=\"0\"/>";
    const std::string settings = "signal=\"1\" unit=\"\" scaleFactor=\"1.0\" offsetFactor=\"0.0\" "
                                 "graphicalScaleFactor=\"1.00\" rotateHue=\"0.00\" minAlert=\"-1.00\" "
                                 "maxAlert=\"-1.00\" led_type=\"blink\"";
    dir.Write("config.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
              "<background filename=\"icons/background.jpg\" type=\"1\"/><input type=\"INPUT_ASCII\"/>"
              "<title string=\"Count\" image=\"\"/><widgetList>"
              "<widget id=\"0\" type=\"Value Display\" x=\"10\" y=\"45\" label=\"Count\" " + settings + ">" +
                  noScale + "</widget>"
              "<widget id=\"1\" type=\"Line Chart\" x=\"10\" y=\"200\" label=\"Count\" " + settings + ">" +
                  noScale + "<chart labelX=\"Time [s]\" labelY=\"Count\" type=\"1\"/></widget>"
              "</widgetList></root>");
}

std::vector<std::string> FramedCountPackets(const std::string& sent)
{
    std::vector<std::string> packets;
    std::size_t at = 0;
    // Steps through sent by the length of each CountPacket in turn and keeps a packet only when
    // its framed bytes are all there: for "$,0,#,$,1,#,$,2" the first two match and the cut "$,2"
    // is shorter than "$,2,#", giving {"$,0,#", "$,1,#"}. A packet whose bytes differ is skipped
    // but still stepped over.
    for (long n = 0; at < sent.size(); ++n)
    {
        const std::string whole = CountPacket(n);
        const std::string rest = sent.substr(at, whole.size());
        const std::string framed = FramedCountPacket(n);
        if (rest.compare(0, framed.size(), framed) == 0)
            packets.push_back(framed);
        at += whole.size();
    }
    return packets;
}

long CountIn(const std::string& packet)
{
    // Anything not starting "$," or too short to hold a digit gives -1; otherwise atol reads the
    // digits after "$,", so "$,12,#" gives 12.
    if (packet.compare(0, 2, "$,") != 0 || packet.size() < 3)
        return -1;
    return std::atol(packet.c_str() + 2);
}

DataRecorder::DataRecorder(KorvoPanel* panel)
{
    panel->Bind(EVT_WIFI_DATA, [this](wxCommandEvent& event) {
        // Only a WifiEvent carries a packet; Skip lets the panel handle the report as well.
        const WifiEvent* report = dynamic_cast<const WifiEvent*>(&event);
        if (report != NULL)
            packets.emplace_back(reinterpret_cast<const char*>(report->m_packet.bytes), size_t(report->m_packet.count));
        event.Skip();
    });
}

PaintCounter::PaintCounter(wxWindow* window)
{
    window->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
}

bool PumpUntilNoPaintFor(const PaintCounter& counter, int quietMs, int timeoutMs)
{
    wxStopWatch total;
    wxStopWatch quiet;
    int seen = counter.paints;
    // quiet restarts at every new paint, so with quietMs 100 and paints at 0 and 30 ms the pump
    // returns near 130 ms; the count is checked every 2 ms, after pending events are handled.
    while (total.Time() < timeoutMs)
    {
        ProcessPendingOnce();
        wxMilliSleep(2);
        if (counter.paints != seen)
        {
            seen = counter.paints;
            quiet.Start();
        }
        else if (quiet.Time() >= quietMs)
            return true;
    }
    return false;
}
