// A process that saves one file and ends: the fault tests stop it, or fail
// one of its system calls, at a chosen call of the save and look at what is
// left on disk.
//
//   template_save_process [--settings] TARGET CONTENT
//
// Saves CONTENT as the template TARGET, or with --settings as the settings
// file TARGET. Exit status 0 when the save succeeded, 1 when it was refused
// or failed (the reason on the error stream), 2 on misuse.

#include "TemplateFiles.h"

#include <cstdio>
#include <cstring>
#include <string>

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
    const bool saved = settings ? ReplaceFile(target, content, &reason) : ReplaceTemplateFile(target, content, &reason);
    if (!saved)
        std::fprintf(stderr, "not saved: %s\n", reason.c_str());
    return saved ? 0 : 1;
}
