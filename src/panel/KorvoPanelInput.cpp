#include "KorvoPanel.h"
#include "InputDescription.h"
#include "MessageBoxes.h"

void KorvoPanel::SetInputType(int type)
{
    m_inputType = type;
    m_fields.clear();
    ResetDecoder();
    // The chooser has no one to hand a throw to: a description with a wrong
    // root is reported here and leaves the panel without fields.
    try
    {
        switch (type)
        {
        case INPUT_BINARY:
            LoadBinaryInput();
            break;
        case INPUT_MODBUS:
            LoadModbusInput();
            break;
        case CANBUS_ROSK:
            LoadCanbusInput();
            break;
        default:
            LoadAsciiInput();
            break;
        }
    }
    catch (const wxString& error)
    {
        m_fields.clear();
        if (!error.empty())
            ShowMessageBox(error, wxT("Error"), wxOK | wxICON_ERROR);
    }
}

void KorvoPanel::ReadDescription(int inputType)
{
    ResetDecoder();
    const wxString path = DescriptionFileName(inputType);
    wxString refusal;
    DescriptionReadResult result =
        ReadDescriptionFile(inputType, path, m_fields, inputType == INPUT_ASCII ? &m_asciiFrame : NULL, &refusal);
    if (result == DESCRIPTION_WRONG_ROOT)
        ThrowWrongRoot(path);
    // A file beyond what the panel can take is not a missing one: the user
    // is told why the panel has no fields.
    if (result == DESCRIPTION_REFUSED)
        throw wxString::Format(wxT("Cannot read %s: %s."), path, refusal);
}

void KorvoPanel::LoadAsciiInput()
{
    ReadDescription(INPUT_ASCII);
}

void KorvoPanel::LoadBinaryInput()
{
    ReadDescription(INPUT_BINARY);
}

void KorvoPanel::LoadCanbusInput()
{
    ReadDescription(CANBUS_ROSK);
}

void KorvoPanel::LoadModbusInput()
{
    ReadDescription(INPUT_MODBUS);
}
