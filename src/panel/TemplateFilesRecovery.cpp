// What the saves of a template that a kill or a failure cut short left
// beside it, and the unusable template moved aside: the part of the template
// files that reads templates, kept apart from their saving, which needs
// nothing of the toolkit.

#include "TemplateFiles.h"
#include "TemplateDocument.h"
#include "TemplateFileNames.h"

#include <wx/xml/xml.h>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
bool ReadsWhole(const std::string& file)
{
    // A leftover cut short ends before its root element does; only a whole
    // one parses.
    wxXmlDocument document;
    return LoadTemplateFile(wxString(file.c_str(), wxConvFile), document);
}
}

std::string TidyInterruptedSaves(const std::string& path)
{
    // A save through a symbolic link left its files beside the file linked.
    std::string target;
    if (!FollowLinks(path, target, NULL))
        return std::string();
    const std::vector<std::string> leftovers = LeftoversOf(target);
    if (leftovers.empty())
        return std::string();

    std::string newestWhole;
    struct timespec newestTime = {0, 0};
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
    // A save that was cut short after the template was whole again holds
    // nothing the template does not.
    if (!newestWhole.empty() && SameContent(newestWhole, target))
        newestWhole.clear();

    std::string kept;
    if (!newestWhole.empty())
        kept = MoveToNumberedName(newestWhole, target, "recovered");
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
