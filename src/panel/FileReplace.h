#ifndef VELQUIN_FILEREPLACE_H
#define VELQUIN_FILEREPLACE_H

#include <string>

// Saves `bytes` as the file at `path` the way the template save does: a
// symbolic link is followed and survives, the file keeps its owner and
// rights, a file the user may not write is refused, and where no temporary
// file can stand beside it the file is written in place. False when nothing
// could be saved. Defined with the template save (KorvoPanelTemplate.cpp).
bool ReplaceFile(const std::string& path, const std::string& bytes);

#endif
