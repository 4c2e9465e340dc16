#include "Db.h"

#include <wx/filename.h>

#include <initializer_list>

#include <sqlite3.h>

namespace
{
Db* g_instance = NULL;

const wxChar DATABASE_FILE[] = wxT("korvo-conf.db");
const wxChar BACKUP_FILE[] = wxT("last_backup.db");
const wxChar MAIN_DATABASE[] = wxT("main");

// One value for a statement's parameter: a text, or an integer.
class BoundValue
{
public:
    BoundValue(const wxString& text) : m_text(text), m_integer(0), m_isInteger(false) {}
    BoundValue(int integer) : m_integer(integer), m_isInteger(true) {}

    void BindTo(wxSQLite3Statement& statement, int index) const
    {
        if (m_isInteger)
            statement.Bind(index, m_integer);
        else
            statement.Bind(index, m_text);
    }

private:
    wxString m_text;
    int m_integer;
    bool m_isInteger;
};

// The statement with the values bound to its parameters 1, 2, 3, ... in order.
wxSQLite3Statement BoundStatement(wxSQLite3Database* db, const char* sql, std::initializer_list<BoundValue> values)
{
    wxSQLite3Statement statement = db->PrepareStatement(sql);
    int index = 1;
    for (const BoundValue& value : values)
        value.BindTo(statement, index++);
    return statement;
}

// Column 0 of the first row, or the empty text when there is no row.
wxString FirstText(wxSQLite3Statement statement)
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
    return BoundStatement(m_db, "SELECT * FROM quorvel_korvo where macaddress = ?", {mac}).ExecuteQuery();
}

wxString Db::GetDescription(const wxString& mac)
{
    return FirstText(BoundStatement(m_db, "SELECT descri FROM quorvel_korvo WHERE macaddress=?", {mac}));
}

wxString Db::Lookup(const wxString& mac, bool uart)
{
    if (uart)
        return FirstText(
            BoundStatement(m_db, "SELECT macaddress FROM quorvel_korvo_uart WHERE macaddress=?", {mac}));
    return FirstText(BoundStatement(m_db, "SELECT ip FROM quorvel_korvo WHERE macaddress=?", {mac}));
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
        BoundStatement(m_db, "UPDATE quorvel_korvo SET ip=?,descri=? WHERE macaddress=?", {ip, descri, mac})
            .ExecuteUpdate();
    else
        BoundStatement(m_db, "INSERT INTO quorvel_korvo (ip,macaddress,idtype,descri) VALUES (?,?,?,?)",
                       {ip, mac, 1, descri})
            .ExecuteUpdate();
}

void Db::InsertModule(const wxString& ip, const wxString& ssid, const wxString& netmask, const wxString& gw,
                      int nwtype, const wxString& mac, int security, const wxString& pwd)
{
    BoundStatement(m_db,
                   "INSERT INTO quorvel_korvo (ip,ssid,netmask,gw,nwtype,macaddress,idtype,security,pwd) VALUES "
                   "(?,?,?,?,?,?,?,?,?)",
                   {ip, ssid, netmask, gw, nwtype, mac, 1, security, pwd})
        .ExecuteUpdate();
}

void Db::UpdateModule(const wxString& ip, const wxString& ssid, const wxString& netmask, const wxString& gw,
                      int nwtype, const wxString& mac, int security, const wxString& pwd)
{
    BoundStatement(m_db,
                   "UPDATE quorvel_korvo SET ip=?,ssid=?,netmask=?,gw=?,nwtype=?,security=?,pwd=? WHERE macaddress=?",
                   {ip, ssid, netmask, gw, nwtype, security, pwd, mac})
        .ExecuteUpdate();
}

void Db::DeleteModule(const wxString& mac)
{
    BoundStatement(m_db, "delete from quorvel_korvo where macaddress = ?", {mac}).ExecuteUpdate();
}

void Db::DeleteAll()
{
    m_db->ExecuteUpdate("DELETE FROM quorvel_korvo");
}

void Db::InsertUart(const wxString& mac, const wxString& parity, const wxString& stopbits,
                    const wxString& baudrate)
{
    BoundStatement(m_db,
                   "INSERT INTO quorvel_korvo_uart (macaddress, parity, stopbits, baudrate) VALUES (?,?,?,?)",
                   {mac, parity, stopbits, baudrate})
        .ExecuteUpdate();
}

void Db::UpdateUart(const wxString& mac, const wxString& parity, const wxString& stopbits,
                    const wxString& baudrate)
{
    BoundStatement(m_db, "UPDATE quorvel_korvo_uart SET parity=?,stopbits=?,baudrate=? WHERE macaddress=?",
                   {parity, stopbits, baudrate, mac})
        .ExecuteUpdate();
}

wxSQLite3ResultSet Db::RunQuery(wxSQLite3Statement& statement)
{
    return statement.ExecuteQuery();
}
