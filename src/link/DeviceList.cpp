/*
 * Reads every module of the module database into DeviceRow values, then turns those rows into the
 * chooser's labels and a matching list of addresses.
 */
#include "DeviceList.h"
#include "Db.h"

std::vector<DeviceRow> FetchDeviceRows()
{
    std::vector<DeviceRow> modules;
    wxSQLite3ResultSet rows = Db::GetInstance()->GetAll();
    while (rows.NextRow())
        modules.push_back(DeviceRow{rows.GetString(wxT("descri")), rows.GetString(wxT("macaddress")),
                                    rows.GetString(wxT("ip"))});
    return modules;
}

void BuildDeviceEntries(const std::vector<DeviceRow>& rows, wxArrayString& entries, wxArrayString& ips)
{
    // Both arrays are emptied first, so that the entry and the address at the same index come from
    // the same row.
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
