// The stream reader thread: the packets a live panel shows from a module
// that writes the very same packets in different pieces over a real
// connection, and the reader as the system's scheduler sees it (a thread
// that runs briefly per packet, and asks to be run soon rather than long).

#include "FloodPeer.h"
#include "GenericWidget.h"
#include "KorvoPanel.h"
#include "LivePanelTestSupport.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The kernel's scheduling attributes, first layout.
struct SchedulingAttributes
{
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

const uint64_t SHORT_TURN_NS = 100000;

bool ReadAttributes(long threadId, SchedulingAttributes& attributes)
{
    attributes = {};
    return syscall(SYS_sched_getattr, threadId, &attributes, sizeof attributes, 0) == 0;
}

// Whether this system keeps a short turn asked for by an ordinary thread.
bool SystemGivesShortTurns()
{
    bool kept = false;
    std::thread probe([&kept] {
        SchedulingAttributes asked = {};
        asked.size = sizeof asked;
        asked.policy = SCHED_OTHER;
        asked.runtime = SHORT_TURN_NS;
        SchedulingAttributes read;
        kept = syscall(SYS_sched_setattr, 0, &asked, 0) == 0 && ReadAttributes(0, read) &&
               read.runtime == SHORT_TURN_NS;
    });
    probe.join();
    return kept;
}

// The threads of this process whose turns are short.
std::vector<long> ThreadsWithShortTurns()
{
    std::vector<long> found;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL)
        return found;
    while (const dirent* entry = readdir(tasks))
    {
        const long threadId = std::strtol(entry->d_name, NULL, 10);
        SchedulingAttributes attributes;
        if (threadId > 0 && ReadAttributes(threadId, attributes) && attributes.policy == SCHED_OTHER &&
            attributes.runtime == SHORT_TURN_NS)
            found.push_back(threadId);
    }
    closedir(tasks);
    return found;
}
}

TEST(ReadWifiThreadStream, StreamReaderAsksForShortTurnsAndKeepsItsNice)
{
    if (!SystemGivesShortTurns())
        GTEST_SKIP() << "this system keeps no short turn for an ordinary thread";
    TempWorkDir dir(true);
    UseCountLayout(dir);
    MainWindow* main = MainWindow::GetInstance();
    ASSERT_TRUE(ThreadsWithShortTurns().empty());
    // A program started with a nice value: its threads inherit it, and the
    // reader's request must not take it back to 0.
    const int startedNice = 3;
    ASSERT_EQ(setpriority(PRIO_PROCESS, 0, startedNice), 0);

    FloodPeer peer(CountPacket, 10, 100);
    main->OpenPanel("127.0.0.1", wxString::Format("%d", peer.Port()), false);
    ASSERT_NE(main->m_panel, nullptr);
    std::vector<long> shortTurns;
    EXPECT_TRUE(PumpEventsUntil(
        [&] {
            shortTurns = ThreadsWithShortTurns();
            return !shortTurns.empty();
        },
        10000))
        << "no thread of the program asked for short turns while its panel reads a stream";
    EXPECT_EQ(shortTurns.size(), 1u) << "more threads than the one reader asked for short turns";
    for (long threadId : shortTurns)
    {
        SchedulingAttributes attributes;
        ASSERT_TRUE(ReadAttributes(threadId, attributes));
        EXPECT_EQ(attributes.nice, startedNice) << "the reader's nice value changed with its turns";
    }
    main->OnHome();
    PumpEvents(20);
}

// ---- What a live panel shows of a stream written in pieces ------------------

namespace
{
// The demo's signals of one packet, as the module sends them.
struct DemoValues
{
    int temperatureRaw;  // tenths of a degree, offset by 400
    int rpm;             // unique per packet: tells which packet a frame shows
    int speedTenths;     // km/h in tenths (ASCII); binary sends whole km/h
    int batteryRaw;      // hundredths of a volt
    std::string status;
};

DemoValues ValuesOf(int n)
{
    DemoValues values;
    values.temperatureRaw = 1200 + n;
    values.rpm = 1000 + 37 * n;
    values.speedTenths = 1234 + 10 * n;
    values.batteryRaw = 1300 + n % 50;
    values.status = n % 2 ? "RUN" : "IDLE";
    return values;
}

// The demo's ASCII packet, with its footer or without one.
std::string AsciiPacket(const DemoValues& values, bool footer = true)
{
    return "$," + std::to_string(values.temperatureRaw) + "," + std::to_string(values.rpm) + ",2.45," +
           std::to_string(values.speedTenths / 10) + "." + std::to_string(values.speedTenths % 10) + "," +
           std::to_string(values.batteryRaw) + "," + values.status + ",0,OK," + (footer ? "#" : "");
}

// The demo's binary packet (data/input_binary.xml), fields packed most
// significant bit first, as the module simulator packs them.
std::string BinaryPacket(const DemoValues& values)
{
    std::vector<uint8_t> bytes;
    int used = 0;
    const auto put = [&](uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i, ++used)
        {
            if (used % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1u)
                bytes.back() |= uint8_t(0x80u >> (used % 8));
        }
    };
    put(0xAA, 8);
    put(uint32_t(values.temperatureRaw) & 0xFFFu, 12);
    put(uint32_t(values.rpm) & 0xFFFFu, 16);
    put(24, 8);
    put(uint32_t(values.speedTenths / 10) & 0xFFu, 8);
    put(uint32_t(values.batteryRaw) & 0xFFFu, 12);
    put(0, 8);
    put(uint8_t(values.status[0]), 8);
    put(0x55, 8);
    return std::string(bytes.begin(), bytes.end());
}

// What the panel shows of a packet: rpm, speed, battery, status, temperature.
struct Shown
{
    float rpm;
    float speed;
    float battery;
    wxString status;
    float temperature;
};

Shown ExpectedShown(const DemoValues& values, bool binary)
{
    Shown shown;
    shown.rpm = float(values.rpm);
    shown.speed = binary ? float(values.speedTenths / 10) : float(values.speedTenths / 10.0);
    shown.battery = float(values.batteryRaw / 100.0);
    shown.status = binary ? wxString(values.status.substr(0, 1)) : wxString(values.status);
    shown.temperature = float(values.temperatureRaw / 10.0 - 40);
    return shown;
}

std::string Describe(const Shown& shown)
{
    std::ostringstream text;
    text << "rpm " << shown.rpm << ", speed " << shown.speed << ", battery " << shown.battery << ", status \""
         << shown.status.utf8_str().data() << "\", temperature " << shown.temperature;
    return text.str();
}

bool Same(const Shown& a, const Shown& b)
{
    const auto close = [](float x, float y) { return std::fabs(x - y) < 1e-3f; };
    return close(a.rpm, b.rpm) && close(a.speed, b.speed) && close(a.battery, b.battery) && a.status == b.status &&
           close(a.temperature, b.temperature);
}

// A template over the demo description of either stream type: a value
// display for each signal above (widgets 0 to 4, the battery an alarm lamp
// with limits that no packet reaches) and an event-dependent chart of the
// rpm (widget 5), which takes a sample for each packet shown.
void UseDemoSignalsLayout(const TempWorkDir& dir, bool binary)
{
    const std::string noScale = "<dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" l_sensibility=\"-1.00\" "
                                "l_textsensibility=\"-1.00\" l_colour=\"\" l_fscala=\"0\"/>";
    const auto widget = [&](int id, const char* type, int x, int y, int signal, const char* limits,
                            const std::string& inner) {
        return "<widget id=\"" + std::to_string(id) + "\" type=\"" + type + "\" x=\"" + std::to_string(x) +
               "\" y=\"" + std::to_string(y) + "\" signal=\"" + std::to_string(signal) +
               "\" label=\"\" unit=\"\" scaleFactor=\"1.0\" offsetFactor=\"0.0\" graphicalScaleFactor=\"1.00\" "
               "rotateHue=\"0.00\" " +
               limits + " led_type=\"fixed\">" + noScale + inner + "</widget>";
    };
    const char* noAlarm = "minAlert=\"-1.00\" maxAlert=\"-1.00\"";
    dir.Write("config.xml",
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
                          "<background filename=\"icons/background.jpg\" type=\"1\"/><input type=\"") +
                  (binary ? "INPUT_BINARY" : "INPUT_ASCII") +
                  "\"/><title string=\"Pieces\" image=\"\"/><widgetList>" +
                  widget(0, "Value Display", 10, 45, 2, noAlarm, "") +
                  widget(1, "Value Display", 160, 45, 4, noAlarm, "") +
                  widget(2, "Alarm Lamp", 310, 45, 5, "minAlert=\"11.00\" maxAlert=\"15.00\"", "") +
                  widget(3, "Value Display", 460, 45, 6, noAlarm, "") +
                  widget(4, "Value Display", 610, 45, 1, noAlarm, "") +
                  widget(5, "Line Chart", 10, 200, 2, noAlarm,
                         "<chart labelX=\"Time [s]\" labelY=\"rpm\" type=\"1\"/>") +
                  "</widgetList></root>");
}

// One way of writing the packets: the writes, and the pause after each.
struct Writes
{
    std::vector<std::string> chunks;
    std::vector<int> pausesMs;
};

Writes EachAlone(const std::vector<std::string>& packets, int pauseMs)
{
    return {packets, {pauseMs}};
}

// The stream cut into writes of `size` bytes from `offset` on (the bytes
// before it are never sent), `pauseMs` apart.
Writes Cut(const std::vector<std::string>& packets, std::size_t offset, std::size_t size, int pauseMs)
{
    std::string stream;
    for (const std::string& packet : packets)
        stream += packet;
    Writes writes;
    for (std::size_t at = offset; at < stream.size(); at += size)
        writes.chunks.push_back(stream.substr(at, size));
    writes.pausesMs = {pauseMs};
    return writes;
}

struct StreamPattern
{
    const char* name;
    bool binary;
    int packetCount;
    // The packets the module sends, each from its values.
    std::function<std::string(int n, const DemoValues& values)> packet;
    // How it writes them.
    std::function<Writes(const std::vector<std::string>& packets)> writes;
    // The packets that cannot be shown: cut before their start, or beyond the bound.
    std::vector<int> lost;
    // Values other than ValuesOf(n) for some packets.
    std::function<void(int n, DemoValues& values)> change;
};

std::ostream& operator<<(std::ostream& out, const StreamPattern& pattern)
{
    return out << pattern.name;
}

const std::string Noise("\x01garbage;;\r\n#OK,,x", 18);

const std::vector<StreamPattern> STREAM_PATTERNS = {
    {"AsciiOnePacketPerWrite", false, 24, [](int, const DemoValues& v) { return AsciiPacket(v); },
     [](const std::vector<std::string>& p) { return EachAlone(p, 10); }, {}, nullptr},
    {"AsciiTwoHalvesFiveMillisecondsApart", false, 24, [](int, const DemoValues& v) { return AsciiPacket(v); },
     [](const std::vector<std::string>& packets) {
         // Each packet cut inside its speed ("12" and "3.4"), 5 ms apart.
         Writes writes;
         for (const std::string& packet : packets)
         {
             const std::size_t cut = packet.find(",2.45,") + 8;
             writes.chunks.push_back(packet.substr(0, cut));
             writes.chunks.push_back(packet.substr(cut));
             writes.pausesMs.push_back(5);
             writes.pausesMs.push_back(10);
         }
         return writes;
     },
     {}, nullptr},
    {"AsciiTwoAndAHalfPacketsPerWrite", false, 25, [](int, const DemoValues& v) { return AsciiPacket(v); },
     [](const std::vector<std::string>& p) { return Cut(p, 0, p[0].size() * 5 / 2, 25); }, {}, nullptr},
    {"AsciiBurstAfterAPause", false, 36, [](int, const DemoValues& v) { return AsciiPacket(v); },
     [](const std::vector<std::string>& packets) {
         Writes writes;
         for (int n = 0; n < 6; ++n)
         {
             writes.chunks.push_back(packets[size_t(n)]);
             writes.pausesMs.push_back(n == 5 ? 400 : 10);
         }
         std::string burst;
         for (std::size_t n = 6; n < packets.size(); ++n)
             burst += packets[n];
         writes.chunks.push_back(burst);
         writes.pausesMs.push_back(10);
         return writes;
     },
     {}, nullptr},
    {"AsciiStreamMisalignedByAFewBytes", false, 24, [](int, const DemoValues& v) { return AsciiPacket(v); },
     [](const std::vector<std::string>& p) { return Cut(p, 5, p[0].size(), 10); }, {0}, nullptr},
    {"AsciiJunkBeforeTheFirstHeader", false, 24,
     [](int n, const DemoValues& v) { return (n == 0 ? Noise : std::string()) + AsciiPacket(v); },
     [](const std::vector<std::string>& p) { return EachAlone(p, 10); }, {}, nullptr},
    {"AsciiModuleThatSendsNoFooter", false, 24, [](int, const DemoValues& v) { return AsciiPacket(v, false); },
     [](const std::vector<std::string>& p) { return Cut(p, 0, p[0].size() * 3 / 2, 15); }, {}, nullptr},
    {"AsciiLineLongerThanTheBound", false, 24, [](int, const DemoValues& v) { return AsciiPacket(v); },
     [](const std::vector<std::string>& p) { return Cut(p, 0, 100, 5); }, {7},
     [](int n, DemoValues& values) {
         if (n == 7)
             values.status = std::string(600, 'X');
     }},
    {"BinaryOnePacketPerWrite", true, 24, [](int, const DemoValues& v) { return BinaryPacket(v); },
     [](const std::vector<std::string>& p) { return EachAlone(p, 10); }, {}, nullptr},
    {"BinaryTwoHalvesFiveMillisecondsApart", true, 24, [](int, const DemoValues& v) { return BinaryPacket(v); },
     [](const std::vector<std::string>& p) { return Cut(p, 0, 5, 5); }, {}, nullptr},
    {"BinaryWritesBeginSevenBytesIntoAPacket", true, 24, [](int, const DemoValues& v) { return BinaryPacket(v); },
     [](const std::vector<std::string>& p) { return Cut(p, 7, 11, 10); }, {0}, nullptr},
    {"BinaryMisalignedWithTheHeaderBitsInsideTheData", true, 24,
     [](int, const DemoValues& v) { return BinaryPacket(v); },
     // From one byte into packet 0 on; a packet's worth from its byte 3 on
     // begins with the header's bits and ends with the footer's.
     [](const std::vector<std::string>& p) { return Cut(p, 1, 11, 10); }, {0},
     [](int n, DemoValues& values) {
         if (n == 0)
             values.rpm = 0x0AA0;  // its byte 3 is 0xAA
         if (n == 1)
         {
             values.temperatureRaw = 0x4B5;  // its byte 2 is 0x55
             values.rpm = 0x5123;
         }
     }},
};

class StreamPieces : public ::testing::TestWithParam<StreamPattern>
{
};
}

// Whatever pieces the module's packets arrive in, every frame shows the
// values of one packet the module sent, packets follow each other in the
// order sent, the chart takes one sample per packet, and the last packet
// sent is shown once the module stops.
TEST_P(StreamPieces, EveryFrameShowsOnePacketTheModuleSentInOrder)
{
    const StreamPattern& pattern = GetParam();
    TempWorkDir dir(true);
    UseDemoSignalsLayout(dir, pattern.binary);
    MessageBoxRecorder boxes;
    MainWindow* main = MainWindow::GetInstance();

    std::vector<DemoValues> sent;
    std::vector<std::string> packets;
    for (int n = 0; n < pattern.packetCount; ++n)
    {
        DemoValues values = ValuesOf(n);
        if (pattern.change)
            pattern.change(n, values);
        sent.push_back(values);
        packets.push_back(pattern.packet(n, values));
    }
    std::vector<Shown> expected;
    for (int n = 0; n < pattern.packetCount; ++n)
        if (std::find(pattern.lost.begin(), pattern.lost.end(), n) == pattern.lost.end())
            expected.push_back(ExpectedShown(sent[size_t(n)], pattern.binary));

    const Writes writes = pattern.writes(packets);
    LocalModule::Script script{writes.chunks, 10, LocalModule::Ending::StaySilent, true};
    script.pausesMs = writes.pausesMs;
    LocalModule module(script);
    main->OpenPanel("127.0.0.1", wxString::Format("%d", module.Port()), false);
    KorvoPanel* panel = main->m_panel;
    ASSERT_NE(panel, nullptr) << boxes.Describe();
    ASSERT_EQ(panel->m_widgets.size(), 6u);
    main->m_frame->Raise();
    // The frame is sized as it comes up, and each size redraws the panel,
    // which an event-dependent chart samples: the samples counted start
    // once it has settled.
    {
        PaintCounter settling(panel);
        PumpUntilNoPaintFor(settling, 300, 10000);
    }

    // At every frame: which packet's values the widgets show.
    std::vector<std::string> wrongFrames;
    long lastShownIndex = -1;
    long frames = 0;
    const auto shownNow = [panel] {
        Shown shown;
        shown.rpm = panel->m_widgets[0]->m_value;
        shown.speed = panel->m_widgets[1]->m_value;
        shown.battery = panel->m_widgets[2]->m_value;
        shown.status = panel->m_widgets[3]->m_textValue;
        shown.temperature = panel->m_widgets[4]->m_value;
        return shown;
    };
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        panel->OnPaint(event);
        if (panel->m_shownReports == 0)
            return;
        ++frames;
        const Shown shown = shownNow();
        long index = -1;
        for (size_t i = 0; i < expected.size() && index < 0; ++i)
            if (Same(shown, expected[i]))
                index = long(i);
        if (index < 0)
            wrongFrames.push_back("a frame shows what no packet held: " + Describe(shown));
        else if (index < lastShownIndex)
            wrongFrames.push_back("a frame goes back from packet " + std::to_string(lastShownIndex) + " to " +
                                  std::to_string(index));
        else
            lastShownIndex = index;
    });

    GenericWidget* chart = panel->m_widgets[5];
    const size_t samplesBefore = chart->m_chartValues.size();
    module.Release();
    // The module stays connected and silent after its last write.
    const Shown& last = expected.back();
    EXPECT_TRUE(PumpEventsUntil([&] { return Same(shownNow(), last); }, 20000))
        << "the last packet sent is not shown: " << Describe(shownNow()) << " instead of " << Describe(last);
    PumpEvents(300);

    EXPECT_TRUE(wrongFrames.empty()) << wrongFrames.size() << " wrong frames of " << frames << ", the first: "
                                     << (wrongFrames.empty() ? "" : wrongFrames[0]);
    EXPECT_GT(frames, 0) << "no frame showed a packet";
    EXPECT_EQ(panel->m_shownReports, long(expected.size())) << "packets decoded and shown";
    std::vector<double> samples(chart->m_chartValues.begin() + std::ptrdiff_t(samplesBefore), chart->m_chartValues.end());
    // A redraw of the panel's own accord other than for a packet (the frame
    // being sized as it comes up) samples the value shown once more: a
    // repeat, never a value of its own. Every packet sent has distinct values.
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    std::vector<double> expectedSamples;
    for (const Shown& shown : expected)
        expectedSamples.push_back(shown.rpm);
    EXPECT_EQ(samples, expectedSamples) << "the chart's samples are not the packets sent, one each, in order";
    EXPECT_TRUE(Same(shownNow(), last)) << Describe(shownNow());
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
    main->OnHome();
    PumpEvents(20);
}

INSTANTIATE_TEST_SUITE_P(Patterns, StreamPieces, ::testing::ValuesIn(STREAM_PATTERNS),
                         [](const ::testing::TestParamInfo<StreamPattern>& info) { return info.param.name; });
