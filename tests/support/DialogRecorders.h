#ifndef VELQUIN_DIALOGRECORDERS_H
#define VELQUIN_DIALOGRECORDERS_H

// The file dialogs and the toolkit's other modal dialogs of a test, recorded
// and answered in place of the user, so that none ever blocks a test.

#include "common.h"

#include <wx/modalhook.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Records every file dialog (ShowFileDialog) while it lives and answers each
// with the next queued path; an empty path, or none queued, is a cancel.
class FileDialogRecorder
{
public:
    struct Dialog
    {
        wxString title;
        wxString wildcard;
        long style;
    };

    FileDialogRecorder();
    ~FileDialogRecorder();

    void Answer(const wxString& path) { m_answers.push_back(path); }
    const std::vector<Dialog>& Dialogs() const { return m_dialogs; }
    std::string Describe() const;

private:
    std::vector<Dialog> m_dialogs;
    std::deque<wxString> m_answers;
};

// Answers the toolkit's modal dialogs (choice dialogs and the like) while it
// lives: each dialog is handed to the next queued answer, which may set the
// dialog up and returns the code ShowModal is to give. A dialog with no
// answer left fails the test and is cancelled.
class ModalDialogAnswerer : public wxModalDialogHook
{
public:
    using Answer = std::function<int(wxDialog* dialog)>;

    ModalDialogAnswerer();
    ~ModalDialogAnswerer();

    void Add(Answer answer) { m_answers.push_back(std::move(answer)); }
    int Shown() const { return m_shown; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::deque<Answer> m_answers;
    int m_shown = 0;
};

// Installed by the test main: a file dialog that no test expects fails it.
void FailOnUnexpectedFileDialogs();

#endif
