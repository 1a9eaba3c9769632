// Registry string values: read with a default, write (creating the key), and
// delete a key with its whole subtree. Reads open keys with read access only;
// creation, writing and deletion use full access.
#pragma once

#include <string>

#include "cmfunit/result.h"
#include "cmfunit/text.h"

#include <windows.h>

// The registry view of every key these helpers and the install record open,
// create or delete: 0, the program's own, or KEY_WOW64_64KEY while an x64
// product is installed or removed. Set once, at start-up, before any key is
// touched.
void SetProductRegistryView(REGSAM view);
REGSAM ProductRegistryView();

// The root of the product's own keys (its App Paths key and uninstall
// entry): HKEY_LOCAL_MACHINE for an install for all users, the default, or
// HKEY_CURRENT_USER for one just for the current user. Set at start-up,
// before any of them is read.
void SetProductRegistryRoot(HKEY root);
HKEY ProductRegistryRoot();

// A missing key or value gives `defaultValue`; a value that is not a string,
// or cannot be read, fails with a message naming it.
Result<std::string> ReadRegString(HKEY root, TextPart key, TextPart name, TextPart defaultValue);
// Fails with a message naming the key or value when the key cannot be created
// or the value cannot be stored.
Status WriteRegString(HKEY root, const std::string& key, const std::string& name,
                      const std::string& value);
// The same for a number (REG_DWORD).
Status WriteRegNumber(HKEY root, const std::string& key, const std::string& name, DWORD value);
Result<std::string> ReadUserString(TextPart key, TextPart name, TextPart defaultValue);
Result<std::string> ReadClassesString(TextPart key, TextPart name, TextPart defaultValue);
Result<std::string> ReadMachineString(TextPart key, TextPart name, TextPart defaultValue);
// The same below the product's root (ProductRegistryRoot).
Result<std::string> ReadProductString(TextPart key, TextPart name, TextPart defaultValue);
// For the steps that pass over what they cannot read: the product's string
// value, or "" when it is missing or cannot be read.
std::string ReadProductText(const std::string& key, const char* name);
void DeleteKeyTree(HKEY root, const std::string& key);
