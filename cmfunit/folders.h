// The system's special folders: the shell's, and Program Files from the registry.
#pragma once

#include <string>

#include "cmfunit/result.h"

// The folders shortcuts go to, as the shell names them (SHGetFolderPathA),
// whether or not they exist: the current user's, or with `allUsers` those
// every user sees (the all-users Start menu, the public desktop), which an
// install for all users uses whoever runs it, a service account without a
// profile too. Fails with a message when the shell cannot name the folder.
Result<std::string> GetDesktopPath(bool allUsers = false);
Result<std::string> GetStartMenuPath(bool allUsers = false);
Result<std::string> GetProgramsPath(bool allUsers = false);
// The current user's application-data folder, as the shell names it.
Result<std::string> GetAppDataPath();
// Read from the registry: a setting of the wrong type fails with its message.
Result<std::string> GetProgramFilesPath();
// The user's own folder for local application data (%LOCALAPPDATA%, which
// Windows Vista and later set).
Result<std::string> GetLocalAppDataPath();
// Where programs installed just for the current user go:
// %LOCALAPPDATA%\Programs.
Result<std::string> GetUserProgramFilesPath();
// The 64-bit Program Files of 64-bit Windows, as a 32-bit program sees it too.
Result<std::string> GetProgramFiles64Path();

// While one lives, the calling thread's writes into the system's folders
// reach the 64-bit ones: file-system redirection is off for an x64 product
// (ProductRegistryView() is 64-bit) and untouched otherwise.
class SystemFolderWrites {
public:
    SystemFolderWrites();
    ~SystemFolderWrites();
    SystemFolderWrites(const SystemFolderWrites&) = delete;
    SystemFolderWrites& operator=(const SystemFolderWrites&) = delete;

private:
    void* previous_ = nullptr;
    bool off_ = false;
};
// Asked of the system: '' when it cannot say.
std::string GetWindowsPath();
std::string GetSystemPath();
