#ifndef VELQUIN_MODULEDATABASEFILE_H
#define VELQUIN_MODULEDATABASEFILE_H

// Module database files made by the tests themselves, and read back through
// a connection of their own, never through the program's Db.

#include "common.h"

#include <string>
#include <vector>

// Creates (or extends) the SQLite file at path by running the statements in order.
void WriteDatabaseFile(const std::string& path, const std::vector<std::string>& statements);

// The statements that make the two module tables, followed by the given
// ones. The columns carry no declared type, so that every value keeps the
// kind it was bound with: a described row shows 5 for an integer and '5'
// for a text.
std::vector<std::string> WithModuleTables(const std::vector<std::string>& statements);

// Every row of the query, one per line: [value|value|...], texts quoted,
// integers bare, NULL as NULL.
std::string DescribeRows(const std::string& path, const std::string& query);

// Runs the import command as the frame receives it, answering its file
// dialog with path (the empty text: the dialog is cancelled).
void ImportThroughCommand(const wxString& path);

#endif
