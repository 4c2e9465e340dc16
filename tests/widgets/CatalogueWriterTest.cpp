/*
 * Runs the built catalogue writer as a separate process on files in a temporary directory. A plain
 * catalogue padded to an exact length must come out scrambled by the catalogue cipher, with the
 * same size, and the widget factory must read it. Documents the program could not load must be
 * refused with a nonzero exit and leave no output file. The shipped scrambled catalogue must be
 * byte for byte what the writer makes from its plain source.
 */
#include "CatalogueCipher.h"
#include "TestSupport.h"
#include "WidgetFactory.h"
#include "WidgetType.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

// The catalogue writer is run by hand; these tests run the built tool on real
// files, as a developer would.

namespace
{
const std::string Writer = std::string(VELQUIN_TOOLS_DIR) + "/catalogue_writer";

// Returns the tool's exit code, or -1 when it did not exit normally. The tool's output is
// discarded, so only the exit code is checked.
int RunWriter(const std::string& source, const std::string& target)
{
    std::string command = "'" + Writer + "' '" + source + "' '" + target + "' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Pads an XML comment with x characters so that the whole document is exactly length bytes long.
// Length must be at least the head and the tail together.
std::string PlainCatalogueOfLength(size_t length)
{
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><widget name=\"Written\" labelX=\"6\"/><!--";
    std::string tail = "--></root>";
    return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}
}

TEST(CatalogueWriter, WrittenCatalogueLoadsInTheProgram)
{
    TempWorkDir dir;
    dir.Write("types.xml", PlainCatalogueOfLength(5119));
    ASSERT_EQ(RunWriter(dir.File("types.xml"), dir.File("types.dat")), 0);

    std::string written = dir.Read("types.dat");
    ASSERT_EQ(written.size(), 5119u) << "the file holds the scrambled document and nothing else";
    // If the writer restarted the key at each 512-byte block, byte 512 would use key character 0
    // instead of 6, so this check catches that.
    EXPECT_EQ(written[512], static_cast<char>(PlainCatalogueOfLength(5119)[512] ^ CatalogueKey[6]));

    WidgetFactory* factory = WidgetFactory::GetInstance();
    ASSERT_NE(factory, nullptr);
    ASSERT_NE(factory->GetType(wxT("Written")), nullptr);
    EXPECT_EQ(factory->GetType(wxT("Written"))->labelX, 6);
}

TEST(CatalogueWriter, RefusesWhatTheProgramCouldNotRead)
{
    struct Row
    {
        const char* what;
        std::string document;
    };
    const Row rows[] = {
        {"one byte over the reader's buffer", PlainCatalogueOfLength(5120)},
        {"root named widgets", "<?xml version=\"1.0\"?><widgets><widget name=\"A\"/></widgets>"},
        {"not XML", "<root><widget></root>"},
        {"empty", ""},
        {"a zero byte inside", std::string("<root>\0</root>", 14)},
    };
    TempWorkDir dir;
    for (const Row& row : rows)
    {
        dir.Write("types.xml", row.document);
        EXPECT_NE(RunWriter(dir.File("types.xml"), dir.File("types.dat")), 0) << row.what;
        // Every row uses the same directory, so a file left behind by any refusal would also fail
        // the rows after it.
        EXPECT_FALSE(dir.Exists("types.dat")) << row.what << ": a refused catalogue must leave no file";
    }
}

// data/types.dat is committed beside its plain source; they must not drift apart.
TEST(CatalogueWriter, ShippedCatalogueMatchesItsPlainSource)
{
    TempWorkDir dir;
    std::string source = std::string(VELQUIN_DATA_DIR) + "/../tools/catalogue/types.xml";
    ASSERT_EQ(RunWriter(source, dir.File("types.dat")), 0);
    // Comparing inside EXPECT_TRUE keeps the two binary files out of the failure message.
    EXPECT_TRUE(dir.Read("types.dat") == ReadFile(std::string(VELQUIN_DATA_DIR) + "/types.dat"))
        << "data/types.dat is stale: run the catalogue writer on tools/catalogue/types.xml";
}
