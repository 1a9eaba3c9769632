// Registry string values: read with a default, write (creating the key), and
// delete a key with its whole subtree. Reads open keys with read access only;
// creation, writing and deletion use full access.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include <windows.h>

// A registry read of a non-string value, or a write that failed; the message
// names the key or the value.
// (Not a std::runtime_error: that one would bring the library's second,
// reference-counted string into the setup program.)
class RegistryError : public std::exception {
public:
    explicit RegistryError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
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
