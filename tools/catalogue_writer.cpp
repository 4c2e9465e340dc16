// Writes the scrambled widget catalogue types.dat from its plain XML source.
//
// Run by hand from the repository root after editing the catalogue, then
// commit both files (the build never regenerates them):
//   build/tools/catalogue_writer tools/catalogue/types.xml data/types.dat
// The pictures it names come from the picture generator:
//   xvfb-run -a build/tools/picture_generator data

#include "CatalogueCipher.h"

#include <wx/init.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The program refuses what it cannot read; so does the writer, before the
// file ever reaches an installation.
bool CheckDocument(const std::vector<unsigned char>& bytes, std::string& problem)
{
    if (bytes.size() > CatalogueMaxTextBytes)
    {
        problem = "the catalogue is " + std::to_string(bytes.size()) + " bytes long; at most " +
                  std::to_string(CatalogueMaxTextBytes) + " fit the program's buffer";
        return false;
    }
    for (unsigned char byte : bytes)
    {
        if (byte == 0)
        {
            problem = "the catalogue holds a zero byte, where the program's reading would stop";
            return false;
        }
    }
    wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.IsEmpty())
    {
        problem = "the catalogue is empty or not valid UTF-8";
        return false;
    }
    wxLogNull noLogging;
    wxStringInputStream stream(text);
    wxXmlDocument document;
    if (!document.Load(stream, wxT("UTF-8")) || document.GetRoot() == NULL)
    {
        problem = "the catalogue is not well-formed XML";
        return false;
    }
    if (document.GetRoot()->GetName() != wxT("root"))
    {
        problem = "the catalogue's root element is not \"root\"";
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s PLAIN_CATALOGUE.xml OUTPUT/types.dat\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit;
    if (!toolkit.IsOk())
    {
        std::fprintf(stderr, "cannot start the toolkit\n");
        return 1;
    }

    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(argv[1], bytes))
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string problem;
    if (!CheckDocument(bytes, problem))
    {
        std::fprintf(stderr, "%s: %s; nothing written\n", argv[1], problem.c_str());
        return 1;
    }

    ScrambleCatalogueBytes(bytes.data(), bytes.size(), 0);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes written (limit %zu)\n", argv[2], bytes.size(), CatalogueMaxTextBytes);
    return 0;
}
