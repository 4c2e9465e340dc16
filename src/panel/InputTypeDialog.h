#ifndef VELQUIN_INPUTTYPEDIALOG_H
#define VELQUIN_INPUTTYPEDIALOG_H

#include "common.h"

class KorvoPanel;
class wxComboBox;

// The small modal form that switches an editor panel between the ASCII and
// the binary input type. Update hands the choice to the panel, which reads
// the matching input description; Cancel leaves the panel as it was.
class InputTypeDialog : public wxDialog
{
public:
    InputTypeDialog(int currentType, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                    const wxSize& size, long style);
    virtual ~InputTypeDialog();

    void OnUpdate(wxCommandEvent& event);

    // Set by the creator right after construction.
    KorvoPanel* m_owner;
    wxComboBox* m_typeCombo;
    // The choices; a choice's position is its input type code.
    wxArrayString m_typeNames;
};

#endif
