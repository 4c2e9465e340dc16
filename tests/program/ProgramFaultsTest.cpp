// Hostile peers against the real program's live panel, on 127.0.0.1: a
// module that stalls or pauses in the middle of a packet, sends chunks far
// over a packet's size, plain garbage or packets that do not match its
// description; a Modbus slave that answers from another slave, with another
// function or with a broken checksum, or correctly but seconds late.
// Through all of it
// the program stays usable (a menu command still acts, Home comes back at
// once), says nothing, and loses nothing: the next good data shows exactly
// what it shows on a clean connection.
//
// Links that end (a module that closes or resets its connection, a
// command-protocol module whose replies never come whole, a Modbus slave
// that stops or never answers) are told once, in the "Connection Lost" box,
// and the panel keeps what it showed; a port out of range is refused
// before anything is asked or connected.

#include "LocalModule.h"
#include "ModbusFaultPeer.h"
#include "ProgramDriver.h"
#include "PymodbusSlave.h"
#include "SimulatorProcess.h"
#include "SlowModbusSlave.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

// One packet of the demo's ASCII description with values no simulator
// sends.
const std::string GOOD_PACKET = "$,1234,4321,3.21,123.4,1234,IDLE,1,OK,#";

std::string Garbage(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

std::string Repeated(const std::string& text, size_t size)
{
    std::string bytes;
    while (bytes.size() < size)
        bytes += text;
    return bytes.substr(0, size);
}
}

struct StreamFault;

class ProgramFaults : public ProgramTestBase
{
protected:
    // Each fault on a connection of its own, in one run of the program.
    void ExpectEachStreamFaultLeavesTheGoodPacketShowing(const std::vector<StreamFault>& faults);

    // The menu still acts: Help's Info box comes up and goes again.
    void ExpectMenuStillActs()
    {
        const size_t shown = session.Boxes().size();
        MenuKey('h', 'i');
        EXPECT_EQ(session.WaitForBox("Info", "Velquin ver. 1.1.2", shown), int(shown))
            << "the Info command did not act\n" << BoxesSoFar();
        EXPECT_TRUE(session.AnswerBox("Info", "Return"));
    }

    // Home from a live panel brings the start page back without waiting
    // for the module: well within the reader's receive time-out of 10 s.
    void ExpectHomeAtOnce()
    {
        session.Activate(session.Frame());
        session.Keys("alt+f");
        const auto asked = std::chrono::steady_clock::now();
        session.Keys("h");
        bool home = false;
        while (!home && std::chrono::steady_clock::now() - asked < std::chrono::seconds(15))
            home = DifferenceFromStartPage(FramePicture("home")) < 15000;
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_TRUE(home) << "Home did not bring the start page back";
        EXPECT_LT(took, std::chrono::seconds(8)) << "Home waited for the module";
    }

    // Connects, lets the peer play for a while and keeps what the panel
    // then shows.
    ScreenPicture PanelAfter(int port, int playMs, const std::string& state)
    {
        ConnectFromStartPage(port);
        EXPECT_TRUE(WaitForPanel()) << state << ": no panel came";
        Wait(playMs);
        session.Screenshot(state);
        return FramePicture(state);
    }

    // Takes pictures of the frame until one is as wanted, or 20 s have
    // passed; `last` gets the last picture taken.
    template <typename Wanted>
    bool WaitForPicture(Wanted wanted, const std::string& state, ScreenPicture* last)
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;)
        {
            *last = FramePicture(state);
            if (wanted(*last))
                return true;
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
                return false;
            Wait(100);
        }
    }

    // Everything a fault must leave alone: the panel shows its widgets, no
    // box came, the menus act and Home comes at once.
    void ExpectUsableAndSilent(const ScreenPicture& shown, size_t boxesBefore)
    {
        EXPECT_TRUE(ShowsValueDisplays(shown)) << "the panel does not show its widgets";
        EXPECT_EQ(session.Boxes().size(), boxesBefore + 1) << "the fault was reported\n" << BoxesSoFar();
        ExpectMenuStillActs();
        ExpectHomeAtOnce();
    }
};

// ---- The stream module ------------------------------------------------------

struct StreamFault
{
    const char* name;
    std::vector<std::string> chunks;  // the good packet ends every script
    LocalModule::Ending ending;
    std::vector<int> pausesMs = {};   // after each chunk; none: 40 ms
};

// The good packet in two pieces, cut inside its battery number.
std::vector<std::string> GoodPacketCutInItsBattery()
{
    const std::size_t cut = GOOD_PACKET.find(",1234,IDLE") + 3;
    return {GOOD_PACKET.substr(0, cut), GOOD_PACKET.substr(cut)};
}

// Each fault on a connection of its own, in one run of the program: the
// panel stays usable, says nothing, and the good packet after the fault
// shows exactly what it shows on a clean link; the user's files stay as
// they were.
void ProgramFaults::ExpectEachStreamFaultLeavesTheGoodPacketShowing(const std::vector<StreamFault>& faults)
{
    StartProgram(SETTLED_USER);
    const std::string config = session.Read("config.ini"), layout = session.Read("config.xml");
    // A panel takes no data before it is ready: each module holds its bytes
    // until the panel shows.
    ScreenPicture empty, clean;
    {
        LocalModule reference({{GOOD_PACKET}, 20, LocalModule::Ending::StaySilent, true});
        ConnectFromStartPage(reference.Port());
        ASSERT_TRUE(WaitForPanel()) << "no panel came";
        empty = FramePicture("before-any-packet");
        reference.Release();
        ASSERT_TRUE(WaitForPicture([&](const ScreenPicture& now) {
            return ScreenPicture::Differing(now, empty, VALUE_DISPLAYS) > 100;
        }, "good-packet-alone", &clean))
            << "the good packet never showed";
        // Shown whole: nothing more changes.
        Wait(500);
        clean = FramePicture("good-packet-alone");
        MenuKey('f', 'h');
        Wait(300);
    }

    for (const StreamFault& fault : faults)
    {
        SCOPED_TRACE(fault.name);
        LocalModule::Script script{fault.chunks, 40, fault.ending, true};
        script.pausesMs = fault.pausesMs;
        LocalModule module(script);
        const size_t boxes = session.Boxes().size();
        ConnectFromStartPage(module.Port());
        ASSERT_TRUE(WaitForPanel()) << "no panel came";
        module.Release();
        ScreenPicture shown;
        EXPECT_TRUE(WaitForPicture([&](const ScreenPicture& now) {
            return ScreenPicture::Differing(now, clean, VALUE_DISPLAYS) == 0;
        }, std::string("after ") + fault.name, &shown))
            << "the good packet after the fault never showed as on a clean link";
        // Nothing of the fault comes up after it either.
        Wait(500);
        shown = FramePicture(std::string("after ") + fault.name);
        session.Screenshot(std::string("after ") + fault.name);
        EXPECT_EQ(ScreenPicture::Differing(shown, clean, VALUE_DISPLAYS), 0)
            << "the good packet after the fault shows other values than on a clean link";
        ExpectUsableAndSilent(shown, boxes);
    }
    EXPECT_EQ(session.Read("config.ini"), config);
    EXPECT_EQ(session.Read("config.xml"), layout);
    QuitFromMenu();
}

TEST_F(ProgramFaults, StreamModuleFaultsLeaveThePanelUsableAndTheLastGoodPacketShowing)
{
    ExpectEachStreamFaultLeavesTheGoodPacketShowing({
        // Half a packet, then nothing more, the connection kept open.
        {"stall mid-packet", {GOOD_PACKET, "$,999,88"}, LocalModule::Ending::StaySilent},
        // Far more than a receive holds at once: taken in pieces, none of
        // which is a packet of its own.
        {"oversize chunk", {Repeated("$,1,2,3,4,5,X,0,OK,", 6000), GOOD_PACKET}, LocalModule::Ending::StaySilent},
        // Binary noise with zero bytes, a packet with text where numbers
        // belong, a packet cut short of its check token.
        {"garbage",
         {Garbage(700, 7), "$,abc,def,,;;,#", "$,1,2,3", Garbage(64, 11), GOOD_PACKET},
         LocalModule::Ending::StaySilent}});
}

// A module whose packet is held up inside a number, or that sends packets
// its description does not foresee after the good one: only the good packet
// ever shows, whole.
TEST_F(ProgramFaults, StreamModuleShowsOnlyWholePacketsThatMatchItsDescription)
{
    ExpectEachStreamFaultLeavesTheGoodPacketShowing({
        // The rest of a packet held back for longer than a lost segment
        // takes to come again: the packet is shown whole once it is in.
        {"pause inside a packet", GoodPacketCutInItsBattery(), LocalModule::Ending::StaySilent, {300, 40}},
        // One with its speed left out; one with a wrong check token and a
        // short one after it.
        {"a field missing", {GOOD_PACKET, "$,1234,3210,2.45,1380,RUN,0,OK,#"}, LocalModule::Ending::StaySilent},
        {"a refused packet, then a short one",
         {GOOD_PACKET, "$,1234,4321,3.21,150.0,1234,BAD,1,KO,#", "$,1,2,#"},
         LocalModule::Ending::StaySilent}});
}

// ---- The command protocol ---------------------------------------------------

// A module that corrupts every checksum, and one that never answers: the
// panel polls and shows no values; once a request has gone unanswered for
// the receive time-out (10 s), the library has closed the connection, and
// the panel says that it is lost. It stays usable throughout.
TEST_F(ProgramFaults, CommandModuleWithBadChecksumsOrSilenceGivesNoValuesAndIsToldLostAfterItsTimeOut)
{
    UseDemoTemplate("CANBUS_ROSK");
    StartProgram(SETTLED_USER);
    for (const char* fault : {"bad-crc", "silent"})
    {
        SCOPED_TRACE(fault);
        SimulatorProcess module({"--mode", "command", "--rate", "20", "--fault", fault});
        ASSERT_GT(module.Port(), 0);
        const size_t boxes = session.Boxes().size();
        const ScreenPicture first = PanelAfter(module.Port(), 500, std::string("first-") + fault);
        EXPECT_NE(module.NextLine(3000).find("request"), std::string::npos) << "the panel did not poll the module";
        EXPECT_EQ(session.WaitForBox("Error", "Connection Lost", boxes + 1, 30000), int(boxes + 1)) << BoxesSoFar();
        ASSERT_TRUE(session.AnswerBox("Error", "Return"));
        session.Screenshot(std::string("no-values-") + fault);
        const ScreenPicture later = FramePicture("later");
        EXPECT_TRUE(ShowsValueDisplays(later)) << "the panel does not show its widgets";
        EXPECT_EQ(ScreenPicture::Differing(first, later, VALUE_DISPLAYS), 0)
            << "values arrived although every reply was bad";
        EXPECT_EQ(module.NextLine(500), "") << "a request went out after the connection was lost";
        EXPECT_EQ(session.Boxes().size(), boxes + 2) << "told more than once\n" << BoxesSoFar();
        ExpectMenuStillActs();
        ExpectHomeAtOnce();
    }
    QuitFromMenu();
}

// ---- The Modbus slave -------------------------------------------------------

struct ModbusFault
{
    const char* name;
    ModbusFaultPeer::Fault fault;
    // Whether the panel must then show what an independent slave holding the
    // same registers shows (the replies are taken), or what a slave that
    // never answers shows (they are refused).
    bool taken;
};

// Replies from another slave, with another function or a broken checksum
// are refused like no reply at all; correct replies of our own peer show
// what the independent slave's show. Nothing is said, the panel stays
// usable.
TEST_F(ProgramFaults, ModbusPanelTakesOnlyRepliesTheMasterAcceptsAndSaysNothing)
{
    // A poll cycle of a slave that never answers waits 0.5 s for each of
    // the description's seven registers.
    const int CYCLE_MS = 4500;
    const std::vector<ModbusFault> faults = {{"correct replies", ModbusFaultPeer::Fault::None, true},
                                             {"wrong slave", ModbusFaultPeer::Fault::WrongSlave, false},
                                             {"wrong function", ModbusFaultPeer::Fault::WrongFunction, false},
                                             {"broken checksum", ModbusFaultPeer::Fault::BadCrc, false}};

    UseDemoTemplate("INPUT_MODBUS");
    StartProgram(SETTLED_USER);
    ScreenPicture answered, unanswered;
    {
        // Slave 1 of the independent slave holds what our peer's registers
        // hold: 1000 + 10 * N at address N.
        std::string values;
        for (int address = 0; address < 7; ++address)
            values += (address > 0 ? "," : "") + std::to_string(ModbusFaultPeer::RegisterValue(uint16_t(address)));
        PymodbusSlave slave("{\"1\": {\"ir\": [" + values + "], \"hr\": [" + values + "]}}");
        ASSERT_TRUE(slave.Running()) << "the independent slave did not start";
        answered = PanelAfter(slave.Port(), CYCLE_MS, "independent-slave");
        MenuKey('f', 'h');
    }
    {
        // A slave that never answers gives no value, and five seconds
        // without any reply end the link: the box says so.
        ModbusFaultPeer silent(ModbusFaultPeer::Fault::Silent);
        const size_t boxes = session.Boxes().size();
        ConnectFromStartPage(silent.Port());
        ASSERT_TRUE(WaitForPanel()) << "no panel came";
        EXPECT_EQ(session.WaitForBox("Error", "Connection Lost", boxes + 1, 15000), int(boxes + 1)) << BoxesSoFar();
        ASSERT_TRUE(session.AnswerBox("Error", "Return"));
        session.Screenshot("silent-slave");
        unanswered = FramePicture("silent-slave");
        EXPECT_GT(silent.Requests(), 0) << "the panel did not poll the slave";
        EXPECT_TRUE(ShowsValueDisplays(unanswered)) << "the panel does not show its widgets";
        EXPECT_GT(ScreenPicture::Differing(answered, unanswered, VALUE_DISPLAYS), 100)
            << "a slave that never answers shows the values of one that does";
        ExpectMenuStillActs();
        ExpectHomeAtOnce();
    }

    for (const ModbusFault& fault : faults)
    {
        SCOPED_TRACE(fault.name);
        ModbusFaultPeer slave(fault.fault);
        ASSERT_GT(slave.Port(), 0);
        const size_t boxes = session.Boxes().size();
        const ScreenPicture shown = PanelAfter(slave.Port(), CYCLE_MS, fault.name);
        EXPECT_GT(slave.Requests(), 0) << "the panel did not poll the slave";
        EXPECT_EQ(ScreenPicture::Differing(shown, fault.taken ? answered : unanswered, VALUE_DISPLAYS), 0)
            << (fault.taken ? "the replies were not taken" : "refused replies were shown");
        ExpectUsableAndSilent(shown, boxes);
    }
    QuitFromMenu();
}

// A slave that answers every read correctly but 0.7 to 2.5 s late, one
// request at a time as a serial gateway does: once each register has been
// read, the panel shows exactly what an independent slave holding the same
// registers shows, and nothing is said while the slave answers.
TEST_F(ProgramFaults, ModbusSlaveThatAnswersLateShowsItsValuesOnTheirOwnSignals)
{
    UseDemoTemplate("INPUT_MODBUS");
    StartProgram(SETTLED_USER);
    ScreenPicture answered;
    {
        std::string inputs, holdings;
        for (int address = 0; address < 7; ++address)
        {
            inputs += (address > 0 ? "," : "") + std::to_string(SlowModbusSlave::RegisterValue(1, 4, address));
            holdings += (address > 0 ? "," : "") + std::to_string(SlowModbusSlave::RegisterValue(1, 3, address));
        }
        PymodbusSlave slave("{\"1\": {\"ir\": [" + inputs + "], \"hr\": [" + holdings + "]}}");
        ASSERT_TRUE(slave.Running()) << "the independent slave did not start";
        answered = PanelAfter(slave.Port(), 4500, "independent-slave");
        MenuKey('f', 'h');
    }

    SlowModbusSlave::Behaviour behaviour;
    auto random = std::make_shared<std::mt19937>(2026u);
    behaviour.delay = [random](int) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(700, 2500)(*random));
    };
    SlowModbusSlave slave(behaviour);
    ASSERT_GT(slave.Port(), 0);
    const size_t boxes = session.Boxes().size();
    ConnectFromStartPage(slave.Port());
    ASSERT_TRUE(WaitForPanel()) << "no panel came";
    ScreenPicture shown;
    const auto start = std::chrono::steady_clock::now();
    bool same = false;
    while (!same && std::chrono::steady_clock::now() - start < std::chrono::seconds(90))
    {
        Wait(500);
        shown = FramePicture("slow-slave");
        same = ScreenPicture::Differing(shown, answered, VALUE_DISPLAYS) == 0;
    }
    session.Screenshot("slow-slave");
    EXPECT_TRUE(same) << "the late slave's values never showed as the independent slave's";
    EXPECT_GT(slave.Requests(), 7) << "the panel did not poll the slave";
    ExpectUsableAndSilent(shown, boxes);
    QuitFromMenu();
}

// ---- Links that end ---------------------------------------------------------

namespace
{
// Connections of this machine to the port that are still open on the
// connecting side: established, or closed by the peer and not yet by us.
int OpenConnectionsTo(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int open = 0;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const size_t colon = remote.find(':');
        if (colon == std::string::npos)
            continue;
        const int remotePort = int(std::stoul(remote.substr(colon + 1), nullptr, 16));
        if (remotePort == port && (state == "01" || state == "08"))
            ++open;
    }
    return open;
}

// Processor time the program has used so far, in seconds.
double ProgramCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; user and system
    // time are the 12th and 13th of them.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}
}

// However the module's link ends, the user is told once, in the "Connection
// Lost" box, and the panel keeps what it showed and takes nothing more; a
// port the start page cannot connect to is refused before any question.
TEST_F(ProgramFaults, LinkThatEndsIsToldOnceAndThePanelKeepsWhatItShowed)
{
    struct StreamEnding
    {
        const char* name;
        std::vector<std::string> module;
    };
    const std::vector<StreamEnding> endings = {
        {"end of stream after three packets", {"--mode", "close", "--count", "3", "--rate", "5"}},
        // Before the panel is even ready.
        {"reset right after the connection", {"--mode", "reset", "--count", "0", "--rate", "50"}},
    };
    StartProgram(SETTLED_USER);
    for (const StreamEnding& ending : endings)
    {
        SCOPED_TRACE(ending.name);
        SimulatorProcess module(ending.module);
        ASSERT_GT(module.Port(), 0);
        const size_t boxes = session.Boxes().size();
        ConnectFromStartPage(module.Port());
        EXPECT_TRUE(WaitForPanel()) << "no panel came";
        EXPECT_EQ(session.WaitForBox("Error", "Connection Lost", boxes + 1, 15000), int(boxes + 1)) << BoxesSoFar();
        session.Screenshot(std::string("told-") + ending.name);
        ASSERT_TRUE(session.AnswerBox("Error", "Return"));
        const ScreenPicture kept = FramePicture("kept");
        EXPECT_TRUE(ShowsValueDisplays(kept)) << "the panel lost its widgets with the connection";
        Wait(1000);
        EXPECT_EQ(ScreenPicture::Differing(kept, FramePicture("still"), VALUE_DISPLAYS), 0)
            << "the values change after the connection ended";
        EXPECT_EQ(session.Boxes().size(), boxes + 2) << "told more than once\n" << BoxesSoFar();
        MenuKey('f', 'h');
        Wait(300);
    }

    {
        SCOPED_TRACE("Modbus slave that stops");
        UseDemoTemplate("INPUT_MODBUS");
        std::string values;
        for (int address = 0; address < 7; ++address)
            values += (address > 0 ? "," : "") + std::to_string(ModbusFaultPeer::RegisterValue(uint16_t(address)));
        PymodbusSlave slave("{\"1\": {\"ir\": [" + values + "], \"hr\": [" + values + "]}}");
        ASSERT_TRUE(slave.Running()) << "the independent slave did not start";
        const size_t boxes = session.Boxes().size();
        const ScreenPicture answered = PanelAfter(slave.Port(), 1500, "slave-answering");
        ASSERT_EQ(OpenConnectionsTo(slave.Port()), 1) << "the panel is not connected to the slave";

        slave.Kill();
        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_EQ(session.WaitForBox("Error", "Connection Lost", boxes + 1, 15000), int(boxes + 1)) << BoxesSoFar();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(6))
            << "the stopped slave was told too late";
        ASSERT_TRUE(session.AnswerBox("Error", "Return"));
        session.Screenshot("slave-stopped");
        EXPECT_EQ(ScreenPicture::Differing(answered, FramePicture("slave-stopped"), VALUE_DISPLAYS), 0)
            << "the panel does not keep the slave's last values";
        EXPECT_EQ(OpenConnectionsTo(slave.Port()), 0) << "the program keeps the ended connection";
        // Nothing runs on: no reader, no cycles, no paints.
        const double before = ProgramCpuSeconds(session.Pid());
        Wait(2000);
        EXPECT_LT(ProgramCpuSeconds(session.Pid()) - before, 0.2) << "the program stays busy after the loss";
        EXPECT_EQ(session.Boxes().size(), boxes + 2) << "told more than once\n" << BoxesSoFar();
        MenuKey('f', 'h');
        Wait(300);
    }

    {
        SCOPED_TRACE("a port out of range");
        // The number cut to 16 bits is 65100: a module listening there must
        // hear nothing.
        std::unique_ptr<LocalModule> cutPort;
        try
        {
            cutPort.reset(new LocalModule({{}, 0, LocalModule::Ending::StaySilent}, 65100));
        }
        catch (const std::exception&)
        {
        }
        const size_t boxes = session.Boxes().size();
        TypeModuleAddress("130636");
        ClickConnect();
        EXPECT_EQ(session.WaitForBox("Error", "Invalid Port = 130636: the port must be a whole number from 1 to 65535",
                                     boxes),
                  int(boxes))
            << BoxesSoFar();
        ASSERT_TRUE(session.AnswerBox("Error", "Return"));
        Wait(500);
        EXPECT_EQ(session.Boxes().size(), boxes + 1) << "a question or a connection followed\n" << BoxesSoFar();
        if (cutPort)
        {
            EXPECT_EQ(cutPort->Accepted(), 0) << "the program connected to the port cut to 16 bits";
        }
        EXPECT_LT(DifferenceFromStartPage(FramePicture("refused")), 15000) << "the start page did not stay";
    }
    QuitFromMenu();
}
