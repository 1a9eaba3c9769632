// The special folders: the shell's own, Program Files from the registry.
#include "cmfunit/folders.h"

#include <cstring>

#include <windows.h>
#include <shlobj.h>

#include "cmfunit/registry.h"
#include "cmfunit/systemcall.h"
#include "cmfunit/text.h"
#include "cmfunit/unicode.h"

namespace {

constexpr char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// The text a Get...DirectoryA call wrote, or '' when it failed or the folder
// did not fit the buffer (then it returns the size it would need).
std::string FromBuffer(UINT length, const char* buffer, UINT capacity) {
    if (length == 0 || length >= capacity) return {};
    return std::string(buffer, strnlen(buffer, length));
}

// Windows 2000 and later.
const auto g_getFolderPath = LookUpSystemCall<HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR)>(
    "shell32.dll", "SHGetFolderPathA");

// The shell's folder `csidl` (`common` for all users), never made: asking
// for a folder of the account that runs the program must not create it (a
// service account has no profile to make it in). `what` names it in the
// message when the shell cannot say.
Result<std::string> ShellFolder(int csidl, int common, bool allUsers, const char* what) {
    char buffer[MAX_PATH] = {};
    if (g_getFolderPath == nullptr ||
        FAILED(g_getFolderPath(nullptr, allUsers ? common : csidl, nullptr, 0, buffer)) ||
        buffer[0] == '\0')
        return Error{Concat({"The system does not name the ", allUsers ? "all users' " : "user's ",
                             what, " folder."})};
    return std::string(buffer);
}

}  // namespace

Result<std::string> GetDesktopPath(bool allUsers) {
    return ShellFolder(CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, allUsers, "desktop");
}

Result<std::string> GetAppDataPath() {
    return ShellFolder(CSIDL_APPDATA, CSIDL_APPDATA, false, "application data");
}

Result<std::string> GetStartMenuPath(bool allUsers) {
    return ShellFolder(CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, allUsers, "Start menu");
}

Result<std::string> GetProgramsPath(bool allUsers) {
    return ShellFolder(CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, allUsers, "Programs");
}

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
