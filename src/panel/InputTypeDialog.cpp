#include "InputTypeDialog.h"
#include "DialogText.h"
#include "KorvoPanel.h"

#include <wx/combobox.h>

InputTypeDialog::InputTypeDialog(int currentType, wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style), m_owner(NULL), m_typeCombo(NULL)
{
    m_typeNames.Add(wxT("INPUT_ASCII"));
    m_typeNames.Add(wxT("INPUT_BINARY"));

    SetFont(FormFont());
    AddHeading(this, wxT("Input Type"), wxPoint(10, 20));
    new wxStaticText(this, wxID_ANY, wxT("Type"), wxPoint(10, 58), wxSize(50, 25));

    m_typeCombo = new wxComboBox(this, wxID_ANY, wxEmptyString, wxPoint(110, 55), wxSize(170, wxDefaultCoord),
                                 m_typeNames, wxCB_READONLY);
    // A panel of the Modbus or CAN type (or of a type no template names)
    // starts with no choice: neither entry would say what the panel has.
    if (currentType >= 0 && currentType < int(m_typeNames.GetCount()))
        m_typeCombo->SetSelection(currentType);
    else
        m_typeCombo->SetSelection(wxNOT_FOUND);

    new wxButton(this, wxID_OK, _("Update"), wxPoint(210, 105), wxSize(120, wxDefaultCoord));
    new wxButton(this, wxID_CANCEL, _("Cancel"), wxPoint(80, 105), wxSize(120, wxDefaultCoord));
    Bind(wxEVT_BUTTON, &InputTypeDialog::OnUpdate, this, wxID_OK);
    // Captionless, it would otherwise open wherever the window manager likes.
    CentreOnParent();
}

InputTypeDialog::~InputTypeDialog()
{
}

void InputTypeDialog::OnUpdate(wxCommandEvent&)
{
    const bool modal = IsModal();
    if (modal)
        EndModal(wxID_OK);
    else
        Hide();
    // Without a choice there is nothing to switch to: the panel keeps its
    // type and its fields.
    const int chosen = m_typeCombo->GetSelection();
    if (m_owner != NULL && chosen != wxNOT_FOUND)
        m_owner->SetInputType(chosen);
    // A modal chooser is destroyed by its creator once ShowModal has
    // returned: deleted from inside its own modal loop, the window could go
    // while ShowModal still works on it.
    if (!modal)
        Destroy();
}
