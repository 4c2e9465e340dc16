/*
 * Swaps the global message box interceptor for a recorder while the recorder lives, and pumps
 * pending toolkit events once or for a fixed time.
 */
#include "TestSupport.h"
#include "MessageBoxes.h"

#include <gtest/gtest.h>

bool UseEmptyLayout(const TempWorkDir& dir)
{
    dir.Write("config.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <background filename=\"icons/background.jpg\" "
              "type=\"0\"/>\n <input type=\"INPUT_ASCII\"/>\n <title string=\"Test\" image=\"\"/>\n <widgetList/>\n</root>\n");
    return true;
}

MessageBoxRecorder::MessageBoxRecorder()
{
    // The lambda captures this, so a box shown while it is installed must come while the recorder
    // lives; answers are used first in, first out.
    SetMessageBoxInterceptor([this](const wxString& message, const wxString& caption, long style) {
        m_boxes.push_back(Box{caption, message, style});
        if (m_answers.empty())
            return int(wxOK);
        int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    // Puts back an interceptor that fails the test, not the one that was there before, so
    // recorders do not nest.
    SetMessageBoxInterceptor([](const wxString& message, const wxString& caption, long) {
        ADD_FAILURE() << "unexpected message box \"" << caption.utf8_str().data() << "\": "
                      << message.utf8_str().data();
        return int(wxOK);
    });
}

std::string MessageBoxRecorder::Describe() const
{
    std::string text;
    for (const Box& box : m_boxes)
        text += "[" + std::string(box.caption.utf8_str()) + "] " + std::string(box.message.utf8_str()) + "\n";
    return text.empty() ? "(no boxes)" : text;
}

void ProcessPendingOnce()
{
    if (wxTheApp)
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

void PumpEvents(int milliseconds)
{
    // The predicate never holds, so this always pumps for the whole time.
    PumpEventsUntil([] { return false; }, milliseconds);
}
