#ifndef VELQUIN_TEMPLATE_FILE_NAMES_H
#define VELQUIN_TEMPLATE_FILE_NAMES_H

// The files beside a template or settings file and the links to it, shared
// by their saving (TemplateFiles.cpp, which needs nothing of the toolkit)
// and by the recovery of what an interrupted save left
// (TemplateFilesRecovery.cpp).

#include <string>
#include <vector>

// Follows the symbolic links of `path` the way opening it does, so that the
// file they name is written and the links stay. A link that names no file
// yet gives that file. False, with the reason when given, where the links
// cannot be followed (a loop, a link that cannot be read, a folder on the way
// that cannot be searched).
bool FollowLinks(const std::string& path, std::string& target, std::string* reason);

// A free name for the file that a save of `target` writes beside it:
// "<target>.saving-" and a token whose last eight digits check the rest of it
// and the target's name, so that no file a user named passes for one by
// chance. Each call gives another token.
std::string NewSavingName(const std::string& target);

// `name`, a name within the target's folder, is one that NewSavingName gives
// for `target`.
bool IsSavingName(const std::string& target, const std::string& name);

// The files that saves of `path` left beside it: those whose names
// NewSavingName gave, and no other.
std::vector<std::string> LeftoversOf(const std::string& path);

// Gives the file at `from` the first name "<path without .xml>.<kind>-N.xml"
// that no file has; an existing file is never replaced. The new name, or an
// empty text when it could not be moved.
std::string MoveToNumberedName(const std::string& from, const std::string& path, const char* kind);

// Two files hold the same bytes.
bool SameContent(const std::string& first, const std::string& second);

#endif
