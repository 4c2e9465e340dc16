/*
 * Reads back what the display server currently holds for a window's client area and returns it as
 * a wxImage. The widget's server-side window is looked up, the display is synced so that drawing
 * already requested is carried out, and the client rectangle is fetched as a pixbuf. The pixbuf's
 * rows are then copied into the image's packed RGB buffer.
 */
#include "WindowPixels.h"

#include <cstring>

// The few toolkit port functions needed, declared here to spare the tests
// the port's development headers.
extern "C"
{
GdkWindow* gtk_widget_get_window(GtkWidget* widget);
void gdk_display_sync(void* display);
void* gdk_display_get_default(void);
GdkPixbuf* gdk_pixbuf_get_from_window(GdkWindow* window, int x, int y, int width, int height);
unsigned char* gdk_pixbuf_get_pixels(const GdkPixbuf* pixbuf);
int gdk_pixbuf_get_rowstride(const GdkPixbuf* pixbuf);
int gdk_pixbuf_get_n_channels(const GdkPixbuf* pixbuf);
int gdk_pixbuf_get_width(const GdkPixbuf* pixbuf);
int gdk_pixbuf_get_height(const GdkPixbuf* pixbuf);
void g_object_unref(void* object);
}

wxImage WindowPixels(wxWindow* window)
{
    GdkWindow* native = gtk_widget_get_window(reinterpret_cast<GtkWidget*>(window->GetHandle()));
    const wxSize size = window->GetClientSize();
    // A widget with no server-side window yet, or an empty client area, gives an empty image
    // instead of a capture.
    if (native == NULL || size.GetWidth() <= 0 || size.GetHeight() <= 0)
        return wxImage();
    // Everything asked of the server so far is carried out before we look.
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(native, 0, 0, size.GetWidth(), size.GetHeight());
    if (pixels == NULL)
        return wxImage();
    const int width = gdk_pixbuf_get_width(pixels);
    const int height = gdk_pixbuf_get_height(pixels);
    const int stride = gdk_pixbuf_get_rowstride(pixels);
    const int channels = gdk_pixbuf_get_n_channels(pixels);
    const unsigned char* source = gdk_pixbuf_get_pixels(pixels);
    // The image is not cleared because the loop below writes all three bytes of every pixel.
    wxImage image(width, height, false);
    unsigned char* target = image.GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(target + (size_t(y) * width + x) * 3, source + size_t(y) * stride + size_t(x) * channels, 3);
    // The pixbuf is released only after all of its pixels have been copied.
    g_object_unref(pixels);
    return image;
}
