#include "DialogText.h"

wxFont FormFont()
{
    return wxFont(7, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString,
                  wxFONTENCODING_DEFAULT);
}

wxStaticText* AddHeading(wxWindow* form, const wxString& text, const wxPoint& position, int maxWidth)
{
    wxStaticText* heading = new wxStaticText(form, wxID_ANY, text, position);
    heading->SetFont(SharedFonts[FONT_10_BOLD]);
    if (maxWidth > 0)
        heading->Wrap(maxWidth);
    // The toolkit measures a text once, in the font it was made with; the
    // wider bold text would lose its end.
    wxClientDC dc(heading);
    dc.SetFont(heading->GetFont());
    const wxSize extent = dc.GetMultiLineTextExtent(heading->GetLabel());
    heading->SetSize(wxSize(extent.GetWidth() + 2, extent.GetHeight()));
    return heading;
}
