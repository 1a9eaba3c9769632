#include "app/destination.h"

#include <windows.h>

#include "cmfunit/text.h"

bool FolderHoldsFiles(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((AppendBackslash(folder) + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool holds = false;
    do {
        const std::string name = found.cFileName;
        holds = name != "." && name != "..";
    } while (!holds && FindNextFileA(find, &found));
    FindClose(find);
    return holds;
}

std::string ExistingFolderQuestion(const std::string& folder) {
    return "The folder " + folder + " already exists and holds files. Install into it anyway?";
}

std::string ExistingFolderNote(const std::string& folder) {
    return "the folder " + folder + " already exists and holds files; installing into it";
}
