// A live panel in Modbus mode against the independent pymodbus slave on
// 127.0.0.1: what the reader thread polls, what it reports in which
// position, and how it stops.

#include "KorvoPanel.h"
#include "LocalModule.h"
#include "MainWindow.h"
#include "PanelEvents.h"
#include "PollRecorder.h"
#include "PymodbusSlave.h"
#include "TestSupport.h"
#include "ProcessCounts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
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
    EXPECT_EQ(panel->m_fields[0].intValue, 65535) << "the panel decodes the value in position 0";
    EXPECT_EQ(panel->m_fields[2].intValue, 4321);
    EXPECT_TRUE(m_boxes.Boxes().empty()) << m_boxes.Describe();
}

TEST_F(ModbusPanel, UnansweredReadGivesZeroAndTheCycleGoesOn)
{
    // Slave 7 does not exist: the slave leaves its requests unanswered.
    KorvoPanel* panel = OpenOn("{\"1\": {\"ir\": [111]}, \"2\": {\"hr\": [222]}}", {{4, "1", 0}, {4, "7", 0}, {3, "2", 0}});
    ASSERT_NE(panel, nullptr);
    PollRecorder recorder(panel);
    ASSERT_TRUE(PumpEventsUntil([&] { return recorder.polls.size() >= 4; }, 10000)) << "poll results arrived: "
                                                                                        << recorder.polls.size();
    for (const std::vector<int32_t>& poll : recorder.polls)
        EXPECT_EQ(poll, PollValues({111, 0, 222}));
    // Each cycle waits out the silent slave's response time-out once. The
    // times are taken when the panel handles a report, which a busy GUI
    // thread may delay a little, hence the slack over three cycles.
    EXPECT_GE(recorder.arrivals[3] - recorder.arrivals[0], std::chrono::milliseconds(1200));
}

TEST_F(ModbusPanel, RecordsTheFrameCannotCarryReadAsZero)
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
