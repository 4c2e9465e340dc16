#ifndef VELQUIN_TEMPLATE_FILES_H
#define VELQUIN_TEMPLATE_FILES_H

// Template and settings files on disk: saves that a kill at any moment
// cannot tear, and what the next read does with what such a kill left.
//
// A save writes the whole new content into a file beside the target first,
// under a name that only a save gives (see NewSavingName). Renamed over the
// target, it is the target.
// Where the target must keep its inode (hard links, an owner the new file
// cannot take or whose check cannot be made, a folder that allows no rename
// over it):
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

// What the file holds once a save has returned. A rewrite in place that
// fails is read back, so that the user hears what the file holds, not what
// the failed call suggests.
enum SaveResult
{
    SAVE_DONE,             // the new content
    SAVE_NOT_DONE,         // what it held before (or still nothing): the save was refused, or failed before it
                           // wrote the file
    SAVE_UNDONE,           // what it held before: its rewrite in place failed and was undone, as it reads back
    SAVE_DONE_WITH_ERROR,  // the new content, as it reads back, though a call of its rewrite in place failed
    SAVE_TORN,             // a template that no longer reads; `reason` names the file that holds the new layout
    SAVE_IN_DOUBT          // its rewrite in place failed and it could not be read back: the old or the new
                           // content; a template's new layout is kept in the file `reason` names
};

// Saves `bytes` as the template at `path` with the rights of that file, not
// of its folder. Refused (the file untouched) when the user may not write the
// file, when the path is no regular file or its state cannot be read, or when
// its folder cannot take a file beside it.
SaveResult ReplaceTemplateFile(const std::string& path, const std::string& bytes, std::string* reason = NULL);

// The same save for a settings file of text (`bytes` never hold a byte
// 0xFF, as UTF-8 never does); where no file can stand beside it, it is
// rewritten in place.
SaveResult ReplaceFile(const std::string& path, const std::string& bytes, std::string* reason = NULL);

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
// beside it, and nothing else. For a settings file nothing in them is needed:
// the file itself holds the old or the new settings.
void RemoveSaveLeftovers(const std::string& path);

// Leftovers of template saves of `path` that a kill or a failure cut short
// (files of other names are never touched). The newest leftover that reads whole is a layout the user saved and the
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
