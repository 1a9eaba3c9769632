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
// Asked of the system: '' when it cannot say.
std::string GetWindowsPath();
std::string GetSystemPath();
