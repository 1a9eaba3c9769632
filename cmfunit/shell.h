// Shortcuts, opening documents, the system version test and hidden processes.
#pragma once

#include <string>

#include "cmfunit/result.h"

// Fails, with the COM result in its message, only when the shell-link object
// cannot be made or lacks IShellLinkA / IPersistFile; what the shell itself
// refuses afterwards leaves no shortcut and no message.
Status MakeShortcut(const std::string& target, const std::string& arguments,
                    const std::string& description, const std::string& workingFolder,
                    const std::string& linkFile);
void ShellOpen(const std::string& file);
bool IsOsVersion5OrLater();

// Starts `commandLine` with its window hidden and waits for it at most
// `timeoutMs`. False when it could not start. `exitCode`, when given,
// receives the program's exit code (STILL_ACTIVE, 259, when it outlasted the
// wait); the install only reports it.
bool RunHidden(const std::string& commandLine, unsigned long timeoutMs = 10000,
               unsigned long* exitCode = nullptr);
