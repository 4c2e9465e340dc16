#include "StartPanel.h"
#include "DeviceList.h"

namespace
{
enum
{
    ID_START_DEVICES = 524
};

// The chooser lies over the address row, from x 130 at its top.
const wxPoint DEVICE_COMBO_POSITION(130, 80);
const int DEVICE_COMBO_WIDTH = 270;
}

void StartPanel::RefreshDeviceList()
{
    // Everything is read before anything changes, so that a database
    // failure leaves the page as it was.
    wxArrayString entries;
    wxArrayString ips;
    BuildDeviceEntries(FetchDeviceRows(), entries, ips);
    m_deviceIps = ips;
    if (!m_deviceIps.IsEmpty())
        SetAddress(m_deviceIps[0]);

    if (m_deviceCombo != NULL)
    {
        m_deviceCombo->Destroy();
        m_deviceCombo = NULL;
    }
    m_deviceCombo = new wxComboBox(this, ID_START_DEVICES, entries[0], DEVICE_COMBO_POSITION,
                                   wxSize(DEVICE_COMBO_WIDTH, wxDefaultCoord), entries, wxCB_READONLY);
    // Bound again after each import with modules; the first binding that
    // handles a choice ends it, so the address is set once.
    if (!m_deviceIps.IsEmpty())
        Bind(wxEVT_COMBOBOX, &StartPanel::OnDeviceSelected, this, ID_START_DEVICES);
}

void StartPanel::OnDeviceSelected(wxCommandEvent& event)
{
    const int index = event.GetInt();
    if (index >= 0 && size_t(index) < m_deviceIps.GetCount())
        SetAddress(m_deviceIps[index]);
}
