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
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
const char SavingInfix[] = ".saving-";
// After the infix: sixteen hexadecimal digits drawn at random, then eight
// that check them and the target's name.
const std::size_t SavingDrawnDigits = 16;
const std::size_t SavingCheckDigits = 8;
// Goes into the check, so that a scheme of some other program that names its
// files alike does not pass either.
const char SavingCheckKey[] = "velquin save beside";
// Names tried before a save gives up on a folder where each is taken.
const int MostSavingNamesTried = 100;
// No XML document starts with it: a template showing it at its start is one
// whose rewrite in place has not ended.
const char UnfinishedMark = '!';
// Kept files are numbered; a folder holding this many of one kind already
// keeps nothing more rather than search further.
const int MostKeptNames = 1000;

// FNV-1a: a settings rewrite cut short is caught by its length already; this
// catches blocks that a lost power wrote out of order. It also checks the
// names of the files a save writes beside its target.
uint32_t Checksum(const char* data, std::size_t size, uint32_t sum = 2166136261u)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        sum ^= uint8_t(data[i]);
        sum *= 16777619u;
    }
    return sum;
}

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
// file gets here; false where it cannot (another owner), or where it cannot
// tell whose the new file is: renamed over the old one unchecked, it could
// make another user's file the saver's.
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
    if (old != NULL)
    {
        struct stat made;
        if (::fstat(fd, &made) != 0)
            return false;
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) && ::fchown(fd, old->st_uid, old->st_gid) != 0)
            return false;
    }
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

namespace
{
// The check digits of a saving name: the drawn digits and the target's name,
// under the program's key.
std::string SavingCheck(const std::string& targetName, const std::string& drawn)
{
    uint32_t sum = Checksum(SavingCheckKey, sizeof(SavingCheckKey));
    sum = Checksum(targetName.c_str(), targetName.size() + 1, sum);
    sum = Checksum(drawn.data(), drawn.size(), sum);
    char digits[SavingCheckDigits + 1];
    std::snprintf(digits, sizeof(digits), "%08x", unsigned(sum));
    return digits;
}

std::string DrawnDigits()
{
    uint64_t drawn = 0;
    if (::getrandom(&drawn, sizeof(drawn), GRND_NONBLOCK) != ssize_t(sizeof(drawn)))
    {
        // No randomness to be had yet: the clock and the process still tell
        // one save from another, and a taken name is only tried again.
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t parts[3] = {uint64_t(now.tv_sec), uint64_t(now.tv_nsec), uint64_t(::getpid())};
        const char* bytes = reinterpret_cast<const char*>(parts);
        drawn = uint64_t(Checksum(bytes, sizeof(parts))) << 32 | Checksum(bytes, sizeof(parts), 0x9e3779b9u);
    }
    char digits[SavingDrawnDigits + 1];
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(drawn));
    return digits;
}

bool LowerHexDigits(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}
}

std::string NewSavingName(const std::string& target)
{
    const std::string drawn = DrawnDigits();
    return target + SavingInfix + drawn + SavingCheck(NameOf(target), drawn);
}

bool IsSavingName(const std::string& target, const std::string& name)
{
    const std::string prefix = NameOf(target) + SavingInfix;
    if (name.size() != prefix.size() + SavingDrawnDigits + SavingCheckDigits ||
        name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string drawn = name.substr(prefix.size(), SavingDrawnDigits);
    const std::string check = name.substr(prefix.size() + SavingDrawnDigits);
    return LowerHexDigits(drawn) && check == SavingCheck(NameOf(target), drawn);
}

std::vector<std::string> LeftoversOf(const std::string& path)
{
    std::vector<std::string> leftovers;
    DIR* directory = ::opendir(FolderOf(path).c_str());
    if (directory == NULL)
        return leftovers;
    while (const struct dirent* entry = ::readdir(directory))
    {
        const std::string name = entry->d_name;
        if (IsSavingName(path, name))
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
    int fd = -1;
    for (int tried = 0; fd < 0 && tried < MostSavingNamesTried; ++tried)
    {
        copy = NewSavingName(target);
        fd = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        Tell(reason, Because(errno == ENOENT || errno == ENOTDIR ? "its folder cannot be found"
                                                                 : "its folder takes no new file",
                             errno));
        return -1;
    }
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
    IN_PLACE_FAILED
};

// Overwrites a template itself: its inode, links, owner and rights stay. The
// first byte is written last; until then the file starts with the mark, and
// the new content is whole in the file beside it. `error` gets the error of a
// call that failed once the mark was written.
InPlaceResult WriteTemplateInPlace(const std::string& target, const std::string& bytes, int& error,
                                   std::string* reason)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
    {
        Tell(reason, Because("it cannot be opened for writing", errno));
        return IN_PLACE_UNTOUCHED;
    }
    // A write that fails has written nothing (one that wrote a part says so
    // by its count), so the template is as it was.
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
        error = errno;
    if (::close(fd) != 0 && ok)
    {
        error = errno;
        ok = false;
    }
    return ok ? IN_PLACE_WRITTEN : IN_PLACE_FAILED;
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

// What a template holds after a call of its rewrite in place failed, as it
// reads back: a failed call says nothing of the bytes already in the file.
SaveResult TemplateAfterFailedRewrite(const std::string& target, const std::string& bytes)
{
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SAVE_IN_DOUBT;
    std::string now;
    // One byte more than the new layout tells a longer file from it.
    const bool read = ReadAllAt(fd, now, bytes.size() + 1);
    ::close(fd);
    if (!read)
        return SAVE_IN_DOUBT;
    if (now == bytes)
        return SAVE_DONE_WITH_ERROR;
    if (!now.empty() && now[0] == UnfinishedMark)
        return SAVE_TORN;
    return SAVE_IN_DOUBT;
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

// What a settings file holds after a call of its rewrite in place failed, as
// the next start reads it; `old` is the file as it was before.
SaveResult SettingsAfterFailedRewrite(const std::string& target, const std::string& bytes, const std::string& old,
                                      int error, std::string* reason)
{
    std::string now;
    const SettingsReadResult read = ReadSettingsFile(target, now);
    const bool readBack = read == SETTINGS_READ || read == SETTINGS_INTERRUPTED;
    if (readBack && now == bytes)
    {
        Tell(reason, Because("an error was reported as it was rewritten", error));
        return SAVE_DONE_WITH_ERROR;
    }
    Tell(reason, Because("it could not be rewritten", error));
    bool interrupted = false;
    return readBack && now == SettingsOf(old, interrupted) ? SAVE_UNDONE : SAVE_IN_DOUBT;
}

// Rewrites a settings file in place, so that a kill or a failure at any
// moment leaves it reading as the old or the new settings:
//   1. behind the old content (and a gap as long as the new content needs)
//      the mark, the new content's length and checksum, and the content;
//   2. the new content over the front of the file;
//   3. the file cut to the new content.
// Until 1 is whole the file reads as before; from then on as the new content
// behind the mark, until 3 leaves nothing but the new content.
SaveResult WriteSettingsInPlace(const std::string& target, const std::string& bytes, std::string* reason)
{
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        Tell(reason, Because("it cannot be opened for writing", errno));
        return SAVE_NOT_DONE;
    }
    struct stat status;
    std::string old;
    if (::fstat(fd, &status) != 0 || !ReadAllAt(fd, old, std::size_t(std::min(status.st_size, MostSettingsBytes))))
    {
        Tell(reason, Because("it cannot be read", errno));
        ::close(fd);
        return SAVE_NOT_DONE;
    }
    if (status.st_size > MostSettingsBytes || off_t(old.size()) != status.st_size)
    {
        Tell(reason, "it is larger than any settings file");
        ::close(fd);
        return SAVE_NOT_DONE;
    }

    char head[SettingsRewriteHeadLength + 1];
    std::snprintf(head, sizeof(head), "%016llx %08x\n", static_cast<unsigned long long>(bytes.size()),
                  unsigned(Checksum(bytes.data(), bytes.size())));
    const std::size_t gap = bytes.size() > old.size() ? bytes.size() - old.size() : 0;
    std::string behind(gap, SettingsGapByte);
    behind.append(SettingsRewriteMark, SettingsRewriteMarkLength);
    behind.append(head, SettingsRewriteHeadLength);
    behind += bytes;

    int error = 0;
    bool ok = WriteAllAt(fd, behind.data(), behind.size(), off_t(old.size())) && ::fsync(fd) == 0;
    if (!ok)
    {
        error = errno;
        // Cut back to what it was; where even that fails, a part of the new
        // content behind the mark reads as no content at all.
        if (::ftruncate(fd, off_t(old.size())) == 0)
            ::fsync(fd);
    }
    else if (!WriteAllAt(fd, bytes.data(), bytes.size(), 0))
    {
        error = errno;
        ok = false;
        // The old front again, so that the failure leaves the old settings;
        // where that fails too, the new content behind the mark stands.
        if (WriteAllAt(fd, old.data(), old.size(), 0) && ::ftruncate(fd, off_t(old.size())) == 0)
            ::fsync(fd);
    }
    else
    {
        ok = ::fsync(fd) == 0 && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
        if (!ok)
            error = errno;
    }
    if (::close(fd) != 0 && ok)
    {
        error = errno;
        ok = false;
    }
    return ok ? SAVE_DONE : SettingsAfterFailedRewrite(target, bytes, old, error, reason);
}
}

SaveResult ReplaceTemplateFile(const std::string& path, const std::string& bytes, std::string* reason)
{
    std::string target;
    struct stat old;
    const TargetState state = Examine(path, target, old, reason);
    if (state == TARGET_REFUSED)
        return SAVE_NOT_DONE;
    const bool existed = state == TARGET_EXISTS;

    // Without a whole copy beside it, a kill during a rewrite in place would
    // lose both the old and the new layout: such a save is refused.
    std::string copy;
    const int fd = WriteCopyBeside(target, bytes, copy, reason);
    if (fd < 0)
        return SAVE_NOT_DONE;

    // A hard-linked template keeps its links only when written in place; a
    // folder that lets us create but not replace (a sticky one) leaves the
    // file itself to be written.
    const bool renamed = (!existed || old.st_nlink == 1) && TakeRights(fd, existed ? &old : NULL) &&
                         ::rename(copy.c_str(), target.c_str()) == 0;
    const int renameError = errno;
    ::close(fd);
    if (renamed)
        return SAVE_DONE;
    if (!existed)
    {
        Tell(reason, Because("the new file could not take its place", renameError));
        ::unlink(copy.c_str());
        return SAVE_NOT_DONE;
    }

    int error = 0;
    switch (WriteTemplateInPlace(target, bytes, error, reason))
    {
    case IN_PLACE_WRITTEN:
        ::unlink(copy.c_str());
        return SAVE_DONE;
    case IN_PLACE_UNTOUCHED:
        ::unlink(copy.c_str());
        return SAVE_NOT_DONE;
    case IN_PLACE_FAILED:
        break;
    }
    const SaveResult result = TemplateAfterFailedRewrite(target, bytes);
    if (result == SAVE_DONE_WITH_ERROR)
    {
        // The template reads whole, but what failed may be the writing of its
        // first byte to the disk, where the mark may stand yet: the copy stays
        // beside it, and the next load or save removes it once the template
        // holds the same.
        Tell(reason, Because("an error was reported as it was rewritten", error));
        return result;
    }
    // The user hears at once where the layout is. A copy that cannot take a
    // name of its own stays where it is, and the next load names it.
    std::string kept = MoveToNumberedName(copy, target, "recovered");
    if (kept.empty())
        kept = copy;
    Tell(reason, Because("it could not be rewritten", error) +
                     (result == SAVE_TORN ? "; it was left unreadable" : "; what it holds could not be read back") +
                     ", and the new layout was kept as " + kept);
    return result;
}

SaveResult ReplaceFile(const std::string& path, const std::string& bytes, std::string* reason)
{
    std::string target;
    struct stat old;
    const TargetState state = Examine(path, target, old, reason);
    if (state == TARGET_REFUSED)
        return SAVE_NOT_DONE;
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
        return existed ? WriteSettingsInPlace(target, bytes, reason) : SAVE_NOT_DONE;
    }
    const bool renamed = TakeRights(fd, existed ? &old : NULL) && ::rename(copy.c_str(), target.c_str()) == 0;
    const int renameError = errno;
    ::close(fd);
    if (renamed)
        return SAVE_DONE;
    ::unlink(copy.c_str());
    if (!existed)
    {
        Tell(reason, Because("the new file could not take its place", renameError));
        return SAVE_NOT_DONE;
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

