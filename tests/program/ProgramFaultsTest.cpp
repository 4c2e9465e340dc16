// Hostile peers against the real program's live panel, on 127.0.0.1: a
// module that ends its stream, stalls in the middle of a packet, sends
// chunks far over a packet's size or plain garbage, and a command-protocol
// module that corrupts its checksums or never answers. Through all of it the
// program stays usable (a menu command still acts, Home comes back at
// once), says only what it should, and loses nothing: the next good packet
// shows exactly what it shows on a clean connection.

#include "LocalModule.h"
#include "ModbusFaultPeer.h"
#include "ProgramDriver.h"
#include "SimulatorProcess.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
void Wait(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Where the demo template's four value displays lie in a picture of the
// frame: what a good packet must show the same after any fault.
const ScreenPicture::Area VALUE_DISPLAYS{320, 70, 380, 170};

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

class ProgramFaults : public ProgramTestBase
{
protected:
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

    ScreenPicture ValuesOfGoodPacketAlone()
    {
        LocalModule reference({{GOOD_PACKET}, 20, LocalModule::Ending::StaySilent});
        ConnectFromStartPage(reference.Port());
        Wait(2500);
        session.Screenshot("good-packet-alone");
        ScreenPicture shown = FramePicture("reference");
        MenuKey('f', 'h');
        Wait(300);
        return shown;
    }
};

struct StreamFault
{
    const char* name;
    std::vector<std::string> chunks;  // the good packet ends every script
    LocalModule::Ending ending;
};

void PrintTo(const StreamFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class StreamFaults : public ProgramFaults, public ::testing::WithParamInterface<StreamFault>
{
};

TEST_P(StreamFaults, PanelStaysUsableAndTheLastGoodPacketShowsAsOnACleanLink)
{
    StartProgram(SETTLED_USER);
    const std::string config = session.Read("config.ini"), layout = session.Read("config.xml");
    LocalModule module({GetParam().chunks, 40, GetParam().ending});

    ConnectFromStartPage(module.Port());
    Wait(3000);
    session.Screenshot("after-fault");
    const ScreenPicture afterFault = FramePicture("after-fault");
    EXPECT_TRUE(ShowsValueDisplays(afterFault)) << "the panel does not show its widgets";
    EXPECT_EQ(BoxesSoFar(), "") << "the fault was reported";
    ExpectMenuStillActs();
    ExpectHomeAtOnce();

    const ScreenPicture clean = ValuesOfGoodPacketAlone();
    EXPECT_EQ(ScreenPicture::Differing(afterFault, clean, VALUE_DISPLAYS), 0)
        << "the good packet after the fault shows other values than on a clean link";
    EXPECT_EQ(session.Read("config.ini"), config);
    EXPECT_EQ(session.Read("config.xml"), layout);
    QuitFromMenu();
}

INSTANTIATE_TEST_SUITE_P(
    Module, StreamFaults,
    ::testing::Values(
        // The module ends its stream: no report, the last values stay.
        StreamFault{"EndOfStream", {GOOD_PACKET, GOOD_PACKET}, LocalModule::Ending::Close},
        // Half a packet, then nothing more, the connection kept open.
        StreamFault{"StallMidFrame", {GOOD_PACKET, "$,999,88"}, LocalModule::Ending::StaySilent},
        // Far more than a receive holds at once: taken in pieces, none of
        // which is a packet of its own.
        StreamFault{"OversizeChunk", {Repeated("$,1,2,3,4,5,X,0,OK,", 6000), GOOD_PACKET},
                    LocalModule::Ending::StaySilent},
        // Binary noise with zero bytes, a packet with text where numbers
        // belong, a packet cut short of its check token.
        StreamFault{"Garbage",
                    {Garbage(700, 7), "$,abc,def,,;;,#", "$,1,2,3", Garbage(64, 11), GOOD_PACKET},
                    LocalModule::Ending::StaySilent}),
    [](const ::testing::TestParamInfo<StreamFault>& info) { return std::string(info.param.name); });

// ---- The command protocol ---------------------------------------------------

struct CommandFault
{
    const char* name;
    const char* fault;
};

void PrintTo(const CommandFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class CommandFaults : public ProgramFaults, public ::testing::WithParamInterface<CommandFault>
{
};

TEST_P(CommandFaults, CanPanelShowsNoValuesSaysNothingAndStaysUsable)
{
    UseDemoTemplate("CANBUS_ROSK");
    StartProgram(SETTLED_USER);
    SimulatorProcess module({"--mode", "command", "--rate", "20", "--fault", GetParam().fault});
    ASSERT_GT(module.Port(), 0);

    ConnectFromStartPage(module.Port());
    Wait(2000);
    EXPECT_NE(module.NextLine(3000).find("request"), std::string::npos) << "the panel did not poll the module";
    const ScreenPicture first = FramePicture("first");
    Wait(1500);
    session.Screenshot("no-values");
    const ScreenPicture later = FramePicture("later");
    EXPECT_TRUE(ShowsValueDisplays(later)) << "the panel does not show its widgets";
    EXPECT_EQ(ScreenPicture::Differing(first, later, VALUE_DISPLAYS), 0)
        << "values arrived although every reply was bad";
    EXPECT_EQ(BoxesSoFar(), "");
    ExpectMenuStillActs();
    ExpectHomeAtOnce();
    QuitFromMenu();
}

INSTANTIATE_TEST_SUITE_P(Module, CommandFaults,
                         ::testing::Values(CommandFault{"CorruptCrc", "bad-crc"}, CommandFault{"Silent", "silent"}),
                         [](const ::testing::TestParamInfo<CommandFault>& info) {
                             return std::string(info.param.name);
                         });

// ---- The Modbus slave -------------------------------------------------------

struct ModbusFault
{
    const char* name;
    ModbusFaultPeer::Fault fault;
    // The slave whose values the panel must then show the same, or show
    // other values than.
    ModbusFaultPeer::Fault reference;
    bool sameAsReference;
};

void PrintTo(const ModbusFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class ModbusFaults : public ProgramFaults, public ::testing::WithParamInterface<ModbusFault>
{
protected:
    // A poll cycle of a slave that never answers waits 0.5 s for each of
    // the description's seven registers.
    static const int CYCLE_MS = 6000;

    ScreenPicture PanelOn(ModbusFaultPeer& slave, const std::string& state)
    {
        ConnectFromStartPage(slave.Port());
        Wait(CYCLE_MS);
        session.Screenshot(state);
        return FramePicture(state);
    }
};

TEST_P(ModbusFaults, PanelTakesOnlyRepliesTheMasterAcceptsSaysNothingAndStaysUsable)
{
    UseDemoTemplate("INPUT_MODBUS");
    StartProgram(SETTLED_USER);
    ScreenPicture faulty;
    {
        ModbusFaultPeer slave(GetParam().fault);
        ASSERT_GT(slave.Port(), 0);
        faulty = PanelOn(slave, "faulty-slave");
        EXPECT_GT(slave.Requests(), 0) << "the panel did not poll the slave";
        EXPECT_TRUE(ShowsValueDisplays(faulty)) << "the panel does not show its widgets";
        EXPECT_EQ(BoxesSoFar(), "");
        ExpectMenuStillActs();
        ExpectHomeAtOnce();
    }
    ModbusFaultPeer reference(GetParam().reference);
    const ScreenPicture expected = PanelOn(reference, "reference-slave");
    MenuKey('f', 'h');
    const long differing = ScreenPicture::Differing(faulty, expected, VALUE_DISPLAYS);
    if (GetParam().sameAsReference)
        EXPECT_EQ(differing, 0) << "the values differ from the reference slave's";
    else
        EXPECT_GT(differing, 100) << "the values are the reference slave's";
    QuitFromMenu();
}

INSTANTIATE_TEST_SUITE_P(
    Slave, ModbusFaults,
    ::testing::Values(
        // Refused replies count as no reply: every value stays 0.
        ModbusFault{"WrongSlave", ModbusFaultPeer::Fault::WrongSlave, ModbusFaultPeer::Fault::Silent, true},
        ModbusFault{"WrongFunction", ModbusFaultPeer::Fault::WrongFunction, ModbusFaultPeer::Fault::Silent, true},
        // The master does not check a reply's checksum: the values arrive.
        ModbusFault{"BadCrc", ModbusFaultPeer::Fault::BadCrc, ModbusFaultPeer::Fault::None, true},
        // No answer at all shows other values than a slave that answers.
        ModbusFault{"NeverAnswers", ModbusFaultPeer::Fault::Silent, ModbusFaultPeer::Fault::None, false}),
    [](const ::testing::TestParamInfo<ModbusFault>& info) { return std::string(info.param.name); });
