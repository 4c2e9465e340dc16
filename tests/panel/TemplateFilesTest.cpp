// Template saves that a kill cannot tear, and what the next load does with
// the leftovers of an interrupted save.

#include "TemplateFiles.h"
#include "TemplateDocument.h"
#include "TempWorkDir.h"

#include <gtest/gtest.h>
#include <wx/xml/xml.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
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

bool Reads(const std::string& path)
{
    wxXmlDocument document;
    return LoadTemplateFile(wxString::FromUTF8(path.c_str()), document);
}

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

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

// Runs a program and returns its wait status.
int RunProcess(const std::vector<std::string>& arguments)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(NULL);
        // The leak checker of a sanitizer build stops a traced process with
        // an error of its own: the saves run under a tracer go without it.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

bool KilledBySigkill(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

// The system calls that change what is on disk, and close: killed at the
// entry of each in turn, the save is stopped in every state it passes.
const char ChangingCalls[] =
    "openat,write,pwrite64,ftruncate,fsync,fdatasync,fchmod,fchown,rename,renameat,renameat2,unlink,unlinkat,"
    "link,linkat,close";

bool StraceWorks()
{
    return RunProcess({"strace", "-qq", "-o", "/dev/null", "-e", "trace=none", "true"}) == 0;
}

struct TracedCall
{
    std::string name;
    int occurrence;   // among the calls of the same name, from 1
    std::string line;
};

// The save's calls, from the first one that reaches the template's folder.
std::vector<TracedCall> TraceSave(const std::string& folder, const std::string& target, const std::string& content)
{
    const std::string traceFile = folder + ".trace";
    const int status = RunProcess({"strace", "-qq", "-s", "256", "-o", traceFile, "-e",
                                   std::string("trace=") + ChangingCalls, VELQUIN_TEMPLATE_SAVE_PROCESS, target,
                                   content});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the traced save failed: status " << status;
    std::ifstream in(traceFile);
    std::vector<TracedCall> calls;
    std::map<std::string, int> seen;
    bool reached = false;
    for (std::string line; std::getline(in, line);)
    {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || line.compare(0, 3, "---") == 0)
            continue;
        const std::string name = line.substr(0, paren);
        const int occurrence = ++seen[name];
        reached = reached || line.find(folder) != std::string::npos;
        if (reached)
            calls.push_back({name, occurrence, line});
    }
    std::remove(traceFile.c_str());
    return calls;
}
}

TEST(TemplateFiles, KillAtEverySystemCallOfASaveLeavesOldNewOrANamedWholeCopy)
{
    if (!StraceWorks())
        GTEST_SKIP() << "strace cannot trace processes here (install strace; ptrace must be allowed)";
    TempWorkDir dir;
    const std::string longer = Template("Longer", 12);
    const std::string shorter = Template("Shorter", 2);
    const struct
    {
        const char* what;
        std::string old;   // empty: no template yet
        std::string fresh;
        bool hardLink;     // kept only by a rewrite in place
    } rows[] = {
        {"a new template", "", longer, false},
        {"replaced by a longer one", shorter, longer, false},
        {"replaced by a shorter one", longer, shorter, false},
        {"hard-linked, rewritten shorter", longer, shorter, true},
        {"hard-linked, rewritten longer", shorter, longer, true},
    };
    std::set<std::string> killedAt;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string folder = dir.File("save");
        const std::string target = folder + "/layout.xml";
        const std::string link = dir.File("elsewhere.xml");
        auto prepare = [&]() {
            std::remove(link.c_str());
            for (const std::string& name : FilesIn(folder))
                std::remove((folder + "/" + name).c_str());
            ::rmdir(folder.c_str());
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            if (!row.old.empty())
                dir.Write("save/layout.xml", row.old);
            if (row.hardLink)
            {
                ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
            }
        };
        prepare();
        const std::vector<TracedCall> calls = TraceSave(folder, target, row.fresh);
        ASSERT_FALSE(calls.empty()) << "the save never reached its folder";
        ASSERT_EQ(dir.Read("save/layout.xml"), row.fresh) << "the save itself went wrong";

        for (const TracedCall& call : calls)
        {
            SCOPED_TRACE("killed at " + call.line);
            prepare();
            const int status =
                RunProcess({"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call.name, "-e",
                            "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.occurrence),
                            VELQUIN_TEMPLATE_SAVE_PROCESS, target, row.fresh});
            ASSERT_TRUE(KilledBySigkill(status)) << "the save was not killed there: status " << status;
            killedAt.insert(call.name);

            // What the next start finds.
            const bool readable = Reads(target);
            const std::string recovered = TidyInterruptedSaves(target, readable);
            if (readable)
            {
                const std::string now = dir.Read("save/layout.xml");
                EXPECT_TRUE(now == row.old || now == row.fresh) << "neither the old nor the new template:\n" << now;
                EXPECT_EQ(recovered, "") << "a readable template had its leftovers kept";
            }
            else if (recovered.empty())
            {
                EXPECT_EQ(row.old, "") << "the template is unreadable and no whole copy was named";
                EXPECT_FALSE(dir.Exists("save/layout.xml")) << "a new template was left half-made";
            }
            else
            {
                EXPECT_EQ(recovered, folder + "/layout.recovered-1.xml");
                EXPECT_EQ(dir.Read("save/layout.recovered-1.xml"), row.fresh) << "the named copy is not whole";
            }
            for (const std::string& name : FilesIn(folder))
                EXPECT_EQ(name.find(".saving-"), std::string::npos) << "a leftover stayed: " << name;
            if (row.hardLink)
            {
                struct stat linked, held;
                ASSERT_EQ(::stat(link.c_str(), &linked), 0);
                ASSERT_EQ(::stat(target.c_str(), &held), 0);
                EXPECT_EQ(linked.st_ino, held.st_ino) << "the hard link was cut";
            }
        }
    }
    // The three moments that once lost a template.
    EXPECT_TRUE(killedAt.count("write") || killedAt.count("pwrite64")) << Joined({killedAt.begin(), killedAt.end()});
    EXPECT_TRUE(killedAt.count("ftruncate")) << Joined({killedAt.begin(), killedAt.end()});
    EXPECT_TRUE(killedAt.count("rename")) << Joined({killedAt.begin(), killedAt.end()});
}

TEST(TemplateFiles, LeftoversGoOrTheNewestWholeOneIsKeptUnderAName)
{
    TempWorkDir dir;
    const std::string whole = Template("Whole", 3);
    const std::string newer = Template("Newer", 1);
    const std::string cut = whole.substr(0, whole.size() / 2);
    const struct
    {
        const char* what;
        std::string target;   // what layout.xml holds
        std::vector<std::pair<std::string, std::string>> leftovers;   // suffix, content (oldest first)
        bool recoveredTaken;  // layout.recovered-1.xml exists already
        std::string kept;     // the name expected back, empty: none
        std::string keptContent;
    } rows[] = {
        {"readable template: every leftover goes", Template("Old", 1), {{"aaaaaa", whole}, {"bbbbbb", cut}}, false,
         "", ""},
        {"torn template, a whole and a cut leftover", "!" + whole.substr(1), {{"aaaaaa", cut}, {"bbbbbb", whole}},
         false, "layout.recovered-1.xml", whole},
        {"torn template, two whole ones: the newest", "!x", {{"aaaaaa", whole}, {"bbbbbb", newer}}, false,
         "layout.recovered-1.xml", newer},
        {"a name already taken is not replaced", whole + "tail>", {{"cccccc", newer}}, true,
         "layout.recovered-2.xml", newer},
        {"only a cut leftover: nothing to name", "", {{"aaaaaa", cut}}, false, "", ""},
        {"no leftovers", "!", {}, false, "", ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        for (const std::string& name : FilesIn(dir.Path()))
            std::remove(dir.File(name).c_str());
        if (!row.target.empty())
            dir.Write("layout.xml", row.target);
        if (row.recoveredTaken)
            dir.Write("layout.recovered-1.xml", "mine");
        int age = 100;
        for (const auto& leftover : row.leftovers)
        {
            const std::string name = "layout.xml.saving-" + leftover.first;
            dir.Write(name, leftover.second);
            // Oldest first, whatever the clock's resolution.
            const struct timespec times[2] = {{age, 0}, {age, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), times, 0), 0);
            age += 100;
        }
        // Not a leftover: another template's, and a name of the user's.
        dir.Write("other.xml.saving-dddddd", whole);
        dir.Write("layout.xml.saving-notes.txt", "mine");

        const std::string kept = TidyInterruptedSaves("layout.xml", Reads("layout.xml"));
        EXPECT_EQ(kept, row.kept);
        if (!row.kept.empty())
        {
            EXPECT_EQ(dir.Read(row.kept), row.keptContent);
        }
        if (row.recoveredTaken)
        {
            EXPECT_EQ(dir.Read("layout.recovered-1.xml"), "mine");
        }
        for (const auto& leftover : row.leftovers)
            EXPECT_FALSE(dir.Exists("layout.xml.saving-" + leftover.first)) << leftover.first << " stayed";
        EXPECT_TRUE(dir.Exists("other.xml.saving-dddddd"));
        EXPECT_TRUE(dir.Exists("layout.xml.saving-notes.txt"));
        EXPECT_EQ(dir.Exists("layout.xml"), !row.target.empty()) << "the template itself was moved";
    }

    // A save through a symbolic link wrote beside the file linked.
    for (const std::string& name : FilesIn(dir.Path()))
        std::remove(dir.File(name).c_str());
    dir.Write("layout.xml", "!" + whole.substr(1));
    dir.Write("layout.xml.saving-eeeeee", whole);
    ASSERT_EQ(::symlink("layout.xml", dir.File("link.xml").c_str()), 0);
    EXPECT_EQ(TidyInterruptedSaves("link.xml", false), dir.File("layout.recovered-1.xml"));
    EXPECT_EQ(dir.Read("layout.recovered-1.xml"), whole);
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
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ::rmdir(dir.File("config.xml").c_str());
        for (const std::string& name : FilesIn(dir.Path()))
            std::remove(dir.File(name).c_str());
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
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser; the panel's save test covers it as another user";
    TempWorkDir dir;
    ASSERT_EQ(::mkdir(dir.File("shut").c_str(), 0755), 0);
    dir.Write("shut/layout.xml", Template("Old", 2));
    ASSERT_EQ(::chmod(dir.File("shut").c_str(), 0555), 0);
    EXPECT_FALSE(ReplaceTemplateFile(dir.File("shut/layout.xml"), Template("New", 1)));
    ::chmod(dir.File("shut").c_str(), 0755);
    EXPECT_EQ(dir.Read("shut/layout.xml"), Template("Old", 2));
}
