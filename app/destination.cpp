#include "app/destination.h"

#include <windows.h>
#include <shlwapi.h>

#include "cmfunit/text.h"
#include "cmfunit/unicode.h"

bool FolderHoldsOtherFiles(const std::string& folder, const std::string& installedFolder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !PathIsDirectoryEmptyA(folder.c_str()) &&
           (installedFolder.empty() ||
            !SameText(StripBackslash(folder), StripBackslash(installedFolder)));
}

std::string ExistingFolderQuestion(const std::string& folder) {
    return Concat(
        {"The folder ", folder, " already exists and holds files. Install into it anyway?"});
}

std::string ExistingFolderNote(const std::string& folder) {
    return Concat({"the folder ", folder, " already exists and holds files; installing into it"});
}
