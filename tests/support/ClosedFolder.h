#ifndef VELQUIN_CLOSEDFOLDER_H
#define VELQUIN_CLOSEDFOLDER_H

#include <string>
#include <sys/types.h>

// A folder that takes no new file, for whoever runs the test. An ordinary
// user is stopped by the folder's rights. The superuser ignores rights, so
// under root the folder gets the file system's immutable attribute, which
// binds root as well (no entry can be made, renamed or removed in it; the
// files it holds can still be written). Where that attribute cannot be set
// (no capability for it, a file system without it) the folder is closed by
// its rights alone, and ByRightsOnly() tells the test to take the step as an
// ordinary user (UnprivilegedSave, or a process run as nobody).
class ClosedFolder
{
public:
    explicit ClosedFolder(const std::string& path);
    ~ClosedFolder();

    ClosedFolder(const ClosedFolder&) = delete;
    ClosedFolder& operator=(const ClosedFolder&) = delete;

    // Closed by its rights while the test runs as root.
    bool ByRightsOnly() const { return m_byRights && m_superuser; }
    // Takes new files again.
    void Reopen();

private:
    std::string m_path;
    bool m_superuser = false;
    bool m_immutable = false;
    bool m_byRights = false;
    mode_t m_mode = 0;
};

#endif
