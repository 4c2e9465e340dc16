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
#include "PacketDecoder.h"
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
#include <random>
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
    // The demo description without its footer: a packet ends with its last field.
    bool footerless = false;
};

std::ostream& operator<<(std::ostream& out, const StreamPattern& pattern)
{
    return out << pattern.name;
}

const std::string Noise("\x01garbage;;\r\n#OK,,x", 18);

// The stream cut at random places, a few milliseconds apart, held up at a
// few of them for up to two and a half seconds: a packet under way waits
// however long its end takes.
Writes RandomCutsAndLongPauses(const std::vector<std::string>& packets, unsigned seed)
{
    std::mt19937 random(seed);
    std::string stream;
    for (const std::string& packet : packets)
        stream += packet;
    Writes writes;
    for (std::size_t at = 0; at < stream.size();)
    {
        const std::size_t size = 1 + random() % 60;
        writes.chunks.push_back(stream.substr(at, size));
        writes.pausesMs.push_back(5);
        at += size;
    }
    for (int pause = 0; pause < 3; ++pause)
        writes.pausesMs[random() % (writes.pausesMs.size() - 1)] = 500 + int(random() % 2000);
    return writes;
}

// A packet of the demo's values without a footer, for a description that
// has none: the next packet's header follows its last field at once, and
// the module ends its last packet with a line end.
std::string FooterlessPacket(int n, int count, const DemoValues& values)
{
    std::string packet = AsciiPacket(values, false);
    packet.pop_back();
    return n + 1 == count ? packet + "\r\n" : packet;
}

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
    {"AsciiDescriptionWithoutFooterPacketsBackToBack", false, 24,
     [](int n, const DemoValues& v) { return FooterlessPacket(n, 24, v); },
     [](const std::vector<std::string>& p) { return Cut(p, 0, p[0].size() * 3 / 2, 15); }, {}, nullptr, true},
    {"AsciiPausesOfSecondsAtRandomPlaces", false, 24, [](int, const DemoValues& v) { return AsciiPacket(v); },
     [](const std::vector<std::string>& p) { return RandomCutsAndLongPauses(p, 35); }, {}, nullptr},
    {"AsciiWithoutFooterPausesOfSecondsAtRandomPlaces", false, 24,
     [](int n, const DemoValues& v) { return FooterlessPacket(n, 24, v); },
     [](const std::vector<std::string>& p) { return RandomCutsAndLongPauses(p, 36); }, {}, nullptr, true},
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
    {"BinaryPausesOfSecondsAtRandomPlaces", true, 24, [](int, const DemoValues& v) { return BinaryPacket(v); },
     [](const std::vector<std::string>& p) { return RandomCutsAndLongPauses(p, 37); }, {}, nullptr},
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
    if (pattern.footerless)
    {
        std::string description = dir.Read("input_ascii.xml");
        const std::string footer = "<footer value=\"#\"/>";
        ASSERT_NE(description.find(footer), std::string::npos);
        description.erase(description.find(footer), footer.size());
        dir.Write("input_ascii.xml", description);
    }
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

// ---- What a module sends that its description does not foresee -----------

namespace
{
// One packet of the demo's ASCII signals as the module writes its tokens.
struct DemoTokens
{
    std::string temperature, rpm, pressure, speed, battery, status, alarm;
};

std::string AsciiTokens(const DemoTokens& t, const std::string& header = "$", const std::string& footer = "#",
                        bool check = true)
{
    return header + "," + t.temperature + "," + t.rpm + "," + t.pressure + "," + t.speed + "," + t.battery + "," +
           t.status + "," + t.alarm + (check ? ",OK" : "") + (footer.empty() ? "" : "," + footer);
}

const char* const ALARMS[] = {"No alarm", "Low oil pressure", "High temperature", "Low battery"};

// What the demo's widgets show of it, signal 1 to 7.
std::vector<std::string> ShownOf(const DemoTokens& t)
{
    return {std::to_string(std::stod(t.temperature) / 10 - 40), t.rpm, t.pressure, t.speed,
            std::to_string(std::stod(t.battery) / 100), t.status, ALARMS[std::stoi(t.alarm)]};
}

const DemoTokens FIRST = {"1234", "3210", "2.45", "100.5", "1380", "RUN", "0"};
const DemoTokens SECOND = {"1240", "3300", "2.50", "101.5", "1444", "STOP", "3"};
const DemoTokens THIRD = {"1251", "3350", "2.55", "99.5", "1402", "IDLE", "1"};

// The demo's ASCII description with another header, footer or separators;
// without its check token when `check` is false.
std::string AsciiDescription(const std::string& header, const std::string& footer, const std::string& separators,
                             bool check = true)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"" + header +
           "\"/><separator value=\"" + separators + "\"/>" +
           (footer.empty() ? std::string() : "<footer value=\"" + footer + "\"/>") + "<payload count=\"" +
           (check ? "8" : "7") +
           "\"><data id=\"1\" type=\"float\" formula=\"x/10-40\"/><data id=\"2\" type=\"integer\"/>"
           "<data id=\"3\" type=\"float\"/><data id=\"4\" type=\"float\"/>"
           "<data id=\"5\" type=\"float\" formula=\"x/100\"/><data id=\"6\" type=\"text\"/>"
           "<data id=\"7\" type=\"list\"><choice res=\"0\" name=\"No alarm\"/>"
           "<choice res=\"1\" name=\"Low oil pressure\"/><choice res=\"2\" name=\"High temperature\"/>"
           "<choice res=\"3\" name=\"Low battery\"/></data>" +
           (check ? "<data type=\"check\" value=\"OK\"/>" : "") + "</payload></root>";
}

// The binary demo packet of these values, and what it shows.
std::string BinaryOf(const DemoValues& values)
{
    return BinaryPacket(values);
}

std::vector<std::string> ShownOfBinary(const DemoValues& v)
{
    return {std::to_string(v.temperatureRaw / 10.0 - 40), std::to_string(v.rpm), "2.4",
            std::to_string(v.speedTenths / 10), std::to_string(v.batteryRaw / 100.0), v.status.substr(0, 1),
            "No alarm"};
}

struct ModuleCase
{
    const char* name;
    bool binary;
    std::string description;   // input_ascii.xml; empty: the shipped one
    std::vector<std::string> chunks;
    std::vector<int> pausesMs;
    LocalModule::Ending ending;
    std::vector<std::vector<std::string>> shown;   // the packets to be shown, signals 1 to 7
};

std::ostream& operator<<(std::ostream& out, const ModuleCase& row)
{
    return out << row.name;
}

// Splits a text where `at` begins in it, for a pause inside a token.
std::pair<std::string, std::string> SplitAt(const std::string& text, const std::string& at, std::size_t into)
{
    const std::size_t cut = text.find(at) + into;
    return {text.substr(0, cut), text.substr(cut)};
}

std::vector<ModuleCase> ModuleCases()
{
    const std::string first = AsciiTokens(FIRST), second = AsciiTokens(SECOND), third = AsciiTokens(THIRD);
    const auto firstInBattery = SplitAt(first, ",1380,", 3);     // "...,13" and "80,RUN,..."
    const auto secondInSpeed = SplitAt(second, ",101.5,", 4);    // "...,101" and ".5,..."
    const auto secondAfterSpeed = SplitAt(second, ",101.5,", 7); // "...,101.5," and "1444,..."
    DemoTokens header = FIRST, endsInHeader = SECOND, footer = FIRST, endsInFooter = SECOND;
    header.status = "$";
    endsInHeader.status = "US$";
    footer.status = "#";
    endsInFooter.status = "AB#";
    DemoTokens fast = FIRST, stop = SECOND;
    fast.status = "FAST";
    stop.status = "ST";
    DemoTokens digitHeader = FIRST;
    digitHeader.rpm = "21";
    digitHeader.temperature = "1";
    DemoTokens missingSpeed = FIRST;
    DemoTokens refused = FIRST;
    refused.speed = "150.0";
    refused.status = "BAD";
    const std::string missing = "$,1234,3210,2.45,1380,RUN,0,OK,#";
    const std::string wrongCheck = AsciiTokens(refused).replace(AsciiTokens(refused).find(",OK,"), 4, ",KO,");
    DemoValues b1 = ValuesOf(1), b2 = ValuesOf(2), b3 = ValuesOf(3), b4 = ValuesOf(4);
    std::string brokenFooter = BinaryOf(b3);
    brokenFooter.back() = char(0x54);
    const std::string footerless = AsciiDescription("$", "", ",;", false);
    const std::string lineBased =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"$\"/><separator value=\",\"/>"
        "<payload count=\"3\"><data id=\"1\" type=\"integer\"/><data id=\"2\" type=\"integer\"/>"
        "<data id=\"3\" type=\"float\"/></payload></root>";
    const LocalModule::Ending silent = LocalModule::Ending::StaySilent, close = LocalModule::Ending::Close;

    return {
        {"PauseInsideTheFirstPacketsBattery", false, "", {firstInBattery.first, firstInBattery.second, second},
         {300, 20}, silent, {ShownOf(FIRST), ShownOf(SECOND)}},
        {"PauseInsideALaterPacketsSpeed", false, "", {first, secondInSpeed.first, secondInSpeed.second, third},
         {20, 300, 20}, silent, {ShownOf(FIRST), ShownOf(SECOND), ShownOf(THIRD)}},
        {"PauseInsideTheLastPacketAndBeforeTheEndOfTheStream", false, "",
         {first, secondAfterSpeed.first, secondAfterSpeed.second}, {20, 300, 300}, close,
         {ShownOf(FIRST), ShownOf(SECOND)}},
        {"FirstPacketBrokenOffByTheEndOfTheStream", false, "", {firstInBattery.first}, {20}, close, {}},
        {"ValueEqualToTheHeaderAndOneEndingInIt", false, "", {AsciiTokens(header) + AsciiTokens(endsInHeader)},
         {20}, silent, {ShownOf(header), ShownOf(endsInHeader)}},
        {"HeaderOfTwoLettersInsideAndAsAValue", false, AsciiDescription("ST", "#", ",;"),
         {AsciiTokens(fast, "ST"), AsciiTokens(stop, "ST")}, {20}, silent, {ShownOf(fast), ShownOf(stop)}},
        {"ValueEndingInAHeaderOfOneDigit", false, AsciiDescription("1", "#", ",;"),
         {AsciiTokens(digitHeader, "1"), AsciiTokens(SECOND, "1")}, {20}, silent,
         {ShownOf(digitHeader), ShownOf(SECOND)}},
        {"TextEqualToTheFooterAndOneEndingInIt", false, "", {AsciiTokens(footer) + AsciiTokens(endsInFooter)},
         {20}, silent, {ShownOf(footer), ShownOf(endsInFooter)}},
        {"NoFooterPacketsBackToBack", false, footerless,
         {AsciiTokens(FIRST, "$", "", false) + AsciiTokens(SECOND, "$", "", false),
          AsciiTokens(THIRD, "$", "", false)},
         {20, 20}, close, {ShownOf(FIRST), ShownOf(SECOND), ShownOf(THIRD)}},
        {"LineBasedModule", false, lineBased, {"$,1,2,2.4", "5\r\n$,3,4,", "5.5\r\n"}, {300, 20}, silent,
         {{"1", "2", "2.45"}, {"3", "4", "5.5"}}},
        {"PacketWithAFieldMissing", false, "", {first, missing, second}, {20}, silent,
         {ShownOf(FIRST), ShownOf(SECOND)}},
        {"RefusedPacketFollowedByAShortOne", false, "", {first, wrongCheck, "$,1111,2222,#", second}, {20},
         silent, {ShownOf(FIRST), ShownOf(SECOND)}},
        {"BinaryLoneGoodPacketAfterABrokenOne", true, "", {BinaryOf(b1) + BinaryOf(b2), brokenFooter, BinaryOf(b4)},
         {20}, silent, {ShownOfBinary(b1), ShownOfBinary(b2), ShownOfBinary(b4)}},
        {"BinaryLoneGoodPacketAfterATextLine", true, "", {"READY\r\n", BinaryOf(b4)}, {20}, silent,
         {ShownOfBinary(b4)}},
    };
}

// Value displays of the given signals, in a row, on the demo background.
void UseSignalDisplays(const TempWorkDir& dir, bool binary, int signalCount)
{
    const std::string noScale = "<dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" l_sensibility=\"-1.00\" "
                                "l_textsensibility=\"-1.00\" l_colour=\"\" l_fscala=\"0\"/>";
    std::string widgets;
    for (int i = 0; i < signalCount; ++i)
        widgets += "<widget id=\"" + std::to_string(i) + "\" type=\"Value Display\" x=\"" +
                   std::to_string(10 + 150 * (i % 5)) + "\" y=\"" + std::to_string(45 + 150 * (i / 5)) +
                   "\" signal=\"" + std::to_string(i + 1) +
                   "\" label=\"\" unit=\"\" scaleFactor=\"1.0\" offsetFactor=\"0.0\" graphicalScaleFactor=\"1.00\" "
                   "rotateHue=\"0.00\" minAlert=\"-1.00\" maxAlert=\"-1.00\" led_type=\"fixed\">" +
                   noScale + "</widget>";
    dir.Write("config.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
                                        "<background filename=\"icons/background.jpg\" type=\"1\"/><input type=\"") +
                                (binary ? "INPUT_BINARY" : "INPUT_ASCII") +
                                "\"/><title string=\"Module\" image=\"\"/><widgetList>" + widgets +
                                "</widgetList></root>");
}

// Whether a value is the one expected, as the expected texts are written: a
// text as it stands, a number as a number.
bool IsAsSent(bool isText, float number, const wxString& text, const std::string& expected)
{
    char* end = NULL;
    const double expectedNumber = std::strtod(expected.c_str(), &end);
    if (end != expected.c_str() && *end == '\0' && !isText)
        return std::fabs(double(number) - expectedNumber) <= 1e-4 * std::max(1.0, std::fabs(expectedNumber));
    return isText && text == wxString::FromUTF8(expected.c_str());
}

bool ShowsAsSent(const GenericWidget* widget, const std::string& expected)
{
    return IsAsSent(!widget->m_textValue.empty(), widget->m_value, widget->m_textValue, expected);
}

std::string DescribeWidgets(const std::vector<GenericWidget*>& widgets)
{
    std::ostringstream text;
    for (const GenericWidget* widget : widgets)
        text << "[" << (widget->m_textValue.empty() ? std::to_string(widget->m_value)
                                                    : std::string(widget->m_textValue.utf8_str()))
             << "]";
    return text.str();
}

class ModuleSends : public ::testing::TestWithParam<ModuleCase>
{
};
}

// The module's packets held up inside a number, its values that equal or
// end in the header or the footer, descriptions without a footer, packets
// that do not match: every frame shows one whole packet the module sent,
// each value on its own signal, in the order sent, and the last packet sent
// once the module stops; nothing else is ever shown.
TEST_P(ModuleSends, EveryFrameShowsOneWholePacketItSentEachValueOnItsOwnSignal)
{
    const ModuleCase& row = GetParam();
    TempWorkDir dir(true);
    const int signalCount = int(row.shown.empty() ? 7 : row.shown[0].size());
    UseSignalDisplays(dir, row.binary, signalCount);
    if (!row.description.empty())
        dir.Write("input_ascii.xml", row.description);
    MessageBoxRecorder boxes;
    MainWindow* main = MainWindow::GetInstance();

    LocalModule::Script script{row.chunks, 20, row.ending, true};
    script.pausesMs = row.pausesMs;
    LocalModule module(script);
    main->OpenPanel("127.0.0.1", wxString::Format("%d", module.Port()), false);
    KorvoPanel* panel = main->m_panel;
    ASSERT_NE(panel, nullptr) << boxes.Describe();
    ASSERT_EQ(int(panel->m_widgets.size()), signalCount);
    main->m_frame->Raise();

    const auto shownIndex = [&]() {
        for (std::size_t n = 0; n < row.shown.size(); ++n)
        {
            bool all = true;
            for (int i = 0; i < signalCount && all; ++i)
                all = ShowsAsSent(panel->m_widgets[std::size_t(i)], row.shown[n][std::size_t(i)]);
            if (all)
                return long(n);
        }
        return -1L;
    };
    std::vector<std::string> wrongFrames;
    // Frames may take up several packets at once: each packet handed to the
    // panel is looked at as well, in the records its widgets take.
    std::vector<std::string> wrongPackets;
    long lastDecoded = -1;
    const auto recordsIndex = [&]() {
        for (std::size_t n = 0; n < row.shown.size(); ++n)
        {
            bool all = true;
            for (int i = 0; i < signalCount && all; ++i)
            {
                const WidgetValue value = WidgetValueOf(FindFieldById(panel->m_fields, i + 1));
                all = IsAsSent(value.isText, value.number, value.text, row.shown[n][std::size_t(i)]);
            }
            if (all)
                return long(n);
        }
        return -1L;
    };
    panel->Bind(EVT_WIFI_DATA, [&](wxCommandEvent& event) {
        const long shownBefore = panel->m_shownReports;
        panel->OnThreadEvent(event);
        if (panel->m_shownReports == shownBefore)
            return;
        const long index = recordsIndex();
        if (index <= lastDecoded)
            wrongPackets.push_back("packet " + std::to_string(panel->m_shownReports) + " shows " +
                                   (index < 0 ? "values the module never sent together" : "an earlier packet"));
        lastDecoded = index;
    });
    long lastShown = -1;
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        panel->OnPaint(event);
        if (panel->m_shownReports == 0)
            return;
        const long index = shownIndex();
        if (index < 0)
            wrongFrames.push_back("a frame shows what the module never sent: " + DescribeWidgets(panel->m_widgets));
        else if (index < lastShown)
            wrongFrames.push_back("a frame goes back from packet " + std::to_string(lastShown) + " to " +
                                  std::to_string(index));
        else
            lastShown = index;
    });

    module.Release();
    if (row.ending == LocalModule::Ending::Close)
    {
        EXPECT_TRUE(PumpEventsUntil([&] { return boxes.Boxes().size() == 1; }, 20000)) << "the end was not told";
    }
    if (!row.shown.empty())
    {
        EXPECT_TRUE(PumpEventsUntil([&] { return shownIndex() == long(row.shown.size()) - 1; }, 20000))
            << "the last packet sent is not shown: " << DescribeWidgets(panel->m_widgets);
    }
    // Whatever else came of the module's bytes has come by now.
    PumpEvents(500);
    EXPECT_TRUE(wrongFrames.empty()) << wrongFrames.size() << " wrong frames, the first: "
                                     << (wrongFrames.empty() ? "" : wrongFrames[0]);
    EXPECT_TRUE(wrongPackets.empty()) << wrongPackets.size() << " wrong packets, the first: "
                                      << (wrongPackets.empty() ? "" : wrongPackets[0]);
    EXPECT_EQ(panel->m_shownReports, long(row.shown.size())) << "packets shown";
    EXPECT_EQ(panel->m_dataReports, long(row.shown.size())) << "packets handed to the panel";
    if (!row.shown.empty())
    {
        EXPECT_EQ(shownIndex(), long(row.shown.size()) - 1) << DescribeWidgets(panel->m_widgets);
    }
    const std::size_t boxesExpected = row.ending == LocalModule::Ending::Close ? 1 : 0;
    EXPECT_EQ(boxes.Boxes().size(), boxesExpected) << boxes.Describe();
    main->OnHome();
    PumpEvents(20);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleSends, ::testing::ValuesIn(ModuleCases()),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) { return info.param.name; });
