#include "tests/common/plantedlink.h"

#include <windows.h>

#include <cstdlib>

namespace {

// "C:\a\b" as the Unix path below the Wine prefix; "" when not under Wine
// or not on drive C.
std::string UnixPath(const std::string& path) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || path.size() < 3 || (path[0] != 'C' && path[0] != 'c') ||
        path[1] != ':' || path[2] != '\\')
        return {};
    std::string unix = std::string(prefix) + "/drive_c";
    for (std::size_t i = 2; i < path.size(); ++i) unix += path[i] == '\\' ? '/' : path[i];
    return unix;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Runs a Unix program under Wine; it does not report when it ends, so the
// caller waits for its effect.
bool RunUnix(const std::string& commandLine, bool (*done)(const std::string&),
             const std::string& path) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    for (int i = 0; i < 100 && !done(path); ++i) Sleep(50);
    return done(path);
}

// Whether a name is there, link or not (a dangling link counts too).
bool NamePresent(const std::string& path) {
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

bool NameGone(const std::string& path) { return !NamePresent(path); }

}  // namespace

PlantedLink::PlantedLink(const std::string& link, const std::string& target) : link_(link) {
    const std::string unixLink = UnixPath(link), unixTarget = UnixPath(target);
    if (!unixLink.empty() && !unixTarget.empty()) {
        made_ =
            RunUnix("/bin/ln -s " + Quoted(unixTarget) + " " + Quoted(unixLink), NamePresent, link);
        return;
    }
    const DWORD attributes = GetFileAttributesA(target.c_str());
    const DWORD flags =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
            ? SYMBOLIC_LINK_FLAG_DIRECTORY
            : 0;
    made_ = CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) != FALSE;
}

PlantedLink::~PlantedLink() { Remove(); }

void PlantedLink::Remove() {
    if (!made_) return;
    made_ = false;
    if (const std::string unixLink = UnixPath(link_); !unixLink.empty()) {
        RunUnix("/bin/rm -f " + Quoted(unixLink), NameGone, link_);
        return;
    }
    const DWORD attributes = GetFileAttributesA(link_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        RemoveDirectoryA(link_.c_str());
    else
        DeleteFileA(link_.c_str());
}
