#include "MessageBoxes.h"

#include <cstdio>
#include <cstdlib>

namespace
{
MessageBoxInterceptor& Interceptor()
{
    static MessageBoxInterceptor interceptor;
    return interceptor;
}

// A run driven from outside (the whole-program tests) names a file in
// VELQUIN_MESSAGE_LOG: each box is written there as one line, its caption,
// a tab and its text with line ends as \n, before it shows. The window
// system tells such a driver a box's caption but not its text.
void LogBox(const wxString& message, const wxString& caption)
{
    const char* path = std::getenv("VELQUIN_MESSAGE_LOG");
    if (path == NULL || *path == '\0')
        return;
    FILE* log = std::fopen(path, "a");
    if (log == NULL)
        return;
    wxString text = message;
    text.Replace(wxT("\\"), wxT("\\\\"));
    text.Replace(wxT("\n"), wxT("\\n"));
    std::fprintf(log, "%s\t%s\n", caption.utf8_str().data(), text.utf8_str().data());
    std::fclose(log);
}
}

int ShowMessageBox(const wxString& message, const wxString& caption, long style)
{
    if (Interceptor())
        return Interceptor()(message, caption, style);
    LogBox(message, caption);
    return wxMessageBox(message, caption, style, NULL);
}

void SetMessageBoxInterceptor(MessageBoxInterceptor interceptor)
{
    Interceptor() = std::move(interceptor);
}
