// Registry string values: read with a default, write (creating the key), and
// delete a key with its whole subtree. Reads open keys with read access only;
// creation, writing and deletion use full access.
#pragma once

#include <stdexcept>
#include <string>

#include <windows.h>

// A registry read of a non-string value, or a write that failed; the message
// names the key or the value.
class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ReadRegString(HKEY root, const std::string& key, const std::string& name,
                          const std::string& defaultValue);
void WriteRegString(HKEY root, const std::string& key, const std::string& name,
                    const std::string& value);
std::string ReadUserString(const std::string& key, const std::string& name,
                           const std::string& defaultValue);
std::string ReadClassesString(const std::string& key, const std::string& name,
                              const std::string& defaultValue);
std::string ReadMachineString(const std::string& key, const std::string& name,
                              const std::string& defaultValue);
void DeleteKeyTree(HKEY root, const std::string& key);
