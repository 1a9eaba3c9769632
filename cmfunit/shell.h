// Shortcuts, opening documents, the system version test and the error box.
#pragma once

#include <stdexcept>
#include <string>

// The shell-link object cannot be made or lacks IShellLinkA / IPersistFile.
class ShellLinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void MakeShortcut(const std::string& target, const std::string& arguments,
                  const std::string& description, const std::string& workingFolder,
                  const std::string& linkFile);
void ShellOpen(const std::string& file);
bool IsOsVersion5OrLater();
void ShowError(const std::string& text);
