// Reading and replacing a settings file, with the system's reason when either fails.
// A file is read only when it is a regular file no larger than the limit (its size is
// known before a byte is read). A file is replaced by writing a new one beside it and
// renaming that over it, so a write that fails leaves the old file as it was.
#pragma once

#include <string>

#include "ofFileUtils.h"

using ofxSettingsFileText = ofFileText;

inline ofxSettingsFileText ofxReadSettingsFile(const std::string& path, size_t limit) {
    return ofReadFileText(path, limit);
}

// Replaces the file at the path, or the file that a symbolic link there points to, by the
// text; a new file gets the mode any new file gets (0666 less the umask), a replaced one
// keeps its permission bits. Empty on success, else why it failed; then the old file is
// untouched and no new one is left behind.
std::string ofxReplaceSettingsFile(const std::string& path, const std::string& text);
