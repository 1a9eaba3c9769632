// The system's special folders, each with its registry source and fallback.
#pragma once

#include <string>

std::string GetDesktopPath();
std::string GetAppDataPath();
std::string GetStartMenuPath();
std::string GetProgramsPath();
std::string GetProgramFilesPath();
std::string GetWindowsPath();
std::string GetSystemPath();
