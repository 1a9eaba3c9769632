// The system's special folders, each with its registry source and fallback.
#pragma once

#include <string>

#include "cmfunit/result.h"

// Read from the registry: a setting of the wrong type fails with its message.
Result<std::string> GetDesktopPath();
Result<std::string> GetAppDataPath();
Result<std::string> GetStartMenuPath();
Result<std::string> GetProgramsPath();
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
