#ifndef VELQUIN_TEMPLATE_FILES_H
#define VELQUIN_TEMPLATE_FILES_H

// Template and settings files on disk: saves that a kill at any moment
// cannot tear, and what the next read does with what such a kill left.
//
// A save writes the whole new content into a file beside the target named
// "<target>.saving-XXXXXX" first. Renamed over the target, it is the target.
// Where the target must keep its inode (hard links, an owner the new file
// cannot take, a folder that allows no rename over it):
// - a template is rewritten in place while that file stays beside it; during
//   the rewrite the template's first byte is one no XML document starts
//   with, so a torn template never reads as a template;
// - a settings file is rewritten in place with no file beside it: until the
//   rewrite has ended, the whole new content stands behind everything else
//   in the file, and ReadSettingsFile takes the old or the new settings.
//
// A symbolic link is followed, so that the link stays and the file it names
// is written (created, when it names none yet); a link that cannot be
// followed refuses the save. `reason`, when given, receives why a save was
// refused or failed, in words for the user ("its folder takes no new file
// (Permission denied)").

#include <string>

// Saves `bytes` as the template at `path` with the rights of that file, not
// of its folder. Refused (false, the file untouched) when the user may not
// write the file, when the path is no regular file or its state cannot be
// read, or when its folder cannot take a file beside it.
bool ReplaceTemplateFile(const std::string& path, const std::string& bytes, std::string* reason = NULL);

// The same save for a settings file of text (`bytes` never hold a byte
// 0xFF, as UTF-8 never does); where no file can stand beside it, it is
// rewritten in place.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* reason = NULL);

enum SettingsReadResult
{
    SETTINGS_ABSENT = 0,   // no such file: `bytes` empty
    SETTINGS_READ,         // `bytes` are the file
    SETTINGS_INTERRUPTED,  // the file holds a rewrite in place that a kill or a failure cut short; `bytes` are
                           // the settings it stands for, old or new, and saving them makes the file plain again
    SETTINGS_UNREADABLE    // it exists but cannot be read (or is beyond any settings file's size)
};

// Reads a settings file that ReplaceFile saves.
SettingsReadResult ReadSettingsFile(const std::string& path, std::string& bytes);

// Removes the files that saves of `path` cut short before their rename left
// beside it. For a settings file nothing in them is needed: the file itself
// holds the old or the new settings.
void RemoveSaveLeftovers(const std::string& path);

// Leftovers of template saves of `path` that a kill or a failure cut short.
// The newest leftover that reads whole is a layout the user saved and the
// template may not hold: unless the template holds it byte for byte, it is
// kept under a name of its own, which is returned. Every other leftover goes.
// Returns an empty text when nothing was kept.
std::string TidyInterruptedSaves(const std::string& path);

// Moves the unusable file at `path` aside before something else is written
// there, under a name that no other file has. Returns that name, or an empty
// text when there was nothing to keep (no file, an empty one, not a regular
// file) or it could not be moved.
std::string KeepUnusableTemplate(const std::string& path);

#endif
