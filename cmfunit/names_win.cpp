// Existence tests and recursive folder creation over Win32 file calls.
#include "cmfunit/names.h"

#include <vector>

#include <windows.h>

#include "cmfunit/text.h"

bool RealFileExists(const std::string& name) {
    // A directory search would take "*" and "?" as patterns and find some
    // other file; no real file name contains them.
    if (name.find_first_of("*?") != std::string::npos) return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    return !IsDeviceName(name);
}

bool FolderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceFolder(const std::string& path) {
    // Walk up to the outermost missing parent, then create the levels from
    // there down. Written as a loop so a long path cannot exhaust the stack;
    // only the innermost level's outcome is the result.
    std::vector<std::string> levels{path};
    for (;;) {
        const std::string& current = levels.back();
        const std::int64_t k = LastPos("\\", current);
        if (k <= 0) break;
        std::string parent = LeftChars(current, k - 1);
        if (FolderExists(parent)) break;
        levels.push_back(std::move(parent));
    }
    bool exists = false;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        exists = FolderExists(*it) || CreateDirectoryA(it->c_str(), nullptr) != FALSE;
    }
    return exists;
}
