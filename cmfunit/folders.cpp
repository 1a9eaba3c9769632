// The special folders: a registry value each, with a fallback where the
// system's folders give one.
#include "cmfunit/folders.h"

#include <cstring>

#include <windows.h>

#include "cmfunit/registry.h"
#include "cmfunit/text.h"
#include "cmfunit/unicode.h"

namespace {

constexpr char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// The text a Get...DirectoryA call wrote, or '' when it failed or the folder
// did not fit the buffer (then it returns the size it would need).
std::string FromBuffer(UINT length, const char* buffer, UINT capacity) {
    if (length == 0 || length >= capacity) return {};
    return std::string(buffer, strnlen(buffer, length));
}

// The user's shell folder `name`; when it is not set, `fallback` in the
// Windows folder (none: "").
Result<std::string> ShellFolder(const char* name, const char* fallback = nullptr) {
    Result<std::string> path = ReadUserString(kShellFolders, name, "");
    if (fallback == nullptr || !path.Ok() || !path.Value().empty()) return path;
    return PathIn(GetWindowsPath(), fallback);
}

}  // namespace

Result<std::string> GetDesktopPath() { return ShellFolder("Desktop"); }

Result<std::string> GetAppDataPath() { return ShellFolder("AppData"); }

Result<std::string> GetStartMenuPath() { return ShellFolder("Start Menu", "Start Menu\\"); }

Result<std::string> GetProgramsPath() { return ShellFolder("Programs", "Start Menu\\Programs"); }

Result<std::string> GetProgramFilesPath() {
    // An existing empty value gives '', not the default.
    return ReadMachineString(kCurrentVersion, "ProgramFilesDir", "c:\\Program Files");
}

Result<std::string> GetLocalAppDataPath() {
    char buffer[kPathTextSize];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) return Error{"%LOCALAPPDATA% is not set."};
    return std::string(buffer, length);
}

Result<std::string> GetUserProgramFilesPath() {
    Result<std::string> local = GetLocalAppDataPath();
    return local.Ok() ? PathIn(local.Value(), "Programs") : local;
}

Result<std::string> GetProgramFiles64Path() {
    char buffer[kPathTextSize];
    const DWORD length = GetEnvironmentVariableA("ProgramW6432", buffer, sizeof buffer);
    if (length != 0 && length < sizeof buffer) return std::string(buffer, length);
    return GetProgramFilesPath();  // read in the 64-bit view
}

SystemFolderWrites::SystemFolderWrites()
    : off_(ProductRegistryView() != 0 && Wow64DisableWow64FsRedirection(&previous_)) {}

SystemFolderWrites::~SystemFolderWrites() {
    if (off_) Wow64RevertWow64FsRedirection(previous_);
}

std::string GetWindowsPath() {
    char buffer[kPathTextSize];
    return FromBuffer(GetWindowsDirectoryA(buffer, sizeof buffer), buffer, sizeof buffer);
}

std::string GetSystemPath() {
    char buffer[kPathTextSize];
    return FromBuffer(GetSystemDirectoryA(buffer, sizeof buffer), buffer, sizeof buffer);
}
