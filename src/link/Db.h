#ifndef VELQUIN_DB_H
#define VELQUIN_DB_H

#include "common.h"

#include <wx/wxsqlite3.h>

// The module database korvo-conf.db in the working directory: the known
// modules (table quorvel_korvo) and their serial-port settings (table
// quorvel_korvo_uart). The program creates no table; they come with an
// imported file.
//
// The base object is never opened: all work runs on the connection m_db.
// Every statement takes its values through bound parameters. Failures
// arrive as wxSQLite3Exception and are reported by the command that ran the
// operation.
class Db : public wxSQLite3Database
{
public:
    // Opens the database on first use, and then copies it to last_backup.db,
    // so that the copy holds the database as the run found it.
    static Db* GetInstance();

    // Every row of quorvel_korvo with all its columns; readers take descri,
    // macaddress and ip by name.
    wxSQLite3ResultSet GetAll();
    // Replaces the whole database by the content of another database file.
    void Restore(const wxString& fileName);
    void Backup(const wxString& fileName);

    wxSQLite3ResultSet GetModule(const wxString& mac);
    // The texts below are empty when no row matches.
    wxString GetDescription(const wxString& mac);
    // uart: whether the mac has serial-port settings (the mac comes back);
    // otherwise the module's stored ip.
    wxString Lookup(const wxString& mac, bool uart);

    // Updates ip and descri of a stored module, or adds the module.
    void Upsert(const wxString& ip, const wxString& mac, const wxString& descri);
    void InsertModule(const wxString& ip, const wxString& ssid, const wxString& netmask, const wxString& gw,
                      int nwtype, const wxString& mac, int security, const wxString& pwd);
    void UpdateModule(const wxString& ip, const wxString& ssid, const wxString& netmask, const wxString& gw,
                      int nwtype, const wxString& mac, int security, const wxString& pwd);
    void DeleteModule(const wxString& mac);
    void DeleteAll();
    void InsertUart(const wxString& mac, const wxString& parity, const wxString& stopbits,
                    const wxString& baudrate);
    void UpdateUart(const wxString& mac, const wxString& parity, const wxString& stopbits,
                    const wxString& baudrate);
    wxSQLite3ResultSet RunQuery(wxSQLite3Statement& statement);

    virtual ~Db();

    wxSQLite3Database* m_db;

private:
    Db();

    void Init();
    void Open();
};

#endif
