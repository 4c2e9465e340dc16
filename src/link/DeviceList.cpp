#include "DeviceList.h"

std::vector<DeviceRow> FetchDeviceRows()
{
    // The module database is not part of this build yet: it knows no module.
    return std::vector<DeviceRow>();
}

void BuildDeviceEntries(const std::vector<DeviceRow>& rows, wxArrayString& entries, wxArrayString& ips)
{
    entries.Clear();
    ips.Clear();
    for (const DeviceRow& row : rows)
    {
        entries.Add(row.descri + wxT(" - ") + row.macaddress);
        ips.Add(row.ip);
    }
    if (entries.IsEmpty())
        entries.Add(wxEmptyString);
}
