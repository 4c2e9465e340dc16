#include "TemplateFiles.h"
#include "TemplateFileNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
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
        if (step == 0)
            errno = EIO;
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

// Symbolic links followed before a save gives up, as the system does.
const int MostLinksFollowed = 40;

// No settings file comes near it; a larger one is not rewritten in place.
const off_t MostSettingsBytes = 4 * 1024 * 1024;

// Stands before the new content of a settings file rewritten in place. Its
// 0xFF bytes never occur in UTF-8 text, so neither the settings before it nor
// those after it can hold it; the same byte fills the gap that keeps the new
// content clear of the part of the file it is written over.
const char SettingsRewriteMark[] = "\xff" "velquin-settings-rewrite" "\xff";
const std::size_t SettingsRewriteMarkLength = sizeof(SettingsRewriteMark) - 1;
const char SettingsGapByte = '\xff';
// The new content's length and checksum, in hexadecimal: "%016llx %08x\n".
const std::size_t SettingsRewriteHeadLength = 16 + 1 + 8 + 1;

std::string Because(const char* what, int error)
{
    return std::string(what) + " (" + std::strerror(error) + ")";
}

void Tell(std::string* reason, const std::string& text)
{
    if (reason != NULL)
        *reason = text;
}

}

bool FollowLinks(const std::string& path, std::string& target, std::string* reason)
{
    std::string current = path;
    for (int followed = 0; followed <= MostLinksFollowed; ++followed)
    {
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0)
        {
            if (errno == ENOENT)
            {
                // A folder on the way that is missing is found by the save
                // itself, which cannot make its file there.
                target = current;
                return true;
            }
            Tell(reason, Because(current == path ? "its state cannot be read" : "its symbolic link cannot be followed",
                                 errno));
            return false;
        }
        if (!S_ISLNK(status.st_mode))
        {
            target = current;
            return true;
        }
        char named[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), named, sizeof(named));
        if (length <= 0 || std::size_t(length) >= sizeof(named))
        {
            Tell(reason, Because("its symbolic link cannot be followed", length < 0 ? errno : ENAMETOOLONG));
            return false;
        }
        // A relative link names a file from the link's own folder.
        const std::string next(named, std::size_t(length));
        const std::size_t slash = current.rfind('/');
        current = next[0] == '/' || slash == std::string::npos ? next : current.substr(0, slash + 1) + next;
    }
    Tell(reason, Because("its symbolic link cannot be followed", ELOOP));
    return false;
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

bool SameContent(const std::string& first, const std::string& second)
{
    std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
    if (!a || !b)
        return false;
    std::istreambuf_iterator<char> end;
    return std::equal(std::istreambuf_iterator<char>(a), end, std::istreambuf_iterator<char>(b), end);
}

namespace
{
enum TargetState
{
    TARGET_REFUSED,
    TARGET_NEW,
    TARGET_EXISTS
};

// Where a save writes, and whether the user may write it. Any failure to
// learn the file's state refuses the save: taken for a new file, a file with
// hard links would lose them to the rename.
TargetState Examine(const std::string& path, std::string& target, struct stat& old, std::string* reason)
{
    if (!FollowLinks(path, target, reason))
        return TARGET_REFUSED;
    if (::stat(target.c_str(), &old) != 0)
    {
        if (errno == ENOENT)
            return TARGET_NEW;
        Tell(reason, Because("its state cannot be read", errno));
        return TARGET_REFUSED;
    }
    if (!S_ISREG(old.st_mode))
    {
        Tell(reason, "it is not a regular file");
        return TARGET_REFUSED;
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    {
        Tell(reason, Because("it may not be written", errno));
        return TARGET_REFUSED;
    }
    return TARGET_EXISTS;
}

// A file beside the target holding the whole new content; its descriptor
// (open) and name, or -1 with the reason.
int WriteCopyBeside(const std::string& target, const std::string& bytes, std::string& copy, std::string* reason)
{
    std::string pattern = target + SavingInfix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        Tell(reason, Because(errno == ENOENT || errno == ENOTDIR ? "its folder cannot be found"
                                                                 : "its folder takes no new file",
                             errno));
        return -1;
    }
    copy.assign(name.data());
    if (!WriteAllAt(fd, bytes.data(), bytes.size(), 0) || ::fsync(fd) != 0)
    {
        Tell(reason, Because("the new content could not be written beside it", errno));
        ::close(fd);
        ::unlink(copy.c_str());
        return -1;
    }
    return fd;
}

enum InPlaceResult
{
    IN_PLACE_WRITTEN,
    IN_PLACE_UNTOUCHED,
    IN_PLACE_TORN
};

// Overwrites a template itself: its inode, links, owner and rights stay. The
// first byte is written last; until then the file starts with the mark, and
// the new content is whole in the file beside it.
InPlaceResult WriteTemplateInPlace(const std::string& target, const std::string& bytes, std::string* reason)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
    {
        Tell(reason, Because("it cannot be opened for writing", errno));
        return IN_PLACE_UNTOUCHED;
    }
    if (::pwrite(fd, &UnfinishedMark, 1, 0) != 1)
    {
        Tell(reason, Because("it could not be rewritten", errno));
        ::close(fd);
        return IN_PLACE_UNTOUCHED;
    }
    bool ok = ::fdatasync(fd) == 0;
    if (ok && bytes.size() > 1)
        ok = WriteAllAt(fd, bytes.data() + 1, bytes.size() - 1, 1);
    ok = ok && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (ok && !bytes.empty())
        ok = WriteAllAt(fd, bytes.data(), 1, 0) && ::fsync(fd) == 0;
    if (!ok)
        Tell(reason, Because("it could not be rewritten", errno));
    if (::close(fd) != 0 && ok)
    {
        Tell(reason, Because("it could not be rewritten", errno));
        ok = false;
    }
    return ok ? IN_PLACE_WRITTEN : IN_PLACE_TORN;
}

uint32_t Checksum(const char* data, std::size_t size)
{
    // FNV-1a: a rewrite cut short is caught by the length already; this
    // catches blocks that a lost power wrote out of order.
    uint32_t sum = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
    {
        sum ^= uint8_t(data[i]);
        sum *= 16777619u;
    }
    return sum;
}

bool ReadAllAt(int fd, std::string& bytes, std::size_t size)
{
    bytes.assign(size, '\0');
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t step = ::pread(fd, &bytes[done], size - done, off_t(done));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return false;
        if (step == 0)
            break;
        done += std::size_t(step);
    }
    bytes.resize(done);
    return true;
}

// Rewrites a settings file in place, so that a kill or a failure at any
// moment leaves it reading as the old or the new settings:
//   1. behind the old content (and a gap as long as the new content needs)
//      the mark, the new content's length and checksum, and the content;
//   2. the new content over the front of the file;
//   3. the file cut to the new content.
// Until 1 is whole the file reads as before; from then on as the new content
// behind the mark, until 3 leaves nothing but the new content.
bool WriteSettingsInPlace(const std::string& target, const std::string& bytes, std::string* reason)
{
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        Tell(reason, Because("it cannot be opened for writing", errno));
        return false;
    }
    struct stat status;
    std::string old;
    if (::fstat(fd, &status) != 0 || !ReadAllAt(fd, old, std::size_t(std::min(status.st_size, MostSettingsBytes))))
    {
        Tell(reason, Because("it cannot be read", errno));
        ::close(fd);
        return false;
    }
    if (status.st_size > MostSettingsBytes || off_t(old.size()) != status.st_size)
    {
        Tell(reason, "it is larger than any settings file");
        ::close(fd);
        return false;
    }

    char head[SettingsRewriteHeadLength + 1];
    std::snprintf(head, sizeof(head), "%016llx %08x\n", static_cast<unsigned long long>(bytes.size()),
                  unsigned(Checksum(bytes.data(), bytes.size())));
    const std::size_t gap = bytes.size() > old.size() ? bytes.size() - old.size() : 0;
    std::string behind(gap, SettingsGapByte);
    behind.append(SettingsRewriteMark, SettingsRewriteMarkLength);
    behind.append(head, SettingsRewriteHeadLength);
    behind += bytes;

    if (!WriteAllAt(fd, behind.data(), behind.size(), off_t(old.size())) || ::fsync(fd) != 0)
    {
        Tell(reason, Because("it could not be rewritten", errno));
        // Cut back to what it was; where even that fails, a part of the new
        // content behind the mark reads as no content at all.
        if (::ftruncate(fd, off_t(old.size())) == 0)
            ::fsync(fd);
        ::close(fd);
        return false;
    }
    if (!WriteAllAt(fd, bytes.data(), bytes.size(), 0))
    {
        Tell(reason, Because("it could not be rewritten", errno));
        // The old front again, so that the failure leaves the old settings;
        // where that fails too, the new content behind the mark stands.
        if (WriteAllAt(fd, old.data(), old.size(), 0) && ::ftruncate(fd, off_t(old.size())) == 0)
            ::fsync(fd);
        ::close(fd);
        return false;
    }
    bool ok = ::fsync(fd) == 0 && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (!ok)
        Tell(reason, Because("it could not be rewritten", errno));
    if (::close(fd) != 0 && ok)
    {
        Tell(reason, Because("it could not be rewritten", errno));
        ok = false;
    }
    return ok;
}

// What a settings file stands for: the new content behind the last mark
// when it is whole, else what stands before that mark, read the same way.
std::string SettingsOf(std::string file, bool& interrupted)
{
    for (;;)
    {
        const std::size_t mark = file.rfind(SettingsRewriteMark, std::string::npos, SettingsRewriteMarkLength);
        if (mark == std::string::npos)
            return file;
        interrupted = true;
        const std::size_t head = mark + SettingsRewriteMarkLength;
        if (file.size() >= head + SettingsRewriteHeadLength)
        {
            const std::string headText = file.substr(head, SettingsRewriteHeadLength);
            unsigned long long length = 0;
            unsigned sum = 0;
            char end = 0;
            const std::size_t content = head + SettingsRewriteHeadLength;
            if (std::sscanf(headText.c_str(), "%16llx %8x%c", &length, &sum, &end) == 3 && end == '\n' &&
                file.size() - content == length && Checksum(file.data() + content, std::size_t(length)) == sum)
                return file.substr(content);
        }
        std::size_t before = mark;
        while (before > 0 && file[before - 1] == SettingsGapByte)
            --before;
        file.resize(before);
    }
}
}

bool ReplaceTemplateFile(const std::string& path, const std::string& bytes, std::string* reason)
{
    std::string target;
    struct stat old;
    const TargetState state = Examine(path, target, old, reason);
    if (state == TARGET_REFUSED)
        return false;
    const bool existed = state == TARGET_EXISTS;

    // Without a whole copy beside it, a kill during a rewrite in place would
    // lose both the old and the new layout: such a save is refused.
    std::string copy;
    const int fd = WriteCopyBeside(target, bytes, copy, reason);
    if (fd < 0)
        return false;

    // A hard-linked template keeps its links only when written in place; a
    // folder that lets us create but not replace (a sticky one) leaves the
    // file itself to be written.
    const bool renamed = (!existed || old.st_nlink == 1) && TakeRights(fd, existed ? &old : NULL) &&
                         ::rename(copy.c_str(), target.c_str()) == 0;
    const int renameError = errno;
    ::close(fd);
    if (renamed)
        return true;
    if (!existed)
    {
        Tell(reason, Because("the new file could not take its place", renameError));
        ::unlink(copy.c_str());
        return false;
    }

    switch (WriteTemplateInPlace(target, bytes, reason))
    {
    case IN_PLACE_WRITTEN:
        ::unlink(copy.c_str());
        return true;
    case IN_PLACE_UNTOUCHED:
        ::unlink(copy.c_str());
        return false;
    case IN_PLACE_TORN:
        break;
    }
    // The template no longer reads: the user hears at once where the layout is.
    const std::string kept = MoveToNumberedName(copy, target, "recovered");
    if (reason != NULL && !kept.empty())
        *reason += "; it was left unreadable, and the new layout was kept as " + kept;
    return false;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* reason)
{
    std::string target;
    struct stat old;
    const TargetState state = Examine(path, target, old, reason);
    if (state == TARGET_REFUSED)
        return false;
    const bool existed = state == TARGET_EXISTS;

    // A hard-linked file keeps its links only when written in place.
    if (existed && old.st_nlink > 1)
        return WriteSettingsInPlace(target, bytes, reason);
    std::string copy;
    const int fd = WriteCopyBeside(target, bytes, copy, reason);
    if (fd < 0)
    {
        // The rewrite in place is as safe as the rename, and a folder that
        // takes no new file may still let the file itself be written.
        return existed && WriteSettingsInPlace(target, bytes, reason);
    }
    const bool renamed = TakeRights(fd, existed ? &old : NULL) && ::rename(copy.c_str(), target.c_str()) == 0;
    const int renameError = errno;
    ::close(fd);
    if (renamed)
        return true;
    ::unlink(copy.c_str());
    if (!existed)
    {
        Tell(reason, Because("the new file could not take its place", renameError));
        return false;
    }
    return WriteSettingsInPlace(target, bytes, reason);
}

SettingsReadResult ReadSettingsFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    // Not held up by a pipe or a device in the file's place: it is no
    // settings file, which fstat tells.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? SETTINGS_ABSENT : SETTINGS_UNREADABLE;
    struct stat status;
    std::string file;
    const bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MostSettingsBytes &&
                      ReadAllAt(fd, file, std::size_t(status.st_size));
    ::close(fd);
    if (!read)
        return SETTINGS_UNREADABLE;
    bool interrupted = false;
    bytes = SettingsOf(file, interrupted);
    return interrupted ? SETTINGS_INTERRUPTED : SETTINGS_READ;
}

void RemoveSaveLeftovers(const std::string& path)
{
    std::string target;
    if (!FollowLinks(path, target, NULL))
        return;
    for (const std::string& leftover : LeftoversOf(target))
        ::unlink(leftover.c_str());
}

