#ifndef VELQUIN_PANELBENCHMAIN_H
#define VELQUIN_PANELBENCHMAIN_H

#include "KorvoConf.h"
#include "MainWindow.h"
#include "MessageBoxes.h"

#include <benchmark/benchmark.h>
#include <wx/log.h>

#include <cstdio>
#include <filesystem>
#include <string>

// The main of a benchmark that runs the program's windows: the toolkit
// started without the program's start-up, message boxes answered on stderr,
// and a working directory made by prepareWorkDir (given argv[0], it makes
// the directory current and returns its path), removed at the end.
class PanelBenchApp : public KorvoConf
{
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

template <typename PrepareWorkDir>
int RunPanelBenchmarks(int argc, char** argv, PrepareWorkDir prepareWorkDir)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    wxApp::SetInstance(new PanelBenchApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // A box would wait for a click that never comes: report it and go on.
    SetMessageBoxInterceptor([](const wxString& message, const wxString& caption, long) {
        std::fprintf(stderr, "message box \"%s\": %s\n", (const char*)caption.utf8_str(),
                     (const char*)message.utf8_str());
        return int(wxOK);
    });

    const std::string workDir = prepareWorkDir(argv[0]);
    MainWindow::GetInstance();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(workDir, ignored);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}

#endif
