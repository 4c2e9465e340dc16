#include "MainWindow.h"
#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "MainFrame.h"
#include "MessageBoxes.h"
#include "StartDialog.h"
#include "StartPanel.h"
#include "TemplateDocument.h"
#include "TemplateFiles.h"
#include "wxIPCtrl.h"

#include "quorvel.h"

#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/file.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
MainWindow* g_instance = NULL;

const char CONFIG_FILE[] = "config.ini";
// Inside the window manager's decorations.
const wxSize FRAME_MINIMUM(800, 600);
}

MainWindow::MainWindow()
    : m_config(NULL), m_sizer(NULL), m_frame(NULL), m_statusBar(NULL), m_menuBar(NULL), m_startPanel(NULL),
      m_panel(NULL)
{
}

MainWindow::~MainWindow()
{
}

MainWindow* MainWindow::GetInstance()
{
    if (g_instance == NULL)
    {
        // Stored before Initialize: the menu bar and the start page reach
        // the frame through this very call while they are being built.
        g_instance = new MainWindow;
        g_instance->Initialize();
    }
    return g_instance;
}

void MainWindow::Initialize()
{
    wxInitAllImageHandlers();

    if (!quorvel_winsock_init())
        throw wxString::FromUTF8(quorvel_strerror(quorvel_get_error()));

    const wxSize display = wxGetDisplaySize();
    const bool shortDisplay = display.GetHeight() == 600;
    wxSize frameSize(800, 600);
    long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER;
    if (shortDisplay)
    {
        frameSize = wxSize(800, 570);
        style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxMAXIMIZE;
    }

    m_frame = new MainFrame(wxT("Velquin"), frameSize, style);
    if (shortDisplay)
        m_frame->Maximize();
    else
    {
        m_frame->SetMinSize(FRAME_MINIMUM);
        m_keepsMinimumSize = true;
    }

    m_statusBar = m_frame->CreateStatusBar(1, wxSTB_DEFAULT_STYLE, 0);
    m_statusBar->SetStatusText(wxT("Velquin ver. ") + AppVersion, 0);

    m_menuBar = new KorvoMenuBar();
    // No window manager has told the toolkit of its decorations yet: the
    // frame's outer size is the frame itself, and what it holds beside its
    // client area is its menu bar and status bar.
    m_frameChrome = m_frame->GetSize() - m_frame->GetClientSize();
    m_statusBarHeight = m_statusBar->GetSize().GetHeight();
    m_startPanel = new StartPanel();
    m_panel = NULL;

    m_sizer = new wxBoxSizer(wxVERTICAL);
    m_sizer->Add(m_startPanel, 1, wxEXPAND, 0);
    m_frame->SetSizer(m_sizer);
    m_sizer->Layout();

    m_frame->SetBackgroundColour(*wxWHITE);
    m_frame->Centre(wxBOTH);

    ReadConfig();

    const bool skipStart = m_config->Read(wxT("skipStart"), wxEmptyString) == wxT("true");
    const wxString ip = m_config->Read(wxT("ip"), wxEmptyString);
    const wxString port = wxT("65100");
    const bool fullscreen = m_config->Read(wxT("fullscreen"), wxEmptyString) == wxT("true");

    if (!fullscreen)
    {
        const wxString screensize = m_config->Read(wxT("screensize"), wxT("800,600"));
        // At most 19 bytes of the stored text are looked at; a longer text is cut.
        char sizeText[20] = {};
        const wxScopedCharBuffer narrow = screensize.mb_str(wxConvLibc);
        if (narrow.data() != NULL)
            std::strncpy(sizeText, narrow.data(), sizeof(sizeText) - 1);
        char* state = NULL;
        const char* widthPart = strtok_r(sizeText, ",", &state);
        const char* heightPart = widthPart != NULL ? strtok_r(NULL, ",", &state) : NULL;
        const int width = widthPart != NULL ? std::atoi(widthPart) : 0;
        // Without a second number the frame keeps its height.
        const int height = heightPart != NULL ? std::atoi(heightPart) : wxDefaultCoord;
        // The stored size is the frame's without the window manager's
        // border and title bar; the toolkit sizes the frame by its outer
        // size, as far as it knows the decorations yet.
        const wxSize decorations = m_frame->GetSize() - UndecoratedSize();
        m_frame->SetSize(wxDefaultCoord, wxDefaultCoord, width + decorations.GetWidth(),
                         height == wxDefaultCoord ? wxDefaultCoord : height + decorations.GetHeight(),
                         wxSIZE_USE_EXISTING);
    }

    m_frame->Show(true);
    m_frame->Bind(wxEVT_SIZE, [](wxSizeEvent& event) { MainWindow::GetInstance()->OnFrameSize(event); });
    if (fullscreen)
        ToggleFullScreen();

    if (skipStart)
        OpenPanel(ip, port, false);
    else if (m_config->Read(wxT("skipQuestion"), wxEmptyString) != wxT("true"))
        StartDialog::Open(false, ip, port, fullscreen, false);

    if (!ip.IsEmpty())
    {
        m_startPanel->m_ipCtrl->SetValue(ip);
        m_startPanel->m_portText->SetValue(port);
    }
}

void MainWindow::ToggleFullScreen()
{
    const long options = wxFULLSCREEN_NOTOOLBAR | wxFULLSCREEN_NOSTATUSBAR | wxFULLSCREEN_NOBORDER;
    const bool entering = !m_frame->IsFullScreen();
    if (entering)
        m_framedClientSize = m_frame->GetClientSize();
    else
        KeepMinimumSize();
    m_frame->ShowFullScreen(entering, options);
    // The toolkit gives back the frame's outer size as it knew it before the
    // window manager had told it the size of its decorations: the frame came
    // back taller and wider than it left.
    m_restoringFramedSize =
        !entering && m_framedClientSize.GetWidth() > 0 && m_framedClientSize.GetHeight() > 0;
    if (m_restoringFramedSize)
        m_frame->SetClientSize(m_framedClientSize);
    if (m_panel != NULL)
        m_panel->Redraw();
}

void MainWindow::OnFrameSize(wxSizeEvent& event)
{
    KeepMinimumSize();
    if (m_restoringFramedSize && !m_frame->IsFullScreen())
    {
        if (m_frame->GetClientSize() == m_framedClientSize)
            m_restoringFramedSize = false;
        else
            m_frame->SetClientSize(m_framedClientSize);
    }
    const wxSize size = m_frame->GetSize();
    if (m_panel != NULL)
    {
        m_statusBar->SetStatusText(wxT("Screen size: ") + wxString::Format(wxT("(%d,%d)"), size.GetWidth(),
                                                                           size.GetHeight()),
                                   0);
        m_panel->Redraw();
    }
    event.Skip();
}

bool MainWindow::SaveStartSettings(bool autoconnect, const wxString& ip, const wxString& port, bool fullscreen,
                                   bool dontAsk)
{
    // What the keys held, so that a save that fails leaves the settings in
    // memory as they are on disk: a later save of another key would store
    // them behind the user's back.
    const wxString keys[] = {wxT("skipStart"), wxT("ip"), wxT("port"), wxT("skipQuestion"), wxT("fullscreen"),
                             wxT("screensize")};
    std::vector<std::pair<bool, wxString>> before;
    for (const wxString& key : keys)
    {
        wxString value;
        const bool held = m_config->Read(key, &value);
        before.emplace_back(held, value);
    }

    m_config->Write(wxT("skipStart"),
                    (!ip.IsEmpty() && !port.IsEmpty() && autoconnect) ? wxT("true") : wxT("false"));
    m_config->Write(wxT("ip"), ip);
    m_config->Write(wxT("port"), port);
    m_config->Write(wxT("skipQuestion"), dontAsk ? wxT("true") : wxT("false"));
    if (fullscreen)
        m_config->Write(wxT("fullscreen"), wxT("true"));
    else
    {
        // Not the outer size: a restart applies it to a frame whose
        // decorations are not known yet, which would then grow by them at
        // every save and start.
        const wxSize size = UndecoratedSize();
        m_config->Write(wxT("fullscreen"), wxT("false"));
        m_config->Write(wxT("screensize"), wxString::Format(wxT("%d,%d"), size.GetWidth(), size.GetHeight()));
    }

    wxString reason;
    const SaveResult result = SaveConfig(&reason);
    if (result == SAVE_DONE_WITH_ERROR)
        ShowMessageBox(wxT("The start settings were saved.\n\n") + reason, wxT("Error"), wxOK | wxICON_ERROR);
    else if (result != SAVE_DONE)
    {
        for (std::size_t i = 0; i < before.size(); ++i)
        {
            if (before[i].first)
                m_config->Write(keys[i], before[i].second);
            else
                m_config->DeleteEntry(keys[i], false);
        }
        ShowMessageBox(wxT("The start settings could not be saved.\n\n") + reason, wxT("Error"), wxOK | wxICON_ERROR);
        return false;
    }
    m_startPanel->m_ipCtrl->SetValue(ip);
    m_startPanel->m_portText->SetValue(port);
    return true;
}

void MainWindow::KeepMinimumSize()
{
    // The toolkit keeps a minimum as an outer size, and moves it along when
    // the window manager's decorations change (they go in fullscreen) only
    // if the frame stands exactly at its minimum at that moment, which
    // depends on the order in which the window manager's answers arrive. A
    // minimum left larger by the decorations kept the frame from coming out
    // of fullscreen at its old size. Set again from the decorations as the
    // toolkit sees them now, it always means 800 x 600 inside them.
    if (!m_keepsMinimumSize)
        return;
    const wxSize minimum = FRAME_MINIMUM + (m_frame->GetSize() - UndecoratedSize());
    if (m_frame->GetMinSize() != minimum)
        m_frame->SetMinSize(minimum);
}

wxSize MainWindow::UndecoratedSize() const
{
    wxSize size = m_frame->GetClientSize() + m_frameChrome;
    // Fullscreen hides the status bar.
    if (!m_statusBar->IsShown())
        size.y -= m_statusBarHeight;
    return size;
}

void MainWindow::ShutdownNetwork()
{
    quorvel_winsock_cleanup();
}

void MainWindow::WriteSetting(const wxString& key, const wxString& value)
{
    m_config->Write(key, value);
    SaveConfig(NULL);
}

void MainWindow::ReadConfig()
{
    // A missing config.ini is normal on a first run: every key then takes
    // its default, and the first save creates the file.
    wxLogNull quiet;
    const std::string path(wxString(CONFIG_FILE).fn_str());
    // A save cut short before its rename leaves a copy beside the file,
    // which holds the old settings all the same: the copy has no use.
    RemoveSaveLeftovers(path);
    std::string bytes;
    const SettingsReadResult result = ReadSettingsFile(path, bytes);
    m_configUnreadable = result == SETTINGS_UNREADABLE;
    wxString text;
    if (!m_configUnreadable && !bytes.empty())
    {
        // The whole file is decoded at once, its encoding told by its
        // byte-order mark (UTF-8 without one): the configuration's own
        // reader of a file in UTF-16 or UTF-32 stopped at its first zero
        // byte, and the next save wrote the file without its keys.
        text = wxString(bytes.data(), wxConvAuto(), bytes.size());
        m_configUnreadable = text.IsEmpty();
    }
    // Built from the text, not on the file: a configuration with no file of
    // its own never writes config.ini itself; SaveConfig does.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    wxMemoryInputStream in(utf8.data(), utf8.length());
    delete m_config;
    m_config = new wxFileConfig(in, wxConvUTF8);
    // A rewrite in place that a kill cut short: the file is made plain again
    // with the settings it stands for.
    if (result == SETTINGS_INTERRUPTED && !m_configUnreadable)
        SaveConfig(NULL);
}

SaveResult MainWindow::SaveConfig(wxString* reason)
{
    wxString failure;
    SaveResult result = SAVE_NOT_DONE;
    // A config.ini that exists but could not be read holds keys this
    // program does not know: writing the settings over it would lose them.
    if (m_configUnreadable)
        failure = wxT("config.ini could not be read, so it is not overwritten.");
    else
    {
        wxMemoryOutputStream out;
        std::string why;
        if (!m_config->Save(out, wxConvAuto()))
            failure = wxT("The settings could not be written out for config.ini.");
        else
        {
            std::string bytes(out.GetSize(), '\0');
            out.CopyTo(&bytes[0], bytes.size());
            // The settings are saved like a template: a save that fails or
            // is killed part-way leaves the old or the new settings whole, a
            // linked config.ini stays a link, and the file keeps its owner
            // and rights.
            result = ReplaceFile(std::string(wxString(CONFIG_FILE).fn_str()), bytes, &why);
            const wxString because(why.c_str(), wxConvFile);
            switch (result)
            {
            case SAVE_DONE:
                return result;
            case SAVE_DONE_WITH_ERROR:
                failure = wxT("config.ini holds the new settings, but ") + because + wxT(".");
                break;
            case SAVE_UNDONE:
                failure = wxT("Cannot save config.ini: ") + because +
                          wxT(".\nconfig.ini still holds the settings from before.");
                break;
            case SAVE_IN_DOUBT:
                failure = wxT("Cannot save config.ini: ") + because +
                          wxT(".\nconfig.ini could not be read back: it holds the settings from before or the "
                              "new ones.");
                break;
            default:
                failure = wxT("Cannot save config.ini: ") + because + wxT(".");
                break;
            }
        }
    }
    std::fprintf(stderr, "Velquin: %s\n", static_cast<const char*>(failure.utf8_str()));
    if (reason != NULL)
        *reason = failure;
    return result;
}

void MainWindow::RestoreMenus()
{
    for (int i = 0; i < 3; ++i)
        delete m_menuBar->Remove(1);
    wxMenu* view = new wxMenu;
    view->AppendCheckItem(ID_VIEW_FULLSCREEN, wxT("&View Fullscreen"), wxEmptyString);
    m_menuBar->Insert(1, view, wxT("&View"));
}

void MainWindow::OpenPanel(const wxString& ip, const wxString& port, bool editorMode)
{
    try
    {
        if (m_panel != NULL)
        {
            m_panel->Hide();
            m_panel->Close(false);
            m_panel = NULL;
        }

        wxString autoload = m_config->Read(wxT("autoload"), wxEmptyString);
        bool usable = false;
        if (!autoload.IsEmpty())
        {
            // A file refused for its size or depth is left to the panel,
            // whose box tells the user why it is not taken.
            wxXmlDocument probe;
            wxString refusal;
            usable = LoadTemplateFile(autoload, probe, &refusal) || !refusal.empty();
            // The panel reads config.xml instead and never looks beside this
            // template again: the layout of a save that a kill tore is named
            // now or never. config.xml's own leftovers are the panel's.
            if (!usable && autoload != wxT("config.xml"))
            {
                const std::string recovered = TidyInterruptedSaves(std::string(autoload.fn_str()));
                const wxString text = autoload + wxT(" could not be read.\n") +
                                      wxT("The layout of an interrupted save was kept as ") +
                                      wxString(recovered.c_str(), wxConvFile) + wxT(".");
                if (!recovered.empty())
                    ShowMessageBox(text, wxT("Error"), wxOK | wxICON_ERROR);
            }
        }
        if (!usable)
        {
            autoload = wxT("config.xml");
            WriteSetting(wxT("autoload"), autoload);
        }

        m_panel = new KorvoPanel(ip, port, autoload, editorMode);

        m_startPanel->Hide();
        m_sizer->Add(m_panel, 1, wxEXPAND, 0);
        m_panel->Show();
        m_sizer->Layout();
    }
    catch (const wxString& text)
    {
        if (editorMode)
            RestoreMenus();
        m_startPanel->Show();
        m_panel = NULL;
        m_sizer->Layout();
        if (!text.IsEmpty())
            ShowMessageBox(text, wxT("Error"), wxOK | wxICON_ERROR);
    }
}

void MainWindow::OnHome()
{
    if (m_panel != NULL)
    {
        if (m_panel->m_editorMode)
        {
            RestoreMenus();
            WriteSetting(wxT("autoload"), m_panel->m_templatePath);
        }
        m_panel->Close(false);
        m_panel = NULL;
    }
    m_startPanel->Show();
    m_sizer->Layout();
}
