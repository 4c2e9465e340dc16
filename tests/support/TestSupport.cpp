#include "TestSupport.h"
#include "MessageBoxes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

TempWorkDir::TempWorkDir(bool withData)
{
    char pattern[] = "/tmp/velquin-test-XXXXXX";
    char* made = mkdtemp(pattern);
    if (made == NULL)
        throw std::runtime_error("cannot make a temporary directory");
    m_path = made;
    m_previous = fs::current_path().string();
    if (withData)
        fs::copy(VELQUIN_DATA_DIR, m_path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::current_path(m_path);
}

TempWorkDir::~TempWorkDir()
{
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

void TempWorkDir::Write(const std::string& name, const std::string& content) const
{
    std::ofstream out(File(name), std::ios::binary);
    out << content;
}

std::string TempWorkDir::Read(const std::string& name) const
{
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempWorkDir::Exists(const std::string& name) const
{
    return fs::exists(File(name));
}

bool UseEmptyLayout(const TempWorkDir& dir)
{
    dir.Write("config.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <background filename=\"icons/background.jpg\" "
              "type=\"0\"/>\n <input type=\"INPUT_ASCII\"/>\n <title string=\"Test\" image=\"\"/>\n <widgetList/>\n</root>\n");
    return true;
}

MessageBoxRecorder::MessageBoxRecorder()
{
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
    PumpEventsUntil([] { return false; }, milliseconds);
}
