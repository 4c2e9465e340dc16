// The Modbus poll against slow and partly answering slaves of our own on
// 127.0.0.1, with what the slave holds as the oracle: every value a poll
// result gives as read is the register of its own record, whatever the
// slave's delay, whichever order it answers in, whichever registers it
// leaves unanswered or refuses; a slave whose replies come within the
// silence limit is never told lost, and one told lost had been silent for
// that long; a register is reported stale only once its reads have all
// failed for the stale time, and always then.
//
// The rules are in time: most cases run with every time halved, many at
// once, and a table of the cases users met runs in real time.

#include "ModbusPoll.h"
#include "SlowModbusSlave.h"
#include "modbus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Record
{
    int function;
    int slave;
    int address;
};

// One poll run against one slave.
struct Scenario
{
    std::string name;
    SlowModbusSlave::Behaviour behaviour;
    std::vector<Record> records;
    ModbusPollTiming timing;
    int cycles;            // at most this many cycles,
    milliseconds longest;  // and for no longer than this
    milliseconds freezeAfter{-1};  // the slave freezes this long after the poll has begun (negative: never)
};

// What the run gave, as the oracle sees it.
struct PollRun
{
    bool connected = false;
    std::vector<std::string> faults;  // every rule the run broke, said in words
    int cycles = 0;
    bool lost = false;
    Clock::time_point start;
    Clock::time_point lostAt;
    Clock::time_point frozenAt;
    std::vector<Clock::time_point> replies;
    int wideRequests = 0;  // requests that asked for more than one register
    std::vector<int> readsAfterFirstCycle;  // per record
    std::vector<int> staleCycles;           // per record
};

std::string Millis(Clock::duration duration)
{
    return std::to_string(std::chrono::duration_cast<milliseconds>(duration).count()) + " ms";
}

PollRun Poll(const Scenario& scenario)
{
    PollRun run;
    run.readsAfterFirstCycle.assign(scenario.records.size(), 0);
    run.staleCycles.assign(scenario.records.size(), 0);
    SlowModbusSlave slave(scenario.behaviour);
    modbus_t* context = modbus_new_tcp("127.0.0.1", slave.Port());
    if (context == NULL || modbus_connect(context) == -1)
    {
        modbus_free(context);
        return run;
    }
    run.connected = true;
    std::vector<ModbusRegisterRead> registers;
    for (const Record& record : scenario.records)
        registers.push_back({record.function, record.slave, record.address});

    // Bounds of when the poll last had each record's value: the start and
    // the end of the cycle that gave it (at first, around the poll's making).
    std::vector<Clock::time_point> lastReadFrom(scenario.records.size(), Clock::now());
    std::unique_ptr<ModbusPoll> poll(new ModbusPoll(context, registers, scenario.timing));
    std::vector<Clock::time_point> lastReadUntil(scenario.records.size(), Clock::now());

    run.start = Clock::now();
    std::thread freezer;
    if (scenario.freezeAfter >= milliseconds(0))
    {
        freezer = std::thread([&] {
            std::this_thread::sleep_until(run.start + scenario.freezeAfter);
            run.frozenAt = Clock::now();
            slave.Freeze();
        });
    }
    while (run.cycles < scenario.cycles && Clock::now() - run.start < scenario.longest)
    {
        WifiPacket packet;
        const Clock::time_point cycleStart = Clock::now();
        const ModbusPoll::Outcome outcome = poll->PollCycle(packet, [] { return false; });
        const Clock::time_point cycleEnd = Clock::now();
        if (outcome != ModbusPoll::Outcome::POLLED)
        {
            run.lost = outcome == ModbusPoll::Outcome::LOST;
            run.lostAt = cycleEnd;
            break;
        }
        ++run.cycles;
        for (size_t i = 0; i < scenario.records.size(); ++i)
        {
            const Record& record = scenario.records[i];
            const std::string place = "cycle " + std::to_string(run.cycles) + ", record " + std::to_string(i) + " (slave " +
                                      std::to_string(record.slave) + ", function " + std::to_string(record.function) +
                                      ", address " + std::to_string(record.address) + ")";
            switch (packet.valueStates[i])
            {
            case POLL_VALUE_READ:
            {
                const int32_t own = SlowModbusSlave::RegisterValue(record.slave, record.function, record.address);
                if (packet.values[i] != own)
                    run.faults.push_back(place + " shows " + std::to_string(packet.values[i]) + ", its register holds " +
                                         std::to_string(own));
                if (run.cycles > 1)
                    ++run.readsAfterFirstCycle[i];
                lastReadFrom[i] = cycleStart;
                lastReadUntil[i] = cycleEnd;
                break;
            }
            case POLL_VALUE_STALE:
                ++run.staleCycles[i];
                if (cycleEnd - lastReadFrom[i] < scenario.timing.staleAfter)
                    run.faults.push_back(place + " is stale " + Millis(cycleEnd - lastReadFrom[i]) +
                                         " after a cycle that read it");
                break;
            default:
                if (cycleStart - lastReadUntil[i] >= scenario.timing.staleAfter)
                    run.faults.push_back(place + " is not told stale " + Millis(cycleStart - lastReadUntil[i]) +
                                         " after its last value");
                break;
            }
        }
    }
    if (freezer.joinable())
        freezer.join();
    poll.reset();
    modbus_close(context);
    modbus_free(context);
    run.replies = slave.ReplyTimes();
    run.wideRequests = slave.WideRequests();

    // Told lost only after the silence limit without any reply: the master
    // counts only time it waits, never more than has passed.
    if (run.lost)
    {
        Clock::time_point lastReply = run.start;
        for (const Clock::time_point& reply : run.replies)
            if (reply <= run.lostAt)
                lastReply = std::max(lastReply, reply);
        if (run.lostAt - lastReply < scenario.timing.silenceLimit)
            run.faults.push_back("told lost " + Millis(run.lostAt - lastReply) + " after the slave's last reply");
    }
    return run;
}

// The longest the slave was silent between the start and its last reply.
Clock::duration LongestSilence(const PollRun& run)
{
    Clock::duration longest{};
    Clock::time_point before = run.start;
    for (const Clock::time_point& reply : run.replies)
    {
        longest = std::max(longest, reply - before);
        before = reply;
    }
    return longest;
}

// Runs every scenario at once, each in a thread of its own.
std::vector<PollRun> PollAll(const std::vector<Scenario>& scenarios)
{
    std::vector<PollRun> runs(scenarios.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < scenarios.size(); ++i)
        threads.emplace_back([&, i] { runs[i] = Poll(scenarios[i]); });
    for (std::thread& thread : threads)
        thread.join();
    return runs;
}

std::string Describe(const Scenario& scenario, const PollRun& run)
{
    std::string text = scenario.name + ": " + std::to_string(run.cycles) + " cycles, " +
                       std::to_string(run.replies.size()) + " replies, " + std::to_string(run.wideRequests) +
                       " reads of more than one register";
    if (run.lost)
        text += ", told lost " + Millis(run.lostAt - run.start) + " in";
    for (const std::string& fault : run.faults)
        text += "\n  " + fault;
    return text;
}

// Uniformly from `least` to `most`, drawn anew for every request.
std::function<milliseconds(int)> RandomDelays(unsigned seed, int least, int most)
{
    std::shared_ptr<std::mt19937> random = std::make_shared<std::mt19937>(seed);
    return [random, least, most](int) {
        return milliseconds(std::uniform_int_distribution<int>(least, most)(*random));
    };
}

std::function<milliseconds(int)> Always(int delay)
{
    return [delay](int) { return milliseconds(delay); };
}

const int SCALE = 2;

ModbusPollTiming Scaled()
{
    ModbusPollTiming timing;
    timing.silenceLimit /= SCALE;
    timing.leastWait /= SCALE;
    timing.staleAfter /= SCALE;
    return timing;
}
}

TEST(ModbusPoll, EveryValueReadIsItsOwnRegistersWhateverTheSlavesDelay)
{
    // Four kinds of slave, in halved times: one that answers every read
    // within 4 s (2 s here); one mostly quick but now and then
    // late, beside a slave address that never answers; one that takes
    // anything up to 10 s and leaves registers unanswered as well; one that
    // answers within 4 s and then freezes. Each answers one request at a time or
    // each after its own, some reads with an exception.
    enum Kind
    {
        WITHIN,
        PARTLY,
        WIDE,
        FROZEN,
        KINDS
    };
    const char* const kindNames[KINDS] = {"within 4 s", "partly answering, now and then late", "up to 10 s",
                                          "freezing"};
    const ModbusPollTiming timing = Scaled();
    const int within = 4000 / SCALE;
    const int longest = 10000 / SCALE;
    std::vector<Scenario> scenarios;
    std::vector<Kind> kinds;
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        std::mt19937 random(seed);
        const Kind kind = Kind(seed % KINDS);
        Scenario scenario;
        scenario.timing = timing;
        scenario.behaviour.order =
            (seed / KINDS) % 2 ? SlowModbusSlave::Order::EachAfterItsOwn : SlowModbusSlave::Order::OneAtATime;
        scenario.behaviour.slaves = {1, 2};
        const int records = 3 + int(random() % 4);
        for (int r = 0; r < records; ++r)
        {
            // Two slaves and two tables: records often share both, and only
            // their lengths can tell their replies apart.
            Record record;
            record.function = random() % 2 ? 3 : 4;
            record.slave = 1 + int(random() % 2);
            record.address = int(random() % 400);
            if ((kind == PARTLY || kind == WIDE) && random() % 8 == 0)
                record.slave = 9;  // no such slave answers
            else if (kind == WIDE && random() % 5 == 0)
                scenario.behaviour.silentAddresses.insert(record.address);
            else if (random() % 6 == 0)
                scenario.behaviour.refusedAddresses.insert(record.address);
            scenario.records.push_back(record);
        }
        if (kind == PARTLY)
        {
            // Quick, but one read in five takes up to 4 s (2 s here): later
            // than the quick ones have taught the master to wait.
            std::shared_ptr<std::mt19937> delays = std::make_shared<std::mt19937>(seed * 7919u);
            scenario.behaviour.delay = [delays, within](int) {
                const bool late = (*delays)() % 5 == 0;
                return milliseconds(std::uniform_int_distribution<int>(late ? within / 4 : 0,
                                                                       late ? within : within / 8)(*delays));
            };
        }
        else
        {
            scenario.behaviour.delay = RandomDelays(seed * 7919u, 0, kind == WIDE ? longest : within);
        }
        // A frozen slave is polled until it is told lost; a mostly quick one
        // long enough to be late now and then.
        scenario.cycles = kind == FROZEN ? 1000 : kind == PARTLY ? 12 : 3;
        scenario.longest = milliseconds(60000);
        if (kind == FROZEN)
            scenario.freezeAfter = milliseconds(2000 + int(random() % 3000));
        scenario.name = std::string("seed ") + std::to_string(seed) + ", " + kindNames[kind] + ", " +
                        (scenario.behaviour.order == SlowModbusSlave::Order::OneAtATime ? "one at a time"
                                                                                           : "each after its own");
        scenarios.push_back(scenario);
        kinds.push_back(kind);
    }

    const std::vector<PollRun> runs = PollAll(scenarios);
    int wideRequests = 0;
    for (size_t n = 0; n < scenarios.size(); ++n)
    {
        const Scenario& scenario = scenarios[n];
        const PollRun& run = runs[n];
        SCOPED_TRACE(Describe(scenario, run));
        ASSERT_TRUE(run.connected);
        EXPECT_TRUE(run.faults.empty());
        wideRequests += run.wideRequests;
        // A machine busy enough to hold the slave's own thread back for the
        // whole limit makes it a slower slave than it was asked to be.
        if (kinds[n] == WITHIN && LongestSilence(run) < timing.silenceLimit)
        {
            EXPECT_FALSE(run.lost) << "a slave answering within the limit was told lost";
            EXPECT_EQ(run.cycles, scenario.cycles);
            for (size_t i = 0; i < scenario.records.size(); ++i)
            {
                if (scenario.behaviour.refusedAddresses.count(scenario.records[i].address) == 0)
                {
                    EXPECT_GT(run.readsAfterFirstCycle[i], 0) << "record " << i << " never showed its value";
                }
            }
        }
        if (kinds[n] == FROZEN)
        {
            ASSERT_TRUE(run.lost) << "a frozen slave was never told lost";
            EXPECT_GE(run.lostAt, run.frozenAt) << "told lost before it froze";
            ASSERT_FALSE(run.replies.empty());
            EXPECT_LT(run.lostAt - run.replies.back(), timing.silenceLimit + milliseconds(3000 / SCALE))
                << "told lost " << Millis(run.lostAt - run.replies.back()) << " after its last reply";
        }
    }
    // The runs came where replies could be mistaken for one another: reads
    // after a time-out asked for more registers to keep them apart.
    EXPECT_GT(wideRequests, 20);
}

// The cases users met, in real time and all at once: slaves that answer
// correctly but late, one request at a time or each late after its own;
// registers that never answer or answer with an exception; a slave that
// freezes; one slower than the link allows.
TEST(ModbusPoll, SlowAndPartlyAnsweringSlavesInRealTime)
{
    struct Row
    {
        Scenario scenario;
        bool toldLost;
        // Records whose value must show in the cycles after the first.
        std::vector<size_t> showing;
        // Records that must be told stale, and when at the earliest.
        std::vector<size_t> stale;
    };
    const ModbusPollTiming timing;
    // Engine temperature, speed and the battery, as the demo reads them.
    const std::vector<Record> demo = {{4, 1, 0}, {4, 1, 1}, {4, 1, 4}};
    auto slave = [](SlowModbusSlave::Order order, std::function<milliseconds(int)> delay) {
        SlowModbusSlave::Behaviour behaviour;
        behaviour.order = order;
        behaviour.delay = delay;
        return behaviour;
    };
    const SlowModbusSlave::Order oneAtATime = SlowModbusSlave::Order::OneAtATime;
    const SlowModbusSlave::Order eachAfterItsOwn = SlowModbusSlave::Order::EachAfterItsOwn;

    std::vector<Row> rows;
    rows.push_back({{"0.7 to 4 s for every read, one at a time", slave(oneAtATime, RandomDelays(11, 700, 4000)), demo,
                     timing, 3, milliseconds(60000)},
                    false, {0, 1, 2}, {}});
    rows.push_back({{"0.7 to 4 s for every read, each after its own request",
                     slave(eachAfterItsOwn, RandomDelays(12, 700, 4000)), demo, timing, 3, milliseconds(60000)},
                    false, {0, 1, 2}, {}});
    rows.push_back({{"4.5 s for every read, one at a time", slave(oneAtATime, Always(4500)), demo, timing, 1000,
                     milliseconds(30000)},
                    false, {0, 1, 2}, {}});
    {
        // Beside two registers that answer at once: one that never answers,
        // one refused with an exception, and a slave address nobody has.
        SlowModbusSlave::Behaviour behaviour = slave(oneAtATime, Always(20));
        behaviour.silentAddresses = {7};
        behaviour.refusedAddresses = {8};
        rows.push_back({{"registers that never answer or are refused", behaviour,
                         {{4, 1, 0}, {3, 1, 7}, {3, 1, 8}, {4, 9, 0}, {4, 1, 1}}, timing, 1000, milliseconds(8000)},
                        false, {0, 4}, {1, 2, 3}});
    }
    {
        Row row{{"answering in 0.7 to 2 s, then frozen", slave(oneAtATime, RandomDelays(13, 700, 2000)), demo,
                 timing, 1000, milliseconds(30000)},
                true, {}, {}};
        row.scenario.freezeAfter = milliseconds(9000);
        rows.push_back(row);
    }
    rows.push_back({{"6 s for every read, one at a time", slave(oneAtATime, Always(6000)), demo, timing, 1000,
                     milliseconds(30000)},
                    true, {}, {}});

    std::vector<Scenario> scenarios;
    for (const Row& row : rows)
        scenarios.push_back(row.scenario);
    const std::vector<PollRun> runs = PollAll(scenarios);
    for (size_t n = 0; n < rows.size(); ++n)
    {
        const Row& row = rows[n];
        const PollRun& run = runs[n];
        SCOPED_TRACE(Describe(row.scenario, run));
        ASSERT_TRUE(run.connected);
        EXPECT_TRUE(run.faults.empty());
        EXPECT_EQ(run.lost, row.toldLost);
        for (size_t i : row.showing)
            EXPECT_GT(run.readsAfterFirstCycle[i], 0) << "record " << i << " never showed its value";
        for (size_t i : row.stale)
            EXPECT_GT(run.staleCycles[i], 0) << "record " << i << " was never told stale";
        if (row.scenario.freezeAfter >= milliseconds(0))
        {
            ASSERT_FALSE(run.replies.empty());
            const Clock::duration told = run.lostAt - run.replies.back();
            EXPECT_LT(told, timing.silenceLimit + milliseconds(1500)) << "told lost " << Millis(told)
                                                                      << " after its last reply";
        }
    }
}
