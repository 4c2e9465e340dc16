#include "KorvoConf.h"
#include "MainWindow.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
// The toolkit is built with its asserts on, and its own handler would open a
// dialog that a user can do nothing sensible with: the assert is logged and
// the program goes on, as the toolkit does after its handler returns.
void LogToolkitAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                      const wxString& message)
{
    std::fprintf(stderr, "Velquin: toolkit assertion failed in %s (%s:%d): %s %s\n",
                 static_cast<const char*>(function.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(condition.utf8_str()), static_cast<const char*>(message.utf8_str()));
}
}

KorvoConf::KorvoConf()
{
    // Idle events and interface updates go only to the windows that ask for
    // them (the frame, MainFrame.cpp): a live panel goes idle after every
    // packet and every paint, and sending both through each of its many
    // child windows every time costs more than anything it draws. No window
    // of ours handles either but the frame, whose menus keep their updates;
    // the toolkit's own idle work (deleting closed windows, its controls'
    // internal upkeep) does not depend on them.
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
}

bool KorvoConf::OnInit()
{
    wxSetAssertHandler(LogToolkitAssert);

    // Lives until the process ends, like the rest of the start-up state.
    wxLocale* locale = new wxLocale;
    bool localeSet;
    {
        wxLogNull quiet;
        localeSet = locale->Init(wxLANGUAGE_ENGLISH, wxLOCALE_LOAD_DEFAULT);
    }
    // Templates and descriptions write numbers with a point: where the
    // English locale is not installed, the numeric conventions at least
    // must be the C ones.
    if (!localeSet)
        std::setlocale(LC_NUMERIC, "C");

    std::srand(static_cast<unsigned>(std::time(NULL)));
    MainWindow::GetInstance();
    return true;
}

int KorvoConf::OnExit()
{
    MainWindow::GetInstance()->ShutdownNetwork();
    return 0;
}

int KorvoConf::FilterEvent(wxEvent& event)
{
    if (event.GetEventType() == wxEVT_KEY_DOWN)
    {
        const wxKeyEvent& key = static_cast<const wxKeyEvent&>(event);
        if (key.GetKeyCode() == 70 && key.ControlDown() && !key.AltDown())
        {
            MainWindow::GetInstance()->ToggleFullScreen();
            // Processed, not merely ignored: an ignored key goes on to the
            // native menu accelerators, and the View item's Ctrl+F would
            // switch the frame straight back.
            return Event_Processed;
        }
    }
    else if (event.GetEventType() == wxEVT_CHAR)
    {
        // Alt+letter opens a menu by its mnemonic. The number-only fields of
        // the start page and the dialogs would otherwise take the letter as
        // a character to refuse, and the menu would never hear of it.
        const wxKeyEvent& key = static_cast<const wxKeyEvent&>(event);
        if (key.AltDown() && !key.ControlDown())
            return Event_Ignore;
    }
    return Event_Skip;
}
