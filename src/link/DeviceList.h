#ifndef VELQUIN_DEVICELIST_H
#define VELQUIN_DEVICELIST_H

#include "common.h"

#include <vector>

// One module of the module database, as the device choosers show it.
struct DeviceRow
{
    wxString descri;
    wxString macaddress;
    wxString ip;
};

// Every module of the module database, in the order the database returns
// them; a NULL column reads as the empty text. A database failure
// (wxSQLite3Exception) is thrown to the caller, which reports it.
std::vector<DeviceRow> FetchDeviceRows();

// The chooser's entries ("description - MAC address") and, in the same
// order, the address of each entry. With no rows the chooser still gets one
// empty entry, and the address list stays empty.
void BuildDeviceEntries(const std::vector<DeviceRow>& rows, wxArrayString& entries, wxArrayString& ips);

#endif
