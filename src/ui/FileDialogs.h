#ifndef VELQUIN_FILEDIALOGS_H
#define VELQUIN_FILEDIALOGS_H

#include "common.h"

#include <functional>

// Every file dialog of the program goes through ShowFileDialog: modal, on the
// given parent, no default folder or file, the title, wildcard and style
// (open, or save with its overwrite prompt) as wxFileDialog takes them. The
// result is the chosen path, or an empty text when the user cancelled.
wxString ShowFileDialog(wxWindow* parent, const wxString& title, const wxString& wildcard, long style);

// A test installs an interceptor to record the dialogs and answer them with a
// path (empty: cancelled) instead of showing a modal window; an empty
// function restores the real dialog.
using FileDialogInterceptor =
    std::function<wxString(const wxString& title, const wxString& wildcard, long style)>;
void SetFileDialogInterceptor(FileDialogInterceptor interceptor);

#endif
