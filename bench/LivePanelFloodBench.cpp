// A live panel of twenty instruments fed by a module on 127.0.0.1, opened
// the way the start page opens it and run by the toolkit's own event loop:
// at 100, 5,000 and 20,000 packets/s (one packet per send) and as fast as
// the loopback connection carries them (many packets per send), all in one
// run. Each case reports
//   packets_sent_per_s     what the module managed to send
//   reports_decoded_per_s  packets decoded and shown during the flood (the
//                          reader cuts the stream into packets, one report
//                          each; one the decoder discards is not counted)
//   decoded_over_sent      packets decoded and shown over packets sent, once
//                          the panel has taken up everything
//   packets_not_decoded    packets sent that were never decoded
//   packets_sent_bunched   packets the module sent right behind the one
//                          before (FloodPeer::BUNCHED_US), catching up after
//                          the machine held it up: the joins no reader can
//                          prevent
//   packets_sent_late      packets whose send began more than
//                          FloodPeer::LATE_US after the pace's moment
//   peer_priority          1 where the module's sender got the first place
//                          among ordinary threads (FloodPeer::TakePriority)
//   joined_receives        receives that held more than one packet, whole or
//                          in part (no packet is lost by it: how often the
//                          reader meets them), put down to their causes:
//     joined_sent_together   the module wrote them less than 40 us apart
//     joined_reader_late     written further apart; the sum of
//     joined_reader_woken_late  the reader waited in its receive and was
//                            not run before the later packet came
//     joined_reader_busy     the reader was back in its receive only after
//                            the later packet came (its own path)
//     joined_backlog         packets left from an earlier late receive
//     joined_unsure          none of these for certain
//   reader_wake_delay_us_max  worst wait of a reader woken late
//   reader_between_receives_us_mean/_max  from a receive's return to the
//                          next receive (the reader's own path)
//   reader_waits           packets the reader thread had to wait for room
//                          in the hand-over with
//   largest_batch          the most reports the panel took up at once
//   frames_per_s           frames the panel showed
//   lag_decode_ms_*        from the decoding of the newest packet to the frame
//                          that shows it (mean and worst)
//   lag_send_ms_*          from the module's send to the frame that shows it,
//                          kernel buffers included (mean and worst)
//   drain_ms               from the module's stop to the last frame
//   behind_after_stop      packets between the last one sent and the one
//                          shown once the panel has settled (0: caught up)
//   last_packet_lag_ms     from the send of the packet shown last to the
//                          first frame that showed it
//   command_wait_ms_max    worst wait of a command queued to the window
//   peak_rss_mb            the process's peak resident memory during the case
//   cpu_per_frame_ms       the program's processor time per shown frame
//                          (the module's thread left out)
//   xserver_cpu_per_frame_ms  the display server's, where it can be read
//   memory_draw_ms         the same layout drawn into a memory bitmap, the
//                          median of batches drawn before and after the
//                          session: the baseline of cpu_per_frame_ms
//   cpu_per_frame_ratio    cpu_per_frame_ms / memory_draw_ms
//
// BM_BareReceiverBaseline reads the same module with a thread that only
// receives: the joins the machine makes for any reader, in the same run.
//
// Run under a display: xvfb-run -a build/bench/LivePanelFloodBench

#include "FloodPeer.h"
#include "GenericWidget.h"
#include "InTurns.h"
#include "KorvoPanel.h"
#include "MainWindow.h"
#include "PanelBenchMain.h"
#include "PanelEvents.h"
#include "ReceiveTrace.h"
#include "ReportQueue.h"
#include "SessionClocks.h"

#include <benchmark/benchmark.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const int WIDGETS = 20;
const int FLOOD_SECONDS = 3;

std::string g_workDir;

using Clock = std::chrono::steady_clock;
const Clock::time_point g_epoch = Clock::now();

long long MicrosNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - g_epoch).count();
}

// The length of each packet the module made, for as many as it has room
// for: sized before the module starts, written by its sender only, read once
// it has stopped. It tells where in the stream each packet lies.
std::vector<unsigned short> g_packetLengths;

// "$,<n>,<send time in us>,<twenty values>,#,": the values swing smoothly
// through the instruments' ranges.
std::string FloodPacket(long n)
{
    std::string packet = "$," + std::to_string(n) + "," + std::to_string(MicrosNow());
    char value[24];
    for (int i = 0; i < WIDGETS; ++i)
    {
        std::snprintf(value, sizeof value, ",%.1f", 50.0 + 45.0 * std::sin(0.01 * double(n) + i));
        packet += value;
    }
    packet += ",#,";
    if (n >= 0 && std::size_t(n) < g_packetLengths.size())
        g_packetLengths[std::size_t(n)] = (unsigned short)(packet.size());
    return packet;
}

void WriteLayout()
{
    std::ofstream description("input_ascii.xml");
    description << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"$\"/>"
                   "<separator value=\",\"/><footer value=\"#\"/><payload count=\""
                << WIDGETS + 2
                << "\"><data id=\"1\" type=\"integer\" name=\"Packet\"/>"
                   "<data id=\"2\" type=\"integer\" name=\"Sent\"/>";
    for (int i = 0; i < WIDGETS; ++i)
        description << "<data id=\"" << i + 3 << "\" type=\"float\" name=\"Value " << i << "\"/>";
    description << "</payload></root>";

    // Five kinds in each row of a 5 x 4 grid, scaled to fit their cells.
    struct Kind
    {
        const char* type;
        const char* scale;
        bool dynamicScale;
    };
    const Kind kinds[] = {{"Round Gauge", "1.80", true},
                          {"Printed Gauge", "1.50", true},
                          {"Value Display", "1.20", false},
                          {"Vertical Bar", "2.00", true},
                          {"Alarm Lamp", "1.00", false}};
    std::ofstream layout("flood.xml");
    layout << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
              "<background filename=\"icons/background.jpg\" type=\"1\"/><input type=\"INPUT_ASCII\"/>"
              "<title string=\"Flood\" image=\"\"/><widgetList>";
    for (int i = 0; i < WIDGETS; ++i)
    {
        const Kind& kind = kinds[i % 5];
        layout << "<widget id=\"" << i << "\" type=\"" << kind.type << "\" x=\"" << 10 + (i % 5) * 155
               << "\" y=\"" << 45 + (i / 5) * 135 << "\" signal=\"" << i + 3
               << "\" label=\"\" unit=\"u\" scaleFactor=\"1.0\" offsetFactor=\"0.0\" graphicalScaleFactor=\""
               << kind.scale << "\" rotateHue=\"0.00\" minAlert=\"10.00\" maxAlert=\"90.00\" led_type=\"blink\">"
               << (kind.dynamicScale ? "<dynamicScale l_lower=\"0.00\" l_higher=\"100.00\" l_sensibility=\"10.00\" "
                                       "l_textsensibility=\"20.00\" l_colour=\"white\" l_fscala=\"2\"/>"
                                     : "<dynamicScale l_lower=\"-1.00\" l_higher=\"-1.00\" l_sensibility=\"-1.00\" "
                                       "l_textsensibility=\"-1.00\" l_colour=\"\" l_fscala=\"0\"/>")
               << "</widget>";
    }
    layout << "</widgetList></root>";
}

void PrepareWorkDir(const char* program)
{
    const fs::path dataDir = fs::absolute(fs::path(program)).parent_path().parent_path();
    char pattern[] = "/tmp/velquin-flood-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == NULL || !fs::exists(dataDir / "types.dat"))
    {
        std::fprintf(stderr, "no working directory, or no run-time data next to %s\n", program);
        std::exit(1);
    }
    g_workDir = made;
    for (const char* name : {"types.dat", "input_binary.xml", "input_canbus.xml", "input_modbus.xml"})
        fs::copy(dataDir / name, fs::path(g_workDir) / name);
    fs::copy(dataDir / "icons", fs::path(g_workDir) / "icons", fs::copy_options::recursive);
    fs::current_path(g_workDir);
    WriteLayout();
    std::ofstream("config.ini") << "autoload=flood.xml\n";
}

// Peak resident memory is counted afresh from here on.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

struct Lag
{
    double sumMs = 0;
    double worstMs = 0;
    long frames = 0;
    void Add(double ms)
    {
        sumMs += ms;
        worstMs = std::max(worstMs, ms);
        ++frames;
    }
    double MeanMs() const { return frames > 0 ? sumMs / double(frames) : 0; }
};

// Which packets one received chunk holds: the numbers of those that begin
// in it, and whether it begins with the tail of the one before.
struct ChunkPackets
{
    long firstBegun = -1;
    int begun = 0;
    bool beginsWithTail = false;
};

ChunkPackets PacketsIn(const WifiPacket& packet)
{
    ChunkPackets held;
    const int count = std::min(std::max(packet.count, 0), int(sizeof(packet.bytes)));
    const char* bytes = reinterpret_cast<const char*>(packet.bytes);
    held.beginsWithTail = count > 0 && bytes[0] != '$';
    for (int i = 0; i + 1 < count; ++i)
    {
        if (bytes[i] != '$' || bytes[i + 1] != ',')
            continue;
        if (held.begun++ == 0)
            held.firstBegun = std::strtol(std::string(bytes + i + 2, std::size_t(count - i - 2)).c_str(), NULL, 10);
    }
    return held;
}

// The same for every receive of a trace, from where the packets lie in the
// stream (g_packetLengths); receives past the packets whose length is known
// are left out.
std::vector<ChunkPackets> PacketsInReceives(const ReceiveTrace& trace)
{
    std::vector<ChunkPackets> chunks;
    long long offset = 0;
    long long packetStart = 0;
    std::size_t packet = 0;
    for (std::size_t i = 0; i < trace.Count(); ++i)
    {
        const long long end = offset + std::max(trace.At(i).byteCount, 0);
        // Packets wholly before this receive.
        while (packet < g_packetLengths.size() && g_packetLengths[packet] > 0 &&
               packetStart + g_packetLengths[packet] <= offset)
            packetStart += g_packetLengths[packet++];
        if (packet >= g_packetLengths.size() || g_packetLengths[packet] == 0)
            break;
        ChunkPackets held;
        held.beginsWithTail = packetStart < offset;
        std::size_t next = packet;
        long long nextStart = packetStart;
        if (held.beginsWithTail)
            nextStart += g_packetLengths[next++];
        while (next < g_packetLengths.size() && g_packetLengths[next] > 0 && nextStart < end)
        {
            if (held.begun++ == 0)
                held.firstBegun = long(next);
            nextStart += g_packetLengths[next++];
        }
        chunks.push_back(held);
        offset = end;
    }
    return chunks;
}

// Every receive that held more than one packet (in whole or in part), put
// down to its cause by when the module wrote those packets and when the
// reader was back waiting in its receive. Of the two packets received
// together that were written furthest apart (p and the one after it):
struct JoinCauses
{
    long joined = 0;
    // their sends began less than SENT_TOGETHER_NS apart: the module's doing
    long sentTogether = 0;
    // the reader was waiting in its receive before p's send began, and was
    // not woken before the next one's send had returned: the scheduler
    long readerWokenLate = 0;
    // the receive before had returned before p's send began, but the reader
    // was back waiting only after the next one's send had returned: the
    // reader's own path between two receives
    long readerBusy = 0;
    // p was written before the receive before returned, but did not fit in
    // it or came as it returned: the backlog of an earlier late receive
    long backlog = 0;
    // none of these for certain (a send overlapping the reader's moments)
    long unsure = 0;
    double wakeDelayUsMax = 0;
    double busyUsMax = 0;  // from a receive's return to the next receive, over all receives
    double busyUsMean = 0;
    long receives = 0;
};

const long long SENT_TOGETHER_NS = 40000;

JoinCauses AttributeJoins(const std::vector<ChunkPackets>& chunks, const ReceiveTrace& trace,
                          const FloodPeer::SendTimes& sent)
{
    JoinCauses causes;
    const std::size_t receives = std::min(chunks.size(), trace.Count());
    causes.receives = long(receives);
    double busySum = 0;
    const auto known = [&sent](long p) {
        return p >= 0 && std::size_t(p) < sent.beganNs.size() && sent.beganNs[std::size_t(p)] >= 0;
    };
    for (std::size_t i = 0; i < receives; ++i)
    {
        const ReceiveTrace::Receive& receive = trace.At(i);
        const double busyUs = double(receive.backNs - receive.returnedNs) / 1000.0;
        busySum += busyUs;
        causes.busyUsMax = std::max(causes.busyUsMax, busyUs);

        const ChunkPackets& chunk = chunks[i];
        if (chunk.begun == 0)
            continue;
        const long first = chunk.firstBegun - (chunk.beginsWithTail ? 1 : 0);
        const long last = chunk.firstBegun + chunk.begun - 1;
        if (last <= first)
            continue;
        ++causes.joined;
        long long widestGap = -1;
        long p = -1;
        for (long q = first; q < last; ++q)
        {
            if (!known(q) || !known(q + 1))
                continue;
            const long long gap = sent.beganNs[std::size_t(q + 1)] - sent.beganNs[std::size_t(q)];
            if (gap > widestGap)
            {
                widestGap = gap;
                p = q;
            }
        }
        if (p < 0 || i == 0)
        {
            ++causes.unsure;
            continue;
        }
        if (widestGap < SENT_TOGETHER_NS)
        {
            ++causes.sentTogether;
            continue;
        }
        const long long pBegan = sent.beganNs[std::size_t(p)];
        const long long nextReturned = sent.returnedNs[std::size_t(p + 1)];
        const ReceiveTrace::Receive& before = trace.At(i - 1);
        if (before.backNs < pBegan && receive.returnedNs > nextReturned)
        {
            ++causes.readerWokenLate;
            causes.wakeDelayUsMax = std::max(causes.wakeDelayUsMax, double(receive.returnedNs - pBegan) / 1000.0);
        }
        else if (before.returnedNs < pBegan && before.backNs > nextReturned)
            ++causes.readerBusy;
        else if (before.returnedNs > sent.returnedNs[std::size_t(p)])
            ++causes.backlog;
        else
            ++causes.unsure;
    }
    causes.busyUsMean = receives > 0 ? busySum / double(receives) : 0;
    return causes;
}

void ReportJoins(benchmark::State& state, const JoinCauses& causes)
{
    state.counters["joined_receives"] = double(causes.joined);
    state.counters["joined_sent_together"] = double(causes.sentTogether);
    state.counters["joined_reader_late"] = double(causes.readerWokenLate + causes.readerBusy + causes.backlog);
    state.counters["joined_reader_woken_late"] = double(causes.readerWokenLate);
    state.counters["joined_reader_busy"] = double(causes.readerBusy);
    state.counters["joined_backlog"] = double(causes.backlog);
    state.counters["joined_unsure"] = double(causes.unsure);
    state.counters["reader_wake_delay_us_max"] = causes.wakeDelayUsMax;
}

// What the panel shows at each frame, watched from outside it.
struct FrameWatch
{
    explicit FrameWatch(KorvoPanel* watched)
        : panel(watched)
    {
        // Bound after the panel's own handlers, so run before them.
        panel->Bind(EVT_WIFI_DATA, [this](wxCommandEvent& event) {
            lastDecodedUs = MicrosNow();
            event.Skip();
        });
        panel->Bind(EVT_WIFI_REPORTS_WAITING, [this](wxCommandEvent& event) {
            ++wakes;
            event.Skip();
        });
        // The panel's own paint, run from here so that what it showed can be
        // looked at once it is done: the values of the newest packet decoded.
        panel->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            panel->OnPaint(event);
            const long long now = MicrosNow();
            const long packet = panel->FindSignal(1).intValue;
            if (packet != shownPacket)
            {
                if (counting)
                {
                    decodeLag.Add((now - lastDecodedUs) / 1000.0);
                    sendLag.Add((now - panel->FindSignal(2).intValue) / 1000.0);
                }
                firstShownLagMs = (now - panel->FindSignal(2).intValue) / 1000.0;
            }
            if (counting)
                ++frames;
            shownPacket = packet;
            shownAtUs = now;
        });
    }

    KorvoPanel* panel;
    bool counting = true;
    long frames = 0;
    long wakes = 0;
    long shownPacket = -1;
    long long shownAtUs = 0;
    long long lastDecodedUs = 0;
    double firstShownLagMs = 0;  // of the packet shown now, when it was first shown
    Lag decodeLag;
    Lag sendLag;
};

// Commands queued to the frame from another thread every 20 ms, as a menu
// command waits for the window's thread; the worst wait is kept.
class CommandProbe
{
public:
    explicit CommandProbe(wxWindow* target)
        : m_target(target)
    {
        m_target->Bind(wxEVT_MENU, &CommandProbe::OnCommand, this, PROBE_ID);
        m_thread = std::thread([this] {
            while (!m_stopping)
            {
                wxCommandEvent* command = new wxCommandEvent(wxEVT_MENU, PROBE_ID);
                command->SetExtraLong(long(MicrosNow() / 1000));
                wxQueueEvent(m_target, command);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~CommandProbe()
    {
        m_stopping = true;
        m_thread.join();
        m_target->Unbind(wxEVT_MENU, &CommandProbe::OnCommand, this, PROBE_ID);
    }
    long WorstWaitMs() const { return m_worstMs; }

private:
    static const int PROBE_ID = 9901;
    void OnCommand(wxCommandEvent& event)
    {
        m_worstMs = std::max(m_worstMs, long(MicrosNow() / 1000) - event.GetExtraLong());
    }

    wxWindow* m_target;
    std::atomic<bool> m_stopping{false};
    long m_worstMs = 0;
    std::thread m_thread;
};

// The panel's layout drawn into a memory bitmap, in processor milliseconds
// per draw: a few draws to warm the widgets' caches, then batches of draws,
// each batch's time per draw added to the samples.
void SampleMemoryDraws(KorvoPanel* panel, std::vector<double>& samples)
{
    wxBitmap bitmap(panel->GetSize());
    wxMemoryDC dc(bitmap);
    const int warmUp = 10, batches = 5, drawsPerBatch = 20;
    int round = 0;
    for (int batch = -1; batch < batches; ++batch)
    {
        const int draws = batch < 0 ? warmUp : drawsPerBatch;
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < draws; ++i, ++round)
        {
            for (int w = 0; w < int(panel->m_widgets.size()); ++w)
                panel->m_widgets[w]->m_value = float(50.0 + 45.0 * std::sin(0.05 * round + w));
            panel->DrawLayout(dc, CHART_NONE);
        }
        if (batch >= 0)
            samples.push_back((ThreadCpuSeconds() - start) * 1000.0 / draws);
    }
    dc.SelectObject(wxNullBitmap);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_LivePanelFlood(benchmark::State& state)
{
    const double rate = double(state.range(0));
    MainWindow* main = MainWindow::GetInstance();
    for (auto _ : state)
    {
        FloodPeer peer(FloodPacket, 0, rate, false);
        main->OpenPanel(wxT("127.0.0.1"), wxString::Format(wxT("%d"), peer.Port()), false);
        KorvoPanel* panel = main->m_panel;
        if (panel == NULL || int(panel->m_widgets.size()) != WIDGETS)
        {
            state.SkipWithError("the live panel did not open with its twenty widgets");
            return;
        }
        main->m_frame->Raise();
        RunEventLoop(300);
        // The baseline is sampled on both sides of the session, so that a
        // change in the machine's load during it weighs on both.
        std::vector<double> memoryDraws;
        SampleMemoryDraws(panel, memoryDraws);

        FrameWatch watch(panel);
        // Room for every receive and send of the case, twice over.
        const std::size_t traced = rate > 0 ? std::size_t(rate * FLOOD_SECONDS * 2) + 1000 : 0;
        ReceiveTrace trace(traced);
        panel->m_reports->TraceReceives(&trace);
        peer.KeepSendTimes(traced);
        g_packetLengths.assign(traced, 0);
        const bool peerPriority = rate > 0 && peer.TakePriority();
        ResetPeakMemory();
        const double cpuBefore = ProcessCpuSeconds();
        const double serverBefore = DisplayServerCpuSeconds();
        const long reportsBefore = panel->m_shownReports;
        long worstWait = 0;
        {
            CommandProbe probe(main->m_frame);
            peer.Release();
            RunEventLoop(FLOOD_SECONDS * 1000);
            worstWait = probe.WorstWaitMs();
        }
        // The module stops; what it sent last is shown at the latest one
        // frame after it has been decoded.
        peer.Stop();
        const double cpuUsed = ProcessCpuSeconds() - cpuBefore - peer.CpuSeconds();
        const double serverUsed = DisplayServerCpuSeconds() - serverBefore;
        const long frames = watch.frames;
        const long reports = panel->m_shownReports - reportsBefore;
        const double peakMb = PeakMemoryMb();
        const long long stoppedUs = MicrosNow();
        watch.counting = false;
        RunEventLoop(1500);
        const double drainMs = watch.shownAtUs > stoppedUs ? (watch.shownAtUs - stoppedUs) / 1000.0 : 0;
        const long packetsSent = peer.PacketsSent();
        const long decodedInAll = panel->m_shownReports - reportsBefore;
        const long readerWaits = panel->m_reports->ReaderWaits();
        const double largestBatch = double(panel->m_reports->LargestBatch());
        SampleMemoryDraws(panel, memoryDraws);
        const double memoryDraw = Median(memoryDraws);
        const JoinCauses causes = AttributeJoins(PacketsInReceives(trace), trace, peer.SendTimesNs());
        g_packetLengths.clear();
        main->OnHome();
        RunEventLoop(100);

        state.SetIterationTime(FLOOD_SECONDS);
        state.counters["packets_sent_per_s"] = double(peer.PacketsSent()) / FLOOD_SECONDS;
        state.counters["reports_decoded_per_s"] = double(reports) / FLOOD_SECONDS;
        state.counters["frames_per_s"] = double(frames) / FLOOD_SECONDS;
        state.counters["lag_decode_ms_mean"] = watch.decodeLag.MeanMs();
        state.counters["lag_decode_ms_max"] = watch.decodeLag.worstMs;
        state.counters["lag_send_ms_mean"] = watch.sendLag.MeanMs();
        state.counters["lag_send_ms_max"] = watch.sendLag.worstMs;
        state.counters["drain_ms"] = drainMs;
        state.counters["behind_after_stop"] = double(packetsSent - 1 - watch.shownPacket);
        state.counters["last_packet_lag_ms"] = watch.firstShownLagMs;
        state.counters["packets_not_decoded"] = double(packetsSent - decodedInAll);
        state.counters["decoded_over_sent"] = packetsSent > 0 ? double(decodedInAll) / double(packetsSent) : 0;
        state.counters["packets_sent_bunched"] = double(peer.PacketsSentBunched());
        state.counters["packets_sent_late"] = double(peer.PacketsSentLate());
        state.counters["peer_priority"] = peerPriority ? 1 : 0;
        if (rate > 0)
        {
            ReportJoins(state, causes);
            state.counters["reader_between_receives_us_mean"] = causes.busyUsMean;
            state.counters["reader_between_receives_us_max"] = causes.busyUsMax;
        }
        state.counters["reader_waits"] = double(readerWaits);
        state.counters["largest_batch"] = largestBatch;
        state.counters["command_wait_ms_max"] = double(worstWait);
        state.counters["peak_rss_mb"] = peakMb;
        state.counters["cpu_per_frame_ms"] = frames > 0 ? cpuUsed * 1000.0 / double(frames) : 0;
        if (serverBefore >= 0)
            state.counters["xserver_cpu_per_frame_ms"] = frames > 0 ? serverUsed * 1000.0 / double(frames) : 0;
        state.counters["memory_draw_ms"] = memoryDraw;
        state.counters["wakes_per_s"] = double(watch.wakes) / FLOOD_SECONDS;
        state.counters["cpu_per_frame_ratio"] =
            frames > 0 && memoryDraw > 0 ? cpuUsed * 1000.0 / double(frames) / memoryDraw : 0;
    }
}

// The baseline of the joins: the same module read by a bare thread that does
// nothing but receive, on a connection of its own, keeping what it received.
// What it finds joined is what the machine and the module do to any reader;
// a panel's reader joining more than this is the program's doing.
void BM_BareReceiverBaseline(benchmark::State& state)
{
    const double rate = double(state.range(0));
    for (auto _ : state)
    {
        FloodPeer peer(FloodPacket, 0, rate, false);
        const std::size_t traced = std::size_t(rate * FLOOD_SECONDS * 2) + 1000;
        ReceiveTrace trace(traced);
        peer.KeepSendTimes(traced);
        const bool peerPriority = peer.TakePriority();

        const int connection = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(peer.Port()));
        if (connection < 0 || connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        {
            state.SkipWithError("cannot connect to the module");
            return;
        }
        // Room for everything the case sends, so that keeping it allocates nothing.
        std::vector<char> kept(traced * 256);
        std::size_t keptBytes = 0;
        std::thread reader([&] {
            char received[WIFI_CHUNK_SIZE];
            for (;;)
            {
                const ssize_t count = recv(connection, received, sizeof received, 0);
                trace.Returned(int(count));
                if (count <= 0)
                    return;
                const std::size_t taken = std::min(std::size_t(count), kept.size() - keptBytes);
                std::memcpy(kept.data() + keptBytes, received, taken);
                keptBytes += taken;
                trace.BackToReceive();
            }
        });
        peer.Release();
        std::this_thread::sleep_for(std::chrono::seconds(FLOOD_SECONDS));
        peer.Stop();
        reader.join();
        close(connection);

        std::vector<ChunkPackets> chunks;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < trace.Count() && offset < keptBytes; ++i)
        {
            WifiPacket packet;
            packet.count = std::min(trace.At(i).byteCount, int(keptBytes - offset));
            std::memcpy(packet.bytes, kept.data() + offset, std::size_t(packet.count));
            offset += std::size_t(packet.count);
            chunks.push_back(PacketsIn(packet));
        }
        const JoinCauses causes = AttributeJoins(chunks, trace, peer.SendTimesNs());

        state.SetIterationTime(FLOOD_SECONDS);
        state.counters["packets_sent_per_s"] = double(peer.PacketsSent()) / FLOOD_SECONDS;
        state.counters["packets_sent_bunched"] = double(peer.PacketsSentBunched());
        state.counters["packets_sent_late"] = double(peer.PacketsSentLate());
        state.counters["peer_priority"] = peerPriority ? 1 : 0;
        state.counters["receives"] = double(causes.receives);
        ReportJoins(state, causes);
    }
}
}

BENCHMARK(BM_BareReceiverBaseline)
    ->ArgName("packets_per_s")
    ->Arg(100)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 0: as fast as the loopback connection carries the packets.
BENCHMARK(BM_LivePanelFlood)
    ->ArgName("packets_per_s")
    ->Arg(100)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunPanelBenchmarks(argc, argv, [](const char* program) {
        PrepareWorkDir(program);
        return g_workDir;
    });
}
