// Device names, existence tests and folder creation.
#pragma once

#include <string>
#include <string_view>

// The existence test's rule: COM1-4, LPT1-9, AUX, whole or after a backslash.
bool IsDeviceName(const std::string& name);

// A single file or folder name that Windows opens as a device, not a file:
// CON, PRN, AUX, NUL, COM1-9 or LPT1-9, with or without an extension
// ("nul.txt"), letters in any case. Both rules read one list of devices.
bool IsDeviceFileName(std::string_view name);

// Windows only.
bool RealFileExists(const std::string& name);
bool FolderExists(const std::string& path);
bool ForceFolder(const std::string& path);
