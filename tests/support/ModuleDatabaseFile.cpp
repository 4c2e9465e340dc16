/*
 * Builds SQLite fixture files for tests and reads them back through wxSQLite3, on a connection
 * separate from the program's own. WriteDatabaseFile runs statements in order, and DescribeRows
 * renders each result row as bracketed text. Both turn a wxSQLite3Exception into a
 * std::runtime_error that names the file and the step that failed. ImportThroughCommand drives the
 * import menu command with a preset answer for its path chooser.
 */
#include "ModuleDatabaseFile.h"
#include "KorvoMenuBar.h"
#include "MainWindow.h"

#include <wx/wxsqlite3.h>

#include <stdexcept>

namespace
{
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The format follows the type stored in the cell, not the column: NULL is the bare word, an
// integer its bare digits, and anything else (text, real, blob) its text in quotes. For example,
// integer 5 gives 5 and text "5" gives '5'.
std::string DescribeValue(wxSQLite3ResultSet& rows, int column)
{
    switch (rows.GetColumnType(column))
    {
    case WXSQLITE_NULL:
        return "NULL";
    case WXSQLITE_INTEGER:
        return Utf8(rows.GetAsString(column));
    default:
        return "'" + Utf8(rows.GetAsString(column)) + "'";
    }
}
}

// A fixture that cannot be made or read fails its test with the database's
// reason, not with an anonymous exception.
void WriteDatabaseFile(const std::string& path, const std::vector<std::string>& statements)
{
    // Starts as "open", so a failure in Open reads "path <- open: reason". Each statement replaces
    // it before it runs, so the message names the one that threw.
    std::string current = "open";
    try
    {
        wxSQLite3Database file;
        file.Open(wxString::FromUTF8(path.c_str()));
        for (const std::string& statement : statements)
        {
            current = statement;
            file.ExecuteUpdate(statement.c_str());
        }
        file.Close();
    }
    catch (const wxSQLite3Exception& failure)
    {
        throw std::runtime_error(path + " <- " + current + ": " + Utf8(failure.GetMessage()));
    }
}

std::vector<std::string> WithModuleTables(const std::vector<std::string>& statements)
{
    // Built here, not at namespace scope: tests build their fixtures from
    // it during their own static initialisation.
    std::vector<std::string> all = {
        "CREATE TABLE quorvel_korvo (id INTEGER PRIMARY KEY, ip, ssid, netmask, gw, nwtype, macaddress, idtype, "
        "security, pwd, descri)",
        "CREATE TABLE quorvel_korvo_uart (macaddress, parity, stopbits, baudrate)",
    };
    // The caller's statements come after the two CREATE TABLEs, so they can insert into those
    // tables.
    all.insert(all.end(), statements.begin(), statements.end());
    return all;
}

std::string DescribeRows(const std::string& path, const std::string& query)
{
    try
    {
        wxSQLite3Database file;
        // Opened read-only, so describing a fixture never writes to it.
        file.Open(wxString::FromUTF8(path.c_str()), wxEmptyString, WXSQLITE_OPEN_READONLY);
        wxSQLite3ResultSet rows = file.ExecuteQuery(query.c_str());
        std::string text;
        while (rows.NextRow())
        {
            text += "[";
            for (int column = 0; column < rows.GetColumnCount(); ++column)
                text += (column > 0 ? "|" : "") + DescribeValue(rows, column);
            text += "]\n";
        }
        return text;
    }
    catch (const wxSQLite3Exception& failure)
    {
        throw std::runtime_error(path + " -> " + query + ": " + Utf8(failure.GetMessage()));
    }
}

void ImportThroughCommand(const wxString& path)
{
    MainWindow* main = MainWindow::GetInstance();
    // The chooser is replaced by one that returns path, so no dialog is shown. The replacement is
    // left in place after this returns.
    main->m_menuBar->m_chooseImportPath = [path] { return path; };
    wxCommandEvent import(wxEVT_MENU, ID_IMPORT_DATABASE);
    // ProcessWindowEvent handles the event synchronously, so the import has finished when this
    // returns.
    main->m_frame->ProcessWindowEvent(import);
}
