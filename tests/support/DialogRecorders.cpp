/*
 * Stands in for the user at dialogs while a test runs. FileDialogRecorder installs a file dialog
 * interceptor that logs each request and pops the next queued path. Its destructor installs the
 * failing interceptor, not whichever was there before. ModalDialogAnswerer registers as a modal
 * dialog hook. For each dialog, Enter counts it and returns the code of the next queued answer.
 */
#include "DialogRecorders.h"
#include "FileDialogs.h"

#include <gtest/gtest.h>

FileDialogRecorder::FileDialogRecorder()
{
    // The lambda captures this; the destructor replaces it, so it is not called after the recorder
    // is gone.
    SetFileDialogInterceptor([this](const wxString& title, const wxString& wildcard, long style) {
        m_dialogs.push_back(Dialog{title, wildcard, style});
        if (m_answers.empty())
            return wxString();
        const wxString answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

FileDialogRecorder::~FileDialogRecorder()
{
    FailOnUnexpectedFileDialogs();
}

std::string FileDialogRecorder::Describe() const
{
    std::string text;
    for (const Dialog& dialog : m_dialogs)
        text += "[" + std::string(dialog.title.utf8_str()) + "] " + std::string(dialog.wildcard.utf8_str()) + "\n";
    return text.empty() ? "(no file dialogs)" : text;
}

void FailOnUnexpectedFileDialogs()
{
    SetFileDialogInterceptor([](const wxString& title, const wxString&, long) {
        // Records a failure without stopping the test; the empty answer cancels the dialog.
        ADD_FAILURE() << "unexpected file dialog \"" << title.utf8_str().data() << "\"";
        return wxString();
    });
}

ModalDialogAnswerer::ModalDialogAnswerer()
{
    Register();
}

ModalDialogAnswerer::~ModalDialogAnswerer()
{
    Unregister();
}

int ModalDialogAnswerer::Enter(wxDialog* dialog)
{
    ++m_shown;
    if (m_answers.empty())
    {
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_str().data() << "\"";
        return wxID_CANCEL;
    }
    // The answer is taken off the queue before it runs, so a dialog it opens in turn gets the next
    // answer.
    Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer(dialog);
}

void ModalDialogAnswerer::Exit(wxDialog*)
{
}
