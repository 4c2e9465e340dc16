#include "wxIPCtrl.h"
#include "MessageBoxes.h"

#include <wx/regex.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cstdlib>

namespace
{
const int OCTET_MAX = 255;
// Without anyFirstOctet, the first octet must be 1 to 223: 0 and everything from 224 up are
// refused.
const int FIRST_OCTET_MIN = 1;
const int FIRST_OCTET_MAX = 223;
const int MAX_OCTET_DIGITS = 3;

// Octets and dots alternate every 40 pixels, inside a 2-pixel margin.
const int OCTET_LEFT = 11;
const int DOT_LEFT = 39;
const int PART_STEP = 40;
const int PART_TOP = 2;
const wxSize OCTET_SIZE(28, 21);
const wxSize DOT_SIZE(12, 21);
const wxSize LEFT_PAD_SIZE(10, 21);
const wxSize RIGHT_PAD_SIZE(9, 21);
const int RIGHT_PAD_LEFT = 159;

const wxColour EDITABLE_BACKGROUND(255, 255, 255);
const wxColour READ_ONLY_BACKGROUND(204, 204, 204);

// What a failed SetValue leaves in the fields: the last address of class C.
const char* const FALLBACK_OCTETS[wxIPCtrl::OCTET_COUNT] = {"223", "255", "255", "255"};

// The octet's number the way the C library reads an unsigned decimal: leading
// digits after optional blanks and sign; none gives 0, and a minus sign
// wraps far above any octet.
unsigned long OctetNumber(const wxString& text)
{
    return std::strtoul(text.utf8_str().data(), NULL, 10);
}

bool FirstOctetInRange(unsigned long number, bool anyFirstOctet)
{
    if (anyFirstOctet)
        return number <= OCTET_MAX;
    return number >= FIRST_OCTET_MIN && number <= FIRST_OCTET_MAX;
}
}

wxIPCtrl::wxIPCtrl(wxWindow* parent, const wxPoint& position, const wxString& value, bool anyFirstOctet,
                   bool noInitialValue, bool readOnly)
    : m_anyFirstOctet(anyFirstOctet), m_noInitialValue(noInitialValue), m_frameBox(NULL), m_octets(),
      m_dots(), m_leftSpacer(NULL), m_rightSpacer(NULL)
{
    const int x = position.x;
    const int y = position.y;

    // The frame only draws the border behind the parts; it is read-only and disabled, so it takes
    // no typing or focus.
    m_frameBox = new wxTextCtrl(parent, ID_IP_FRAME, wxEmptyString, wxPoint(x, y), IP_CTRL_SIZE, wxTE_READONLY);
    m_frameBox->Disable();
    m_leftSpacer = new wxStaticText(parent, ID_IP_PAD, wxT("  "), wxPoint(x + 2, y + PART_TOP), LEFT_PAD_SIZE,
                                    wxBORDER_NONE);

    // Digits only: the numeric filter would also let a sign, a point and
    // an exponent in, which no octet has.
    const wxTextValidator numeric(wxFILTER_DIGITS);
    for (int i = 0; i < OCTET_COUNT; ++i)
    {
        // Each field starts as "0", and the length limit holds typed input to three digits.
        m_octets[i] = new wxTextCtrl(parent, ID_IP_OCTET + i, wxT("0"),
                                     wxPoint(x + OCTET_LEFT + i * PART_STEP, y + PART_TOP), OCTET_SIZE,
                                     wxBORDER_NONE | wxTE_CENTRE, numeric);
        m_octets[i]->SetMaxLength(MAX_OCTET_DIGITS);
        if (i < DOT_COUNT)
            m_dots[i] = new wxStaticText(parent, ID_IP_DOT + i, wxT(" . "),
                                         wxPoint(x + DOT_LEFT + i * PART_STEP, y + PART_TOP), DOT_SIZE,
                                         wxBORDER_NONE);
    }
    m_rightSpacer = new wxStaticText(parent, ID_IP_PAD + 1, wxT("  "), wxPoint(x + RIGHT_PAD_LEFT, y + PART_TOP),
                                     RIGHT_PAD_SIZE, wxBORDER_NONE);

    // The editable pass always runs, so every part gets a background colour even when the control
    // then turns read-only.
    SetEditable(true);
    if (readOnly)
        SetEditable(false);

    if (!noInitialValue)
        SetValue(value);

    // Bound after the initial fill, so the constructor's SetValue goes through neither handler.
    for (wxTextCtrl* octet : m_octets)
    {
        octet->Bind(wxEVT_KILL_FOCUS, &wxIPCtrl::OnFieldKillFocus, this);
        octet->Bind(wxEVT_TEXT, &wxIPCtrl::OnFieldText, this);
    }
}

wxIPCtrl::~wxIPCtrl()
{
}

bool wxIPCtrl::SetValue(const wxString& text)
{
    wxRegEx address(wxT("([0-9]{1,3})([.])([0-9]{1,3})([.])([0-9]{1,3})([.])([0-9]{1,3})"), wxRE_EXTENDED);

    wxString octets[OCTET_COUNT];
    bool valid = address.Matches(text);
    if (valid)
    {
        for (int i = 0; i < OCTET_COUNT; ++i)
        {
            // Groups 1, 3, 5 and 7 hold the octets; the even groups are the dots.
            octets[i] = address.GetMatch(text, 1 + 2 * i);
            unsigned long number = 0;
            // One to three digits always parse, giving 0 to 999; every octet is checked, and one
            // failure keeps valid false.
            octets[i].ToULong(&number, 10);
            const bool inRange = i == 0 ? FirstOctetInRange(number, m_anyFirstOctet) : number <= OCTET_MAX;
            valid = valid && inRange;
        }
    }

    if (!valid)
    {
        // The box shows the whole text given; on failure the fields take the fallback octets
        // instead.
        ShowMessageBox(wxT("Invalid IP = ") + text, wxT("Error"), wxOK | wxICON_ERROR);
        for (int i = 0; i < OCTET_COUNT; ++i)
            octets[i] = wxString::FromAscii(FALLBACK_OCTETS[i]);
    }

    for (int i = 0; i < OCTET_COUNT; ++i)
        m_octets[i]->SetValue(octets[i]);
    // Focus goes to the first octet on every call, including calls made when a module is chosen.
    m_octets[0]->SetFocus();
    return valid;
}

wxString wxIPCtrl::GetValue()
{
    // The joined text is also kept in m_value, which is why GetValue is not const.
    m_value = m_octets[0]->GetValue();
    for (int i = 1; i < OCTET_COUNT; ++i)
        m_value += wxT(".") + m_octets[i]->GetValue();
    return m_value;
}

bool wxIPCtrl::Validate()
{
    // OctetNumber turns an empty field into 0, so an empty first octet fails unless either
    // widening flag is set.
    if (!FirstOctetInRange(OctetNumber(m_octets[0]->GetValue()), m_anyFirstOctet || m_noInitialValue))
        return false;
    // An empty later octet also reads as 0 and passes; HasEveryOctet is the check that catches it.
    for (int i = 1; i < OCTET_COUNT; ++i)
        if (OctetNumber(m_octets[i]->GetValue()) > OCTET_MAX)
            return false;
    return true;
}

void wxIPCtrl::SetEditable(bool editable)
{
    for (wxTextCtrl* octet : m_octets)
        octet->SetEditable(editable);

    const wxColour& background = editable ? EDITABLE_BACKGROUND : READ_ONLY_BACKGROUND;
    // All ten parts, in screen order, get the same background colour.
    wxWindow* parts[] = {m_frameBox, m_leftSpacer, m_octets[0], m_dots[0], m_octets[1], m_dots[1],
                         m_octets[2], m_dots[2], m_octets[3], m_rightSpacer};
    for (wxWindow* part : parts)
        part->SetBackgroundColour(background);
}

bool wxIPCtrl::HasEveryOctet() const
{
    for (const wxTextCtrl* octet : m_octets)
    {
        const wxString text = octet->GetValue();
        if (text.IsEmpty() || text.length() > MAX_OCTET_DIGITS)
            return false;
        for (wxUniChar character : text)
            if (character < '0' || character > '9')
                return false;
    }
    return true;
}

wxString wxIPCtrl::GetField(int index) const
{
    // Out-of-range indexes, such as -1 or 4, give an empty text rather than a lookup.
    if (index < 0 || index >= OCTET_COUNT)
        return wxEmptyString;
    return m_octets[index]->GetValue();
}

void wxIPCtrl::OnFieldKillFocus(wxFocusEvent& event)
{
    // The sender is the field losing focus, since the handler is bound on each field separately.
    wxTextCtrl* octet = wxDynamicCast(event.GetEventObject(), wxTextCtrl);
    if (octet == NULL)
        return;
    // For example, "300" shows the box, selects the field's three digits and pulls focus back, so
    // the user cannot leave the field unnoticed.
    if (wxAtoi(octet->GetValue()) > OCTET_MAX)
    {
        ShowMessageBox(wxT("Ip field can be 255 maximum"), wxT("Error"), wxOK | wxICON_ERROR);
        octet->SetSelection(0, MAX_OCTET_DIGITS);
        octet->SetFocus();
    }
    // Not skipped: the field keeps its text, the user corrects it.
}

void wxIPCtrl::OnFieldText(wxCommandEvent& event)
{
    // Skipped first so that other handlers of the field still receive the text event.
    event.Skip();
    wxTextCtrl* octet = wxDynamicCast(event.GetEventObject(), wxTextCtrl);
    if (octet == NULL)
        return;
    // The key filter does not see a pasted text.
    const wxString text = octet->GetValue();
    // Worked example: pasting "1a2b34" keeps "1234", which is cut to "123".
    wxString digits;
    for (wxUniChar character : text)
        if (character >= '0' && character <= '9')
            digits += character;
    if (digits.length() > MAX_OCTET_DIGITS)
        digits.Truncate(MAX_OCTET_DIGITS);
    if (digits != text)
    {
        const long cursor = octet->GetInsertionPoint();
        // ChangeValue raises no text event, so this handler does not run again on its own result;
        // the cursor is held within the shorter text.
        octet->ChangeValue(digits);
        octet->SetInsertionPoint(std::min<long>(cursor, long(digits.length())));
    }
}
