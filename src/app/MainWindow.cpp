#include "MainWindow.h"
#include "KorvoMenuBar.h"
#include "KorvoPanel.h"
#include "MainFrame.h"
#include "MessageBoxes.h"
#include "StartDialog.h"
#include "StartPanel.h"
#include "TemplateFiles.h"
#include "wxIPCtrl.h"

#include "quorvel.h"

#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/wfstream.h>
#include <wx/xml/xml.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
MainWindow* g_instance = NULL;

const char CONFIG_FILE[] = "config.ini";
const char CONFIG_TEMP_FILE[] = "config.ini.new";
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
        m_frame->SetMinSize(wxSize(800, 600));

    m_statusBar = m_frame->CreateStatusBar(1, wxSTB_DEFAULT_STYLE, 0);
    m_statusBar->SetStatusText(wxT("Velquin ver. ") + AppVersion, 0);

    m_menuBar = new KorvoMenuBar();
    m_startPanel = new StartPanel();
    m_panel = NULL;

    m_sizer = new wxBoxSizer(wxVERTICAL);
    m_sizer->Add(m_startPanel, 1, wxEXPAND, 0);
    m_frame->SetSizer(m_sizer);
    m_sizer->Layout();

    m_frame->SetBackgroundColour(*wxWHITE);
    m_frame->Centre(wxBOTH);

    {
        // A missing config.ini is normal on a first run: every key then
        // takes its default, and the first save creates the file.
        wxLogNull quiet;
        wxFileInputStream configStream(CONFIG_FILE);
        if (configStream.IsOk())
            m_config = new wxFileConfig(configStream, wxConvAuto());
        else
        {
            wxStringInputStream empty(wxEmptyString);
            m_config = new wxFileConfig(empty, wxConvAuto());
        }
    }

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
        m_frame->SetSize(wxDefaultCoord, wxDefaultCoord, width, height, wxSIZE_USE_EXISTING);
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

void MainWindow::SaveStartSettings(bool autoconnect, const wxString& ip, const wxString& port, bool fullscreen,
                                   bool dontAsk)
{
    m_config->Write(wxT("skipStart"),
                    (!ip.IsEmpty() && !port.IsEmpty() && autoconnect) ? wxT("true") : wxT("false"));
    m_config->Write(wxT("ip"), ip);
    m_config->Write(wxT("port"), port);
    m_config->Write(wxT("skipQuestion"), dontAsk ? wxT("true") : wxT("false"));
    m_startPanel->m_ipCtrl->SetValue(ip);
    m_startPanel->m_portText->SetValue(port);
    if (fullscreen)
        m_config->Write(wxT("fullscreen"), wxT("true"));
    else
    {
        const wxSize size = m_frame->GetSize();
        m_config->Write(wxT("fullscreen"), wxT("false"));
        m_config->Write(wxT("screensize"), wxString::Format(wxT("%d,%d"), size.GetWidth(), size.GetHeight()));
    }
    SaveConfig();
}

void MainWindow::ShutdownNetwork()
{
    quorvel_winsock_cleanup();
}

void MainWindow::WriteSetting(const wxString& key, const wxString& value)
{
    m_config->Write(key, value);
    SaveConfig();
}

void MainWindow::SaveConfig()
{
    // Written beside the old file and renamed over it, so that a save that
    // fails part-way never leaves a truncated config.ini behind.
    bool written = false;
    {
        wxLogNull quiet;
        wxFileOutputStream out(CONFIG_TEMP_FILE);
        written = out.IsOk() && m_config->Save(out, wxConvAuto()) && out.Close();
    }
    if (!written || !wxRenameFile(CONFIG_TEMP_FILE, CONFIG_FILE, true))
    {
        wxLogNull quiet;
        wxRemoveFile(CONFIG_TEMP_FILE);
    }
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
            wxXmlDocument probe;
            usable = probe.Load(autoload, wxT("UTF-8"), 0);
            // The panel reads config.xml instead and never looks beside this
            // template again: the layout of a save that a kill tore is named
            // now or never. config.xml's own leftovers are the panel's.
            if (!usable && autoload != wxT("config.xml"))
            {
                const std::string recovered = TidyInterruptedSaves(std::string(autoload.fn_str()), false);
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
