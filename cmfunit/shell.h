// Shortcuts, opening documents, the system version test and the error box.
#pragma once

#include <exception>
#include <string>
#include <utility>

// The shell-link object cannot be made or lacks IShellLinkA / IPersistFile.
// (A plain std::exception, like RegistryError, for the size of the program.)
class ShellLinkError : public std::exception {
public:
    explicit ShellLinkError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

void MakeShortcut(const std::string& target, const std::string& arguments,
                  const std::string& description, const std::string& workingFolder,
                  const std::string& linkFile);
void ShellOpen(const std::string& file);
bool IsOsVersion5OrLater();
void ShowError(const std::string& text);

// Starts `commandLine` with its window hidden and waits for it at most
// `timeoutMs`; exit codes are not looked at. False when it could not start.
bool RunHidden(const std::string& commandLine, unsigned long timeoutMs = 10000);
