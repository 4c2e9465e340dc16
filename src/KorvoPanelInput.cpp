#include "KorvoPanel.h"

// Placeholder bodies: the input description readers replace them.
void KorvoPanel::SetInputType(int type)
{
    m_inputType = type;
    m_fields.clear();
}
void KorvoPanel::LoadAsciiInput() {}
void KorvoPanel::LoadBinaryInput() {}
void KorvoPanel::LoadCanbusInput() {}
void KorvoPanel::LoadModbusInput() {}
