#ifndef VELQUIN_PROGRAMSESSION_H
#define VELQUIN_PROGRAMSESSION_H

#include <sys/types.h>

#include <string>
#include <vector>

// The real program as a user meets it: the built binary runs in a fresh
// working directory (the run-time data the build lays out, and nothing
// else) on an X server of its own that a window manager (openbox) manages.
// The test drives it with synthetic keys and mouse moves typed through the
// X server (xdotool) and reads what it shows: window names and places,
// screenshots, the files it writes and the message boxes it logs.
class ProgramSession
{
public:
    struct Box
    {
        std::string caption;
        std::string text;
    };

    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // label names the screenshots that the session keeps.
    explicit ProgramSession(const std::string& label);
    ~ProgramSession();

    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // False when the X server or the window manager did not come up.
    bool Ready() const { return m_ready; }

    // The working directory and its files.
    const std::string& WorkDir() const { return m_workDir; }
    std::string File(const std::string& name) const { return m_workDir + "/" + name; }
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

    // Starts the program and waits until its frame is on the screen; false
    // when it did not show within the time.
    bool Start(int timeoutMs = 15000);
    bool Running();
    // Waits for the program to end; its exit status, or -1 when it is still
    // running at the deadline (or was killed by a signal).
    int WaitForExit(int timeoutMs);
    pid_t Pid() const { return m_program; }
    // What the program wrote on its standard streams.
    std::string ProgramOutput() const;

    // The frame (the top-level window named "Velquin").
    unsigned long Frame() const { return m_frame; }
    // The first viewable window whose name matches the extended regular
    // expression, waited for; 0 when none came in time.
    unsigned long WaitForWindow(const std::string& namePattern, int timeoutMs = 10000);
    bool WaitForNoWindow(const std::string& namePattern, int timeoutMs = 10000);
    bool HasWindow(const std::string& namePattern);
    Geometry WindowGeometry(unsigned long window);
    unsigned long ActiveWindow();

    // Raises the window and gives it the focus through the window manager.
    bool Activate(unsigned long window);
    // Keys in xdotool's names ("alt+f", "Return", "ctrl+a"), typed to
    // whatever has the focus, one after the other.
    void Keys(const std::string& keys);
    void Type(const std::string& text);
    // Mouse actions at screen positions.
    void Click(int x, int y);
    void Drag(int fromX, int fromY, int toX, int toY);
    // Opens a menu of the frame's menu bar by its mnemonic and picks an item
    // by its mnemonic, as a user's Alt+letter, letter does.
    void Menu(char menuKey, char itemKey);

    // A screenshot of the whole screen, kept as an artefact under
    // VELQUIN_SCREENSHOT_DIR/program (numbered in order, named after the
    // state it shows); returns its path.
    std::string Screenshot(const std::string& state);
    // A picture of one window's content, for comparisons; not kept.
    std::string WindowPicture(unsigned long window, const std::string& name);

    // The message boxes the program has shown so far, oldest first.
    std::vector<Box> Boxes() const;
    // Waits until a box with this caption and text has been shown (counting
    // from box number `from`); its index, or -1.
    int WaitForBox(const std::string& caption, const std::string& text, size_t from = 0, int timeoutMs = 10000);
    // Answers the box window named caption with a key and waits until it
    // has gone.
    bool AnswerBox(const std::string& caption, const std::string& key, int timeoutMs = 10000);

    // Runs a shell command against this session's display; its standard
    // output, and its exit status in *status when given.
    std::string Run(const std::string& command, int* status = nullptr) const;

private:
    bool StartDisplay();
    bool StartWindowManager();
    void Stop(pid_t* pid, int signal, int graceMs);

    std::string m_label;
    std::string m_sessionDir;
    std::string m_workDir;
    std::string m_display;
    std::string m_shotDir;
    int m_shotCount = 0;
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
    pid_t m_program = -1;
    unsigned long m_frame = 0;
    bool m_ready = false;
};

#endif
