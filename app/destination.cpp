#include "app/destination.h"

#include <windows.h>
#include <shlwapi.h>

bool FolderHoldsFiles(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !PathIsDirectoryEmptyA(folder.c_str());
}

std::string ExistingFolderQuestion(const std::string& folder) {
    return "The folder " + folder + " already exists and holds files. Install into it anyway?";
}

std::string ExistingFolderNote(const std::string& folder) {
    return "the folder " + folder + " already exists and holds files; installing into it";
}
