#ifndef VELQUIN_MESSAGEBOXES_H
#define VELQUIN_MESSAGEBOXES_H

#include "common.h"

#include <functional>

// Every message box of the program goes through ShowMessageBox: modal, no
// parent window, caption, text and style (buttons and icon) as wxMessageBox
// takes them; the answer is wxOK, wxYES, wxNO or wxCANCEL.
int ShowMessageBox(const wxString& message, const wxString& caption, long style);

// A test installs an interceptor to record the boxes and answer them instead
// of showing a modal window; an empty function restores the real box.
using MessageBoxInterceptor = std::function<int(const wxString& message, const wxString& caption, long style)>;
void SetMessageBoxInterceptor(MessageBoxInterceptor interceptor);

#endif
