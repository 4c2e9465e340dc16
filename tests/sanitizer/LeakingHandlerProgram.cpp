// The program's own start-up with one deliberate leak in a timer handler of
// ours, built only in the address-sanitizer build: the leak check at exit
// must report that leak, naming the handler (and, with stacks unwound in
// full, the toolkit's main loop below it), and nothing of the toolkit's own.

#include "KorvoConf.h"
#include "MainWindow.h"

#include <wx/timer.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Where the lost block's address passes through: cleared again at once, so
// that nothing the leak check scans still points at the block.
void* volatile g_passing = NULL;
}

class LeakCheckApp : public KorvoConf
{
public:
    bool OnInit() override
    {
        if (!KorvoConf::OnInit())
            return false;
        m_timer.Bind(wxEVT_TIMER, &LeakCheckApp::OnLeakTimer, this);
        m_timer.StartOnce(100);
        return true;
    }

    void OnLeakTimer(wxTimerEvent&)
    {
        void* lost = std::malloc(4096);
        std::memset(lost, 0x5a, 4096);
        g_passing = lost;
        g_passing = NULL;
        MainWindow::GetInstance()->m_frame->Close(true);
    }

private:
    wxTimer m_timer;
};

wxIMPLEMENT_APP(LeakCheckApp);
