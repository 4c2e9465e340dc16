// Start-up, settings and panel switching, driven on the real main window.

#include "KorvoConf.h"
#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "LocalModule.h"
#include "SaveFaultInjection.h"
#include "MainWindow.h"
#include "StartPanel.h"
#include "TemplateFileNames.h"
#include "TestSupport.h"
#include "UnprivilegedSave.h"
#include "wxIPCtrl.h"

#include "quorvel.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/fileconf.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
std::string ReadConfigValue(const TempWorkDir& dir, const std::string& key)
{
    std::istringstream lines(dir.Read("config.ini"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    // The sentinel lets a row expect a key to be missing entirely, as the killed-save test does
    // for port in the old settings.
    return "<absent>";
}

// What the Open Editor command does: the editor menus, then an editor panel.
void OpenEditorFromTheMenu(MainWindow* main)
{
    // The menu event is handed straight to the frame's own handler chain. Whatever the frame binds
    // to wxID_EDIT therefore runs before this returns, with no event loop needed.
    wxCommandEvent openEditor(wxEVT_MENU, wxID_EDIT);
    main->m_frame->ProcessWindowEvent(openEditor);
}

// The plain files of a folder, by name, in order.
std::vector<std::string> FilesIn(const std::string& folder)
{
    // Only plain files are collected, hidden ones included, so a leftover dot-file still counts.
    // Subfolders are not listed, so the "elsewhere" folder made by the link row never shows up in
    // a comparison.
    std::vector<std::string> names;
    wxDir directory(wxString::FromUTF8(folder.c_str()));
    wxString name;
    for (bool more = directory.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = directory.GetNext(&name))
        names.push_back(std::string(name.utf8_str()));
    // wxDir gives no order, so the names are sorted before they are compared with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
}

// Field 0 holds either the version text or, with a panel open, the frame size.
wxString StatusText()
{
    return MainWindow::GetInstance()->m_statusBar->GetStatusText(0);
}
}

// A run with no stored settings must produce the 800x600 default frame on the start page. It must
// also leave no config.ini behind.
TEST(MainWindowStartUp, FirstRunWithoutConfigShowsCentredDefaultFrame)
{
    TempWorkDir dir;
    MainWindow* main = MainWindow::GetInstance();
    ASSERT_NE(main->m_frame, nullptr);
    EXPECT_EQ(main->m_frame->GetTitle(), wxString("Velquin"));
    EXPECT_EQ(main->m_frame->GetSize(), wxSize(800, 600));
    EXPECT_EQ(main->m_frame->GetMinSize(), wxSize(800, 600));
    EXPECT_EQ(StatusText(), wxString("Velquin ver. 1.1.2"));
    EXPECT_TRUE(main->m_startPanel->IsShown());
    EXPECT_EQ(main->m_panel, nullptr);
    EXPECT_FALSE(main->m_frame->IsFullScreen());
    // Nothing stored, so the start page keeps its own defaults.
    EXPECT_EQ(main->m_startPanel->m_ipCtrl->GetValue(), wxString("192.168.100.10"));
    EXPECT_FALSE(dir.Exists("config.ini")) << "start-up must not write config.ini";

    const wxSize display = wxGetDisplaySize();
    // Centring uses integer division on the default size. On a 1024x768 display the expected
    // corner is (112,84).
    EXPECT_EQ(main->m_frame->GetPosition(), wxPoint((display.x - 800) / 2, (display.y - 600) / 2));
}

TEST(MainWindowStartUp, OnlyTheExactTextTrueCountsAsTrue)
{
    TempWorkDir dir;
    // "True" and "1" are both rejected, while screensize is still applied. This shows that one key
    // failing to parse does not stop the others from being read.
    dir.Write("config.ini", "fullscreen=True\nskipStart=1\nscreensize=900,650\n");
    MainWindow* main = MainWindow::GetInstance();
    EXPECT_FALSE(main->m_frame->IsFullScreen());
    EXPECT_EQ(main->m_panel, nullptr) << "skipStart=1 must not connect";
    EXPECT_EQ(main->m_frame->GetSize(), wxSize(900, 650));
}

// One row holds the stored screensize text and the frame size it must produce.
struct ScreenSizeCase
{
    const char* stored;
    wxSize expected;
};

class MainWindowScreenSize : public ::testing::TestWithParam<ScreenSizeCase>
{
};

// The position is still the one centred for 800x600, so the stored size grows the frame from its
// top-left corner. For example, on a 1920x1080 display a 1024x700 frame stays at (560,240).
TEST_P(MainWindowScreenSize, StoredSizeIsAppliedKeepingTheTopLeftCorner)
{
    TempWorkDir dir;
    dir.Write("config.ini", std::string("screensize=") + GetParam().stored + "\n");
    MainWindow* main = MainWindow::GetInstance();
    const wxSize display = wxGetDisplaySize();
    EXPECT_EQ(main->m_frame->GetSize(), GetParam().expected) << "stored \"" << GetParam().stored << "\"";
    EXPECT_EQ(main->m_frame->GetPosition(), wxPoint((display.x - 800) / 2, (display.y - 600) / 2));
}

std::string ScreenSizeName(const ::testing::TestParamInfo<ScreenSizeCase>& info)
{
    // Rows are named by index because the stored texts hold commas and other characters that gtest
    // does not allow in test names.
    return "Row" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MainWindowScreenSize,
    ::testing::Values(ScreenSizeCase{"1024,700", wxSize(1024, 700)},
                      // Non-numeric parts count as 0: the minimum size holds.
                      ScreenSizeCase{"wide,tall", wxSize(800, 600)},
                      ScreenSizeCase{",,1000,,650", wxSize(1000, 650)},
                      // No second number: the frame keeps its height.
                      ScreenSizeCase{"1000", wxSize(1000, 600)},
                      // Only 19 bytes are read: the height is cut away, never overflowing.
                      ScreenSizeCase{"000000000000001000,700", wxSize(1000, 600)}),
    ScreenSizeName);

// With fullscreen stored, screensize is skipped altogether. Leaving fullscreen therefore returns
// to the 800x600 the frame had before, not to 1024x700.
TEST(MainWindowStartUp, FullscreenSettingIgnoresStoredSize)
{
    TempWorkDir dir;
    dir.Write("config.ini", "fullscreen=true\nscreensize=1024,700\n");
    MainWindow* main = MainWindow::GetInstance();
    EXPECT_TRUE(main->m_frame->IsFullScreen());
    EXPECT_FALSE(main->m_statusBar->IsShown()) << "fullscreen hides the status bar";
    EXPECT_NE(main->m_frame->GetMenuBar(), nullptr) << "fullscreen keeps the menu bar";
    // Out of fullscreen the frame returns to the size it had before it: the
    // first size, not the stored one.
    main->ToggleFullScreen();
    // Leaving fullscreen may only take effect once events are processed, so the test pumps until
    // it does, for at most 2000 ms.
    PumpEventsUntil([main] { return !main->m_frame->IsFullScreen(); }, 2000);
    EXPECT_FALSE(main->m_frame->IsFullScreen());
    EXPECT_EQ(main->m_frame->GetSize(), wxSize(800, 600)) << "the stored screensize was applied";
}

TEST(MainWindowStartUp, StoredAddressFillsTheStartPage)
{
    TempWorkDir dir;
    // The stored port 1234 is ignored, while the stored ip is shown.
    dir.Write("config.ini", "ip=10.1.2.3\nport=1234\n");
    MainWindow* main = MainWindow::GetInstance();
    EXPECT_EQ(main->m_startPanel->m_ipCtrl->GetValue(), wxString("10.1.2.3"));
    EXPECT_EQ(main->m_startPanel->m_portText->GetValue(), wxString("65100")) << "start-up always uses port 65100";
}

// A module listening on the fixed port 65100 stands in for the device, so the skipStart connection
// has something to reach.
TEST(MainWindowStartUp, SkipStartConnectsToTheStoredAddressDuringStartUp)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    std::unique_ptr<LocalModule> module;
    try
    {
        // The module is built inside try, because a taken port makes the constructor throw. The
        // unique_ptr lets the test skip instead of failing.
        module.reset(new LocalModule({{}, 0, LocalModule::Ending::StaySilent}, 65100));
    }
    catch (const std::exception&)
    {
        GTEST_SKIP() << "port 65100 is taken on this machine";
    }
    // skipQuestion is not read when skipStart holds.
    dir.Write("config.ini", "skipStart=true\nskipQuestion=false\nip=127.0.0.1\n");
    MainWindow* main = MainWindow::GetInstance();
    // GetInstance alone must have connected, since no event loop runs here.
    ASSERT_NE(main->m_panel, nullptr) << "the connection is made before the main loop";
    EXPECT_FALSE(main->m_panel->m_editorMode);
    EXPECT_EQ(main->m_panel->m_port, 65100);
    EXPECT_FALSE(main->m_startPanel->IsShown());
    EXPECT_EQ(main->m_startPanel->m_ipCtrl->GetValue(), wxString("127.0.0.1"));
    EXPECT_EQ(main->m_startPanel->m_portText->GetValue(), wxString("65100"));
    // Exactly one connection reached the module.
    EXPECT_EQ(module->Accepted(), 1);
    // Going home closes the live panel before the module goes out of scope.
    main->OnHome();
}

TEST(MainWindowStartUp, SkipStartThatFailsShowsTheStartPageWithTheStoredAddress)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    // The stored ip is not a valid address, so the start-up connection fails. One Error box must
    // appear, and the start page must be shown.
    dir.Write("config.ini", "skipStart=true\nip=127.0.0.1.127.0.0.1.127\n");
    MessageBoxRecorder boxes;
    MainWindow* main = MainWindow::GetInstance();
    EXPECT_EQ(main->m_panel, nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(boxes.Boxes()[0].caption, wxString("Error"));
    EXPECT_TRUE(main->m_startPanel->IsShown());
    // The address control takes the first address in the stored text.
    EXPECT_EQ(main->m_startPanel->m_ipCtrl->GetValue(), wxString("127.0.0.1"));
}

// The socket-layer start-up is made to fail. GetInstance must then throw the wxString, write the
// message to standard error and create no top-level window.
TEST(MainWindowStartUp, SocketLayerFailureEndsStartUpWithoutWindow)
{
    TempWorkDir dir;
    // The replacement has the startup function's signature and always returns 1, a nonzero result.
    quorvel_set_startup_function([](uint16_t, uint16_t*) { return 1; });
    // Buffered output is flushed before the redirect, so nothing written earlier lands in the
    // capture file.
    fflush(stderr);
    char captured[] = "/tmp/velquin-stderr-XXXXXX";
    // mkstemp fills in the XXXXXX and opens a fresh file. Its path is kept in captured so it can
    // be read back and unlinked.
    int capture = mkstemp(captured);
    // A copy of the real standard error descriptor is kept so it can be restored once GetInstance
    // returns or throws.
    int saved = dup(fileno(stderr));
    dup2(capture, fileno(stderr));

    wxString thrown;
    try
    {
        MainWindow::GetInstance();
    }
    catch (const wxString& text)
    {
        thrown = text;
    }
    // This flush pushes anything MainWindow wrote into the capture file before descriptor 2 is
    // switched back.
    fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::ifstream in(captured);
    std::stringstream written;
    written << in.rdbuf();
    close(capture);
    unlink(captured);
    // The replacement is cleared with NULL before any expectation runs, so later tests in the
    // process use the normal start-up.
    quorvel_set_startup_function(NULL);

    EXPECT_EQ(thrown, wxString("winsock init failure"));
    EXPECT_EQ(written.str(), "The Winsock dll not found!\n: winsock init failure\n");
    EXPECT_TRUE(wxTopLevelWindows.empty()) << "no window may be made";
}

TEST(MainWindowStartUp, SixHundredPixelDisplayGetsShortMaximisedFrame)
{
    // The branch that drops the resize border and the minimum size only triggers at a display
    // height of exactly 600. The test is skipped elsewhere.
    if (wxGetDisplaySize().GetHeight() != 600)
        GTEST_SKIP() << "needs a display exactly 600 pixels high (run by its own Xvfb in CTest)";
    TempWorkDir dir;
    MainWindow* main = MainWindow::GetInstance();
    EXPECT_FALSE(main->m_frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_TRUE(main->m_frame->HasFlag(wxMAXIMIZE));
    EXPECT_EQ(main->m_frame->GetMinSize(), wxDefaultSize) << "no minimum size on a short display";
}

// The first five fields are the arguments passed to SaveStartSettings. The last four are the
// values each key must hold in config.ini afterwards.
struct SaveCase
{
    bool autoconnect;
    const char* ip;
    const char* port;
    bool fullscreen;
    bool dontAsk;
    const char* skipStart;
    const char* skipQuestion;
    const char* fullscreenValue;
    const char* screensize;
};

class MainWindowSaveStartSettings : public ::testing::TestWithParam<SaveCase>
{
};

// Every row starts from a stored screensize=1000,700, and every row expects it unchanged. This
// shows the save keeps a key it was not asked to change.
TEST_P(MainWindowSaveStartSettings, WritesEveryKeyAndTheStartPage)
{
    const SaveCase& row = GetParam();
    TempWorkDir dir;
    dir.Write("config.ini", "screensize=1000,700\n");
    MainWindow* main = MainWindow::GetInstance();
    MessageBoxRecorder boxes;
    main->SaveStartSettings(row.autoconnect, row.ip, row.port, row.fullscreen, row.dontAsk);

    EXPECT_EQ(ReadConfigValue(dir, "skipStart"), row.skipStart);
    EXPECT_EQ(ReadConfigValue(dir, "ip"), row.ip);
    EXPECT_EQ(ReadConfigValue(dir, "port"), row.port);
    EXPECT_EQ(ReadConfigValue(dir, "skipQuestion"), row.skipQuestion);
    EXPECT_EQ(ReadConfigValue(dir, "fullscreen"), row.fullscreenValue);
    EXPECT_EQ(ReadConfigValue(dir, "screensize"), row.screensize);
    // An empty address is no address: the control reports it and falls back.
    const bool noAddress = std::string(row.ip).empty();
    // In these rows skipStart is "true" only in the first, the one row where autoconnect is set
    // and both ip and port are non-empty. skipQuestion follows dontAsk only in that same row.
    EXPECT_EQ(main->m_startPanel->m_ipCtrl->GetValue(), noAddress ? wxString("223.255.255.255") : wxString(row.ip));
    EXPECT_EQ(boxes.Boxes().size(), noAddress ? 1u : 0u) << boxes.Describe();
    EXPECT_EQ(main->m_startPanel->m_portText->GetValue(), wxString(row.port));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MainWindowSaveStartSettings,
    ::testing::Values(SaveCase{true, "10.0.0.5", "65100", false, true, "true", "true", "false", "1000,700"},
                      SaveCase{true, "10.0.0.5", "", false, false, "false", "false", "false", "1000,700"},
                      SaveCase{true, "", "65100", false, false, "false", "false", "false", "1000,700"},
                      SaveCase{false, "10.0.0.5", "65100", false, false, "false", "false", "false", "1000,700"},
                      // Fullscreen chosen: the stored size stays as it was.
                      SaveCase{false, "10.0.0.5", "65100", true, false, "false", "false", "true", "1000,700"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return "Row" + std::to_string(info.index); });

// A save that cannot write the whole new file must return false and report it in a box. It must
// keep both the file and the in-memory settings as they were, and leave no temporary file.
TEST(MainWindowSettings, FailedSaveLeavesThePreviousFileWhole)
{
    TempWorkDir dir;
    const std::string before = "ip=10.9.9.9\nscreensize=1000,700\n";
    dir.Write("config.ini", before);
    MainWindow* main = MainWindow::GetInstance();
    // Files may grow no larger than the old config.ini: the new one cannot
    // be written whole. This process is the test's own.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    // The cap is the old file's 32 bytes: 12 for the ip line and 20 for the screensize line. The
    // new contents, with ip, port and the other keys, are longer than that.
    limited.rlim_cur = before.size();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    MessageBoxRecorder boxes;
    const bool saved = main->SaveStartSettings(false, "10.1.1.1", "65100", false, false);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "the failure was not told";
    EXPECT_EQ(std::string(boxes.Boxes()[0].message.utf8_str()),
              "The start settings could not be saved.\n\nCannot save config.ini: it could not be rewritten (File too "
              "large).\nconfig.ini still holds the settings from before.");
    EXPECT_EQ(std::string(main->m_config->Read(wxT("ip"), wxEmptyString).utf8_str()), "10.9.9.9")
        << "the settings in memory are not those on disk";
    EXPECT_EQ(dir.Read("config.ini"), before);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"config.ini"}) << "a temporary file was left behind";
}

// config.ini in any of the usual encodings: every key is read, and the next
// save keeps the keys it did not mean to change.
struct EncodingCase
{
    const char* name;
    std::string bytes;
};

// gtest calls this when it prints a parameter in a failure message. It shows the row's name
// instead of the raw encoded bytes.
void PrintTo(const EncodingCase& row, std::ostream* out)
{
    *out << row.name;
}

// The text holds one character outside ASCII, U+00FC, so every encoding below has multi-byte
// content to get right.
const std::u32string SETTINGS_TEXT = U"skipQuestion=true\nip=10.1.2.3\nautoload=Vorlage-\u00fc.xml\n";

// Writes ASCII characters as single bytes and everything else as two bytes, which is correct only
// below U+0800. For U+00FC: 0xc0|(0xfc>>6) gives 0xc3 and 0x80|(0xfc&0x3f) gives 0xbc, matching
// the "\xc3\xbc" expected from the reader.
std::string Utf8Of(const std::u32string& text)
{
    std::string bytes;
    for (char32_t character : text)
    {
        if (character < 0x80)
            bytes += char(character);
        else
        {
            // The settings hold nothing beyond two bytes.
            bytes += char(0xc0 | (character >> 6));
            bytes += char(0x80 | (character & 0x3f));
        }
    }
    return bytes;
}

// UTF-16 or UTF-32 with its byte-order mark in front.
std::string Encoded(const std::u32string& text, int unitBytes, bool bigEndian)
{
    // The byte-order mark U+FEFF goes first, so the reader can tell the width and byte order.
    std::u32string marked = U"\ufeff" + text;
    std::string bytes;
    for (char32_t character : marked)
        for (int i = 0; i < unitBytes; ++i)
        {
            // Picks which byte of the code unit comes out at position i. With unitBytes 2, 'i'
            // (0x69) becomes 0x00,0x69 big-endian and 0x69,0x00 little-endian. Every character
            // here is below U+10000, so no surrogate pairs are needed.
            const int shift = 8 * (bigEndian ? unitBytes - 1 - i : i);
            bytes += char((character >> shift) & 0xff);
        }
    return bytes;
}

// A comment long enough that a two-byte character straddles the end of the
// configuration reader's 1023-byte pieces.
std::string Utf8WithCharacterAcrossAPiece()
{
    // The head is 32 bytes long: 18 for the skipQuestion line, 12 for the ip line and 2 for "# ".
    const std::string head = "skipQuestion=true\nip=10.1.2.3\n# ";
    // 1022-32 = 990 padding bytes end the comment at byte offset 1021. The 0xc3 then sits at
    // offset 1022, the last byte of the first 1023-byte piece, and the 0xbc begins the next piece.
    std::string text = head + std::string(1022 - head.size(), 'x') + "\xc3\xbc\n";
    return text + "autoload=Vorlage-\xc3\xbc.xml\n";
}

class MainWindowConfigEncoding : public ::testing::TestWithParam<EncodingCase>
{
};

TEST_P(MainWindowConfigEncoding, EveryKeyIsReadAndKeptBySave)
{
    TempWorkDir dir;
    dir.Write("config.ini", GetParam().bytes);
    MainWindow* main = MainWindow::GetInstance();
    EXPECT_TRUE(main->m_frame->IsEnabled()) << "skipQuestion=true was not read: the start-settings dialog opened";
    EXPECT_EQ(main->m_startPanel->m_ipCtrl->GetValue(), wxString("10.1.2.3"));
    EXPECT_EQ(std::string(main->m_config->Read(wxT("autoload"), wxEmptyString).utf8_str()),
              "Vorlage-\xc3\xbc.xml");

    // dontAsk true keeps skipQuestion at "true", so only ip is meant to change. The test then
    // checks that autoload came back through the rewrite in the same UTF-8 text.
    main->SaveStartSettings(false, "10.1.2.4", "65100", false, true);
    EXPECT_EQ(ReadConfigValue(dir, "autoload"), "Vorlage-\xc3\xbc.xml") << dir.Read("config.ini");
    EXPECT_EQ(ReadConfigValue(dir, "ip"), "10.1.2.4");
    EXPECT_EQ(ReadConfigValue(dir, "skipQuestion"), "true");
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, MainWindowConfigEncoding,
    ::testing::Values(EncodingCase{"Utf8", Utf8Of(SETTINGS_TEXT)},
                      EncodingCase{"Utf8WithMark", "\xef\xbb\xbf" + Utf8Of(SETTINGS_TEXT)},
                      EncodingCase{"Utf16LittleEndian", Encoded(SETTINGS_TEXT, 2, false)},
                      EncodingCase{"Utf16BigEndian", Encoded(SETTINGS_TEXT, 2, true)},
                      EncodingCase{"Utf32LittleEndian", Encoded(SETTINGS_TEXT, 4, false)},
                      EncodingCase{"Utf8CharacterAcrossAPiece", Utf8WithCharacterAcrossAPiece()}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// The settings get the care a template save has: a link stays a link, the
// file keeps its rights and owner, a file that may not be written is left
// alone, and a folder that takes no temporary file gets the file written in
// place.
TEST(MainWindowSettings, SaveFollowsTheFileItReplaces)
{
    // One round per row: each resets the folder, writes the old settings, records the file's stat
    // and saves. It then compares content, link-ness, mode, owner and leftovers.
    TempWorkDir dir;
    MainWindow* main = MainWindow::GetInstance();
    // The saving user must reach the working directory.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // Changing the owner, and saving as another user, both need the superuser, so those rows only
    // run as root.
    const bool superuser = ::geteuid() == 0;

    const struct
    {
        const char* what;
        bool linked;
        mode_t folderMode;
        mode_t fileMode;
        bool theirs;        // owned by another user (needs the superuser)
        bool unprivileged;  // saved as nobody
        bool saved;
    } rows[] = {
        {"a symbolic link to a file in another folder", true, 0755, 0644, false, false, true},
        {"a file only its owner may read", false, 0755, 0600, false, false, true},
        {"a file another user owns", false, 0755, 0640, true, false, true},
        {"a writable file in a folder that takes no temporary file", false, 0555, 0666, false, true, true},
        {"a file the user may not write", false, 0755, 0444, false, true, false},
    };
    int round = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        if ((row.theirs || row.unprivileged) && !superuser)
            continue;
        ::chmod(dir.Path().c_str(), 0755);
        std::remove(dir.File("config.ini").c_str());
        const std::string before = "skipQuestion=true\n";
        std::string file = dir.File("config.ini");
        if (row.linked)
        {
            ::mkdir(dir.File("elsewhere").c_str(), 0755);
            file = dir.File("elsewhere/velquin.ini");
            // The link target is relative to the link's own folder, so it resolves to the
            // elsewhere/velquin.ini written below.
            ASSERT_EQ(::symlink("elsewhere/velquin.ini", dir.File("config.ini").c_str()), 0);
        }
        dir.Write(row.linked ? "elsewhere/velquin.ini" : "config.ini", before);
        ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
        if (row.theirs)
        {
            ASSERT_EQ(::chown(file.c_str(), UnprivilegedSave::NobodyId, UnprivilegedSave::NobodyId), 0);
        }
        struct stat old;
        ASSERT_EQ(::stat(file.c_str(), &old), 0);
        // The folder mode is set last, because 0555 would stop the setup itself from writing the
        // file.
        ASSERT_EQ(::chmod(dir.Path().c_str(), row.folderMode), 0);

        // Each round saves a different ip, so finding it proves this round's save landed and not
        // an earlier one.
        const std::string ip = "10.0.0." + std::to_string(++round);
        MessageBoxRecorder boxes;
        {
            // The unprivileged scope lasts only for the save call, ending with the block before
            // the folder mode is reset.
            std::unique_ptr<UnprivilegedSave> asUser(row.unprivileged ? new UnprivilegedSave : nullptr);
            EXPECT_EQ(main->SaveStartSettings(false, ip, "65100", true, false), row.saved);
        }
        EXPECT_EQ(boxes.Boxes().size(), row.saved ? 0u : 1u) << boxes.Describe();
        if (!row.saved && !boxes.Boxes().empty())
        {
            EXPECT_EQ(std::string(boxes.Boxes()[0].message.utf8_str()),
                      "The start settings could not be saved.\n\nCannot save config.ini: it may not be written "
                      "(Permission denied).");
        }
        ::chmod(dir.Path().c_str(), 0755);

        // For the linked row the content is read from the link's target, which must now hold the
        // new ip.
        const std::string content = dir.Read(row.linked ? "elsewhere/velquin.ini" : "config.ini");
        if (row.saved)
        {
            EXPECT_NE(content.find("ip=" + ip + "\n"), std::string::npos) << content;
        }
        else
        {
            EXPECT_EQ(content, before) << "a config.ini the user may not write was replaced";
        }
        struct stat link;
        // lstat reports the link itself, while the stat below follows it to the file whose mode
        // and owner must match.
        ASSERT_EQ(::lstat(dir.File("config.ini").c_str(), &link), 0);
        EXPECT_EQ(S_ISLNK(link.st_mode), row.linked) << "the link was replaced by a plain file";
        struct stat now;
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
        // 07777 keeps only the permission bits, including setuid, setgid and sticky, dropping the
        // file-type bits.
        EXPECT_EQ(now.st_mode & 07777, row.fileMode) << "the rights changed";
        EXPECT_EQ(now.st_uid, old.st_uid) << "the owner changed";
        EXPECT_EQ(now.st_gid, old.st_gid);
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"config.ini"}) << "a temporary file was left behind";
    }
}

// A save of config.ini killed at any of its calls: the next start reads the
// old or the new settings exactly, makes a file cut short in its rewrite
// plain again and removes the copies a kill left beside it.
TEST(MainWindowSettings, NextStartReadsTheOldOrNewSettingsOfASaveKilledAtAnyCall)
{
    // Every call the separate save process makes is found by tracing one clean run. The save is
    // then rerun once per call, killed at that call. After each kill, ReadConfig must see exactly
    // the old or the new settings.
    if (!SaveFaultInjection::Available())
        GTEST_SKIP() << "strace cannot trace processes here (install strace; ptrace must be allowed)";
    TempWorkDir dir;
    const std::string old = "skipQuestion=true\nip=10.0.0.1\n";
    const std::string fresh = "skipQuestion=true\nip=10.0.0.2\nport=65100\nautoload=config.xml\n";
    dir.Write("config.ini", old);
    MainWindow* main = MainWindow::GetInstance();
    for (bool hardLinked : {true, false})
    {
        // A second hard link to config.ini makes the save rewrite it in place. Without one, a new
        // file replaces it by rename.
        SCOPED_TRACE(hardLinked ? "hard-linked: rewritten in place" : "a new file renamed over it");
        const std::string link = dir.File("elsewhere.ini");
        auto prepare = [&]() {
            std::remove(link.c_str());
            dir.Write("config.ini", old);
            if (hardLinked)
            {
                ASSERT_EQ(::link(dir.File("config.ini").c_str(), link.c_str()), 0);
            }
        };
        prepare();
        const SaveFaultInjection save({VELQUIN_TEMPLATE_SAVE_PROCESS, "--settings", dir.File("config.ini"), fresh});
        int status = 0;
        // The untraced-kill run must succeed and list at least one call, or the loop below would
        // check nothing.
        const std::vector<SaveFaultInjection::Call> calls = save.Trace(dir.Path(), status);
        ASSERT_EQ(SaveFaultInjection::ExitCode(status), 0);
        ASSERT_FALSE(calls.empty());
        for (const SaveFaultInjection::Call& call : calls)
        {
            SCOPED_TRACE("killed at " + call.line);
            prepare();
            ASSERT_TRUE(SaveFaultInjection::Killed(save.Run(call, SaveFaultInjection::KILL)));
            // ReadConfig does what the next start does: it reads the file and cleans up after an
            // interrupted save.
            main->ReadConfig();
            const std::string ip(main->m_config->Read(wxT("ip"), wxEmptyString).utf8_str());
            ASSERT_TRUE(ip == "10.0.0.1" || ip == "10.0.0.2") << ip;
            const std::string& expected = ip == "10.0.0.1" ? old : fresh;
            // The ip decides which version was read. The port then shows no mix: it is absent in
            // the old text and 65100 in the new.
            EXPECT_EQ(ReadConfigValue(dir, "port"), ip == "10.0.0.1" ? "<absent>" : "65100") << "keys mixed";
            EXPECT_EQ(dir.Read("config.ini"), expected) << "the file was not made plain";
            // The copies a killed save left must be gone. The hard link, when there is one, is the
            // only other file allowed.
            EXPECT_EQ(FilesIn(dir.Path()), hardLinked ? (std::vector<std::string>{"config.ini", "elsewhere.ini"})
                                                      : std::vector<std::string>{"config.ini"})
                << "a copy of a killed save stayed";
            if (hardLinked)
            {
                EXPECT_EQ(dir.Read("elsewhere.ini"), expected) << "the hard link was cut";
            }
        }
    }
}

// A rewrite in place of config.ini (a hard-linked one) whose calls fail one
// at a time: the box says what config.ini holds afterwards, and the program
// goes on with those settings: the new ones, stored (the dialog closes),
// also where a call failed after they were whole in the file; the old ones,
// with the dialog left open, where the rewrite was undone.
TEST(MainWindowSettings, BoxAfterEachFailedCallOfARewriteInPlaceSaysWhatConfigIniHolds)
{
    // Each call of an in-place rewrite is failed in turn. After each one the file's contents
    // decide which box, return value and in-memory settings are correct.
    TempWorkDir dir;
    const std::string old = "skipQuestion=true\nip=10.0.0.1\n";
    dir.Write("config.ini", old);
    MainWindow* main = MainWindow::GetInstance();
    const std::string link = dir.File("elsewhere.ini");
    auto prepare = [&]() {
        std::remove(link.c_str());
        dir.Write("config.ini", old);
        ASSERT_EQ(::link(dir.File("config.ini").c_str(), link.c_str()), 0);
        // Rereading after each reset makes the settings in memory match the old file before every
        // save.
        main->ReadConfig();
    };
    // The save names the file "config.ini"; its descriptors count by the
    // whole path.
    const SaveFaultsInThisProcess faults({dir.File("config.ini"), "config.ini"});
    bool stored = false;
    // The return value is kept so each round can check it against what the file actually holds.
    auto save = [&]() { stored = main->SaveStartSettings(false, "10.0.0.2", "65100", false, true); };
    prepare();
    std::vector<SaveFaultInjection::Call> calls;
    {
        MessageBoxRecorder boxes;
        if (!faults.Trace(save, calls))
            GTEST_SKIP() << "strace cannot attach to this process (install strace; ptrace must be allowed)";
        ASSERT_TRUE(stored) << boxes.Describe();
    }
    ASSERT_FALSE(calls.empty());
    // The unfaulted run must have saved the new ip, and done so in place, since the hard-linked
    // copy matches config.ini.
    ASSERT_NE(dir.Read("config.ini").find("ip=10.0.0.2\n"), std::string::npos) << "the save itself went wrong";
    ASSERT_EQ(dir.Read("elsewhere.ini"), dir.Read("config.ini")) << "not rewritten in place";

    const std::string savedBut = "The start settings were saved.\n\nconfig.ini holds the new settings, but an error "
                                 "was reported as it was rewritten (Input/output error).";
    const std::string notSaved = "The start settings could not be saved.\n\nCannot save config.ini: ";
    const std::string undone = "it could not be rewritten (Input/output error).\nconfig.ini still holds the settings "
                               "from before.";
    // The two counters show that both outcomes were reached at least once: new settings despite an
    // error, and an undone rewrite.
    int newAfterError = 0;
    int undoneCount = 0;
    for (const SaveFaultInjection::Call& call : calls)
    {
        SCOPED_TRACE("failed at " + call.line);
        prepare();
        MessageBoxRecorder boxes;
        ASSERT_TRUE(faults.Fail(call, save));
        std::string settings;
        // The file has to be readable after every failed call, since the branch below depends on
        // its contents.
        ASSERT_NE(ReadSettingsFile(dir.File("config.ini"), settings), SETTINGS_UNREADABLE);
        const bool holdsNew = settings.find("ip=10.0.0.2\n") != std::string::npos;
        const std::string ip(main->m_config->Read(wxT("ip"), wxEmptyString).utf8_str());
        const std::string box = boxes.Boxes().empty() ? "" : std::string(boxes.Boxes()[0].message.utf8_str());
        EXPECT_LE(boxes.Boxes().size(), 1u) << boxes.Describe();
        // New settings on disk count as stored even when a call failed. The box, if any, must then
        // say they were saved.
        if (holdsNew)
        {
            EXPECT_TRUE(stored) << "settings on disk were taken for not stored";
            EXPECT_EQ(ip, "10.0.0.2") << "the settings in memory are not those on disk";
            if (!box.empty())
            {
                EXPECT_EQ(box, savedBut);
                ++newAfterError;
            }
        }
        else
        {
            EXPECT_EQ(settings, old) << "neither the old nor the new settings";
            EXPECT_FALSE(stored);
            EXPECT_EQ(ip, "10.0.0.1") << "the settings in memory are not those on disk";
            // Any failure box starts with the not-saved text. Only the undo case has its remainder
            // pinned down.
            EXPECT_EQ(box.substr(0, notSaved.size()), notSaved) << box;
            if (box.find("could not be rewritten") != std::string::npos)
            {
                EXPECT_EQ(box.substr(notSaved.size()), undone);
                ++undoneCount;
            }
        }
    }
    EXPECT_GT(newAfterError, 0) << "no call failed once the new settings were whole in the file";
    EXPECT_GT(undoneCount, 0) << "no rewrite was undone";
}

// Start-up removes what saves of config.ini left beside it, and nothing
// else: a file of the user's whose name looks like such a copy stays.
TEST(MainWindowStartUp, RemovesOnlyTheCopiesThatSavesOfConfigIniLeft)
{
    // Only names made by NewSavingName for config.ini count as leftovers. Lookalike names,
    // suffixed copies and copies for other files must survive unchanged.
    TempWorkDir dir;
    dir.Write("config.ini", "skipQuestion=true\nip=10.0.0.1\n");
    const struct
    {
        std::string name;
        bool leftover;
    } rows[] = {
        {NewSavingName("config.ini"), true},
        {NewSavingName("config.ini"), true},
        {"config.ini.saving-backup", false},
        {"config.ini.saving-Ab12Cd", false},
        {"config.ini.saving-" + std::string(24, '0'), false},
        {NewSavingName("config.ini") + ".old", false},
        {NewSavingName("other.ini"), false},
    };
    for (const auto& row : rows)
        dir.Write(row.name, "ip=10.0.0.9\n");
    MainWindow* main = MainWindow::GetInstance();
    EXPECT_EQ(std::string(main->m_config->Read(wxT("ip"), wxEmptyString).utf8_str()), "10.0.0.1");
    for (const auto& row : rows)
    {
        EXPECT_EQ(dir.Exists(row.name), !row.leftover) << row.name;
        if (!row.leftover)
        {
            EXPECT_EQ(dir.Read(row.name), "ip=10.0.0.9\n") << row.name;
        }
    }
}

TEST(MainWindowSettings, FrameSizeShowsInStatusOnlyWithPanelOpen)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    MainWindow* main = MainWindow::GetInstance();
    // With no panel open, resizing leaves the version text in the status bar.
    main->m_frame->SetSize(900, 650);
    PumpEvents(200);
    EXPECT_EQ(StatusText(), wxString("Velquin ver. 1.1.2"));

    OpenEditorFromTheMenu(main);
    ASSERT_NE(main->m_panel, nullptr);
    main->m_frame->SetSize(1024, 768);
    // With the editor open, the size appears after the resize event is handled, waited for up to
    // 2000 ms.
    PumpEventsUntil([] { return StatusText() != wxString("Velquin ver. 1.1.2"); }, 2000);
    EXPECT_EQ(StatusText(), wxString("Screen size: (1024,768)"));
}

TEST(MainWindowSettings, CtrlFTogglesFullscreenThroughTheApplicationFilter)
{
    TempWorkDir dir;
    MainWindow* main = MainWindow::GetInstance();
    struct KeyCase
    {
        bool control;
        bool alt;
        bool shift;
        int key;
        bool toggles;
    };
    // Ctrl+F toggles with or without Shift. Adding Alt, dropping Ctrl or using another key does
    // not.
    const KeyCase rows[] = {
        {true, false, false, 'F', true},
        {true, false, true, 'F', true},
        {true, true, false, 'F', false},
        {false, false, false, 'F', false},
        {true, false, false, 'G', false},
    };
    for (const KeyCase& row : rows)
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = row.key;
        key.m_controlDown = row.control;
        key.m_altDown = row.alt;
        key.m_shiftDown = row.shift;
        // Each row is compared with the state just before it, since the two toggling rows flip the
        // frame in and out again.
        const bool before = main->m_frame->IsFullScreen();
        // FilterEvent is called directly as the application would call it. It returns 1 for a
        // handled key and -1 to let normal processing go on.
        const int verdict = wxTheApp->FilterEvent(key);
        EXPECT_EQ(main->m_frame->IsFullScreen() != before, row.toggles)
            << "ctrl " << row.control << " alt " << row.alt << " shift " << row.shift << " key " << row.key;
        // A switching key counts as processed, so that no menu accelerator takes it again.
        EXPECT_EQ(verdict, row.toggles ? 1 : -1);
    }
    // A Ctrl+F key-up must be passed on untouched.
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = 'F';
    up.m_controlDown = true;
    EXPECT_EQ(wxTheApp->FilterEvent(up), -1) << "only the key-down event toggles";
}

// Opening the editor with no autoload picks config.xml, writes that choice to config.ini and hides
// the start page.
TEST(MainWindowPanels, EmptyAutoloadBecomesConfigXmlAndIsSaved)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    MainWindow* main = MainWindow::GetInstance();
    OpenEditorFromTheMenu(main);
    ASSERT_NE(main->m_panel, nullptr);
    EXPECT_EQ(main->m_panel->m_templatePath, wxString("config.xml"));
    EXPECT_EQ(ReadConfigValue(dir, "autoload"), "config.xml");
    EXPECT_FALSE(main->m_startPanel->IsShown());
    EXPECT_TRUE(main->m_panel->m_ready);
}

TEST(MainWindowPanels, UsableAutoloadIsUsedWithoutWritingConfig)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    // mine.xml is a copy of the empty layout, so it loads. Opening it must leave config.ini byte
    // for byte as written.
    dir.Write("mine.xml", dir.Read("config.xml"));
    dir.Write("config.ini", "autoload=mine.xml\n");
    MainWindow* main = MainWindow::GetInstance();
    OpenEditorFromTheMenu(main);
    ASSERT_NE(main->m_panel, nullptr);
    EXPECT_EQ(main->m_panel->m_templatePath, wxString("mine.xml"));
    EXPECT_EQ(dir.Read("config.ini"), "autoload=mine.xml\n");
}

class MainWindowUnusableAutoload : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MainWindowUnusableAutoload, IsReplacedByConfigXmlAndSaved)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    // An empty parameter means no file exists, so autoload names missing.xml. Otherwise broken.xml
    // holds the given unparsable text.
    const std::string content = GetParam();
    if (!content.empty())
        dir.Write("broken.xml", content);
    dir.Write("config.ini", content.empty() ? "autoload=missing.xml\n" : "autoload=broken.xml\n");
    MainWindow* main = MainWindow::GetInstance();
    MessageBoxRecorder boxes;
    // The last argument false opens a live panel, as in the live-panel start in the frame tests.
    main->OpenPanel("", "", false);
    // A live panel with no address fails to connect; the template was
    // chosen before that.
    EXPECT_EQ(ReadConfigValue(dir, "autoload"), "config.xml");
}

INSTANTIATE_TEST_SUITE_P(Files, MainWindowUnusableAutoload, ::testing::Values("", "not xml at all <"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("Missing") : std::string("NotXml");
                         });

TEST(MainWindowPanels, UnreadableAutoloadNamesTheLayoutOfItsInterruptedSave)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    // Removing the first character of the layout below makes mine.xml unreadable as XML.
    const std::string whole = dir.Read("config.xml");
    // A rewrite in place of mine.xml that a kill stopped: the whole new
    // content is beside it.
    dir.Write("mine.xml", "!" + whole.substr(1));
    // The saving copy holds the whole layout, as a killed in-place rewrite would leave it.
    const std::string saving = NewSavingName("mine.xml");
    dir.Write(saving, whole);
    dir.Write("config.ini", "autoload=mine.xml\n");
    MainWindow* main = MainWindow::GetInstance();
    MessageBoxRecorder boxes;
    OpenEditorFromTheMenu(main);
    ASSERT_NE(main->m_panel, nullptr);
    // The editor falls back to config.xml. The box names the recovered file, which must hold the
    // saving copy's content, and the copy itself is gone.
    EXPECT_EQ(main->m_panel->m_templatePath, wxString("config.xml"));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
    EXPECT_EQ(std::string(boxes.Boxes()[0].message.utf8_str()),
              "mine.xml could not be read.\nThe layout of an interrupted save was kept as mine.recovered-1.xml.");
    EXPECT_EQ(std::string(boxes.Boxes()[0].caption.utf8_str()), "Error");
    EXPECT_EQ(dir.Read("mine.recovered-1.xml"), whole);
    EXPECT_FALSE(dir.Exists(saving));
}

TEST(MainWindowPanels, WrongRootElementSaysWhichFileAndWhatIsWrong)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    dir.Write("other.xml", "<?xml version=\"1.0\"?><template><background/><input/><title/><widgetList/></template>");
    // binary.xml has the right root itself. Its input type makes input_binary.xml be read too, and
    // that file's root is "description".
    dir.Write("binary.xml", "<?xml version=\"1.0\"?><root><background/><input type=\"INPUT_BINARY\"/><title/>"
                            "<widgetList/></root>");
    dir.Write("input_binary.xml", "<?xml version=\"1.0\"?><description><payload/></description>");
    const struct
    {
        const char* autoload;
        const char* message;
    } rows[] = {
        {"other.xml", "Cannot read other.xml: its root element is not \"root\"."},
        {"binary.xml", "Cannot read input_binary.xml: its root element is not \"root\"."},
    };
    MainWindow* main = MainWindow::GetInstance();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.autoload);
        // Each row changes autoload through WriteSetting, so the same main window is reused.
        main->WriteSetting(wxT("autoload"), wxString::FromUTF8(row.autoload));
        MessageBoxRecorder boxes;
        OpenEditorFromTheMenu(main);
        EXPECT_EQ(main->m_panel, nullptr);
        EXPECT_TRUE(main->m_startPanel->IsShown());
        // A failed open must take away the editor menus it added, leaving the start page's three.
        EXPECT_EQ(main->m_menuBar->GetMenuCount(), 3u) << "the editor menus must go again";
        ASSERT_EQ(boxes.Boxes().size(), 1u) << boxes.Describe();
        EXPECT_EQ(std::string(boxes.Boxes()[0].caption.utf8_str()), "Error");
        EXPECT_EQ(std::string(boxes.Boxes()[0].message.utf8_str()), row.message);
        EXPECT_EQ(boxes.Boxes()[0].style, wxOK | wxICON_ERROR);
    }
}

TEST(MainWindowPanels, HomeFromEditorRestoresMenusAndStoresTemplate)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    MainWindow* main = MainWindow::GetInstance();
    OpenEditorFromTheMenu(main);
    ASSERT_NE(main->m_panel, nullptr);
    ASSERT_TRUE(main->m_panel->m_editorMode);
    // The editor adds two menus to the three of the start page.
    EXPECT_EQ(main->m_menuBar->GetMenuCount(), 5u);
    // Changing the template path here shows that going home stores the panel's current path, not
    // the one it opened with.
    main->m_panel->m_templatePath = "other.xml";

    main->OnHome();
    EXPECT_EQ(main->m_panel, nullptr);
    EXPECT_TRUE(main->m_startPanel->IsShown());
    ASSERT_EQ(main->m_menuBar->GetMenuCount(), 3u);
    EXPECT_EQ(main->m_menuBar->GetMenuLabel(0), wxString("&File"));
    EXPECT_EQ(main->m_menuBar->GetMenuLabel(1), wxString("&View"));
    EXPECT_EQ(main->m_menuBar->GetMenuLabel(2), wxString("&Help"));
    wxMenu* view = main->m_menuBar->GetMenu(1);
    ASSERT_EQ(view->GetMenuItemCount(), 1u);
    EXPECT_EQ(view->FindItemByPosition(0)->GetItemLabel(), wxString("&View Fullscreen"));
    EXPECT_EQ(view->FindItemByPosition(0)->GetId(), ID_VIEW_FULLSCREEN);
    // The editor's path was written to config.ini when going home.
    EXPECT_EQ(ReadConfigValue(dir, "autoload"), "other.xml");
}

TEST(MainWindowPanels, OpenEditorTwiceKeepsTheOpenEditor)
{
    TempWorkDir dir(true);
    UseEmptyLayout(dir);
    MainWindow* main = MainWindow::GetInstance();
    OpenEditorFromTheMenu(main);
    KorvoPanel* first = main->m_panel;
    // A second open must not build a new panel or add the editor menus again.
    OpenEditorFromTheMenu(main);
    EXPECT_EQ(main->m_panel, first);
    EXPECT_EQ(main->m_menuBar->GetMenuCount(), 5u);
}

TEST(MainWindowPanels, HomeWithoutPanelShowsStartPageOnly)
{
    TempWorkDir dir;
    MainWindow* main = MainWindow::GetInstance();
    main->OnHome();
    EXPECT_TRUE(main->m_startPanel->IsShown());
    EXPECT_EQ(main->m_menuBar->GetMenuCount(), 3u);
    // Going home with nothing open must not write settings.
    EXPECT_FALSE(dir.Exists("config.ini"));
}

TEST(KorvoConfStartUp, OnInitBuildsTheMainWindowUnderPointDecimals)
{
    TempWorkDir dir;
    KorvoConf* app = static_cast<KorvoConf*>(wxTheApp);
    // The qualified calls run KorvoConf's own OnInit and OnExit on the running application object.
    ASSERT_TRUE(app->KorvoConf::OnInit());
    MainWindow* main = MainWindow::GetInstance();
    ASSERT_NE(main->m_frame, nullptr);
    EXPECT_TRUE(main->m_frame->IsShown());
    // Templates and descriptions store numbers with a decimal point.
    EXPECT_DOUBLE_EQ(wxAtof("1.5"), 1.5);
    EXPECT_EQ(wxString::Format("%0.2f", 2.5), wxString("2.50"));
    EXPECT_EQ(app->KorvoConf::OnExit(), 0);
}
