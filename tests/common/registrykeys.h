// Registry read-back of the Windows tests, independent of the program's own
// registry helpers.
#pragma once

#include <windows.h>

#include <string>

// True when `key` below `root` can be opened for reading.
bool KeyExists(HKEY root, const std::string& key);
