#ifndef VELQUIN_TEMPLATE_FILES_H
#define VELQUIN_TEMPLATE_FILES_H

// Template files on disk: a save that a kill at any moment cannot tear, and
// what the next load does with what such a kill left behind.
//
// A save writes the whole new content into a file beside the template named
// "<template>.saving-XXXXXX" first. Renamed over the template, it is the
// template. Where the template must keep its inode (hard links, an owner the
// new file cannot take, a folder that allows no rename over it) the template
// is rewritten in place while that file stays beside it; during the rewrite
// the template's first byte is one no XML document starts with, so a torn
// template never reads as a template.

#include <string>

// Saves `bytes` as the file at `path` with the rights of that file, not of
// its folder. Refused (false, the file untouched) when the user may not
// write the file, when the path is no regular file, or when its folder cannot
// take a file beside it.
bool ReplaceTemplateFile(const std::string& path, const std::string& bytes);

// The same save for a settings file, but where no file can stand beside it
// the file is rewritten in place without a copy.
bool ReplaceFile(const std::string& path, const std::string& bytes);

// Leftovers of saves of `path` that a kill interrupted. When the template
// reads (`templateReadable`), the kill came before the template was touched
// or after it was whole again: the leftovers go. Otherwise the newest
// leftover that reads whole is kept under a name of its own, which is
// returned, and the others go. Returns an empty text when nothing was kept.
std::string TidyInterruptedSaves(const std::string& path, bool templateReadable);

// Moves the unusable file at `path` aside before something else is written
// there, under a name that no other file has. Returns that name, or an empty
// text when there was nothing to keep (no file, an empty one, not a regular
// file) or it could not be moved.
std::string KeepUnusableTemplate(const std::string& path);

#endif
