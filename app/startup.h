// What the program reads before its first page, for the wizard and for the
// unattended runs alike, and what it says when it cannot go on.
#pragma once

#include <memory>
#include <string>

#include "app/uninstall.h"
#include "payload/decipher.h"
#include "payload/settings.h"

// Why start-up cannot go on. `message` is the text for the user and the log;
// `quietly` means the wizard ends without showing it (a file that cannot be
// read at all), as it always has.
struct StartProblem {
    bool found = false;
    bool quietly = false;
    std::string message;
};

// Install mode: the settings record and licence from `programPath`, and the
// default base folder (Program Files).
StartProblem LoadInstallStart(const std::string& programPath, TInstallSettings& settings,
                              std::string& licence, std::string& baseFolder);

// An enciphered installer: the decipher tables of `password` in `state`, or
// the problem when no password is given or the installer's check refuses it.
// Without a stored check the password is taken; the engine then tries it on
// the archive before it writes anything.
StartProblem UnlockInstaller(const TInstallSettings& settings, const std::string& password,
                             std::unique_ptr<DecipherState>& state);

// Uninstall mode: what the App Paths key of `mainExeName` registered.
StartProblem LoadUninstallStart(const std::string& mainExeName, UninstallInputs& inputs);

// A destination given on the command line: a complete path (drive or share)
// of a folder that may be the product's own, checked as the uninstall will
// check it before deleting it. Empty when usable, else the reason.
std::string CheckDestination(const std::string& folder);
