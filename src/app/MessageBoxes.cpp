/*
 * Routes message boxes shown through ShowMessageBox to an installed interceptor when one is set,
 * and otherwise to wxMessageBox with no parent window.
 */
#include "MessageBoxes.h"

namespace
{
MessageBoxInterceptor& Interceptor()
{
    static MessageBoxInterceptor interceptor;
    return interceptor;
}
}

int ShowMessageBox(const wxString& message, const wxString& caption, long style)
{
    if (Interceptor())
        return Interceptor()(message, caption, style);
    return wxMessageBox(message, caption, style, NULL);
}

void SetMessageBoxInterceptor(MessageBoxInterceptor interceptor)
{
    Interceptor() = std::move(interceptor);
}
