/*
 * Runs the built program as a user would meet it: in a fresh temporary session directory, on a
 * private Xvfb display that openbox manages, driven by shell tools (xdotool, xprop, xwininfo,
 * import) called through Run. The constructor lays out the working directory and screenshot
 * directory, then starts the display before the window manager, because StartDisplay sets DISPLAY,
 * which the window manager and every later Run command inherit. Start forks the program with its
 * output sent to program.log and its message boxes logged to boxes.log, which Boxes parses and
 * WaitForBox polls. Every wait is a polling loop against a steady_clock deadline. The destructor
 * stops the children in reverse order of start and deletes the session directory.
 */
#include "ProgramSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Quotes a text for the shell.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    // Each embedded single quote becomes '\'' (close the quote, add an escaped quote, reopen it),
    // so it's becomes 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A caption as an anchored extended regular expression.
std::string Exactly(const std::string& text)
{
    std::string pattern = "^";
    for (char c : text)
    {
        // Each extended-regex metacharacter gets a backslash, so Save (1) becomes ^Save \(1\)$ and
        // only a window named exactly that matches.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// The run-time data the build lays out beside the program.
const char* const RUNTIME_DATA[] = {"types.dat",        "input_ascii.xml",  "input_binary.xml", "input_canbus.xml",
                                    "input_modbus.xml", "config.xml",       "icons"};
}

ProgramSession::ProgramSession(const std::string& label)
    : m_label(label)
{
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/velquin-program-XXXXXX";
    const char* made = mkdtemp(pattern);
    // On failure the session directory stays empty and m_ready stays false, so Start refuses to
    // run and the destructor deletes nothing.
    if (made == nullptr)
        return;
    m_sessionDir = made;
    m_workDir = m_sessionDir + "/work";
    // Errors from creating and copying are collected in failed and never checked, so a missing
    // data file does not stop the session.
    std::error_code failed;
    fs::create_directory(m_workDir, failed);
    // The recursive option makes entries that are directories copy with their content.
    for (const char* name : RUNTIME_DATA)
        fs::copy(fs::path(VELQUIN_BUILD_DIR) / name, fs::path(m_workDir) / name, fs::copy_options::recursive,
                 failed);

    const char* shots = std::getenv("VELQUIN_SCREENSHOT_DIR");
    // With VELQUIN_SCREENSHOT_DIR=/out and label save, shots go to /out/program/save; otherwise
    // they go inside the session directory and are deleted with it.
    m_shotDir = shots != nullptr && *shots != '\0' ? std::string(shots) + "/program/" + label
                                                   : m_sessionDir + "/screenshots";
    // Clearing the directory first keeps a previous run's numbered shots from mixing with this
    // run's.
    fs::remove_all(m_shotDir, failed);
    fs::create_directories(m_shotDir, failed);

    // A server or window manager that dies while starting on a busy machine
    // gets one more try; one that never answers still fails at its deadline.
    for (int attempt = 0; attempt < 2 && !m_ready; ++attempt)
    {
        // The && short-circuits, so the window manager is started only once the display is up.
        m_ready = StartDisplay() && StartWindowManager();
        if (!m_ready)
        {
            // Stop returns at once for a pid of -1, so these calls work whether or not each child
            // was started.
            Stop(&m_windowManager, SIGTERM, 2000);
            Stop(&m_server, SIGTERM, 2000);
        }
    }
}

ProgramSession::~ProgramSession()
{
    // Clients go first, then the window manager, then the server they all use; the program gets
    // the longest grace.
    Stop(&m_program, SIGTERM, 3000);
    Stop(&m_windowManager, SIGTERM, 2000);
    Stop(&m_server, SIGTERM, 2000);
    std::error_code ignored;
    if (!m_sessionDir.empty())
        fs::remove_all(m_sessionDir, ignored);
}

bool ProgramSession::StartDisplay()
{
    // Xvfb picks a free display number itself and writes it to the pipe.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    m_server = fork();
    if (m_server == 0)
    {
        // The child keeps only the write end; -displayfd takes that descriptor's number, which
        // stays open across exec.
        close(pipeEnds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(pipeEnds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               (char*)nullptr);
        _exit(127);
    }
    // Closing the parent's write end lets read return 0 as soon as Xvfb exits without writing,
    // instead of waiting out the whole deadline.
    close(pipeEnds[1]);
    std::string number;
    // A busy machine (the whole suite in parallel) may take long to start
    // a server; a missing one fails at the deadline all the same.
    const auto deadline = Clock::now() + std::chrono::seconds(45);
    while (number.find('\n') == std::string::npos && Clock::now() < deadline)
    {
        pollfd watched = {pipeEnds[0], POLLIN, 0};
        // The 200 ms poll timeout keeps the deadline checked even while nothing arrives.
        if (poll(&watched, 1, 200) <= 0)
            continue;
        char chunk[32];
        const ssize_t count = read(pipeEnds[0], chunk, sizeof chunk);
        // A count of 0 means end of file: the server closed the pipe or exited.
        if (count <= 0)
            break;
        number.append(chunk, size_t(count));
    }
    close(pipeEnds[0]);
    if (number.find('\n') == std::string::npos)
        return false;
    // If Xvfb wrote 7 followed by a newline, the display becomes :7.
    m_display = ":" + number.substr(0, number.find('\n'));
    // Every tool the session runs (xdotool, import, the program) uses it.
    setenv("DISPLAY", m_display.c_str(), 1);
    return true;
}

bool ProgramSession::StartWindowManager()
{
    m_windowManager = fork();
    if (m_windowManager == 0)
    {
        const int log = open((m_sessionDir + "/openbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execlp("openbox", "openbox", "--sm-disable", (char*)nullptr);
        _exit(127);
    }
    // openbox announces itself on the root window once it manages the screen.
    const auto deadline = Clock::now() + std::chrono::seconds(45);
    while (Clock::now() < deadline)
    {
        // xprop prints "window id" only once openbox has set the property; the loop rechecks every
        // 50 ms.
        if (Run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos)
            return true;
        // A window manager that has exited will never announce itself.
        if (waitpid(m_windowManager, nullptr, WNOHANG) == m_windowManager)
        {
            m_windowManager = -1;
            return false;
        }
        Sleep(50);
    }
    return false;
}

// Sends the signal, then polls every 20 ms for up to graceMs before a SIGKILL and a blocking wait.
// The loop also ends when waitpid returns -1. The pid is reset to -1 in every case.
void ProgramSession::Stop(pid_t* pid, int signal, int graceMs)
{
    if (*pid <= 0)
        return;
    kill(*pid, signal);
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    while (waitpid(*pid, nullptr, WNOHANG) == 0)
    {
        if (Clock::now() >= deadline)
        {
            kill(*pid, SIGKILL);
            waitpid(*pid, nullptr, 0);
            break;
        }
        Sleep(20);
    }
    *pid = -1;
}

void ProgramSession::Write(const std::string& name, const std::string& content) const
{
    // Opening an ofstream truncates, so any earlier content of the file is replaced.
    std::ofstream(File(name), std::ios::binary) << content;
}

std::string ProgramSession::Read(const std::string& name) const
{
    // A missing file yields empty text.
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ProgramSession::Exists(const std::string& name) const
{
    return fs::exists(File(name));
}

bool ProgramSession::Start(int timeoutMs)
{
    // Without a display and window manager there is nothing for the program to show on.
    if (!m_ready)
        return false;
    m_program = fork();
    if (m_program == 0)
    {
        // Relative paths to the copied data resolve against the working directory; exit code 126
        // tells a failed chdir apart from a failed exec (127).
        if (chdir(m_workDir.c_str()) != 0)
            _exit(126);
        setenv("VELQUIN_MESSAGE_LOG", (m_sessionDir + "/boxes.log").c_str(), 1);
        // O_APPEND keeps the output of every Start in one log.
        const int log = open((m_sessionDir + "/program.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execl(VELQUIN_PROGRAM, VELQUIN_PROGRAM, (char*)nullptr);
        _exit(127);
    }
    // A false return can leave the program running; m_frame is then 0.
    m_frame = WaitForWindow("^Velquin$", timeoutMs);
    return m_frame != 0;
}

bool ProgramSession::Running()
{
    if (m_program <= 0)
        return false;
    int status = 0;
    // Reaping clears m_program, so afterwards Pid() gives -1 and WaitForExit returns -1 at once.
    if (waitpid(m_program, &status, WNOHANG) == m_program)
    {
        m_program = -1;
        return false;
    }
    return true;
}

int ProgramSession::WaitForExit(int timeoutMs)
{
    if (m_program <= 0)
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline)
    {
        int status = 0;
        if (waitpid(m_program, &status, WNOHANG) == m_program)
        {
            m_program = -1;
            // Only a normal exit yields a status; death by a signal gives -1. On a timeout
            // m_program is kept, so the program can still be waited for or stopped.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        Sleep(50);
    }
    return -1;
}

std::string ProgramSession::ProgramOutput() const
{
    std::ifstream in(m_sessionDir + "/program.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ProgramSession::Run(const std::string& command, int* status) const
{
    std::string output;
    // popen runs the command through /bin/sh with this process's DISPLAY.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        if (status != nullptr)
            *status = -1;
        return output;
    }
    char chunk[4096];
    size_t count;
    while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, count);
    const int ended = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    return output;
}

unsigned long ProgramSession::WaitForWindow(const std::string& namePattern, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do
    {
        const std::string ids =
            Run("xdotool search --onlyvisible --name " + Quoted(namePattern) + " 2>/dev/null");
        // xdotool prints one id per line and strtoul takes the first; empty output gives 0, so the
        // search repeats. The do-while runs the search at least once even with a zero timeout.
        const unsigned long window = std::strtoul(ids.c_str(), nullptr, 10);
        if (window != 0)
            return window;
        Sleep(100);
    } while (Clock::now() < deadline);
    return 0;
}

bool ProgramSession::HasWindow(const std::string& namePattern)
{
    // A single check with no waiting.
    return !Run("xdotool search --onlyvisible --name " + Quoted(namePattern) + " 2>/dev/null").empty();
}

bool ProgramSession::WaitForNoWindow(const std::string& namePattern, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do
    {
        if (!HasWindow(namePattern))
            return true;
        Sleep(100);
    } while (Clock::now() < deadline);
    return false;
}

ProgramSession::Geometry ProgramSession::WindowGeometry(unsigned long window)
{
    // The window's place on the screen and its size, without the frame the
    // window manager draws around it.
    Geometry geometry;
    std::istringstream lines(Run("xwininfo -id " + std::to_string(window) + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // atoi skips the spaces after the colon; fields stay 0 when xwininfo fails or a line is
        // absent.
        const int value = std::atoi(line.c_str() + colon + 1);
        if (line.find("Absolute upper-left X") != std::string::npos)
            geometry.x = value;
        else if (line.find("Absolute upper-left Y") != std::string::npos)
            geometry.y = value;
        else if (line.find("  Width") == 0)
            geometry.width = value;
        else if (line.find("  Height") == 0)
            geometry.height = value;
    }
    return geometry;
}

unsigned long ProgramSession::ActiveWindow()
{
    // Gives 0 when xdotool prints nothing.
    return std::strtoul(Run("xdotool getactivewindow 2>/dev/null").c_str(), nullptr, 10);
}

bool ProgramSession::Activate(unsigned long window)
{
    int status = -1;
    // timeout bounds the --sync wait to 5 s, so status is 0 only when activation finished in time;
    // the pause lets the focus settle.
    Run("timeout 5 xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null", &status);
    Sleep(100);
    return status == 0;
}

void ProgramSession::Keys(const std::string& keys)
{
    // keys goes in unquoted, so space-separated names become separate xdotool arguments, typed 60
    // ms apart.
    Run("xdotool key --delay 60 " + keys + " 2>/dev/null");
    Sleep(250);
}

void ProgramSession::Type(const std::string& text)
{
    Run("xdotool type --delay 40 " + Quoted(text) + " 2>/dev/null");
    Sleep(150);
}

void ProgramSession::Click(int x, int y)
{
    // --sync waits until the pointer has arrived before clicking.
    Run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1 2>/dev/null");
    Sleep(200);
}

void ProgramSession::Drag(int fromX, int fromY, int toX, int toY)
{
    // In steps, as a hand moves: the program sees the press, a run of
    // motions with the button down, and the release.
    Run("xdotool mousemove --sync " + std::to_string(fromX) + " " + std::to_string(fromY) +
        " mousedown 1 2>/dev/null");
    Sleep(150);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i)
    {
        // Integer steps from 100 to 160 give 105, 110 … 160; the last step always lands exactly on
        // the target.
        const int x = fromX + (toX - fromX) * i / steps, y = fromY + (toY - fromY) * i / steps;
        Run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " 2>/dev/null");
        Sleep(40);
    }
    Run("xdotool mouseup 1 2>/dev/null");
    Sleep(300);
}

void ProgramSession::Menu(char menuKey, char itemKey)
{
    // Activating the frame first sends the mnemonics to the program rather than to another window.
    Activate(m_frame);
    Keys(std::string("alt+") + menuKey);
    Sleep(200);
    Keys(std::string(1, itemKey));
}

std::string ProgramSession::Screenshot(const std::string& state)
{
    char number[16];
    // The first shot is 01-start.png; two digits keep names in order up to 99.
    std::snprintf(number, sizeof number, "%02d", ++m_shotCount);
    const std::string path = m_shotDir + "/" + number + "-" + state + ".png";
    Run("import -window root " + Quoted(path) + " 2>/dev/null");
    return path;
}

std::string ProgramSession::WindowPicture(unsigned long window, const std::string& name)
{
    // Kept in the session directory, so it is deleted with the session.
    const std::string path = m_sessionDir + "/" + name + ".png";
    Run("import -window " + std::to_string(window) + " " + Quoted(path) + " 2>/dev/null");
    return path;
}

std::vector<ProgramSession::Box> ProgramSession::Boxes() const
{
    std::vector<Box> boxes;
    std::ifstream in(m_sessionDir + "/boxes.log");
    std::string line;
    while (std::getline(in, line))
    {
        // Each line is caption, tab, escaped text; a line without a tab is all caption with empty
        // text.
        const size_t tab = line.find('\t');
        Box box;
        box.caption = line.substr(0, tab);
        if (tab != std::string::npos)
        {
            // Undo the log's escapes of line ends and backslashes.
            const std::string escaped = line.substr(tab + 1);
            for (size_t i = 0; i < escaped.size(); ++i)
            {
                if (escaped[i] == '\\' && i + 1 < escaped.size())
                {
                    // Backslash n becomes a line end and any other escaped character stands for
                    // itself, so done\nok gives two lines; a lone trailing backslash is kept.
                    box.text += escaped[i + 1] == 'n' ? '\n' : escaped[i + 1];
                    ++i;
                }
                else
                    box.text += escaped[i];
            }
        }
        boxes.push_back(box);
    }
    return boxes;
}

int ProgramSession::WaitForBox(const std::string& caption, const std::string& text, size_t from, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do
    {
        // The log is reread on each poll; passing an earlier Boxes().size() as from skips boxes
        // already seen.
        const std::vector<Box> boxes = Boxes();
        for (size_t i = from; i < boxes.size(); ++i)
            if (boxes[i].caption == caption && boxes[i].text == text)
                return int(i);
        Sleep(100);
    } while (Clock::now() < deadline);
    return -1;
}

bool ProgramSession::AnswerBox(const std::string& caption, const std::string& key, int timeoutMs)
{
    // Exactly makes the caption match literally and whole; false when the box never appears or
    // does not close in time.
    const unsigned long box = WaitForWindow(Exactly(caption), timeoutMs);
    if (box == 0)
        return false;
    Activate(box);
    Keys(key);
    return WaitForNoWindow(Exactly(caption), timeoutMs);
}
