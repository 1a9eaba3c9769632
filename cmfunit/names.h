// Device names, existence tests and folder creation.
#pragma once

#include <string>

// Pure text test: COM1-4, LPT1-9, AUX, whole or after a backslash.
bool IsDeviceName(const std::string& name);

// Windows only.
bool RealFileExists(const std::string& name);
bool FolderExists(const std::string& path);
bool ForceFolder(const std::string& path);
