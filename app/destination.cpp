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

std::string PathTooLong(const std::string& folder, const std::vector<TArchiveEntry>& entries) {
    constexpr std::size_t kMaxPath = 259;  // MAX_PATH less the ending zero
    for (const TArchiveEntry& entry : entries) {
        const std::string path = PathIn(
            Concat({StripBackslash(folder), entry.RelativeFolder.View()}), entry.FileName.View());
        const std::size_t length = TextToWide(path).size() - 1;
        if (length > kMaxPath)
            return Concat({"The folder \"", folder, "\" is too long for this product: its file ",
                           path, " would have ", IntToText(static_cast<std::int64_t>(length)),
                           " characters, and Windows allows ",
                           IntToText(static_cast<std::int64_t>(kMaxPath)), "."});
    }
    return {};
}
