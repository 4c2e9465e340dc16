// A live panel in Modbus mode against the independent pymodbus slave on
// 127.0.0.1: what the reader thread polls, what it reports in which
// position, and how it stops; and against a raw slave that misbehaves on
// purpose (late, over-long, stalling, trickling, hanging up).

#include "KorvoPanel.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "ModbusFaultPeer.h"
#include "PanelEvents.h"
#include "PollRecorder.h"
#include "PymodbusSlave.h"
#include "SlowModbusSlave.h"
#include "ReportQueue.h"
#include "TestSupport.h"
#include "ProcessCounts.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct Record
{
    int function;
    const char* slaveId;  // hexadecimal, as the description file has it
    int address;
};

// A template of the Modbus type without widgets, and its description with
// one data element per record.
void WriteModbusPanel(const TempWorkDir& dir, const std::vector<Record>& records)
{
    dir.Write("config.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><background filename=\"\" type=\"0\"/>"
              "<input type=\"INPUT_MODBUS\"/><title string=\"\" image=\"\"/><widgetList/></root>\n");
    std::string description = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><payload>\n";
    for (size_t i = 0; i < records.size(); ++i)
        description += "<data id=\"" + std::to_string(i + 1) + "\" type=\"integer\" name=\"r" + std::to_string(i) +
                       "\" slaveId=\"" + records[i].slaveId + "\" address=\"" +
                       std::to_string(records[i].address) + "\" function=\"" +
                       std::to_string(records[i].function) + "\"/>\n";
    dir.Write("input_modbus.xml", description + "</payload></root>\n");
}

std::string JsonList(const std::vector<int>& values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text + "]";
}

std::vector<int> Counting(int count, int first)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + i);
    return values;
}

// The records, and in the last place of a poll one that a silent slave
// (id 9) leaves unanswered: it paces the cycles to one per half second, so
// that a quick slave's reports never outrun a slow (sanitized) panel.
std::vector<Record> Paced(std::vector<Record> records)
{
    records.resize(POLL_VALUE_COUNT - 1, Record{0, "0", 0});
    records.push_back({4, "9", 0});
    return records;
}

class ModbusPanel : public ::testing::Test
{
protected:
    void SetUp() override { m_main = MainWindow::GetInstance(); }

    void TearDown() override
    {
        if (m_main->m_frame != NULL && m_main->m_panel != NULL)
            m_main->OnHome();
        PumpEvents(20);
    }

    // Starts the slave with the given tables and opens a live panel on it.
    KorvoPanel* OpenOn(const std::string& tables, const std::vector<Record>& records)
    {
        WriteModbusPanel(m_dir, records);
        m_slave.reset(new PymodbusSlave(tables));
        if (!m_slave->Running())
        {
            ADD_FAILURE() << "the pymodbus slave did not start (its errors are above)";
            return NULL;
        }
        m_main->OpenPanel("127.0.0.1", wxString::Format("%d", m_slave->Port()), false);
        if (m_main->m_panel == NULL)
            ADD_FAILURE() << "no panel: " << m_boxes.Describe();
        return m_main->m_panel;
    }

    // Opens a live panel on a raw slave of ours.
    template <typename Peer>
    KorvoPanel* OpenOnPeer(const Peer& peer, const std::vector<Record>& records)
    {
        WriteModbusPanel(m_dir, records);
        if (peer.Port() == 0)
        {
            ADD_FAILURE() << "the raw slave did not start";
            return NULL;
        }
        m_main->OpenPanel("127.0.0.1", wxString::Format("%d", peer.Port()), false);
        if (m_main->m_panel == NULL)
            ADD_FAILURE() << "no panel: " << m_boxes.Describe();
        return m_main->m_panel;
    }

    TempWorkDir m_dir{true};
    MessageBoxRecorder m_boxes;
    MainWindow* m_main = NULL;
    std::unique_ptr<PymodbusSlave> m_slave;
};
}

TEST_F(ModbusPanel, PollsEachRecordsRegisterIntoItsPosition)
{
    // Input register 8 of slave 1 holds 0xFFFF, holding register 0 of slave 2
    // holds 4321; the record with function 6 is not polled.
    KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": [1,2,3,4,5,6,7,8,65535], \"hr\": [77]}, \"2\": {\"hr\": [4321]}}",
                               Paced({{4, "1", 8}, {6, "1", 0}, {3, "2", 0}}));
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    ASSERT_TRUE(PumpEventsUntil([&] { return !recorder.polls.empty(); }, 5000)) << "no poll result arrived";

    EXPECT_EQ(recorder.polls[0], PollValues({65535, 0, 4321})) << "0xFFFF must come as 65535, not -1";
    EXPECT_EQ(recorder.states[0], PollStates({POLL_VALUE_READ, POLL_VALUE_NONE, POLL_VALUE_READ}))
        << "the record of function 6 is not read";
    EXPECT_EQ(panel->m_fields[0].intValue, 65535) << "the panel decodes the value in position 0";
    EXPECT_EQ(panel->m_fields[2].intValue, 4321);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

TEST_F(ModbusPanel, UnansweredReadGivesNoValueAndTheCycleGoesOn)
{
    // Slave 7 does not exist: the slave leaves its requests unanswered.
    KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": [111]}, \"2\": {\"hr\": [222]}}", {{4, "1", 0}, {4, "7", 0}, {3, "2", 0}});
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    ASSERT_TRUE(PumpEventsUntil([&] { return recorder.polls.size() >= 4; }, 10000)) << "poll results arrived: "
                                                                                        << recorder.polls.size();
    for (size_t n = 0; n < recorder.polls.size(); ++n)
    {
        EXPECT_EQ(recorder.polls[n], PollValues({111, 0, 222}));
        EXPECT_EQ(recorder.states[n], PollStates({POLL_VALUE_READ, POLL_VALUE_NONE, POLL_VALUE_READ}))
            << "the unanswered read gives a value";
    }
    // Each cycle waits out the silent slave's response time-out once. The
    // times are taken when the panel handles a report, which a busy GUI
    // thread may delay a little, hence the slack over three cycles.
    EXPECT_GE(recorder.arrivals[3] - recorder.arrivals[0], std::chrono::milliseconds(1200));
}

TEST_F(ModbusPanel, RecordsTheFrameCannotCarryAreNotRead)
{
    // Slave id 0x12C and address 70000 do not fit the request's bytes; sent
    // anyway they would reach slave 1 and its register 70000 - 65536 = 4464.
    std::vector<int> inputs = Counting(4465, 1000);
    KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": " + JsonList(inputs) + "}}",
                               Paced({{4, "1", 5}, {4, "12C", 1}, {4, "1", 70000}, {4, "1", 4464}}));
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    ASSERT_TRUE(PumpEventsUntil([&] { return !recorder.polls.empty(); }, 5000)) << "no poll result arrived";
    EXPECT_EQ(recorder.polls[0], PollValues({1005, 0, 0, 5464}));
    EXPECT_EQ(recorder.states[0], PollStates({POLL_VALUE_READ, POLL_VALUE_NONE, POLL_VALUE_NONE, POLL_VALUE_READ}));
}

TEST_F(ModbusPanel, RecordsAfterTheTwentiethAreNotPolled)
{
    // Twenty records read slave 1; two more name a slave that never answers
    // and would add a second of waiting to every cycle if they were polled.
    std::vector<Record> records;
    for (int i = 0; i < POLL_VALUE_COUNT; ++i)
        records.push_back({4, "1", i});
    records.push_back({4, "9", 0});
    records.push_back({4, "9", 1});
    KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": " + JsonList(Counting(POLL_VALUE_COUNT, 10)) + "}}", records);
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    ASSERT_TRUE(PumpEventsUntil([&] { return !recorder.polls.empty(); }, 5000)) << "no poll result arrived";
    EXPECT_EQ(recorder.polls[0], Counting(POLL_VALUE_COUNT, 10));
    PumpEventsUntil([&] { return recorder.polls.size() >= 5; }, 1500);
    EXPECT_GE(recorder.polls.size(), 5u) << "cycles back to back should not wait for the records beyond twenty";
}

TEST_F(ModbusPanel, ClosingEndsThePollsAndTheConnection)
{
    struct Row
    {
        const char* slave;
        const char* slaveId;
    };
    // A silent slave keeps the thread waiting in its reads when the stop
    // comes; the stop must not wait for the rest of the cycle (10 s here).
    const Row rows[] = {{"answering", "1"}, {"silent", "9"}};
    for (const Row& row : rows)
    {
        const int descriptorsBefore = OpenDescriptors();
        const int threadsBefore = RunningThreads();
        KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": [5]}}", std::vector<Record>(POLL_VALUE_COUNT, {4, row.slaveId, 0}));
        ASSERT_NE(panel, nullptr) << row.slave;
        PollRecorder recorder(panel);
        if (row.slaveId[0] == '1')
        {
            ASSERT_TRUE(PumpEventsUntil([&] { return !recorder.polls.empty(); }, 5000)) << "no poll result";
        }
        else
        {
            PumpEvents(800);
        }

        const Clock::time_point closing = Clock::now();
        m_main->OnHome();
        EXPECT_LT(Clock::now() - closing, std::chrono::seconds(3)) << row.slave;
        EXPECT_EQ(m_main->m_panel, nullptr);
        m_slave.reset();
        EXPECT_EQ(ThreadsOnceSettledAt(threadsBefore), threadsBefore) << row.slave << ": the reader thread must end";
        EXPECT_LE(OpenDescriptors(), descriptorsBefore) << row.slave << ": the connection must be closed";
        PumpEvents(100);
        EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
    }
}

TEST_F(ModbusPanel, FailedConnectionShowsWhy)
{
    WriteModbusPanel(m_dir, {{4, "1", 0}});
    struct Row
    {
        wxString ip;
        int port;
        std::string text;
    };
    const Row rows[] = {
        {"127.0.0.1", LocalModule::UnusedPort(), strerror(ECONNREFUSED)},
        {"", 502, strerror(EINVAL)},
        {"127.000.000.0001", 502, strerror(EINVAL)},  // more than the 15 characters of an address
    };
    for (const Row& row : rows)
    {
        MessageBoxRecorder boxes;
        m_main->OpenPanel(row.ip, wxString::Format("%d", row.port), false);
        EXPECT_EQ(m_main->m_panel, nullptr) << row.ip;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(boxes.Boxes()[0].caption, wxString("Error"));
        EXPECT_EQ(boxes.Boxes()[0].message, wxString::FromUTF8(row.text.c_str())) << "address \"" << row.ip << "\"";
    }
}

namespace
{
// Three records of slave 1 and the values the raw slave holds for them.
const std::vector<Record> THREE_REGISTERS = {{3, "1", 1}, {3, "1", 2}, {4, "1", 3}};

std::vector<int32_t> ThreeRegisterValues()
{
    return PollValues({ModbusFaultPeer::RegisterValue(1), ModbusFaultPeer::RegisterValue(2),
                       ModbusFaultPeer::RegisterValue(3)});
}

std::string Describe(const std::vector<int32_t>& poll)
{
    std::string text;
    for (size_t i = 0; i < 3 && i < poll.size(); ++i)
        text += std::to_string(poll[i]) + " ";
    return text;
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

double ProcessCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
}

TEST_F(ModbusPanel, EveryValueStaysOnItsOwnSignalAfterAnOutOfStepReply)
{
    struct Row
    {
        const char* slave;
        ModbusFaultPeer::Fault fault;
    };
    const Row rows[] = {
        {"answering late once", ModbusFaultPeer::Fault::LateOnce},
        {"gluing a second reply behind one", ModbusFaultPeer::Fault::ExtraOnce},
        {"stalling mid-reply once", ModbusFaultPeer::Fault::StallOnce},
    };
    const std::vector<int32_t> own = ThreeRegisterValues();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.slave);
        // Each reply waits a little, so that the cycles come at a pace a
        // sanitized panel keeps up with.
        ModbusFaultPeer peer(row.fault, 5);
        KorvoPanel* panel = OpenOnPeer(peer, THREE_REGISTERS);
        ASSERT_NE(panel, nullptr);
        PollRecorder recorder(panel);
        ASSERT_TRUE(PumpEventsUntil([&] { return recorder.polls.size() >= 20; }, 20000))
            << "poll results arrived: " << recorder.polls.size();

        // A read that failed gives no value; a value never shows on another signal.
        for (size_t n = 0; n < recorder.polls.size(); ++n)
            for (size_t i = 0; i < 3; ++i)
            {
                if (recorder.states[n][i] == POLL_VALUE_READ)
                {
                    EXPECT_EQ(recorder.polls[n][i], own[i])
                        << "poll " << n << " shows " << recorder.polls[n][i] << " on signal " << i << ": "
                        << Describe(recorder.polls[n]);
                }
            }
        EXPECT_EQ(recorder.polls.back(), own) << "the link is in step again, every value on its own signal";
        EXPECT_EQ(recorder.states.back(), PollStates({POLL_VALUE_READ, POLL_VALUE_READ, POLL_VALUE_READ}));
        EXPECT_EQ(panel->m_fields[1].intValue, own[1]);
        m_main->OnHome();
        PumpEvents(20);
        EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
    }
}

// A slave that goes, however it goes, ends the link: the panel is told once,
// keeps what it showed, is handed no value after the loss, keeps no
// connection and no reader, and uses no processor.
TEST_F(ModbusPanel, SlaveThatGoesIsToldOnceWithinFiveSecondsAndNothingRunsAfter)
{
    struct Row
    {
        const char* slave;
        std::function<void(PymodbusSlave&)> go;  // what happens to the slave once it has answered
        int earliestMs;  // the loss is not told before this (a silent link gets 5 s)
    };
    const Row rows[] = {
        {"stopped (its connection closed)", [](PymodbusSlave& slave) { slave.Kill(); }, 0},
        // Connected but answering nothing: only the silence tells.
        {"frozen (its connection open)", [](PymodbusSlave& slave) { slave.Freeze(); }, 4500},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.slave);
        const int threadsBefore = RunningThreads();
        // What the test's own event loop costs with no panel open, measured
        // here, on this machine, in this build.
        const double idleCpuBefore = ProcessCpuSeconds();
        const Clock::time_point idleStart = Clock::now();
        PumpEvents(500);
        const double idleRate = (ProcessCpuSeconds() - idleCpuBefore) /
                                std::chrono::duration<double>(Clock::now() - idleStart).count();
        MessageBoxRecorder boxes;
        KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": [5, 6]}}", {{4, "1", 0}, {4, "1", 1}});
        ASSERT_NE(panel, nullptr);
        PollRecorder recorder(panel);
        ASSERT_TRUE(PumpEventsUntil([&] { return !recorder.polls.empty(); }, 5000)) << "no poll result arrived";
        EXPECT_EQ(recorder.polls.back(), PollValues({5, 6}));

        row.go(*m_slave);
        const Clock::time_point gone = Clock::now();
        const size_t pollsBefore = recorder.polls.size();
        ASSERT_TRUE(PumpEventsUntil([&] { return !boxes.Boxes().empty(); }, 10000)) << "the loss was not told";
        const long long toldAfter = MillisecondsSince(gone);
        EXPECT_GE(toldAfter, row.earliestMs) << "a link given up before five silent seconds";
        EXPECT_LT(toldAfter, 8000) << "milliseconds until the loss was told";
        ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(boxes.Boxes()[0].caption, wxString("Error"));
        EXPECT_EQ(boxes.Boxes()[0].message, wxString("Connection Lost"));

        EXPECT_EQ(ThreadsOnceSettledAt(threadsBefore), threadsBefore) << "the reader runs on";
        const size_t pollsAtLoss = recorder.polls.size();
        // Each record read, or failed and without a value (a slave that
        // freezes between the cycle's two reads gives one of each). A cycle
        // begun after it froze reads nothing: its results, which come at
        // least two half-second waits later, show no value.
        const std::vector<int32_t> held = PollValues({5, 6});
        for (size_t n = pollsBefore; n < pollsAtLoss; ++n)
            for (size_t v = 0; v < 2; ++v)
            {
                if (recorder.states[n][v] != POLL_VALUE_READ)
                    continue;
                EXPECT_EQ(recorder.polls[n][v], held[v]) << "poll " << n << " shows a value the slave never held";
                EXPECT_LT(recorder.arrivals[n] - gone, std::chrono::milliseconds(1500))
                    << "poll " << n << " gives a value read from a slave that no longer answers";
            }
        const double cpuBefore = ProcessCpuSeconds();
        const Clock::time_point start = Clock::now();
        PumpEvents(1000);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(recorder.polls.size(), pollsAtLoss) << "values after the loss";
        EXPECT_LT(cpu, (idleRate + 0.15) * elapsed) << "the program stays busy after the loss (idle, it uses "
                                                    << idleRate << " of a processor)";
        EXPECT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(m_main->m_panel, panel) << "the panel stays open";
        m_main->OnHome();
        PumpEvents(20);
        m_slave.reset();
    }
}

// Replies that the master does not take are replies all the same, and a
// slave id that never answers is one record's failure: as long as any read
// has any reply, the link lives and its failed reads give no value.
TEST_F(ModbusPanel, LinkWithAnyReplyWithinFiveSecondsIsNeverGivenUp)
{
    struct Row
    {
        const char* slave;
        ModbusFaultPeer::Fault fault;
        std::vector<Record> records;
    };
    const Row rows[] = {
        {"answering from another slave", ModbusFaultPeer::Fault::WrongSlave, THREE_REGISTERS},
        {"breaking every checksum", ModbusFaultPeer::Fault::BadCrc, THREE_REGISTERS},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.slave);
        MessageBoxRecorder boxes;
        ModbusFaultPeer peer(row.fault);
        KorvoPanel* panel = OpenOnPeer(peer, row.records);
        ASSERT_NE(panel, nullptr);
        PollRecorder recorder(panel);
        PumpEvents(6500);
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
        EXPECT_GT(recorder.polls.size(), 3u) << "the cycles stopped";
        EXPECT_NE(panel->m_thread.load(), nullptr);
        for (const std::vector<uint8_t>& states : recorder.states)
            EXPECT_EQ(std::count(states.begin(), states.end(), POLL_VALUE_READ), 0) << "a refused reply gave a value";
        m_main->OnHome();
        PumpEvents(20);
    }
    {
        SCOPED_TRACE("one silent slave id beside one that answers");
        MessageBoxRecorder boxes;
        KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": [111]}}", {{4, "7", 0}, {4, "1", 0}});
        ASSERT_NE(panel, nullptr);
        PollRecorder recorder(panel);
        PumpEvents(6500);
        EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Describe();
        ASSERT_GT(recorder.polls.size(), 3u) << "the cycles stopped";
        EXPECT_EQ(recorder.polls.back(), PollValues({0, 111}));
        // Every read of the silent one has failed for more than 5 s: no
        // reading of it stands.
        EXPECT_EQ(recorder.states.back(), PollStates({POLL_VALUE_STALE, POLL_VALUE_READ}));
        m_main->OnHome();
        PumpEvents(20);
    }
}

TEST_F(ModbusPanel, SlaveThatHangsUpIsToldAtOnceAndPolledNoMore)
{
    ModbusFaultPeer peer(ModbusFaultPeer::Fault::HangUp);
    const int threadsBefore = RunningThreads();
    KorvoPanel* panel = OpenOnPeer(peer, THREE_REGISTERS);
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    ASSERT_TRUE(PumpEventsUntil([&] { return !m_boxes.Boxes().empty(); }, 5000)) << "the loss was not told";
    EXPECT_EQ(ThreadsOnceSettledAt(threadsBefore), threadsBefore) << "the reader runs on";
    const int requests = peer.Requests();
    PumpEvents(500);
    EXPECT_EQ(peer.Requests(), requests);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u) << m_boxes.Describe();
    EXPECT_EQ(m_boxes.Boxes()[0].message, wxString("Connection Lost"));
    // The one request answered comes before the loss; the cycle that the
    // hang-up cut short is not shown.
    EXPECT_TRUE(recorder.polls.empty()) << "a cycle cut short by the hang-up was shown";
    ASSERT_EQ(m_main->m_panel, panel) << "the panel stays open";
    const Clock::time_point closing = Clock::now();
    m_main->OnHome();
    EXPECT_LT(MillisecondsSince(closing), 1000) << "milliseconds Home took";
}

// A slave that answers at once is polled as often as the panel takes the
// results, not as often as it could answer: no cycle starts before the
// panel has the last one, so nothing piles up between them.
TEST_F(ModbusPanel, NextCycleStartsOnlyOnceThePanelHasTakenTheLastResult)
{
    ModbusFaultPeer peer(ModbusFaultPeer::Fault::None);
    KorvoPanel* panel = OpenOnPeer(peer, THREE_REGISTERS);
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    PumpEvents(2000);
    ASSERT_GT(recorder.polls.size(), 5u) << "the cycles do not follow each other";
    const int requests = peer.Requests();
    const long taken = panel->m_dataReports;
    // Three reads a cycle; the cycle under way, and the one whose result
    // waits to be taken, may have gone out beyond those taken.
    EXPECT_LE(requests, 3 * (taken + 2)) << requests << " requests for " << taken << " results taken";
    EXPECT_LE(panel->m_reports->LargestBatch(), 1u) << "results piled up before the panel took them";
    EXPECT_EQ(recorder.polls.back(), ThreeRegisterValues());
}

TEST_F(ModbusPanel, HomeReturnsAtOnceWhileATricklingSlaveHoldsARead)
{
    struct Row
    {
        const char* slave;
        ModbusFaultPeer::Fault fault;
    };
    // One announces far more bytes than a register's reply has; the other
    // sends a correct reply a byte at a time, each within the byte time-out,
    // which holds one read for seconds.
    const Row rows[] = {
        {"announcing 250 bytes", ModbusFaultPeer::Fault::TrickleLong},
        {"sending a correct reply slowly", ModbusFaultPeer::Fault::TrickleSlow},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.slave);
        const int descriptorsBefore = OpenDescriptors();
        const int threadsBefore = RunningThreads();
        {
            ModbusFaultPeer peer(row.fault);
            KorvoPanel* panel = OpenOnPeer(peer, THREE_REGISTERS);
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(PumpEventsUntil([&] { return peer.Requests() > 0; }, 5000)) << "nothing was polled";
            PumpEvents(700);

            const Clock::time_point closing = Clock::now();
            m_main->OnHome();
            EXPECT_LT(MillisecondsSince(closing), 1000) << "milliseconds Home took";
            EXPECT_EQ(m_main->m_panel, nullptr);
        }
        EXPECT_EQ(ThreadsOnceSettledAt(threadsBefore), threadsBefore) << "the reader thread must end";
        EXPECT_LE(OpenDescriptors(), descriptorsBefore) << "the connection must be closed";
        PumpEvents(50);
        EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
    }
}

// The reader waits for the panel to take each result before the next cycle.
// A panel that takes nothing for six seconds (its thread busy) does not end
// a live link: only the time requests wait for their replies counts, and
// the first read after the pause, of a slave that never answers, times out.
TEST_F(ModbusPanel, PanelBusyForSixSecondsDoesNotEndALiveLink)
{
    KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": [111]}}", {{4, "7", 0}, {4, "1", 0}});
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    ASSERT_TRUE(PumpEventsUntil([&] { return recorder.polls.size() >= 2; }, 5000)) << "no poll result arrived";

    std::this_thread::sleep_for(std::chrono::seconds(6));
    const size_t pollsBefore = recorder.polls.size();
    PumpEventsUntil([&] { return recorder.polls.size() >= pollsBefore + 3; }, 10000);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
    EXPECT_GE(recorder.polls.size(), pollsBefore + 3) << "the cycles stopped after the pause";
    EXPECT_NE(panel->m_thread.load(), nullptr) << "the reader ended";
    EXPECT_EQ(recorder.polls.back(), PollValues({0, 111}));
    EXPECT_EQ(recorder.states.back()[1], POLL_VALUE_READ);
}

// A slave that answers every read correctly but one to two seconds late,
// one request at a time, as a serial gateway does: the panel's records take
// each register's own value, or none, and the link is never given up.
TEST_F(ModbusPanel, SlowSlaveShowsEveryValueOnItsOwnSignal)
{
    SlowModbusSlave::Behaviour behaviour;
    auto random = std::make_shared<std::mt19937>(36u);
    behaviour.delay = [random](int) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(1000, 2000)(*random));
    };
    SlowModbusSlave slave(behaviour);
    const std::vector<Record> records = {{4, "1", 0}, {4, "1", 1}, {3, "1", 4}};
    std::vector<int32_t> own;
    for (const Record& record : records)
        own.push_back(SlowModbusSlave::RegisterValue(1, record.function, record.address));
    KorvoPanel* panel = OpenOnPeer(slave, records);
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    const auto allRead = [&] {
        return !recorder.states.empty() &&
               recorder.states.back() == PollStates({POLL_VALUE_READ, POLL_VALUE_READ, POLL_VALUE_READ});
    };
    ASSERT_TRUE(PumpEventsUntil(allRead, 40000)) << "no cycle read every register; results: " << recorder.polls.size();
    for (size_t n = 0; n < recorder.polls.size(); ++n)
        for (size_t i = 0; i < records.size(); ++i)
        {
            if (recorder.states[n][i] == POLL_VALUE_READ)
            {
                EXPECT_EQ(recorder.polls[n][i], own[i])
                    << "poll " << n << " shows " << recorder.polls[n][i] << " on signal " << i;
            }
        }
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(panel->m_fields[i].intValue, own[i]) << "record " << i;
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}
