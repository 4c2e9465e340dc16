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
    catch (const wxString&)
    {
        m_fields.clear();
        // What the reader throws is the module library's last error, which
        // says nothing about a file; the user is told which file it was.
        ShowMessageBox(wxString::Format(wxT("Cannot read %s: its root element is not \"root\"."),
                                        DescriptionFileName(type)),
                       wxT("Error"), wxOK | wxICON_ERROR);
    }
}

void KorvoPanel::ReadDescription(int inputType)
{
    ResetDecoder();
    DescriptionReadResult result = ReadDescriptionFile(inputType, DescriptionFileName(inputType), m_fields,
                                                       inputType == INPUT_ASCII ? &m_asciiFrame : NULL);
    if (result == DESCRIPTION_WRONG_ROOT)
        ThrowLibraryError();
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
