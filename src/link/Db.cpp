#include "Db.h"

#include <wx/filename.h>

#include <sqlite3.h>

namespace
{
Db* g_instance = NULL;

const wxChar DATABASE_FILE[] = wxT("korvo-conf.db");
const wxChar BACKUP_FILE[] = wxT("last_backup.db");
const wxChar MAIN_DATABASE[] = wxT("main");

// Column 0 of the first row, or the empty text when there is no row.
wxString FirstText(wxSQLite3Statement& statement)
{
    wxSQLite3ResultSet rows = statement.ExecuteQuery();
    if (!rows.NextRow())
        return wxEmptyString;
    return rows.GetString(0);
}
}

Db::Db()
    : m_db(NULL)
{
}

Db::~Db()
{
    delete m_db;
}

Db* Db::GetInstance()
{
    if (g_instance == NULL)
    {
        // Stored before Init, so that a failed open does not make a new
        // instance on every call.
        g_instance = new Db;
        g_instance->Init();
        return g_instance;
    }
    // A failed open or backup leaves the connection closed: the next use
    // tries again, so that no import ever replaces a database of which the
    // run has not yet kept its copy.
    g_instance->Open();
    return g_instance;
}

void Db::Init()
{
    m_db = new wxSQLite3Database;
    Open();
}

void Db::Open()
{
    if (m_db->IsOpen())
        return;
    m_db->Open(DATABASE_FILE, wxEmptyString, WXSQLITE_OPEN_READWRITE | WXSQLITE_OPEN_CREATE);
    try
    {
        m_db->Backup(BACKUP_FILE, wxEmptyString, MAIN_DATABASE);
    }
    catch (const wxSQLite3Exception&)
    {
        m_db->Close();
        throw;
    }
}

wxSQLite3ResultSet Db::GetAll()
{
    return m_db->ExecuteQuery("SELECT * FROM quorvel_korvo");
}

void Db::Restore(const wxString& fileName)
{
    // The database layer would create a missing file and restore from that
    // empty database, wiping every module while it reports success.
    if (!wxFileName::FileExists(fileName))
        throw wxSQLite3Exception(SQLITE_CANTOPEN, wxT("no such file: ") + fileName);
    m_db->Restore(fileName, wxEmptyString, MAIN_DATABASE);
}

void Db::Backup(const wxString& fileName)
{
    m_db->Backup(fileName, wxEmptyString, MAIN_DATABASE);
}

wxSQLite3ResultSet Db::GetModule(const wxString& mac)
{
    wxSQLite3Statement statement = m_db->PrepareStatement("SELECT * FROM quorvel_korvo where macaddress = ?");
    statement.Bind(1, mac);
    return statement.ExecuteQuery();
}

wxString Db::GetDescription(const wxString& mac)
{
    wxSQLite3Statement statement = m_db->PrepareStatement("SELECT descri FROM quorvel_korvo WHERE macaddress=?");
    statement.Bind(1, mac);
    return FirstText(statement);
}

wxString Db::Lookup(const wxString& mac, bool uart)
{
    wxSQLite3Statement statement =
        m_db->PrepareStatement(uart ? "SELECT macaddress FROM quorvel_korvo_uart WHERE macaddress=?"
                                    : "SELECT ip FROM quorvel_korvo WHERE macaddress=?");
    statement.Bind(1, mac);
    return FirstText(statement);
}

void Db::Upsert(const wxString& ip, const wxString& mac, const wxString& descri)
{
    // A stored module is one with a row, whatever its ip: judged by the ip
    // alone, a module stored without one would get a second row.
    bool stored = false;
    {
        wxSQLite3ResultSet module = GetModule(mac);
        stored = module.NextRow();
    }
    if (stored)
    {
        wxSQLite3Statement statement = m_db->PrepareStatement("UPDATE quorvel_korvo SET ip=?,descri=? WHERE macaddress=?");
        statement.Bind(1, ip);
        statement.Bind(2, descri);
        statement.Bind(3, mac);
        statement.ExecuteUpdate();
    }
    else
    {
        wxSQLite3Statement statement =
            m_db->PrepareStatement("INSERT INTO quorvel_korvo (ip,macaddress,idtype,descri) VALUES (?,?,?,?)");
        statement.Bind(1, ip);
        statement.Bind(2, mac);
        statement.Bind(3, 1);
        statement.Bind(4, descri);
        statement.ExecuteUpdate();
    }
}

void Db::InsertModule(const wxString& ip, const wxString& ssid, const wxString& netmask, const wxString& gw,
                      int nwtype, const wxString& mac, int security, const wxString& pwd)
{
    wxSQLite3Statement statement = m_db->PrepareStatement(
        "INSERT INTO quorvel_korvo (ip,ssid,netmask,gw,nwtype,macaddress,idtype,security,pwd) VALUES "
        "(?,?,?,?,?,?,?,?,?)");
    statement.Bind(1, ip);
    statement.Bind(2, ssid);
    statement.Bind(3, netmask);
    statement.Bind(4, gw);
    statement.Bind(5, nwtype);
    statement.Bind(6, mac);
    statement.Bind(7, 1);
    statement.Bind(8, security);
    statement.Bind(9, pwd);
    statement.ExecuteUpdate();
}

void Db::UpdateModule(const wxString& ip, const wxString& ssid, const wxString& netmask, const wxString& gw,
                      int nwtype, const wxString& mac, int security, const wxString& pwd)
{
    wxSQLite3Statement statement = m_db->PrepareStatement(
        "UPDATE quorvel_korvo SET ip=?,ssid=?,netmask=?,gw=?,nwtype=?,security=?,pwd=? WHERE macaddress=?");
    statement.Bind(1, ip);
    statement.Bind(2, ssid);
    statement.Bind(3, netmask);
    statement.Bind(4, gw);
    statement.Bind(5, nwtype);
    statement.Bind(6, security);
    statement.Bind(7, pwd);
    statement.Bind(8, mac);
    statement.ExecuteUpdate();
}

void Db::DeleteModule(const wxString& mac)
{
    wxSQLite3Statement statement = m_db->PrepareStatement("delete from quorvel_korvo where macaddress = ?");
    statement.Bind(1, mac);
    statement.ExecuteUpdate();
}

void Db::DeleteAll()
{
    m_db->ExecuteUpdate("DELETE FROM quorvel_korvo");
}

void Db::InsertUart(const wxString& mac, const wxString& parity, const wxString& stopbits,
                    const wxString& baudrate)
{
    wxSQLite3Statement statement = m_db->PrepareStatement(
        "INSERT INTO quorvel_korvo_uart (macaddress, parity, stopbits, baudrate) VALUES (?,?,?,?)");
    statement.Bind(1, mac);
    statement.Bind(2, parity);
    statement.Bind(3, stopbits);
    statement.Bind(4, baudrate);
    statement.ExecuteUpdate();
}

void Db::UpdateUart(const wxString& mac, const wxString& parity, const wxString& stopbits,
                    const wxString& baudrate)
{
    wxSQLite3Statement statement =
        m_db->PrepareStatement("UPDATE quorvel_korvo_uart SET parity=?,stopbits=?,baudrate=? WHERE macaddress=?");
    statement.Bind(1, parity);
    statement.Bind(2, stopbits);
    statement.Bind(3, baudrate);
    statement.Bind(4, mac);
    statement.ExecuteUpdate();
}

wxSQLite3ResultSet Db::RunQuery(wxSQLite3Statement& statement)
{
    return statement.ExecuteQuery();
}
