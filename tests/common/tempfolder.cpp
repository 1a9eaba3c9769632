/*
 * Makes uniquely named folders and deletes whole trees by recursion. Single deletions report
 * nothing; RemoveTree judges the outcome by whether the path still exists, and the destructor
 * repeats it on that answer.
 */
#include "tests/common/tempfolder.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveEntries(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Windows refuses to delete read-only entries, so the attribute goes first; the directory bit
    // is tested on the value read before.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Following "." or ".." would recurse into this folder again or climb out of it.
            if (name != "." && name != "..") RemoveEntries(path + "\\" + name);
        } while (FindNextFileA(search, &found));
        // The search holds the folder open, so it has to be closed before RemoveDirectoryA.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

}  // namespace

bool RemoveTree(const std::string& path) {
    RemoveEntries(path);
    return !Exists(path);
}

TempFolder::TempFolder(const std::string& tag) {
    // Shared by all objects, so two folders of one process with the same tag get different names.
    // A name that already exists just moves on to the next number.
    static std::atomic<unsigned> counter{0};
    char base[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, base);
    for (;;) {
        path_ = std::string(base) + "orv-" + tag + "-" + std::to_string(GetCurrentProcessId()) +
                "-" + std::to_string(++counter);
        if (CreateDirectoryA(path_.c_str(), nullptr)) return;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            std::fprintf(stderr, "cannot make the temporary folder %s (error %lu)\n", path_.c_str(),
                         GetLastError());
            std::abort();
        }
    }
}

TempFolder::~TempFolder() {
    // A program that has just ended may hold its files a moment longer.
    for (int attempt = 0; !RemoveTree(path_); ++attempt) {
        // Gives up after 51 tries with 50 pauses of 100 ms, about five seconds.
        if (attempt == 50) {
            std::fprintf(stderr, "temporary folder left behind: %s\n", path_.c_str());
            return;
        }
        Sleep(100);
    }
}
