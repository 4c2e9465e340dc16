/*
 * Measures the room for text through GTK: a list's handle is a bin that wraps its entry, so the
 * entry is taken out of it.
 */
#include "TextRoom.h"

#include <gtk/gtk.h>

int TextRoom(wxWindow* control)
{
    GtkWidget* widget = static_cast<GtkWidget*>(control->GetHandle());
    if (widget != NULL && !GTK_IS_ENTRY(widget) && GTK_IS_BIN(widget))
        widget = gtk_bin_get_child(GTK_BIN(widget));
    if (widget == NULL || !GTK_IS_ENTRY(widget))
        return -1;
    GdkRectangle area;
    gtk_entry_get_text_area(GTK_ENTRY(widget), &area);
    return area.width;
}

std::string TextCut(wxWindow* control, const wxString& text)
{
    const int needed = control->GetTextExtent(text).GetWidth();
    const int room = TextRoom(control);
    // A control without an entry has room -1, so any text is reported as cut: text needing 120
    // pixels with room 100 yields the message.
    if (room >= needed)
        return std::string();
    return "\"" + std::string(text.utf8_str()) + "\" needs " + std::to_string(needed) + " pixels of " +
           std::to_string(control->GetFont().GetPointSize()) + "-point text, the control has " +
           std::to_string(room) + " of " + std::to_string(control->GetSize().GetWidth());
}
