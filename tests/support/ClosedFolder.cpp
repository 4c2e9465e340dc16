/*
 * Closes a folder to new entries in the constructor and opens it again in Reopen or the
 * destructor. Under root it first tries the immutable flag. Otherwise, or when that fails, it
 * removes the write bits and remembers the old mode. Reopen undoes whichever step succeeded and
 * clears both markers, so a second call does nothing.
 */
#include "ClosedFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool SetImmutable(const std::string& path, bool immutable)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes.
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set)
    {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return set;
}
}

ClosedFolder::ClosedFolder(const std::string& path) : m_path(path), m_superuser(::geteuid() == 0)
{
    if (m_superuser && SetImmutable(m_path, true))
    {
        m_immutable = true;
        return;
    }
    struct stat status;
    // Keeps the permission and special bits and drops every write bit, e.g. 0755 becomes 0555.
    if (::stat(m_path.c_str(), &status) == 0 && ::chmod(m_path.c_str(), (status.st_mode & 07777) & ~0222) == 0)
    {
        m_mode = status.st_mode & 07777;
        m_byRights = true;
    }
}

ClosedFolder::~ClosedFolder()
{
    Reopen();
}

void ClosedFolder::Reopen()
{
    if (m_immutable)
        SetImmutable(m_path, false);
    if (m_byRights)
        ::chmod(m_path.c_str(), m_mode);
    m_immutable = false;
    m_byRights = false;
}
