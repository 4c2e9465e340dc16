#include "ThemeStyle.h"

#include <gtk/gtk.h>

namespace
{
void AddToChild(GtkWidget* child, gpointer provider);

void AddToTree(GtkWidget* widget, GtkCssProvider* provider)
{
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // A list is built of an inner button and entry of its own; the rules
    // must reach them, as a rule on a node reaches only that node's context.
    // (forall, not the children list: the list's button is an internal
    // child.)
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), AddToChild, provider);
}

void AddToChild(GtkWidget* child, gpointer provider)
{
    AddToTree(child, static_cast<GtkCssProvider*>(provider));
}
}

bool AddThemeStyle(wxWindow* control, const char* rules)
{
    GtkWidget* widget = static_cast<GtkWidget*>(control->GetHandle());
    if (widget == NULL)
        return false;
    GtkCssProvider* provider = gtk_css_provider_new();
    const bool taken = gtk_css_provider_load_from_data(provider, rules, -1, NULL);
    if (taken)
        AddToTree(widget, provider);
    g_object_unref(provider);
    // The control's best size was worked out with the old padding.
    control->InvalidateBestSize();
    return taken;
}
