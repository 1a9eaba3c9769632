// The password of an enciphered installer, given to mkinstaller and kvzdump
// as a file so it never shows in a process list.
#pragma once

#include <string>

// The first line of a password file, without its line break; false when the
// file cannot be read or the password is empty.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);
