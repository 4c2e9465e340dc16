/*
 * Sends each file dialog either to the installed interceptor or to a real modal wxFileDialog. The
 * interceptor is a function-local static, so setting it affects every later call.
 */
#include "FileDialogs.h"

#include <wx/filedlg.h>

namespace
{
FileDialogInterceptor& Interceptor()
{
    static FileDialogInterceptor interceptor;
    return interceptor;
}
}

wxString ShowFileDialog(wxWindow* parent, const wxString& title, const wxString& wildcard, long style)
{
    if (Interceptor())
        return Interceptor()(title, wildcard, style);
    wxFileDialog chooser(parent, title, wxEmptyString, wxEmptyString, wildcard, style);
    // Cancel, or any close other than OK, yields an empty path.
    if (chooser.ShowModal() != wxID_OK)
        return wxEmptyString;
    return chooser.GetPath();
}

void SetFileDialogInterceptor(FileDialogInterceptor interceptor)
{
    Interceptor() = std::move(interceptor);
}
