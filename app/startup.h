// What the program reads before its first page, for the wizard and for the
// unattended runs alike, and what it says when it cannot go on.
#pragma once

#include <memory>
#include <string>

#include "app/uninstall.h"
#include "payload/decipher.h"
#include "payload/integrity.h"
#include "payload/settings.h"

namespace ui {
class TForm;
class TLabel;
class TProgressBar;
}  // namespace ui

// Why start-up cannot go on. `message` is the text for the user and the log;
// `quietly` means the wizard ends without showing it (a file that cannot be
// read at all), as it always has.
struct StartProblem {
    bool found = false;
    bool quietly = false;
    std::string message;
};

// Install mode: the settings record and licence from `programPath`, its
// integrity checked (when it stores a checksum; `progress` is told how far
// the check has come), and the default base folder (Program Files).
StartProblem LoadInstallStart(const std::string& programPath, TInstallSettings& settings,
                              std::string& licence, std::string& baseFolder,
                              IntegrityProgress* progress = nullptr);

// The integrity check's progress for the wizard: nothing while the check is
// quick; after about a second, a small window with a progress bar, which
// goes again with the object.
class CheckProgressWindow : public IntegrityProgress {
public:
    CheckProgressWindow();
    ~CheckProgressWindow();
    void Report(std::int64_t done, std::int64_t total) override;

private:
    unsigned long start_;
    std::unique_ptr<ui::TForm> form_;
    std::unique_ptr<ui::TLabel> label_;
    std::unique_ptr<ui::TProgressBar> bar_;
};

// An enciphered installer: the decipher tables of `password` in `state`, or
// the problem when no password is given or the installer's check refuses it.
// Without a stored check the password is taken; the engine then tries it on
// the archive before it writes anything.
StartProblem UnlockInstaller(const TInstallSettings& settings, const std::string& password,
                             std::unique_ptr<DecipherState>& state);

// Uninstall mode: what the App Paths key of `mainExeName` registered.
StartProblem LoadUninstallStart(const std::string& mainExeName, UninstallInputs& inputs);

// A destination given on the command line or typed on the destination
// page: a complete path (drive or share) of a folder that may be the
// product's own, checked as the uninstall will check it before deleting it.
// Empty when usable, else the reason.
std::string CheckDestination(const std::string& folder);
