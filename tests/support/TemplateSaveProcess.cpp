// A process that saves one file and ends: the fault tests stop it, or fail
// one of its system calls, at a chosen call of the save and look at what is
// left on disk.
//
//   template_save_process [--settings] TARGET CONTENT
//
// Saves CONTENT as the template TARGET, or with --settings as the settings
// file TARGET. The exit status says what the file holds afterwards, as the
// save returned it: 0 the new content, 1 what it held before (refused or
// failed before it wrote the file), 3 what it held before after a rewrite in
// place that failed, 4 the new content although a call failed, 5 a template
// left unreadable, 6 either (it could not be read back); 2 on misuse. The
// reason goes to the error stream.

#include "TemplateFiles.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
int Told(SaveResult result)
{
    switch (result)
    {
    case SAVE_DONE:
        return 0;
    case SAVE_NOT_DONE:
        return 1;
    case SAVE_UNDONE:
        return 3;
    case SAVE_DONE_WITH_ERROR:
        return 4;
    case SAVE_TORN:
        return 5;
    case SAVE_IN_DOUBT:
        return 6;
    }
    return 2;
}
}

int main(int argc, char** argv)
{
    const bool settings = argc == 4 && std::strcmp(argv[1], "--settings") == 0;
    if (argc != 3 && !settings)
    {
        std::fprintf(stderr, "usage: %s [--settings] TARGET CONTENT\n", argc > 0 ? argv[0] : "template_save_process");
        return 2;
    }
    const char* target = argv[argc - 2];
    const char* content = argv[argc - 1];
    std::string reason;
    const SaveResult result =
        settings ? ReplaceFile(target, content, &reason) : ReplaceTemplateFile(target, content, &reason);
    if (result != SAVE_DONE)
        std::fprintf(stderr, "not saved cleanly: %s\n", reason.c_str());
    std::fflush(stderr);
    // Nothing that runs at exit may change the status: a sanitizer's leak
    // check, which cannot run under the tracer, would end the process with
    // its own.
    ::_exit(Told(result));
}
