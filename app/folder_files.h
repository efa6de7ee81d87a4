#pragma once
// Counting the files of a folder as the window's "Folder" command reports them.

#include <string>

namespace sw {

// Whether a file name matches a mask of '*' and '?' wildcards, ignoring ASCII case as the
// desktop's file dialogs do; "*.*" matches every name, with or without a dot.
bool MatchesFileMask(const std::string& name, const std::string& mask);

// The number of entries of folder matching mask that are not folders (a link to a folder counts
// as a folder, hidden files count); 0 for a folder that cannot be read. Shows the hourglass
// cursor while it runs and the default cursor afterwards, also when it fails.
int CountFolderFiles(std::string folder, const std::string& mask);

}  // namespace sw
