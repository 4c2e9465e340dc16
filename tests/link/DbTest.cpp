// The module database on real SQLite files in a fresh working directory.
// Each test runs in a process of its own, so each meets a Db that has not
// been opened yet.

#include "Db.h"
#include "ModuleDatabaseFile.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace
{
// Lists every module column except id, ordered by id, so DescribeRows output can be compared row
// for row with THREE_MODULE_ROWS. The inserts never give an id, so leaving it out keeps the
// expected text fixed.
const char ALL_MODULES[] =
    "SELECT ip, ssid, netmask, gw, nwtype, macaddress, idtype, security, pwd, descri FROM quorvel_korvo ORDER BY id";
// Ordered by rowid, which is the order the rows were inserted; that is why a serial-port row added
// by InsertUart for AA:03 is listed after AA:01.
const char ALL_UARTS[] = "SELECT macaddress, parity, stopbits, baudrate FROM quorvel_korvo_uart ORDER BY rowid";

// Three modules, the second without a description and the third without an
// address; only the first has serial-port settings.
const std::vector<std::string> THREE_MODULES = WithModuleTables({
    "INSERT INTO quorvel_korvo (ip, ssid, netmask, gw, nwtype, macaddress, idtype, security, pwd, descri) "
    "VALUES ('10.0.0.1', 'plant', '255.255.255.0', '10.0.0.254', 1, 'AA:01', 1, 3, 'secret', 'Boiler')",
    "INSERT INTO quorvel_korvo (ip, macaddress, idtype, descri) VALUES ('10.0.0.2', 'AA:02', 1, NULL)",
    "INSERT INTO quorvel_korvo (ip, ssid, macaddress, idtype, descri) VALUES (NULL, 'yard', 'AA:03', 1, 'Pump')",
    "INSERT INTO quorvel_korvo_uart VALUES ('AA:01', 'N', '1', '9600')",
});

// DescribeRows output for THREE_MODULES under ALL_MODULES: one bracketed line per row, columns
// split by '|', texts quoted, integers bare, and NULL for each column an insert left out. For
// example, the second module gave only ip, macaddress, idtype and an explicit NULL descri.
const char THREE_MODULE_ROWS[] =
    "['10.0.0.1'|'plant'|'255.255.255.0'|'10.0.0.254'|1|'AA:01'|1|3|'secret'|'Boiler']\n"
    "['10.0.0.2'|NULL|NULL|NULL|NULL|'AA:02'|1|NULL|NULL|NULL]\n"
    "[NULL|'yard'|NULL|NULL|NULL|'AA:03'|1|NULL|NULL|'Pump']\n";

// A single module written as the working database before a run, so a test can see it copied to
// last_backup.db and then replaced.
const std::vector<std::string> ONE_OLD_MODULE = WithModuleTables({
    "INSERT INTO quorvel_korvo (ip, macaddress, idtype, descri) VALUES ('192.168.1.9', 'OLD', 1, 'Old')",
});

// The exception's message, or a note that nothing was thrown.
std::string FailureOf(const std::function<void()>& operation)
{
    // Only wxSQLite3Exception is caught; any other exception leaves the call and fails the test,
    // so a case that expects a message also checks the exception's kind.
    try
    {
        operation();
    }
    catch (const wxSQLite3Exception& failure)
    {
        return std::string(failure.GetMessage().utf8_str());
    }
    // Tests compare against this exact text to show that a call succeeded.
    return "<nothing thrown>";
}

// m_dir gives each test an empty working directory, so relative names such as korvo-conf.db and
// modules.db resolve inside it and m_dir.File gives the same path for DescribeRows.
class DbTest : public ::testing::Test
{
protected:
    // The database opened on three restored modules.
    Db* OpenWithThreeModules()
    {
        WriteDatabaseFile("modules.db", THREE_MODULES);
        // GetInstance has to come before Restore: its first call opens korvo-conf.db and writes
        // last_backup.db, and only then does Restore replace the working database with modules.db.
        Db* db = Db::GetInstance();
        db->Restore(wxT("modules.db"));
        return db;
    }

    TempWorkDir m_dir;
};
}

TEST_F(DbTest, MissingDatabaseIsCreatedAndItsEmptyCopyWrittenOnFirstUse)
{
    // Starting with no database file makes GetInstance create one rather than open an existing
    // one.
    ASSERT_FALSE(m_dir.Exists("korvo-conf.db"));
    Db* db = Db::GetInstance();
    ASSERT_NE(db, nullptr);
    ASSERT_NE(db->m_db, nullptr);
    EXPECT_TRUE(db->m_db->IsOpen());
    // Only the m_db member is open; the queries below all go through it.
    EXPECT_FALSE(db->IsOpen()) << "the base object is never opened";
    EXPECT_TRUE(m_dir.Exists("korvo-conf.db"));
    EXPECT_TRUE(m_dir.Exists("last_backup.db"));
    // Listing sqlite_master gives the empty string when the file holds no table.
    EXPECT_EQ(DescribeRows(m_dir.File("last_backup.db"), "SELECT name FROM sqlite_master"), "")
        << "a new database has no table, and neither has its copy";
    // A later call returns the same object rather than opening the file again.
    EXPECT_EQ(Db::GetInstance(), db);
}

TEST_F(DbTest, ExistingDatabaseIsCopiedBeforeRestoreReplacesIt)
{
    WriteDatabaseFile("korvo-conf.db", ONE_OLD_MODULE);
    // A copy left by an earlier run; the check after the restore shows that it is overwritten and
    // not kept.
    WriteDatabaseFile("last_backup.db", WithModuleTables({}));
    const std::string oldRows = DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES);
    // If the old database described as empty, the comparison after the restore would pass even
    // when nothing was copied.
    ASSERT_NE(oldRows, "");

    OpenWithThreeModules();

    EXPECT_EQ(DescribeRows(m_dir.File("last_backup.db"), ALL_MODULES), oldRows)
        << "the copy holds the database as the run found it, over the previous run's copy";
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES), THREE_MODULE_ROWS);
    // Restore brings in the serial-port table as well as the modules.
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_UARTS), "['AA:01'|'N'|'1'|'9600']\n");
}

TEST_F(DbTest, GetAllListsEveryRowWithAllItsColumnsInTableOrder)
{
    Db* db = OpenWithThreeModules();
    wxSQLite3ResultSet rows = db->GetAll();
    // Eleven columns: the ten in ALL_MODULES plus id.
    EXPECT_EQ(rows.GetColumnCount(), 11) << "every column of the table, the id included";
    std::string listed;
    while (rows.NextRow())
        listed += "[" + std::string(rows.GetString(wxT("descri")).utf8_str()) + "|" +
                  std::string(rows.GetString(wxT("macaddress")).utf8_str()) + "|" +
                  std::string(rows.GetString(wxT("ip")).utf8_str()) + "|" +
                  std::string(rows.GetString(wxT("ssid")).utf8_str()) + "]";
    EXPECT_EQ(listed, "[Boiler|AA:01|10.0.0.1|plant][|AA:02|10.0.0.2|][Pump|AA:03||yard]");
}

TEST_F(DbTest, LookupAndGetDescriptionGiveTheStoredTextOrEmpty)
{
    Db* db = OpenWithThreeModules();
    struct Case
    {
        const char* mac;
        bool uart;
        const char* lookup;
        const char* description;
    };
    // With uart false, Lookup gives the module's ip; with uart true, it gives the mac of the
    // serial-port row. Either way the result is empty when the value is NULL or no row matches.
    const Case cases[] = {
        {"AA:01", false, "10.0.0.1", "Boiler"},
        {"AA:01", true, "AA:01", "Boiler"},
        {"AA:02", false, "10.0.0.2", ""},   // NULL description
        {"AA:02", true, "", ""},            // no serial-port settings
        {"AA:03", false, "", "Pump"},       // NULL address
        {"unknown", false, "", ""},
        {"unknown", true, "", ""},
        {"aa:01", false, "", ""},           // macs compare exactly
        {"x' OR '1'='1", false, "", ""},
        {"x' OR '1'='1", true, "", ""},
    };
    for (const Case& c : cases)
    {
        const wxString mac = wxString::FromUTF8(c.mac);
        EXPECT_EQ(std::string(db->Lookup(mac, c.uart).utf8_str()), c.lookup) << c.mac << " uart " << c.uart;
        EXPECT_EQ(std::string(db->GetDescription(mac).utf8_str()), c.description) << c.mac;
    }
}

TEST_F(DbTest, GetModuleAndRunQueryReturnTheMatchingRowsOnly)
{
    Db* db = OpenWithThreeModules();
    wxSQLite3ResultSet module = db->GetModule(wxT("AA:02"));
    ASSERT_TRUE(module.NextRow());
    EXPECT_EQ(module.GetString(wxT("ip")), wxString("10.0.0.2"));
    EXPECT_EQ(module.GetColumnCount(), 11);
    // Exactly one row matches AA:02.
    EXPECT_FALSE(module.NextRow());
    // The quoted text is compared as a mac, so no row matches.
    EXPECT_FALSE(db->GetModule(wxT("' OR 1=1 --")).NextRow());

    // RunQuery runs a statement the caller prepared and bound on m_db. The statement is still in
    // scope while the result is read.
    wxSQLite3Statement query = db->m_db->PrepareStatement("SELECT macaddress FROM quorvel_korvo WHERE descri=?");
    query.Bind(1, wxT("Pump"));
    wxSQLite3ResultSet found = db->RunQuery(query);
    ASSERT_TRUE(found.NextRow());
    EXPECT_EQ(found.GetString(0), wxString("AA:03"));
    EXPECT_FALSE(found.NextRow());
}

TEST_F(DbTest, UpsertUpdatesAStoredModuleAndAddsAnUnknownOne)
{
    Db* db = OpenWithThreeModules();
    struct Case
    {
        const char* name;
        const char* ip;
        const char* mac;
        const char* descri;
        std::string rows;
    };
    // Enough columns to see that ip and descri change while ssid and idtype are kept.
    const char SOME_COLUMNS[] = "SELECT ip, ssid, macaddress, idtype, descri FROM quorvel_korvo ORDER BY id";
    const Case cases[] = {
        {"stored module: ip and descri change, nothing else", "10.9.9.9", "AA:01", "Kettle",
         "['10.9.9.9'|'plant'|'AA:01'|1|'Kettle']\n['10.0.0.2'|NULL|'AA:02'|1|NULL]\n[NULL|'yard'|'AA:03'|1|'Pump']\n"},
        {"unknown module: a new row with idtype 1", "10.0.0.4", "AA:04", "Fan",
         "['10.0.0.1'|'plant'|'AA:01'|1|'Boiler']\n['10.0.0.2'|NULL|'AA:02'|1|NULL]\n[NULL|'yard'|'AA:03'|1|'Pump']\n"
         "['10.0.0.4'|NULL|'AA:04'|1|'Fan']\n"},
        {"stored module without an address: updated, not stored twice", "10.0.0.3", "AA:03", "Pump 2",
         "['10.0.0.1'|'plant'|'AA:01'|1|'Boiler']\n['10.0.0.2'|NULL|'AA:02'|1|NULL]\n"
         "['10.0.0.3'|'yard'|'AA:03'|1|'Pump 2']\n"},
    };
    for (const Case& c : cases)
    {
        // Restoring before each case brings back the three modules, so no case sees an earlier
        // case's Upsert.
        db->Restore(wxT("modules.db"));
        // Upsert matches by mac. For AA:03, whose ip is NULL, it updates that row, so there are
        // still three rows and ssid 'yard' stays.
        db->Upsert(wxString::FromUTF8(c.ip), wxString::FromUTF8(c.mac), wxString::FromUTF8(c.descri));
        EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), SOME_COLUMNS), c.rows) << c.name;
    }
}

TEST_F(DbTest, ModuleStatementsPutEveryValueInItsColumnWithItsKind)
{
    Db* db = OpenWithThreeModules();
    // The two integers land in nwtype and security, 7 and 9 here. idtype is 1 in the new row, and
    // descri is NULL.
    db->InsertModule(wxT("10.1.1.1"), wxT("ssid"), wxT("mask"), wxT("gate"), 7, wxT("BB:01"), 9, wxT("pass"));
    // Matches AA:02 by mac. nwtype becomes 4 and security 5, while idtype stays 1 and descri stays
    // NULL.
    db->UpdateModule(wxT("10.0.0.22"), wxT("ssid2"), wxT("mask2"), wxT("gate2"), 4, wxT("AA:02"), 5, wxT("pass2"));
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES),
              "['10.0.0.1'|'plant'|'255.255.255.0'|'10.0.0.254'|1|'AA:01'|1|3|'secret'|'Boiler']\n"
              "['10.0.0.22'|'ssid2'|'mask2'|'gate2'|4|'AA:02'|1|5|'pass2'|NULL]\n"
              "[NULL|'yard'|NULL|NULL|NULL|'AA:03'|1|NULL|NULL|'Pump']\n"
              "['10.1.1.1'|'ssid'|'mask'|'gate'|7|'BB:01'|1|9|'pass'|NULL]\n");

    db->DeleteModule(wxT("AA:01"));
    // Quoted text deletes nothing; only AA:01 goes.
    db->DeleteModule(wxT("' OR 1=1 --"));
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), "SELECT macaddress FROM quorvel_korvo ORDER BY id"),
              "['AA:02']\n['AA:03']\n['BB:01']\n");

    db->DeleteAll();
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES), "");
    // DeleteAll empties only the module table, so AA:01's serial-port row outlives its module.
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_UARTS), "['AA:01'|'N'|'1'|'9600']\n")
        << "removing every module leaves the serial-port settings";
}

TEST_F(DbTest, UartStatementsPutEveryValueInItsColumn)
{
    Db* db = OpenWithThreeModules();
    // Arguments go in as mac, parity, stop bits and baud rate, all stored as text, so "1.5" keeps
    // its form.
    db->InsertUart(wxT("AA:03"), wxT("E"), wxT("2"), wxT("19200"));
    db->UpdateUart(wxT("AA:01"), wxT("O"), wxT("1.5"), wxT("115200"));
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_UARTS),
              "['AA:01'|'O'|'1.5'|'115200']\n['AA:03'|'E'|'2'|'19200']\n");
    // With uart true, Lookup now finds the row just inserted.
    EXPECT_EQ(db->Lookup(wxT("AA:03"), true), wxString("AA:03"));
}

TEST_F(DbTest, TextsFromOutsideAreStoredAsTheyAreNeverRunAsStatements)
{
    Db* db = OpenWithThreeModules();
    const wxString hostileIp = wxT("1'); DELETE FROM quorvel_korvo; --");
    const wxString hostileMac = wxT("CC'; DROP TABLE quorvel_korvo_uart; --");
    const wxString quotedText = wxT("it's \"quoted\" ?, ?");
    // The mac is unknown, so Upsert adds a fourth row that holds the three texts as they are.
    db->Upsert(hostileIp, hostileMac, quotedText);
    db->InsertUart(hostileMac, quotedText, wxT("?"), wxT("0 OR 1=1"));
    // No module has this mac, so the update changes no row.
    db->UpdateModule(hostileIp, quotedText, wxT("x"), wxT("y"), 0, wxT("' OR '1'='1"), 0, quotedText);
    // Deletes nothing; every earlier module is still listed below.
    db->DeleteModule(wxT("x' OR '1'='1"));

    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), "SELECT ip, macaddress, descri FROM quorvel_korvo ORDER BY id"),
              "['10.0.0.1'|'AA:01'|'Boiler']\n['10.0.0.2'|'AA:02'|NULL]\n[NULL|'AA:03'|'Pump']\n"
              "['1'); DELETE FROM quorvel_korvo; --'|'CC'; DROP TABLE quorvel_korvo_uart; --'|"
              "'it's \"quoted\" ?, ?']\n");
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_UARTS),
              "['AA:01'|'N'|'1'|'9600']\n"
              "['CC'; DROP TABLE quorvel_korvo_uart; --'|'it's \"quoted\" ?, ?'|'?'|'0 OR 1=1']\n");
    // Looking the row up by its quoted mac gives back the quoted ip unchanged.
    EXPECT_EQ(db->Lookup(hostileMac, false), hostileIp);
}

TEST_F(DbTest, FailuresArriveAsDatabaseExceptionsAndLeaveTheModulesInPlace)
{
    Db* db = OpenWithThreeModules();
    m_dir.Write("notes.db", "This file holds plain text and no database at all, only words.\n");
    // A real database that lacks both module tables.
    WriteDatabaseFile("other.db", {"CREATE TABLE sensors (name TEXT)"});
    struct Case
    {
        const char* name;
        std::function<void()> operation;
        const char* message;
    };
    // Each case must fail before touching korvo-conf.db: the check after each one expects the
    // three modules still in place.
    const Case cases[] = {
        {"a file that is not a database", [db] { db->Restore(wxT("notes.db")); }, "file is not a database"},
        {"a file that does not exist", [db] { db->Restore(wxT("missing.db")); }, "no such file: missing.db"},
        {"a backup into a missing folder", [db] { db->Backup(wxT("no/such/folder/copy.db")); },
         "unable to open database file"},
    };
    for (const Case& c : cases)
    {
        const std::string message = FailureOf(c.operation);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES), THREE_MODULE_ROWS) << c.name;
    }
    // Restoring from a file that does not exist must not create it.
    EXPECT_FALSE(m_dir.Exists("missing.db")) << "a failed import must not leave a file behind";

    // A database of something else: every module operation names the table it misses.
    db->Restore(wxT("other.db"));
    const std::string listing = FailureOf([db] { db->GetAll(); });
    EXPECT_NE(listing.find("no such table: quorvel_korvo"), std::string::npos) << listing;
    const std::string uart = FailureOf([db] { db->Lookup(wxT("AA:01"), true); });
    EXPECT_NE(uart.find("no such table: quorvel_korvo_uart"), std::string::npos) << uart;
    const std::string upsert = FailureOf([db] { db->Upsert(wxT("10.0.0.1"), wxT("AA:01"), wxT("Boiler")); });
    EXPECT_NE(upsert.find("no such table: quorvel_korvo"), std::string::npos) << upsert;
}

TEST_F(DbTest, DatabaseThatCannotBeOpenedIsTriedAgainOnTheNextUse)
{
    // A directory where the database file should be makes the open fail.
    std::filesystem::create_directory(m_dir.File("korvo-conf.db"));
    const std::string message = FailureOf([] { Db::GetInstance(); });
    EXPECT_NE(message.find("unable to open database file"), std::string::npos) << message;
    // No copy is written when the database could not be opened.
    EXPECT_FALSE(m_dir.Exists("last_backup.db"));

    std::filesystem::remove(m_dir.File("korvo-conf.db"));
    WriteDatabaseFile("korvo-conf.db", ONE_OLD_MODULE);
    Db* db = NULL;
    // After a failed first open, the next GetInstance tries again and succeeds.
    EXPECT_EQ(FailureOf([&db] { db = Db::GetInstance(); }), "<nothing thrown>");
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->m_db->IsOpen());
    // The copy is taken from the database as this attempt found it.
    EXPECT_EQ(DescribeRows(m_dir.File("last_backup.db"), ALL_MODULES),
              DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES));
}

TEST_F(DbTest, DatabaseWhoseCopyFailedIsNotUsedUntilTheCopyIsMade)
{
    WriteDatabaseFile("korvo-conf.db", ONE_OLD_MODULE);
    WriteDatabaseFile("modules.db", THREE_MODULES);
    const std::string oldRows = DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES);
    // A directory where the copy should go makes the copy fail.
    std::filesystem::create_directory(m_dir.File("last_backup.db"));

    // Each import asks for the instance first: none may restore over the
    // modules of which the run has no copy.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // GetInstance throws here, so Restore never runs. The second attempt shows that the
        // failure leaves no instance behind that a later call could use.
        const std::string message = FailureOf([] { Db::GetInstance()->Restore(wxT("modules.db")); });
        EXPECT_NE(message.find("unable to open database file"), std::string::npos) << attempt << ": " << message;
        EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES), oldRows) << attempt;
    }

    // With the obstacle gone, the copy and then the restore both succeed.
    std::filesystem::remove(m_dir.File("last_backup.db"));
    EXPECT_EQ(FailureOf([] { Db::GetInstance()->Restore(wxT("modules.db")); }), "<nothing thrown>");
    EXPECT_EQ(DescribeRows(m_dir.File("last_backup.db"), ALL_MODULES), oldRows);
    EXPECT_EQ(DescribeRows(m_dir.File("korvo-conf.db"), ALL_MODULES), THREE_MODULE_ROWS);
}
