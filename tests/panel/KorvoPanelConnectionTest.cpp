// A live panel against modules played on 127.0.0.1: the connection wait,
// its outcomes, the reader thread's reports and the stop handshake.

#include "CuttableLink.h"
#include "KorvoPanel.h"
#include "LinkEnding.h"
#include "LivePanelTestSupport.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "PanelEvents.h"
#include "StartPanel.h"
#include "TestSupport.h"
#include "ProcessCounts.h"

#include "quorvel.h"

#include <gtest/gtest.h>
#include <wx/eventfilter.h>
#include <wx/progdlg.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
wxString PortText(int port)
{
    return wxString::Format("%d", port);
}

// A whole packet of the demo description, told apart by its temperature
// (shown as raw/10-40).
std::string DemoPacket(int temperatureRaw)
{
    // A packet is the header $, eight fields and the footer #, and only the first field varies.
    // For example, DemoPacket(200) shows a temperature of 200/10-40 = -20.
    return "$," + std::to_string(temperatureRaw) + ",3200,2.45,88.5,1380,RUN,0,OK,#";
}

// Notes whether the panel's reader thread had ended by the time the panel's
// window went.
struct ThreadGoneAtDestroy
{
    // gone is read when the panel's own destroy event arrives, so it records m_thread's state
    // while the window is being destroyed. It stays false if no such event comes. Skip lets the
    // other destroy handlers run.
    explicit ThreadGoneAtDestroy(KorvoPanel* panel)
    {
        panel->Bind(wxEVT_DESTROY, [this, panel](wxWindowDestroyEvent& event) {
            gone = event.GetEventObject() == panel && panel->m_thread.load() == NULL;
            event.Skip();
        });
    }
    bool gone = false;
};

// Presses the progress box's Cancel button the first time the box handles
// an event while the panel waits for its connection.
class CancelPresser : public wxEventFilter
{
public:
    CancelPresser() { wxEvtHandler::AddFilter(this); }
    ~CancelPresser() override { wxEvtHandler::RemoveFilter(this); }

    // The filter sees every event the app dispatches. It acts only on an event whose object lies
    // inside a wxProgressDialog that has a Cancel button. It sends that button one synthetic click
    // and always returns Event_Skip, so the original event is still handled.
    int FilterEvent(wxEvent& event) override
    {
        if (m_pressed)
            return Event_Skip;
        wxWindow* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        wxProgressDialog* progress = window != NULL ? dynamic_cast<wxProgressDialog*>(wxGetTopLevelParent(window))
                                                    : NULL;
        if (progress == NULL)
            return Event_Skip;
        wxWindow* cancel = progress->FindWindow(wxID_CANCEL);
        if (cancel == NULL)
            return Event_Skip;
        // This is set before the click is processed, so events dispatched during the click's
        // handling, such as the confirmation box, cannot press again.
        m_pressed = true;
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(cancel);
        cancel->GetEventHandler()->ProcessEvent(click);
        return Event_Skip;
    }

    bool m_pressed = false;
};

class LivePanel : public ::testing::Test
{
protected:
    // The connect limit, in seconds, is global. SetUp restores it to 5 because some tests change
    // it.
    void SetUp() override
    {
        quorvel_set_connect_timeout(5);
        m_main = MainWindow::GetInstance();
    }

    void TearDown() override
    {
        // A panel still open is closed, with its reader, before the next test, and the pump then
        // drains what was queued.
        if (m_main->m_frame != NULL && m_main->m_panel != NULL)
            m_main->OnHome();
        PumpEvents(20);
    }

    // The members are initialised in declaration order: the directory first, then the layout
    // written into it, then the recorder.
    TempWorkDir m_dir{true};
    bool m_layoutWritten = UseEmptyLayout(m_dir);
    MessageBoxRecorder m_boxes;
    MainWindow* m_main = NULL;
};
}

TEST_F(LivePanel, ModuleThatAcceptsGivesReadyPanelAndItsData)
{
    LocalModule module({{DemoPacket(1), DemoPacket(2)}, 30, LocalModule::Ending::StaySilent, true});
    m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
    KorvoPanel* panel = m_main->m_panel;
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    // Release comes after OpenPanel has returned a ready panel, so both held packets reach a panel
    // that shows them.
    module.Release();
    EXPECT_TRUE(panel->m_ready);
    EXPECT_EQ(panel->m_connectionState, 1);
    EXPECT_EQ(panel->m_port, module.Port());
    EXPECT_STREQ(panel->m_ipAddress, "127.0.0.1");
    EXPECT_NE(panel->m_thread.load(), nullptr) << "the reader thread runs while the module stays";

    EXPECT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == 2; }, 3000))
        << "data reports handled: " << panel->m_dataReports;
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

TEST_F(LivePanel, PacketsArriveAsCopiesWithTheirCountUpToTheBound)
{
    // The demo description: eight fields, the sixth a text. A packet of 512
    // bytes, the most one may have, and one a byte longer, each between
    // bytes that are no packet.
    const auto packetOf = [](size_t size) {
        const std::string head = "$,1,2,3,4,5,", tail = ",0,OK,#";
        // The sixth field, the text one, is filled with 'R's so the packet is exactly size bytes.
        // For 512 that is 12 + 493 + 7.
        return head + std::string(size - head.size() - tail.size(), 'R') + tail;
    };
    const std::string longest = packetOf(WIFI_CHUNK_SIZE);
    const std::string tooLong = packetOf(WIFI_CHUNK_SIZE + 1);
    const std::string shortOne = "$,1,2,3,4,5,RUN,0,OK,#";
    // The script sends bytes that are no packet, the longest packet, a line break, the over-long
    // packet, then a short one.
    LocalModule module({{"abc,", longest, "\r\n", tooLong, shortOne}, 50, LocalModule::Ending::StaySilent, true});
    m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
    ASSERT_NE(m_main->m_panel, nullptr) << m_boxes.Describe();
    DataRecorder recorder(m_main->m_panel);
    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return recorder.packets.size() >= 2; }, 3000));
    // The extra pause gives any wrongly passed third packet time to show up before the count is
    // asserted.
    PumpEvents(300);
    ASSERT_EQ(recorder.packets.size(), 2u);
    EXPECT_EQ(recorder.packets[0].size(), size_t(WIFI_CHUNK_SIZE));
    EXPECT_EQ(recorder.packets[0], longest);
    EXPECT_EQ(recorder.packets[1], shortOne) << "the packet after one beyond the bound is lost";
}

TEST_F(LivePanel, RefusedConnectionShowsTheSystemText)
{
    // With no listener on the port, connect is refused. The box carries the system's text for
    // ECONNREFUSED, and the start panel returns.
    m_main->OpenPanel("127.0.0.1", PortText(LocalModule::UnusedPort()), false);
    EXPECT_EQ(m_main->m_panel, nullptr);
    EXPECT_TRUE(m_main->m_startPanel->IsShown());
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].caption, wxString("Error"));
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString::FromUTF8(strerror(ECONNREFUSED)));
}

TEST_F(LivePanel, UnansweredConnectionTimesOut)
{
    // After one second the unanswered connect gives up, with the library's timeout text.
    quorvel_set_connect_timeout(1);
    UnansweredPort port;
    m_main->OpenPanel("127.0.0.1", PortText(port.Port()), false);
    EXPECT_EQ(m_main->m_panel, nullptr);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("socket connection timeout"));
}

TEST_F(LivePanel, AddressTooLongForTheThreadIsRefused)
{
    // This address is longer than the reader's address buffer. OpenPanel refuses it with EINVAL.
    m_main->OpenPanel("127.0.0.1.127.0.0.1.127.0.0.1.127.0.0.1", "65100", false);
    EXPECT_EQ(m_main->m_panel, nullptr);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString::FromUTF8(strerror(EINVAL)));
}

// A port number the protocol cannot carry is refused by the reader, not
// cut to 16 bits: 130636 would otherwise reach port 65100.
TEST_F(LivePanel, PortOutOfRangeIsRefusedAndNeverCut)
{
    // A listener on 65100 would catch a port cut to 16 bits. If it cannot be made, the constructor
    // throws and the check at the end is skipped.
    std::unique_ptr<LocalModule> cutPort;
    try
    {
        cutPort.reset(new LocalModule({{}, 0, LocalModule::Ending::StaySilent}, 65100));
    }
    catch (const std::exception&)
    {
    }
    // 130636 is 65100 + 65536. Each text gets its own recorder, so exactly one EINVAL box is
    // counted per port.
    for (const char* port : {"130636", "0", "-1"})
    {
        SCOPED_TRACE(port);
        MessageBoxRecorder boxes;
        m_main->OpenPanel("127.0.0.1", port, false);
        EXPECT_EQ(m_main->m_panel, nullptr);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(boxes.Boxes()[0].caption, wxString("Error"));
        EXPECT_EQ(boxes.Boxes()[0].message, wxString::FromUTF8(strerror(EINVAL)));
    }
    if (cutPort)
    {
        // This pause gives a connection to 65100 time to be accepted before it is counted.
        PumpEvents(100);
        EXPECT_EQ(cutPort->Accepted(), 0) << "a connection went to the port cut to 16 bits";
    }
}

TEST_F(LivePanel, CancelConfirmedAbortsTheConnection)
{
    quorvel_set_connect_timeout(1);
    UnansweredPort port;
    // The presser clicks Cancel as soon as the progress box handles an event, and the recorder
    // answers the confirmation with Yes.
    CancelPresser presser;
    m_boxes.Answer(wxYES);
    m_main->OpenPanel("127.0.0.1", PortText(port.Port()), false);
    EXPECT_TRUE(presser.m_pressed);
    EXPECT_EQ(m_main->m_panel, nullptr);
    // The boxes are the Yes/No confirmation, then the abort.
    ASSERT_EQ(m_boxes.Boxes().size(), 2u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].caption, wxString("End Connection?"));
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Do you really want to cancel connection?"));
    EXPECT_EQ(m_boxes.Boxes()[0].style & (wxYES_NO | wxICON_QUESTION), long(wxYES_NO | wxICON_QUESTION));
    EXPECT_EQ(m_boxes.Boxes()[1].message, wxString("Connection aborted by user"));
}

TEST_F(LivePanel, CancelDeclinedGoesOnWaiting)
{
    quorvel_set_connect_timeout(1);
    UnansweredPort port;
    CancelPresser presser;
    // After No, the wait goes on, so the second box is the thread's one-second timeout.
    m_boxes.Answer(wxNO);
    m_main->OpenPanel("127.0.0.1", PortText(port.Port()), false);
    EXPECT_TRUE(presser.m_pressed);
    ASSERT_EQ(m_boxes.Boxes().size(), 2u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].caption, wxString("End Connection?"));
    EXPECT_EQ(m_boxes.Boxes()[1].message, wxString("socket connection timeout"))
        << "after No the wait goes on until the thread's own answer";
}

TEST_F(LivePanel, FiftyOnePollsWithoutAnswerAbortLikeACancel)
{
    // A 20-second connect outlasts 51 polls of 300 ms, with room for a
    // loaded machine's slow progress-box updates.
    quorvel_set_connect_timeout(20);
    UnansweredPort port;
    // Nothing presses Cancel here; the wait's own poll limit produces the same abort text.
    m_main->OpenPanel("127.0.0.1", PortText(port.Port()), false);
    EXPECT_EQ(m_main->m_panel, nullptr);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection aborted by user"));
}

TEST_F(LivePanel, LostConnectionIsReportedOnceAndThePanelStays)
{
    // After one packet the module ends the connection with a reset.
    LocalModule module({{DemoPacket(1)}, 50, LocalModule::Ending::Reset, true});
    m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
    KorvoPanel* panel = m_main->m_panel;
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    module.Release();
    ASSERT_TRUE(PumpEventsUntil([&] { return !m_boxes.Boxes().empty(); }, 3000));
    // The thread may end after the box appears, so its end is awaited here and asserted below.
    PumpEventsUntil([&] { return panel->m_thread.load() == NULL; }, 2000);
    // Any late extra box would arrive during this pause and break the count of one.
    PumpEvents(200);
    EXPECT_EQ(panel->m_thread.load(), nullptr);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].caption, wxString("Error"));
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection Lost"));
    EXPECT_EQ(m_main->m_panel, panel) << "the panel stays open after a loss";
}

// A module that ends its stream, or loses its connection, in the middle of
// a packet: that packet is not whole, and nothing of it is shown; the loss
// is told. Where the description has no footer, a last field that runs to
// the end of the stream is whole, and its packet is shown before the loss.
TEST_F(LivePanel, PacketUnderWayAtTheEndOfTheStreamIsShownOnlyWhenWhole)
{
    // The packet has no footer: it stops after OK.
    const std::string packet = "$,1234,3200,2.45,88.5,1380,RUN,0,OK";
    // These are the demo's eight fields without a footer element, so the closing OK check can end
    // a packet at the end of the stream.
    const std::string footerless =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><header value=\"$\"/><separator value=\",;\"/>"
        "<payload count=\"8\"><data id=\"1\" type=\"float\" formula=\"x/10-40\"/><data id=\"2\" type=\"integer\"/>"
        "<data id=\"3\" type=\"float\"/><data id=\"4\" type=\"float\"/><data id=\"5\" type=\"float\" "
        "formula=\"x/100\"/><data id=\"6\" type=\"text\"/><data id=\"7\" type=\"integer\"/>"
        "<data type=\"check\" value=\"OK\"/></payload></root>";
    // This is read before the loop because the rows overwrite input_ascii.xml. The rows refer to
    // this copy.
    const std::string demo = m_dir.Read("input_ascii.xml");
    const struct
    {
        const char* name;
        const std::string& description;
        LocalModule::Ending ending;
        bool shown;
    } rows[] = {{"a footer missing, end of stream", demo, LocalModule::Ending::Close, false},
                {"a footer missing, receive error", demo, LocalModule::Ending::Reset, false},
                {"no footer in the description, end of stream", footerless, LocalModule::Ending::Close, true},
                {"no footer in the description, receive error", footerless, LocalModule::Ending::Reset, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_dir.Write("input_ascii.xml", row.description);
        const size_t boxesBefore = m_boxes.Boxes().size();
        LocalModule module({{packet}, 50, row.ending, true});
        m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
        KorvoPanel* panel = m_main->m_panel;
        ASSERT_NE(panel, nullptr) << m_boxes.Describe();
        DataRecorder recorder(panel);
        size_t shownAtLoss = 0;
        // The packet count is noted when the loss event is handled. Skip lets the panel still tell
        // the loss.
        panel->Bind(EVT_WIFI_LOST, [&](wxCommandEvent& event) {
            shownAtLoss = recorder.packets.size();
            event.Skip();
        });
        module.Release();
        ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_thread.load() == NULL; }, 5000));
        PumpEventsUntil([&] { return m_boxes.Boxes().size() > boxesBefore; }, 3000);
        PumpEvents(300);
        EXPECT_EQ(m_boxes.Boxes().size(), boxesBefore + 1) << m_boxes.Describe();
        if (row.shown)
        {
            EXPECT_EQ(recorder.packets, std::vector<std::string>{packet});
            EXPECT_EQ(shownAtLoss, 1u) << "the loss was told before the packet";
            // Field 4 holds the packet's fourth value and field 6 its text, so this shows that the
            // packet reached the panel's signals.
            EXPECT_EQ(panel->FindSignal(4).floatValue, 88.5f);
            EXPECT_EQ(panel->FindSignal(6).textValue, wxString("RUN"));
        }
        else
        {
            EXPECT_TRUE(recorder.packets.empty()) << "a packet without its footer was handed on";
            EXPECT_EQ(panel->m_shownReports, 0) << "a packet without its footer was shown";
            // Zero and empty text mean no packet was applied.
            EXPECT_EQ(panel->FindSignal(4).floatValue, 0.0f);
            EXPECT_EQ(panel->FindSignal(6).textValue, wxString());
        }
        // Each row closes its panel before the next module starts.
        m_main->OnHome();
        PumpEvents(20);
    }
}

// However the stream ends, before the panel is ready or after, the panel
// says so once, after whatever data came before, keeps the values it last
// showed, and hears nothing more from the ended link.
TEST_F(LivePanel, EveryEndOfTheStreamIsToldOnceAndThePanelKeepsItsLastValues)
{
    struct Row
    {
        const char* ending;
        LocalModule::Script script;
        int reports;              // data reports the panel handles before the loss
        float lastTemperature;    // field 1 (x/10-40) as the last packet left it
    };
    // Before the panel is ready the module has gone already: nothing it sent
    // is shown, but the loss is, once the panel is there.
    const Row rows[] = {
        {"end of stream after two packets",
         {{DemoPacket(100), DemoPacket(200)}, 50, LocalModule::Ending::Close, true}, 2, -20.0f},
        // A reset throws away what the reader has not received yet: the
        // module waits long enough for it to have been read.
        {"reset after two packets", {{DemoPacket(100), DemoPacket(200)}, 400, LocalModule::Ending::Reset, true}, 2,
         -20.0f},
        {"end of stream, our side left open by the module",
         {{DemoPacket(300)}, 50, LocalModule::Ending::EndAndWait, true}, 1, -10.0f},
        {"end of stream right after the connection", {{}, 0, LocalModule::Ending::Close}, 0, 0.0f},
        {"reset right after the connection", {{}, 0, LocalModule::Ending::Reset}, 0, 0.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.ending);
        MessageBoxRecorder boxes;
        LocalModule module(row.script);
        m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
        KorvoPanel* panel = m_main->m_panel;
        ASSERT_NE(panel, nullptr) << boxes.Describe();
        module.Release();

        // The box and the thread's end are awaited separately, since either may come first.
        EXPECT_TRUE(PumpEventsUntil([&] { return !boxes.Boxes().empty(); }, 5000)) << "the loss was not told";
        EXPECT_TRUE(PumpEventsUntil([&] { return panel->m_thread.load() == NULL; }, 3000)) << "the reader runs on";
        // Anything late would come now.
        PumpEvents(300);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(boxes.Boxes()[0].caption, wxString("Error"));
        EXPECT_EQ(boxes.Boxes()[0].message, wxString("Connection Lost"));
        EXPECT_EQ(boxes.Boxes()[0].style & (wxOK | wxICON_ERROR), long(wxOK | wxICON_ERROR));
        // The last temperature follows from the last packet; for example, DemoPacket(300) gives
        // 300/10-40 = -10.
        EXPECT_EQ(panel->m_dataReports, row.reports) << "data after the loss, or data lost before it";
        EXPECT_FLOAT_EQ(panel->m_fields[0].floatValue, row.lastTemperature) << "the last values are not kept";
        EXPECT_EQ(m_main->m_panel, panel) << "the panel stays open after a loss";
        // One accepted connection shows the panel made no new attempt after the loss.
        EXPECT_EQ(module.Accepted(), 1) << "a new connection was attempted";
        m_main->OnHome();
        PumpEvents(20);
    }
}

// A module that vanishes (powered off, out of range) closes nothing: the
// panel finds out from the connection's keep-alive probes, about thirty
// seconds after the module last sent. A module that is there but quiet
// answers every probe and is never given up.
TEST_F(LivePanel, ModuleThatVanishesIsToldAsALossWhileAQuietOneStays)
{
    // The module sits behind a link in another network namespace, which can be cut without closing
    // anything.
    CuttableLink link;
    if (!link.Ready())
        GTEST_SKIP() << "a module cut off without a word needs network namespaces: " << link.Why();
    int port = 0;
    const int listener = link.ListenAsPeer(&port);
    ASSERT_GE(listener, 0) << "no listener in the peer's namespace";
    // The module: two packets once the panel is ready, then quiet, its
    // connection kept open until the test ends, whichever way it ends.
    std::atomic<bool> stopping{false};
    std::atomic<bool> release{false};
    std::thread module;
    // This runs on every exit, including a failed ASSERT. It stops and joins the module thread
    // before closing its listener. Without the join, destroying a joinable std::thread would call
    // std::terminate.
    struct EndModule
    {
        std::atomic<bool>& stopping;
        std::thread& module;
        int listener;
        ~EndModule()
        {
            stopping = true;
            if (module.joinable())
                module.join();
            close(listener);
        }
    } endModule{stopping, module, listener};
    module = std::thread([&] {
        pollfd waiting = {listener, POLLIN, 0};
        // If no connection comes within 15 seconds, the thread gives up.
        if (poll(&waiting, 1, 15000) <= 0)
            return;
        const int connection = accept(listener, nullptr, nullptr);
        // The packets are held until the panel is ready, as Release does for LocalModule.
        while (!release && !stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& packet : {DemoPacket(100), DemoPacket(200)})
        {
            // MSG_NOSIGNAL keeps a send on a broken connection from raising SIGPIPE.
            send(connection, packet.data(), packet.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The module stays connected and silent, so only the cut can end the link.
        while (!stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(connection);
    });
    // A quiet module on this machine, watched the way the reader watches.
    LocalModule quiet({{}, 0, LocalModule::Ending::StaySilent});
    // This connected socket to a silent local module gets the same vanished-peer watch as the
    // reader. It shows that quietness alone is not given up.
    const int quietSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct CloseQuiet
    {
        int socket;
        ~CloseQuiet() { close(socket); }
    } closeQuiet{quietSocket};
    ASSERT_TRUE(LinkEnding::WatchForVanishedPeer(quietSocket));
    sockaddr_in quietAddress;
    quorvel_make_address(&quietAddress, "127.0.0.1", uint16_t(quiet.Port()));
    ASSERT_EQ(connect(quietSocket, reinterpret_cast<sockaddr*>(&quietAddress), sizeof quietAddress), 0);

    // The panel opens from the client side, so its connection crosses the link that Cut breaks.
    ASSERT_TRUE(link.AsClient([&] { m_main->OpenPanel(CuttableLink::PEER_ADDRESS, PortText(port), false); }));
    KorvoPanel* panel = m_main->m_panel;
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    release = true;
    ASSERT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == 2; }, 5000)) << "the packets did not come";

    ASSERT_TRUE(link.Cut()) << link.Why();
    // The loss must be found between 20 and 45 seconds after the cut, around the thirty seconds
    // the probes take.
    const auto cut = std::chrono::steady_clock::now();
    EXPECT_TRUE(PumpEventsUntil([&] { return !m_boxes.Boxes().empty(); }, 60000))
        << "the vanished module was never found";
    const auto found = std::chrono::steady_clock::now() - cut;
    EXPECT_GE(found, std::chrono::seconds(20)) << "a module that was quiet for a moment was given up";
    EXPECT_LT(found, std::chrono::seconds(45)) << "the vanished module was found too late";
    EXPECT_TRUE(PumpEventsUntil([&] { return panel->m_thread.load() == NULL; }, 3000));
    PumpEvents(200);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection Lost"));
    EXPECT_EQ(panel->m_dataReports, 2);
    EXPECT_FLOAT_EQ(panel->m_fields[0].floatValue, -20.0f) << "the last values are not kept";
    EXPECT_EQ(m_main->m_panel, panel);

    char byte = 0;
    errno = 0;
    // No data and EAGAIN mean the quiet connection is still up after the vanished one was given
    // up.
    EXPECT_EQ(recv(quietSocket, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN) << "the quiet module's connection was given up: " << std::strerror(errno);
}

TEST_F(LivePanel, ModuleThatEndsItsStreamSeesOurSideEndWhileThePanelStays)
{
    // The packet is held until the panel is ready: one sent during the
    // connection wait is not shown.
    LocalModule module({{DemoPacket(1)}, 50, LocalModule::Ending::EndAndWait, true});
    m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
    KorvoPanel* panel = m_main->m_panel;
    ASSERT_NE(panel, nullptr) << m_boxes.Describe();
    module.Release();
    // A PeerEnded count of 1 shows the module saw our side end its stream, so no half-open
    // connection remains.
    EXPECT_TRUE(PumpEventsUntil([&] { return module.PeerEnded() == 1; }, 3000))
        << "the module is left with a half-open connection";
    EXPECT_TRUE(PumpEventsUntil([&] { return panel->m_dataReports == 1; }, 1000));
    EXPECT_TRUE(PumpEventsUntil([&] { return m_boxes.Boxes().size() == 1; }, 3000)) << m_boxes.Describe();
    EXPECT_EQ(m_main->m_panel, panel) << "the panel stays open with its last values";
}

TEST_F(LivePanel, SocketOnDescriptorZeroIsStoppedOnClose)
{
    LocalModule module({{}, 0, LocalModule::Ending::StaySilent});
    const int threadsBefore = RunningThreads();
    // Started with its standard input closed, the program gets descriptor 0
    // for its first socket.
    ASSERT_EQ(close(STDIN_FILENO), 0);
    m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
    ASSERT_NE(m_main->m_panel, nullptr) << m_boxes.Describe();
    ASSERT_EQ(m_main->m_panel->m_socket, 0) << "the test needs the panel's socket on descriptor 0";
    ASSERT_NE(m_main->m_panel->m_thread.load(), nullptr);

    ThreadGoneAtDestroy threadAtClose(m_main->m_panel);
    m_main->OnHome();
    EXPECT_TRUE(threadAtClose.gone) << "the reader thread outlived its panel";
    EXPECT_EQ(ThreadsOnceSettledAt(threadsBefore), threadsBefore);
    // F_GETFD returns -1 once descriptor 0 is closed.
    EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFD), -1) << "the panel's socket was not closed";
    PumpEvents(100);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

TEST_F(LivePanel, StopWhileBlockedInReceiveReportsNothing)
{
    LocalModule module({{}, 0, LocalModule::Ending::StaySilent});
    const int threadsBefore = RunningThreads();
    m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
    ASSERT_NE(m_main->m_panel, nullptr) << m_boxes.Describe();
    ASSERT_NE(m_main->m_panel->m_thread.load(), nullptr);
    ThreadGoneAtDestroy threadAtClose(m_main->m_panel);
    // The module never sends, so the reader is blocked in receive when OnHome stops it. No box may
    // come from that stop.
    m_main->OnHome();
    EXPECT_TRUE(threadAtClose.gone) << "closing must wait for the thread to end";
    EXPECT_EQ(ThreadsOnceSettledAt(threadsBefore), threadsBefore);
    PumpEvents(200);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
    EXPECT_TRUE(m_main->m_startPanel->IsShown());
}

TEST_F(LivePanel, DestroyingTheFrameStopsTheThread)
{
    LocalModule module({{}, 0, LocalModule::Ending::StaySilent});
    const int threadsBefore = RunningThreads();
    m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
    ASSERT_NE(m_main->m_panel, nullptr) << m_boxes.Describe();
    // The one extra thread is the reader.
    EXPECT_EQ(ThreadsOnceSettledAt(threadsBefore + 1), threadsBefore + 1);

    // What Quit does: the frame goes with all its children.
    delete m_main->m_frame;
    EXPECT_EQ(ThreadsOnceSettledAt(threadsBefore), threadsBefore) << "the panel's destructor must end its reader thread";
    // Deleting the frame destroyed the panel and start panel too, so the pointers are cleared
    // before TearDown reads them.
    m_main->m_panel = NULL;
    m_main->m_frame = NULL;
    m_main->m_startPanel = NULL;
    PumpEvents(100);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

TEST_F(LivePanel, ManyOpenCloseCyclesLeakNothingAndReportNothingLate)
{
    LocalModule module({{DemoPacket(1), DemoPacket(2), DemoPacket(3)}, 1, LocalModule::Ending::StaySilent});
    // Warm up once so that lazily made toolkit resources are not counted.
    m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
    m_main->OnHome();
    PumpEvents(50);
    // Counting starts after the warm-up, so only the loop's leaks show.
    const int descriptorsBefore = OpenDescriptors();

    for (int cycle = 0; cycle < 200; ++cycle)
    {
        m_main->OpenPanel("127.0.0.1", PortText(module.Port()), false);
        ASSERT_NE(m_main->m_panel, nullptr) << "cycle " << cycle << ": " << m_boxes.Describe();
        // Some cycles handle reports before closing, while others close with reports still queued.
        if (cycle % 3 == 0)
            PumpEvents(2);
        m_main->OnHome();
        ProcessPendingOnce();
    }
    PumpEvents(200);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
    EXPECT_LE(OpenDescriptors(), descriptorsBefore) << "sockets leaked over 200 cycles";
    // The count is one warm-up connection plus 200 cycles.
    EXPECT_GE(module.Accepted(), 201);
}

// An editor panel, with true as the last argument, opens no socket or thread and starts ready, yet
// it still parses its address and port texts.
TEST(EditorPanel, HasNoConnectionAndParsesItsTexts)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    MainWindow::GetInstance();
    struct Row
    {
        const char* ip;
        const char* port;
        int expectedPort;
        const char* expectedIp;
    };
    // The port text is read as a leading number: "12ab" gives 12, and text without digits gives 0.
    const Row rows[] = {
        {"", "", 0, ""},
        {"", "65100", 65100, ""},
        {"", "12ab", 12, ""},
        {"", "port", 0, ""},
        // Cut to the 31 bytes the buffer holds.
        {"0123456789012345678901234567890123456789", "", 0, "0123456789012345678901234567890"},
    };
    for (const Row& row : rows)
    {
        // The panel is made directly, closed, and then pumped so its destruction completes before
        // the next row.
        KorvoPanel* panel = new KorvoPanel(row.ip, row.port, "config.xml", true);
        EXPECT_EQ(panel->m_port, row.expectedPort) << "port text \"" << row.port << "\"";
        EXPECT_STREQ(panel->m_ipAddress, row.expectedIp);
        EXPECT_EQ(panel->m_socket, -1);
        EXPECT_EQ(panel->m_thread.load(), nullptr);
        EXPECT_TRUE(panel->m_ready);
        EXPECT_EQ(panel->m_layoutLeft, 30);
        EXPECT_EQ(panel->m_layoutTop, 30);
        EXPECT_EQ(panel->GetName(), wxString("korvoPanel"));
        panel->Close();
        PumpEvents(10);
    }
}
