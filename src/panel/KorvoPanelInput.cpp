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

void KorvoPanel::ReadDescription(int inputType, std::vector<InputField>& fields, InputFrame& asciiFrame)
{
    const wxString path = DescriptionFileName(inputType);
    wxString refusal;
    DescriptionReadResult result =
        ReadDescriptionFile(inputType, path, fields, inputType == INPUT_ASCII ? &asciiFrame : NULL, &refusal);
    if (result == DESCRIPTION_WRONG_ROOT)
        ThrowWrongRoot(path);
    // A file beyond what the panel can take is not a missing one: the user
    // is told why the panel has no fields.
    if (result == DESCRIPTION_REFUSED)
        throw wxString::Format(wxT("Cannot read %s: %s."), path, refusal);
}

void KorvoPanel::LoadAsciiInput()
{
    ResetDecoder();
    ReadDescription(INPUT_ASCII, m_fields, m_asciiFrame);
}

void KorvoPanel::LoadBinaryInput()
{
    ResetDecoder();
    ReadDescription(INPUT_BINARY, m_fields, m_asciiFrame);
}

void KorvoPanel::LoadCanbusInput()
{
    ResetDecoder();
    ReadDescription(CANBUS_ROSK, m_fields, m_asciiFrame);
}

void KorvoPanel::LoadModbusInput()
{
    ResetDecoder();
    ReadDescription(INPUT_MODBUS, m_fields, m_asciiFrame);
}
