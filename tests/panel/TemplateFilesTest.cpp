// Template saves that a kill cannot tear, and what the next load does with
// the leftovers of an interrupted save.

#include "TemplateFiles.h"
#include "TemplateDocument.h"
#include "TemplateFileNames.h"
#include "TempWorkDir.h"
#include "ClosedFolder.h"
#include "SaveFaultInjection.h"
#include "UnprivilegedSave.h"

#include <gtest/gtest.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <dirent.h>

namespace
{
// Builds a layout XML text whose title and number of Gauge widget lines vary, so two calls give
// whole templates of different lengths. Template("Longer", 12) has twelve widget lines with x from
// 0 to 110, while Template("Shorter", 2) has two, which lets rows cover saves that grow and shrink
// the file.
std::string Template(const std::string& title, int widgets)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <background filename=\"icons/b.jpg\" "
                       "type=\"0\"/>\n <input type=\"INPUT_ASCII\"/>\n <title string=\"" +
                       title + "\" image=\"\"/>\n <widgetList>\n";
    for (int i = 0; i < widgets; ++i)
        text += "  <widget id=\"" + std::to_string(i) + "\" type=\"Gauge\" x=\"" + std::to_string(10 * i) +
                "\" y=\"5\" signal=\"1\" label=\"L\" unit=\"V\"/>\n";
    return text + " </widgetList>\n</root>\n";
}

// Gives only LoadTemplateFile's verdict on the file at path, which is converted from UTF-8 to
// wxString. The parsed document is thrown away.
bool Reads(const std::string& path)
{
    wxXmlDocument document;
    return LoadTemplateFile(wxString::FromUTF8(path.c_str()), document);
}

// Returns the folder's entries other than "." and "..", in readdir order with no sorting. A folder
// that cannot be opened yields an empty list instead of failing the test, so callers may pass a
// folder that does not exist yet.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == NULL)
        return names;
    while (const struct dirent* entry = ::readdir(directory))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    ::closedir(directory);
    return names;
}

// Only builds failure messages, with each name followed by a space.
std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

// True only when path is itself a symbolic link, checked with lstat so the link is not followed,
// and its stored text equals names exactly. readlink writes no terminating NUL, so the returned
// length bounds the string.
bool IsLink(const std::string& path, const std::string& names)
{
    struct stat status;
    char named[4096];
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return false;
    const ssize_t length = ::readlink(path.c_str(), named, sizeof(named));
    return length > 0 && std::string(named, std::size_t(length)) == names;
}

// Follows links and returns 0 when stat fails, so a missing file compares as inode 0. Comparing
// inodes tells a rewrite in place, which keeps the inode, from a new file renamed over the old.
ino_t InodeOf(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Flags every name in the folder that contains ".saving-", the infix the tests below build from
// NewSavingName names.
void ExpectNoLeftovers(const std::string& folder)
{
    for (const std::string& name : FilesIn(folder))
        EXPECT_EQ(name.find(".saving-"), std::string::npos) << "a leftover stayed: " << name;
}

// Removes each entry with std::remove and ignores errors, so it may be called on a missing folder.
// It does not recurse, so a subfolder that holds files stays.
void EmptyFolder(const std::string& folder)
{
    for (const std::string& name : FilesIn(folder))
        std::remove((folder + "/" + name).c_str());
}

// A failing stat records a test failure and returns the zeroed struct, so the owner checks that
// follow fail too instead of reading uninitialised fields.
struct stat StatOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// What the saving process's exit status says the file holds.
enum Told
{
    // The save process exits with one of these codes after an I/O error. The template test accepts
    // 0, 1, 4 and 5, and the settings test accepts 0, 1, 3 and 4, so neither accepts
    // TOLD_IN_DOUBT.
    TOLD_NEW = 0,
    TOLD_NOT_DONE = 1,
    TOLD_UNDONE = 3,
    TOLD_NEW_AFTER_ERROR = 4,
    TOLD_TORN = 5,
    TOLD_IN_DOUBT = 6
};
}

// Each call of a template save killed, or failed with an I/O error: the
// next load finds the old or the new template, or a whole copy under a name
// of its own, and a failed save says what the template holds: the old
// layout, the new one (whatever call failed), or none, with the copy named.
// Another user's template stays theirs, also where the check of the new
// file's owner fails.
TEST(TemplateFiles, KillOrFailureAtEveryCallOfASaveLeavesOldNewOrANamedWholeCopy)
{
    // The whole test replays the save's own calls under tracing, so without it there is nothing to
    // test and the test is skipped, not failed.
    if (!SaveFaultInjection::Available())
        GTEST_SKIP() << "strace cannot trace processes here (install strace; ptrace must be allowed)";
    TempWorkDir dir;
    const std::string longer = Template("Longer", 12);
    const std::string shorter = Template("Shorter", 2);
    // Changing a file's owner to another user needs the superuser, so rows marked theirs are
    // skipped for anyone else.
    const bool superuser = ::geteuid() == 0;
    const struct
    {
        const char* what;
        std::string old;   // empty: no template yet
        std::string fresh;
        bool hardLink;     // kept only by a rewrite in place
        // Each row fixes what layout.xml holds before the save, what the save writes, and whether
        // a hard link or a foreign owner forces the save to take one particular way.
        bool theirs;       // owned by another user (needs the superuser)
    } rows[] = {
        {"a new template", "", longer, false, false},
        {"replaced by a longer one", shorter, longer, false, false},
        {"replaced by a shorter one", longer, shorter, false, false},
        {"hard-linked, rewritten shorter", longer, shorter, true, false},
        {"hard-linked, rewritten longer", shorter, longer, true, false},
        {"another user's, replaced by a new file that takes their ownership", shorter, longer, false, true},
    };
    // killedAt collects the names of calls a kill landed on. keptWhileReadable counts loads that
    // found a readable template and still named a whole copy. told counts each exit code seen
    // after an I/O error.
    std::set<std::string> killedAt;
    int keptWhileReadable = 0;
    std::map<int, int> told;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.theirs && !superuser)
            continue;
        const std::string folder = dir.File("save");
        const std::string target = folder + "/layout.xml";
        const std::string link = dir.File("elsewhere.xml");
        // Rebuilds the folder from nothing so the traced run and every faulted run start from the
        // same files. An ASSERT that fails inside this lambda returns only from the lambda, so the
        // loop goes on with the test already marked failed.
        auto prepare = [&]() {
            std::remove(link.c_str());
            EmptyFolder(folder);
            ::rmdir(folder.c_str());
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            if (!row.old.empty())
                dir.Write("save/layout.xml", row.old);
            if (row.hardLink)
            {
                // The second name lies outside the folder. A save that renames a new file over
                // target would leave it on the old inode, so only a rewrite in place keeps both
                // names on one file.
                ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
            }
            if (row.theirs)
            {
                ASSERT_EQ(::chown(target.c_str(), UnprivilegedSave::NobodyId, UnprivilegedSave::NobodyId), 0);
            }
        };
        prepare();
        // Taken before the clean run to check which way the save went. For the new-template row it
        // is 0, since no file exists yet.
        const ino_t inode = InodeOf(target);
        // The save runs as a separate process given the target and the new content, so it can be
        // killed or made to fail at one call without ending the test.
        const SaveFaultInjection save({VELQUIN_TEMPLATE_SAVE_PROCESS, target, row.fresh});
        int status = 0;
        // The unharmed run both proves the save works and records the calls it made on the folder;
        // each recorded call becomes a place to inject a fault.
        const std::vector<SaveFaultInjection::Call> calls = save.Trace(folder, status);
        ASSERT_EQ(SaveFaultInjection::ExitCode(status), 0) << "the traced save failed";
        ASSERT_FALSE(calls.empty()) << "the save never reached its folder";
        ASSERT_EQ(dir.Read("save/layout.xml"), row.fresh) << "the save itself went wrong";
        // A hard-linked row must keep the inode, because it was rewritten in place. Every other
        // row must change it: the new-template row goes from 0 to a real inode, so false equals
        // false there.
        ASSERT_EQ(InodeOf(target) == inode, row.hardLink) << "the save took another way than the row's";

        // Every recorded call is replayed twice from a fresh prepare, once with the process killed
        // at it and once with the call failing with an I/O error.
        for (const SaveFaultInjection::Call& call : calls)
            for (SaveFaultInjection::Fault fault : {SaveFaultInjection::KILL, SaveFaultInjection::IO_ERROR})
            {
                SCOPED_TRACE(std::string(SaveFaultInjection::Describe(fault)) + " at " + call.line);
                prepare();
                status = save.Run(call, fault);
                const int code = SaveFaultInjection::ExitCode(status);
                if (fault == SaveFaultInjection::KILL)
                {
                    ASSERT_TRUE(SaveFaultInjection::Killed(status)) << "the save was not killed there: " << status;
                    // Only kills record where they landed. The exit code of a killed process is
                    // not checked against the Told codes.
                    killedAt.insert(call.name);
                }
                else
                {
                    // A template is never half undone, and one failed call
                    // leaves it readable back.
                    ASSERT_TRUE(code == TOLD_NEW || code == TOLD_NOT_DONE || code == TOLD_NEW_AFTER_ERROR ||
                                code == TOLD_TORN)
                        << "the save ended otherwise: " << status;
                    // Counted so that the end of the test can require that both the after-error
                    // and the torn outcomes were reached at least once.
                    ++told[code];
                    // What the save said, against what the template holds
                    // before anything else looks at it.
                    const std::string now = dir.Exists("save/layout.xml") ? dir.Read("save/layout.xml") : "<none>";
                    if (code == TOLD_NEW || code == TOLD_NEW_AFTER_ERROR)
                    {
                        EXPECT_EQ(now, row.fresh) << "said to hold the new layout";
                        EXPECT_FALSE(dir.Exists("save/layout.recovered-1.xml")) << "a copy of the template was named";
                    }
                    else if (code == TOLD_NOT_DONE)
                    {
                        EXPECT_EQ(now, row.old.empty() ? "<none>" : row.old) << "said to hold what it held";
                        EXPECT_FALSE(dir.Exists("save/layout.recovered-1.xml")) << "a save not made named a copy";
                    }
                    else
                    {
                        // A torn template starts with "!", which is never valid XML, and the
                        // failed save has already put the whole new layout under the first
                        // recovered name.
                        EXPECT_EQ(now.substr(0, 1), "!") << "said to be left unreadable";
                        EXPECT_EQ(dir.Read("save/layout.recovered-1.xml"), row.fresh) << "said to be kept there";
                    }
                }
                const bool saved = code == TOLD_NEW;
                // A failure that tore the template named the whole copy itself.
                const bool namedAtOnce = dir.Exists("save/layout.recovered-1.xml");

                // What the next load finds.
                const bool readable = Reads(target);
                const std::string recovered = TidyInterruptedSaves(target);
                if (saved)
                {
                    EXPECT_EQ(dir.Read("save/layout.xml"), row.fresh) << "a save that succeeded left another file";
                }
                if (readable)
                {
                    const std::string now = dir.Read("save/layout.xml");
                    EXPECT_TRUE(now == row.old || now == row.fresh) << "neither the old nor the new template:\n" << now;
                    // For example, a kill at the rename leaves layout.xml old and a whole leftover
                    // holding the new layout; the tidy must move that leftover to
                    // layout.recovered-1.xml.
                    if (!recovered.empty())
                    {
                        // Cut short with the new layout whole beside the old.
                        EXPECT_EQ(now, row.old) << "a copy of what the template holds was kept";
                        EXPECT_EQ(dir.Read("save/layout.recovered-1.xml"), row.fresh) << "the kept copy is not whole";
                        ++keptWhileReadable;
                    }
                }
                else if (recovered.empty() && !namedAtOnce)
                {
                    EXPECT_EQ(row.old, "") << "the template is unreadable and no whole copy was named";
                    EXPECT_FALSE(dir.Exists("save/layout.xml")) << "a new template was left half-made";
                }
                else
                {
                    // Either the tidy named the copy and returns its full path, or the failed save
                    // named it and the tidy returns empty. Both cases must land on the same first
                    // recovered name.
                    EXPECT_EQ(recovered.empty() ? folder + "/layout.recovered-1.xml" : recovered,
                              folder + "/layout.recovered-1.xml");
                    EXPECT_EQ(dir.Read("save/layout.recovered-1.xml"), row.fresh) << "the named copy is not whole";
                }
                // After every outcome, kept or not, the tidy must have removed all of the save's
                // leftovers.
                ExpectNoLeftovers(folder);
                if (row.hardLink)
                {
                    EXPECT_EQ(InodeOf(link), InodeOf(target)) << "the hard link was cut";
                }
                if (row.theirs)
                {
                    EXPECT_EQ(StatOf(target).st_uid, UnprivilegedSave::NobodyId) << "the template changed hands";
                    EXPECT_EQ(StatOf(target).st_gid, UnprivilegedSave::NobodyId);
                }
            }
    }
    // The three moments that once lost a template.
    EXPECT_TRUE(killedAt.count("write") || killedAt.count("pwrite64")) << Joined({killedAt.begin(), killedAt.end()});
    EXPECT_TRUE(killedAt.count("ftruncate")) << Joined({killedAt.begin(), killedAt.end()});
    EXPECT_TRUE(killedAt.count("rename")) << Joined({killedAt.begin(), killedAt.end()});
    EXPECT_GT(keptWhileReadable, 0) << "no kill came between a whole copy and its rename";
    // The failures after the new layout was in place, and those that tore it.
    EXPECT_GT(told[TOLD_NEW_AFTER_ERROR], 0);
    EXPECT_GT(told[TOLD_TORN], 0);
}

// Each call of a settings save killed, or failed with an I/O error: the next
// start reads the old or the new settings, and a failed save says which of
// them the file holds. Another user's file stays theirs, also where the
// check of the new file's owner fails.
TEST(TemplateFiles, SettingsSaveKilledOrFailedAtEveryCallReadsAsTheOldOrTheNewSettings)
{
    // Like the template test, nothing can run without tracing the save process.
    if (!SaveFaultInjection::Available())
        GTEST_SKIP() << "strace cannot trace processes here (install strace; ptrace must be allowed)";
    TempWorkDir dir;
    // A user who saves as nobody must reach the folder.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string shorter = "skipStart=false\nip=10.0.0.1\n";
    const std::string longer = "skipStart=true\nip=10.0.0.2\nport=65100\nskipQuestion=true\nfullscreen=false\n"
                               "screensize=1024,700\nautoload=config.xml\n";
    const bool superuser = ::geteuid() == 0;
    const struct
    {
        const char* what;
        std::string old;
        std::string fresh;
        bool hardLink;
        // With noRoom the folder is held by a ClosedFolder that refuses new files, so the save can
        // only rewrite the file in place.
        bool noRoom;   // the folder takes no new file
        bool theirs;   // owned by another user (needs the superuser)
    } rows[] = {
        {"a file beside it, then renamed", shorter, longer, false, false, false},
        {"hard-linked, rewritten longer", shorter, longer, true, false, false},
        {"hard-linked, rewritten shorter", longer, shorter, true, false, false},
        {"no room beside it, rewritten longer", shorter, longer, false, true, false},
        {"no room beside it, rewritten shorter", longer, shorter, false, true, false},
        {"another user's, replaced by a new file that takes their ownership", shorter, longer, false, false, true},
    };
    // Holds call names where an I/O error made the save end other than TOLD_NEW. The end of the
    // test requires three particular ones.
    std::set<std::string> failedAt;
    std::map<int, int> told;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.theirs && !superuser)
            continue;
        const std::string folder = dir.File("settings");
        const std::string target = folder + "/config.ini";
        const std::string link = dir.File("elsewhere.ini");
        // Owned here so prepare can drop the previous run's closed folder before emptying and
        // rebuilding it.
        std::unique_ptr<ClosedFolder> closed;
        auto prepare = [&]() {
            closed.reset();
            std::remove(link.c_str());
            EmptyFolder(folder);
            ::rmdir(folder.c_str());
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            // Every settings row starts from an existing file, so only templates are tested with
            // no file at all.
            dir.Write("settings/config.ini", row.old);
            ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
            if (row.hardLink)
            {
                ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
            }
            if (row.theirs)
            {
                ASSERT_EQ(::chown(target.c_str(), UnprivilegedSave::NobodyId, UnprivilegedSave::NobodyId), 0);
            }
            if (row.noRoom)
                closed.reset(new ClosedFolder(folder));
        };
        prepare();
        const ino_t inode = InodeOf(target);
        // When closed reports ByRightsOnly, the save runs as the user nobody; otherwise asUser
        // stays empty and the save runs as the test's own user.
        const std::string asUser = closed && closed->ByRightsOnly() ? "nobody" : "";
        const SaveFaultInjection save({VELQUIN_TEMPLATE_SAVE_PROCESS, "--settings", target, row.fresh}, asUser);
        int status = 0;
        const std::vector<SaveFaultInjection::Call> calls = save.Trace(folder, status);
        ASSERT_EQ(SaveFaultInjection::ExitCode(status), 0) << "the traced save failed";
        ASSERT_FALSE(calls.empty()) << "the save never reached its folder";
        ASSERT_EQ(dir.Read("settings/config.ini"), row.fresh) << "the save itself went wrong";
        // Both a hard link and a folder with no room force a rewrite in place, which keeps the
        // inode. Only the plain and foreign-owner rows may rename a new file over the old.
        ASSERT_EQ(InodeOf(target) == inode, row.hardLink || row.noRoom) << "the save took another way than the row's";

        for (const SaveFaultInjection::Call& call : calls)
            for (SaveFaultInjection::Fault fault : {SaveFaultInjection::KILL, SaveFaultInjection::IO_ERROR})
            {
                SCOPED_TRACE(std::string(SaveFaultInjection::Describe(fault)) + " at " + call.line);
                prepare();
                status = save.Run(call, fault);
                const int code = SaveFaultInjection::ExitCode(status);
                if (fault == SaveFaultInjection::KILL)
                {
                    ASSERT_TRUE(SaveFaultInjection::Killed(status)) << "the save was not killed there: " << status;
                }
                else
                {
                    // Torn is a template's; one failed call leaves the file
                    // readable back.
                    ASSERT_TRUE(code == TOLD_NEW || code == TOLD_NOT_DONE || code == TOLD_UNDONE ||
                                code == TOLD_NEW_AFTER_ERROR)
                        << "the save ended otherwise: " << status;
                    ++told[code];
                    if (code != TOLD_NEW)
                        failedAt.insert(call.name);
                }

                // What the next start reads.
                std::string settings;
                // Checked after kills as well as I/O errors: the next start must get exactly the
                // old or the new text, whether it reads as plainly read or interrupted.
                const SettingsReadResult result = ReadSettingsFile(target, settings);
                ASSERT_TRUE(result == SETTINGS_READ || result == SETTINGS_INTERRUPTED) << result;
                EXPECT_TRUE(settings == row.old || settings == row.fresh) << "neither the old nor the new settings:\n"
                                                                          << settings;
                if (fault == SaveFaultInjection::IO_ERROR)
                {
                    const bool toldNew = code == TOLD_NEW || code == TOLD_NEW_AFTER_ERROR;
                    // A save that says the new settings are in place must be matched by a read of
                    // the new text; every other code must read back the old text.
                    EXPECT_EQ(settings, toldNew ? row.fresh : row.old)
                        << "the save said the file holds the " << (toldNew ? "new" : "old") << " settings";
                }
                if (row.hardLink)
                {
                    EXPECT_EQ(InodeOf(link), InodeOf(target)) << "the hard link was cut";
                    std::string linked;
                    // Both names share one inode, so reading through the other name must give the
                    // same settings.
                    ReadSettingsFile(link, linked);
                    EXPECT_EQ(linked, settings) << "the other name reads other settings";
                }
                if (row.theirs)
                {
                    EXPECT_EQ(StatOf(target).st_uid, UnprivilegedSave::NobodyId) << "the file changed hands";
                    EXPECT_EQ(StatOf(target).st_gid, UnprivilegedSave::NobodyId);
                }
                // The folder is reopened before the leftovers are removed. The settings just read
                // are then saved again and must succeed, whatever state the fault left behind.
                closed.reset();
                RemoveSaveLeftovers(target);
                ExpectNoLeftovers(folder);
                // The next save makes the file plain again.
                ASSERT_EQ(ReplaceFile(target, settings), SAVE_DONE);
                EXPECT_EQ(dir.Read("settings/config.ini"), settings);
            }
    }
    // The names are as strace reports them: failures at a positioned write, at the truncate, and
    // at a stat of the new file were all reached.
    EXPECT_TRUE(failedAt.count("pwrite64")) << Joined({failedAt.begin(), failedAt.end()});
    EXPECT_TRUE(failedAt.count("ftruncate")) << Joined({failedAt.begin(), failedAt.end()});
    EXPECT_TRUE(failedAt.count("newfstatat")) << Joined({failedAt.begin(), failedAt.end()});
    // Rewrites in place that failed once the new settings were whole in the
    // file, and those that failed before and were undone.
    EXPECT_GT(told[TOLD_NEW_AFTER_ERROR], 0);
    EXPECT_GT(told[TOLD_UNDONE], 0);
}

TEST(TemplateFiles, LeftoversGoOrTheNewestWholeOneIsKeptUnderAName)
{
    TempWorkDir dir;
    const std::string whole = Template("Whole", 3);
    const std::string newer = Template("Newer", 1);
    // The first half of a whole template, which never parses and so can never be kept as a layout.
    const std::string cut = whole.substr(0, whole.size() / 2);
    const struct
    {
        const char* what;
        std::string target;                  // what layout.xml holds
        std::vector<std::string> leftovers;  // their contents, oldest first
        bool recoveredTaken;                 // layout.recovered-1.xml exists already
        std::string kept;                    // the name expected back, empty: none
        // Rows give a template's state, its leftovers oldest first, and the name the tidy should
        // keep. An empty target means no layout.xml is written.
        std::string keptContent;
    } rows[] = {
        {"readable template: the whole leftover is a layout it does not hold", Template("Old", 1), {whole, cut}, false,
         "layout.recovered-1.xml", whole},
        {"readable template that holds the newest whole leftover already", whole, {newer, whole, cut}, false, "", ""},
        {"torn template, a whole and a cut leftover", "!" + whole.substr(1), {cut, whole}, false,
         "layout.recovered-1.xml", whole},
        {"torn template, two whole ones: the newest", "!x", {whole, newer}, false, "layout.recovered-1.xml", newer},
        {"a name already taken is not replaced", whole + "tail>", {newer}, true, "layout.recovered-2.xml", newer},
        {"only a cut leftover: nothing to name", "", {cut}, false, "", ""},
        {"no leftovers", "!", {}, false, "", ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each row starts from an empty working folder, apart from any subfolders.
        for (const std::string& name : FilesIn(dir.Path()))
            std::remove(dir.File(name).c_str());
        if (!row.target.empty())
            dir.Write("layout.xml", row.target);
        if (row.recoveredTaken)
            dir.Write("layout.recovered-1.xml", "mine");
        // The leftovers get modification times 100, 200 and 300 seconds after the epoch, so their
        // order is fixed even when they are written within one clock tick.
        int age = 100;
        std::vector<std::string> names;
        for (const std::string& leftover : row.leftovers)
        {
            // NewSavingName gives a name that the tidy takes for a leftover of layout.xml. Each
            // one is removed by the tidy, whether it is kept or not.
            names.push_back(NewSavingName("layout.xml"));
            dir.Write(names.back(), leftover);
            // Oldest first, whatever the clock's resolution.
            const struct timespec times[2] = {{age, 0}, {age, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(names.back()).c_str(), times, 0), 0);
            age += 100;
        }
        // Not a leftover of this template: another template's, and a name
        // of the user's.
        const std::string others = NewSavingName("other.xml");
        dir.Write(others, whole);
        dir.Write("layout.xml.saving-notes.txt", "mine");

        // The row "a name already taken" shows that an occupied layout.recovered-1.xml is left as
        // it is and the copy goes to layout.recovered-2.xml.
        const std::string kept = TidyInterruptedSaves("layout.xml");
        EXPECT_EQ(kept, row.kept);
        if (!row.kept.empty())
        {
            EXPECT_EQ(dir.Read(row.kept), row.keptContent);
        }
        if (row.recoveredTaken)
        {
            EXPECT_EQ(dir.Read("layout.recovered-1.xml"), "mine");
        }
        for (const std::string& name : names)
            EXPECT_FALSE(dir.Exists(name)) << name << " stayed";
        EXPECT_TRUE(dir.Exists(others));
        EXPECT_TRUE(dir.Exists("layout.xml.saving-notes.txt"));
        // The tidy never moves or removes the template itself, whether it is readable or not.
        EXPECT_EQ(dir.Exists("layout.xml"), !row.target.empty()) << "the template itself was moved";
    }

    // A save through a symbolic link wrote beside the file linked.
    for (const std::string& name : FilesIn(dir.Path()))
        std::remove(dir.File(name).c_str());
    // The template is torn and its whole leftover sits beside layout.xml. The tidy is called
    // through link.xml and must name the copy after the file the link points to.
    dir.Write("layout.xml", "!" + whole.substr(1));
    dir.Write(NewSavingName("layout.xml"), whole);
    ASSERT_EQ(::symlink("layout.xml", dir.File("link.xml").c_str()), 0);
    EXPECT_EQ(TidyInterruptedSaves("link.xml"), "layout.recovered-1.xml");
    EXPECT_EQ(dir.Read("layout.recovered-1.xml"), whole);
}

// Start-up and the loads of a template remove or keep only the files that a
// save of this program named: a user's file whose name looks like a leftover
// (the same start, an ending as long as some leftover's, a copy of a
// leftover's ending made for another file) is neither removed nor kept as a
// layout, beside a template that does not read or a settings file.
TEST(TemplateFiles, OnlyFilesThatASaveNamedAreTakenForItsLeftovers)
{
    TempWorkDir dir;
    const std::string whole = Template("Whole", 3);
    const struct
    {
        const char* target;
        bool settings;
    } targets[] = {{"layout.xml", false}, {"config.ini", true}};
    for (const auto& kind : targets)
    {
        const std::string target = kind.target;
        // Splits a real save name into the infix and its ending, so the rows below can copy that
        // ending's length, its characters, or its case without making a name the save would make.
        const std::string infix = target + ".saving-";
        const std::string made = NewSavingName(target);
        const std::string token = made.substr(infix.size());
        std::string wrongCheck = made;
        // The last character is flipped between '0' and '1', and any other character becomes '0',
        // so wrongCheck always differs from made in exactly one place.
        wrongCheck.back() = wrongCheck.back() == '0' ? '1' : '0';
        std::string upper = token;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        const std::string othersName = NewSavingName("other.xml");
        const std::string othersToken = othersName.substr(std::string("other.xml.saving-").size());
        // Only the first two rows are names a save of this target made; every other row looks like
        // one in some way and must be left alone.
        const struct
        {
            const char* what;
            std::string name;
            bool leftover;
        } rows[] = {
            {"named by a save", made, true},
            {"another save's name", NewSavingName(target), true},
            {"the user's copy", infix + "mycopy", false},
            {"the user's backup", infix + "backup", false},
            {"six characters, as mkstemp gives", infix + "Ab12Cd", false},
            {"the user's notes", infix + "notes.txt", false},
            {"as long as a save's, all digits", infix + std::string(token.size(), '0'), false},
            {"a save's name with its check digit changed", wrongCheck, false},
            {"a save's name in capitals", infix + upper, false},
            {"the ending of a save of another file", infix + othersToken, false},
            {"a save's name and more", made + ".bak", false},
            {"a leftover of another file", othersName, false},
        };
        for (const auto& row : rows)
        {
            SCOPED_TRACE(target + ": " + row.what + " (" + row.name + ")");
            EmptyFolder(dir.Path());
            // A settings file as it is; a template that a kill tore, which
            // takes whatever whole copy is beside it.
            const std::string before = kind.settings ? std::string("ip=10.0.0.1\n") : "!" + whole.substr(1);
            dir.Write(target, before);
            dir.Write(row.name, whole);

            std::string kept;
            // Settings files only lose leftovers, while a template's tidy may also keep one, so
            // the two kinds call different functions.
            if (kind.settings)
                RemoveSaveLeftovers(target);
            else
                kept = TidyInterruptedSaves(target);
            // A real leftover must vanish, either removed or moved to a recovered name; the user's
            // file must stay, unchanged and not kept.
            EXPECT_EQ(dir.Exists(row.name), !row.leftover) << "removed or kept it: " << Joined(FilesIn(dir.Path()));
            if (!row.leftover)
            {
                EXPECT_EQ(dir.Read(row.name), whole) << "the user's file was changed";
                EXPECT_EQ(kept, "") << "the user's file was taken for an interrupted save";
            }
            else if (!kind.settings)
            {
                EXPECT_EQ(kept, "layout.recovered-1.xml");
                EXPECT_EQ(dir.Read("layout.recovered-1.xml"), whole);
            }
            // Whatever the row, the target itself is never touched.
            EXPECT_EQ(dir.Read(target), before);
        }
    }
}

TEST(TemplateFiles, AnUnusableTemplateIsMovedAsideUnderAFreeName)
{
    TempWorkDir dir;
    const struct
    {
        const char* what;
        std::string make;     // "file", "empty", "dir", "link", "" (nothing)
        bool firstNameTaken;
        std::string kept;
    } rows[] = {
        {"a file", "file", false, "config.unreadable-1.xml"},
        {"a file, the first name taken", "file", true, "config.unreadable-2.xml"},
        {"a symbolic link moves itself", "link", false, "config.unreadable-1.xml"},
        {"an empty file holds nothing", "empty", false, ""},
        {"a folder is no template", "dir", false, ""},
        {"no file", "", false, ""},
    };
    // Rows give what config.xml is and the name it should be moved to; an empty name means nothing
    // is moved.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ::rmdir(dir.File("config.xml").c_str());
        for (const std::string& name : FilesIn(dir.Path()))
            std::remove(dir.File(name).c_str());
        // Written every row and checked at the end, showing that moving a link moves only the link
        // and never touches the file it names.
        dir.Write("target.txt", "what the link names");
        if (row.make == "file")
            dir.Write("config.xml", "not XML");
        else if (row.make == "empty")
            dir.Write("config.xml", "");
        else if (row.make == "dir")
            ASSERT_EQ(::mkdir(dir.File("config.xml").c_str(), 0755), 0);
        else if (row.make == "link")
        {
            ASSERT_EQ(::symlink("target.txt", dir.File("config.xml").c_str()), 0);
        }
        if (row.firstNameTaken)
            dir.Write("config.unreadable-1.xml", "older");

        EXPECT_EQ(KeepUnusableTemplate("config.xml"), row.kept);
        if (!row.kept.empty())
        {
            EXPECT_FALSE(dir.Exists("config.xml"));
            // A moved link still names target.txt, so reading the kept name gives that file's
            // text.
            EXPECT_EQ(dir.Read(row.kept), row.make == "link" ? "what the link names" : "not XML");
        }
        if (row.firstNameTaken)
        {
            EXPECT_EQ(dir.Read("config.unreadable-1.xml"), "older");
        }
        EXPECT_EQ(dir.Read("target.txt"), "what the link names");
    }
}

TEST(TemplateFiles, AFolderThatTakesNoFileBesideTheTemplateRefusesTheSave)
{
    TempWorkDir dir;
    // A user who saves as nobody must reach the folder.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.File("shut").c_str(), 0755), 0);
    dir.Write("shut/layout.xml", Template("Old", 2));
    // Writable by anyone, so a save running as nobody is refused only because the folder takes no
    // new file.
    ASSERT_EQ(::chmod(dir.File("shut/layout.xml").c_str(), 0666), 0);
    std::string reason;
    bool saved;
    {
        // Both objects live only for the save, and the block ends them before the file and the
        // folder are checked.
        ClosedFolder closed(dir.File("shut"));
        // Made only when the folder is closed by rights alone; otherwise the pointer is null and
        // the save runs as the test's own user.
        std::unique_ptr<UnprivilegedSave> asUser(closed.ByRightsOnly() ? new UnprivilegedSave : nullptr);
        saved = ReplaceTemplateFile(dir.File("shut/layout.xml"), Template("New", 1), &reason) == SAVE_DONE;
    }
    EXPECT_FALSE(saved) << "rewritten in place with no whole copy beside it";
    EXPECT_EQ(reason.find("its folder takes no new file ("), 0u) << reason;
    EXPECT_EQ(dir.Read("shut/layout.xml"), Template("Old", 2));
    // The refused save left nothing beside the template, not even a partial new file.
    EXPECT_EQ(FilesIn(dir.File("shut")), std::vector<std::string>{"layout.xml"});
}

TEST(TemplateFiles, SavesThroughSymbolicLinksWriteTheFileLinkedOrAreRefused)
{
    TempWorkDir dir;
    const std::string old = "skipStart=false\n";
    const std::string fresh = "skipStart=true\nip=10.0.0.7\n";
    const struct
    {
        const char* what;
        std::string names;    // what the link names, from the folder "links"
        std::string written;  // the file the save writes, empty: refused
        std::string reason;   // how a refusal begins
    } links[] = {
        {"relative, from another folder", "../real/file", "real/file", ""},
        {"absolute", dir.File("real/file"), "real/file", ""},
        {"dangling: the file it names is made", "../real/new", "real/new", ""},
        {"a loop cannot be followed", "loop", "", "its symbolic link cannot be followed ("},
        {"dangling into a folder that is missing", "../missing/file", "", "its folder cannot be found ("},
    };
    // Each link row is tried for both kinds of save, which must treat a symbolic link alike.
    const struct
    {
        const char* what;
        bool settings;
    } kinds[] = {{"template", false}, {"settings file", true}};
    for (const auto& kind : kinds)
        for (const auto& row : links)
        {
            SCOPED_TRACE(std::string(kind.what) + ", " + row.what);
            // Both folders are rebuilt each time, so a file made by a dangling-link row does not
            // carry over to the next row.
            for (const char* folder : {"links", "real"})
            {
                EmptyFolder(dir.File(folder));
                ::rmdir(dir.File(folder).c_str());
                ASSERT_EQ(::mkdir(dir.File(folder).c_str(), 0755), 0);
            }
            dir.Write("real/file", old);
            const std::string link = dir.File("links/layout");
            ASSERT_EQ(::symlink(row.names.c_str(), link.c_str()), 0);
            // With the "loop" row, links/layout names loop, and links/loop names layout again, so
            // the chain never reaches a file.
            ASSERT_EQ(::symlink("layout", dir.File("links/loop").c_str()), 0);

            std::string reason;
            const bool saved = (kind.settings ? ReplaceFile(link, fresh, &reason)
                                              : ReplaceTemplateFile(link, fresh, &reason)) == SAVE_DONE;
            EXPECT_EQ(saved, !row.written.empty()) << reason;
            // The save must write through the link, not replace it with a regular file.
            EXPECT_TRUE(IsLink(link, row.names)) << "the link did not survive the save";
            if (saved)
            {
                EXPECT_EQ(dir.Read(row.written), fresh);
            }
            else
            {
                EXPECT_EQ(reason.find(row.reason), 0u) << reason;
            }
            if (row.written != "real/file")
            {
                EXPECT_EQ(dir.Read("real/file"), old);
            }
            // The links folder must hold only the two links, with nothing written beside them.
            EXPECT_EQ(FilesIn(dir.File("links")).size(), 2u) << Joined(FilesIn(dir.File("links")));
            ExpectNoLeftovers(dir.File("real"));
        }
}

TEST(TemplateFiles, ASettingsFileThatIsNoneIsToldApartFromAMissingOne)
{
    TempWorkDir dir;
    const struct
    {
        const char* what;
        std::string make;   // "", "file", "big", "folder", "pipe"
        // Rows give what config.ini is and the result ReadSettingsFile must give, telling a
        // missing file apart from something that cannot be read as one.
        SettingsReadResult result;
    } rows[] = {
        {"missing", "", SETTINGS_ABSENT},
        {"a plain file", "file", SETTINGS_READ},
        {"beyond any settings file's size", "big", SETTINGS_UNREADABLE},
        {"a folder", "folder", SETTINGS_UNREADABLE},
        // Opened for reading, a pipe waits for a writer that never comes.
        {"a pipe", "pipe", SETTINGS_UNREADABLE},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string path = dir.File("config.ini");
        ::rmdir(path.c_str());
        std::remove(path.c_str());
        if (row.make == "file")
            dir.Write("config.ini", "ip=10.0.0.1\n");
        else if (row.make == "big")
            dir.Write("config.ini", std::string(5u << 20, '#'));
        else if (row.make == "folder")
        {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        }
        else if (row.make == "pipe")
        {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
        // Starts non-empty, so the check shows that every result other than SETTINGS_READ leaves
        // the output empty.
        std::string bytes = "before";
        EXPECT_EQ(ReadSettingsFile(path, bytes), row.result);
        EXPECT_EQ(bytes, row.result == SETTINGS_READ ? "ip=10.0.0.1\n" : "");
    }
}
