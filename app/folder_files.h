#pragma once
// Counting the files of a folder as the window's "Folder" command reports them.

#include <string>

#include "platform/ascii.h"  // MatchesFileMask

namespace sw {

// The number of entries of folder matching mask that are not folders (a link to a folder counts
// as a folder, hidden files count); 0 for a folder that cannot be read. Shows the hourglass
// cursor while it runs and the default cursor afterwards, also when it fails.
int CountFolderFiles(std::string folder, const std::string& mask);

}  // namespace sw
