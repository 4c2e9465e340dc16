// A process that saves one template and ends: the kill tests stop it at a
// chosen system call of the save and look at what is left on disk.
//
//   template_save_process TARGET CONTENT
//
// Exit status 0 when the save succeeded, 1 when it was refused, 2 on misuse.

#include "TemplateFiles.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s TARGET CONTENT\n", argc > 0 ? argv[0] : "template_save_process");
        return 2;
    }
    return ReplaceTemplateFile(argv[1], argv[2]) ? 0 : 1;
}
