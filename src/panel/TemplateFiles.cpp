#include "TemplateFiles.h"
#include "TemplateDocument.h"

#include <wx/xml/xml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const char SavingInfix[] = ".saving-";
// mkstemp's six characters after the infix.
const std::size_t SavingSuffixLength = 6;
// No XML document starts with it: a template showing it at its start is one
// whose rewrite in place has not ended.
const char UnfinishedMark = '!';
// Kept files are numbered; a folder holding this many of one kind already
// keeps nothing more rather than search further.
const int MostKeptNames = 1000;

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t offset)
{
    std::size_t written = 0;
    while (written < size)
    {
        const ssize_t step = ::pwrite(fd, data + written, size - written, offset + off_t(written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += std::size_t(step);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "dir/config.xml" and "recovered", 2 give "dir/config.recovered-2.xml": the
// name still ends in .xml, so that the file chooser of Load offers it.
std::string NumberedName(const std::string& path, const char* kind, int number)
{
    char tail[64];
    std::snprintf(tail, sizeof(tail), ".%s-%d", kind, number);
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos ? dot > 0 : dot > slash + 1))
        return path.substr(0, dot) + tail + path.substr(dot);
    return path + tail;
}

// Gives the file at `from` the first numbered name of its kind that no file
// has; an existing file is never replaced.
std::string MoveToNumberedName(const std::string& from, const std::string& path, const char* kind)
{
    for (int number = 1; number <= MostKeptNames; ++number)
    {
        const std::string to = NumberedName(path, kind, number);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return std::string();
        // A file system without a no-replace rename: a new link cannot
        // replace a file either.
        if (::link(from.c_str(), to.c_str()) == 0)
        {
            ::unlink(from.c_str());
            return to;
        }
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

enum InPlaceResult
{
    IN_PLACE_WRITTEN,
    IN_PLACE_UNTOUCHED,
    IN_PLACE_TORN
};

// Overwrites the file itself: its inode, links, owner and rights stay. The
// first byte is written last; until then the file starts with the mark, and
// the new content is whole in the file beside it.
InPlaceResult WriteInPlace(const std::string& target, const std::string& bytes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return IN_PLACE_UNTOUCHED;
    if (::pwrite(fd, &UnfinishedMark, 1, 0) != 1)
    {
        ::close(fd);
        return IN_PLACE_UNTOUCHED;
    }
    bool ok = ::fdatasync(fd) == 0;
    if (ok && bytes.size() > 1)
        ok = WriteAllAt(fd, bytes.data() + 1, bytes.size() - 1, 1);
    ok = ok && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (ok && !bytes.empty())
        ok = WriteAllAt(fd, bytes.data(), 1, 0) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok ? IN_PLACE_WRITTEN : IN_PLACE_TORN;
}

// The new file takes the old one's owner and rights, or the rights a new
// file gets here; false where it cannot (another owner).
bool TakeRights(int fd, const struct stat* old)
{
    mode_t mode = 0666;
    if (old != NULL)
        mode = old->st_mode & 07777;
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    struct stat made;
    if (old != NULL && ::fstat(fd, &made) == 0 && (made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0)
        return false;
    return ::fchmod(fd, mode) == 0;
}

std::vector<std::string> LeftoversOf(const std::string& path)
{
    std::vector<std::string> leftovers;
    const std::string folder = FolderOf(path);
    const std::string prefix = NameOf(path) + SavingInfix;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == NULL)
        return leftovers;
    while (const struct dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + SavingSuffixLength && name.compare(0, prefix.size(), prefix) == 0)
            leftovers.push_back(path.substr(0, path.size() - NameOf(path).size()) + name);
    }
    ::closedir(directory);
    return leftovers;
}

bool ReadsWhole(const std::string& file)
{
    // A leftover cut short ends before its root element does; only a whole
    // one parses.
    wxXmlDocument document;
    return LoadTemplateFile(wxString(file.c_str(), wxConvFile), document);
}

// `withoutCopyInPlace`: where the folder takes no file beside the target,
// the target is rewritten in place with no copy beside it; otherwise such a
// save is refused.
bool ReplaceWithCopyBeside(const std::string& path, const std::string& bytes, bool withoutCopyInPlace)
{
    std::string target = path;
    char resolved[PATH_MAX];
    // A symbolic link is followed so that the link survives.
    if (::realpath(path.c_str(), resolved) != NULL)
        target = resolved;

    struct stat old;
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;

    std::string temporary = target + SavingInfix + "XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return withoutCopyInPlace && WriteInPlace(target, bytes) == IN_PLACE_WRITTEN;
    temporary.assign(pattern.data());
    if (!WriteAllAt(fd, bytes.data(), bytes.size(), 0) || ::fsync(fd) != 0)
    {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }

    // A hard-linked template keeps its links only when written in place; a
    // folder that lets us create but not replace (a sticky one) leaves the
    // file itself to be written.
    const bool renamed = (!existed || old.st_nlink == 1) && TakeRights(fd, existed ? &old : NULL) &&
                         ::rename(temporary.c_str(), target.c_str()) == 0;
    ::close(fd);
    if (renamed)
        return true;

    switch (WriteInPlace(target, bytes))
    {
    case IN_PLACE_WRITTEN:
        ::unlink(temporary.c_str());
        return true;
    case IN_PLACE_UNTOUCHED:
        ::unlink(temporary.c_str());
        return false;
    case IN_PLACE_TORN:
        // The copy beside it is what the next load offers the user.
        break;
    }
    return false;
}
}

bool ReplaceTemplateFile(const std::string& path, const std::string& bytes)
{
    // Without a whole copy beside it, a kill during a rewrite in place would
    // lose both the old and the new layout: such a save is refused.
    return ReplaceWithCopyBeside(path, bytes, false);
}

bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    // A settings file is a few lines that the user can type again: rather
    // written without a copy beside it than not saved at all.
    return ReplaceWithCopyBeside(path, bytes, true);
}

std::string TidyInterruptedSaves(const std::string& givenPath, bool templateReadable)
{
    // A save through a symbolic link left its files beside the file linked.
    std::string path = givenPath;
    struct stat link;
    char resolved[PATH_MAX];
    if (::lstat(givenPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        ::realpath(givenPath.c_str(), resolved) != NULL)
        path = resolved;
    std::vector<std::string> leftovers = LeftoversOf(path);
    std::string newestWhole;
    struct timespec newestTime = {0, 0};
    if (!templateReadable)
        for (const std::string& leftover : leftovers)
        {
            struct stat status;
            if (::stat(leftover.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !ReadsWhole(leftover))
                continue;
            const struct timespec& changed = status.st_mtim;
            if (newestWhole.empty() || changed.tv_sec > newestTime.tv_sec ||
                (changed.tv_sec == newestTime.tv_sec && changed.tv_nsec > newestTime.tv_nsec))
            {
                newestWhole = leftover;
                newestTime = changed;
            }
        }

    std::string kept;
    if (!newestWhole.empty())
        kept = MoveToNumberedName(newestWhole, path, "recovered");
    // One that could not be moved aside stays where it is.
    for (const std::string& leftover : leftovers)
        if (leftover != newestWhole)
            ::unlink(leftover.c_str());
    return kept;
}

std::string KeepUnusableTemplate(const std::string& path)
{
    struct stat status;
    // A symbolic link is moved itself: the file it names stays as it is.
    if (::lstat(path.c_str(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) ||
        (S_ISREG(status.st_mode) && status.st_size == 0))
        return std::string();
    return MoveToNumberedName(path, path, "unreadable");
}
