#ifndef VELQUIN_TEMPWORKDIR_H
#define VELQUIN_TEMPWORKDIR_H

#include <string>

// A fresh working directory for one test: made under /tmp, entered, and
// removed again (with the previous directory restored) when it goes.
class TempWorkDir
{
public:
    // withData: copy the program's run-time data (types.dat, descriptions,
    // config.xml, icons/) into it first.
    explicit TempWorkDir(bool withData = false);
    ~TempWorkDir();

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string m_path;
    std::string m_previous;
};

#endif
