/*
 * Makes a unique directory under /tmp, fills it with the program's data on request, and enters it.
 * The destructor undoes this in reverse order and ignores every error, so it never throws.
 */
#include "TempWorkDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

TempWorkDir::TempWorkDir(bool withData)
{
    // mkdtemp fills in the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/velquin-test-XXXXXX";
    char* made = mkdtemp(pattern);
    if (made == NULL)
        throw std::runtime_error("cannot make a temporary directory");
    m_path = made;
    m_previous = fs::current_path().string();
    if (withData)
        fs::copy(VELQUIN_DATA_DIR, m_path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::current_path(m_path);
}

TempWorkDir::~TempWorkDir()
{
    std::error_code ignored;
    fs::current_path(m_previous, ignored);
    // Gives the owner back full rights on the top directory, in case a test took them, so that
    // remove_all can delete what is inside.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

void TempWorkDir::Write(const std::string& name, const std::string& content) const
{
    std::ofstream out(File(name), std::ios::binary);
    out << content;
}

std::string TempWorkDir::Read(const std::string& name) const
{
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempWorkDir::Exists(const std::string& name) const
{
    return fs::exists(File(name));
}
