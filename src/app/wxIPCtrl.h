#ifndef VELQUIN_WXIPCTRL_H
#define VELQUIN_WXIPCTRL_H

#include "common.h"

// Ids of the parts; each octet field and dot carries the base plus its index.
enum
{
    ID_IP_FRAME = 2000,
    ID_IP_DOT = 2001,    // 2001 to 2003
    ID_IP_OCTET = 2004,  // 2004 to 2007
    ID_IP_PAD = 2008     // 2008 (left) and 2009 (right)
};

// Room the parts take from the given position; nothing lays them out again.
inline const wxSize IP_CTRL_SIZE(170, 25);

// An IPv4 address entry: four numeric octet fields separated by dots inside
// one frame. The object is never created as a window of its own: its parts
// are ordinary children of the parent window, placed at fixed offsets from
// the given position, and they stay with that parent when the object goes.
class wxIPCtrl : public wxWindow
{
public:
    enum
    {
        OCTET_COUNT = 4,
        DOT_COUNT = 3
    };

    wxIPCtrl(wxWindow* parent, const wxPoint& position, const wxString& value, bool anyFirstOctet,
             bool noInitialValue, bool readOnly);
    virtual ~wxIPCtrl();

    // Fills the octets from the first dotted address found anywhere in the
    // text. An invalid text is reported in a box and replaced by
    // 223.255.255.255; the result says whether the text was valid.
    bool SetValue(const wxString& text);
    // The four octet texts joined by dots, as typed (leading zeros kept).
    wxString GetValue();
    // The range test of the octets as they stand, without any message.
    bool Validate() override;
    // Every octet holds one to three digits: with Validate, an address that
    // SetValue takes back as it is, and so one that may be stored.
    bool HasEveryOctet() const;
    void SetEditable(bool editable);
    // The text of octet field 0 to 3; any other index gives an empty text.
    wxString GetField(int index) const;

    void OnFieldKillFocus(wxFocusEvent& event);
    // Keeps an octet field to digits, whatever was typed or pasted.
    void OnFieldText(wxCommandEvent& event);

    wxString m_value;
    bool m_anyFirstOctet;
    bool m_noInitialValue;
    wxTextCtrl* m_frameBox;
    wxTextCtrl* m_octets[OCTET_COUNT];
    wxStaticText* m_dots[DOT_COUNT];
    wxStaticText* m_leftSpacer;
    wxStaticText* m_rightSpacer;
};

#endif
