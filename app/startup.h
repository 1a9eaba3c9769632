// What the program reads before its first page, once, for the wizard and
// the unattended runs alike: one open of the installer, its record checked
// for integrity before anything it sizes is read, then the licence and the
// archive's directory, and, once given, the password. The result is one
// object, handed on to the wizard or the unattended run and then to the
// engine, which installs from the same open file.
#pragma once

#include <memory>
#include <string>

#include "app/commandline.h"
#include "app/outcome.h"
#include "app/uninstall.h"
#include "cmfunit/logfile.h"
#include "cmfunit/result.h"
#include "payload/decipher.h"
#include "payload/installerfile.h"

namespace ui {
class TForm;
class TLabel;
class TProgressBar;
}  // namespace ui

struct InstallStart {
    // Made in one place: the members' set-up is not repeated at every
    // place one is made.
    [[gnu::noinline]] InstallStart();

    InstallerFile installer;  // open; its outcome says whether its archive can be installed
    bool forUser = false;     // installed just for the current user, not for all users
    // A run without questions that must start again with administrator
    // rights (see app/elevation.h): the password is left for that run.
    bool elevate = false;
    std::string baseFolder;       // where the product goes by default: Program Files
    std::string destination;      // /D=, else the installed version's folder, else the default
    std::string installedFolder;  // the installed version's folder (InstallLocation), or ""
    // A failure that ends the wizard without a box: a file that cannot be
    // read at all, as it always has.
    bool quiet = false;
    // The exit code of a failed start: it cannot begin, or a newer version
    // is installed.
    int exitCode = kExitCannotBegin;
    // The archive's tables, once the password is taken (enciphered archives).
    std::unique_ptr<DecipherState> decipher;

    bool Enciphered() const { return installer.header.Enciphered == 1; }
};

// The one default destination: the product's default folder below `baseFolder`.
std::string DefaultDestination(const std::string& baseFolder, const TInstallSettings& settings);

// The start both the wizard and the unattended runs go through: opens the
// installer `programPath` (the integrity check tells `progress` how far it
// has come), logs the product, refuses to replace a newer installed
// version, checks a /D= folder and sets the destination: /D=, else the
// installed version's folder, else the default. Runs without questions (/S, /passive) take the
// password of an enciphered installer from the command line here.
Status BeginInstall(const std::string& programPath, CommandLine& line, TLogFile* log,
                    InstallStart& start, IntegrityProgress* progress = nullptr);

// For whom the product is installed: the current user alone or all users.
// Everything that depends on it follows: the registry root of the
// product's keys, the base folder, the installed version found there (an
// older installer is refused) and the destination.
Status ChooseScope(InstallStart& start, const CommandLine& line, bool forUser);

// An enciphered installer: the tables of `password` (UTF-8) into
// start.decipher, or why not: no password, or the installer's check refuses
// it. Without a stored check the password is taken; the engine then tries it
// on the archive before it writes anything. The password is wiped.
Status UnlockInstaller(InstallStart& start, std::string& password);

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

// Uninstall mode: what the install of the product `name` registered, for
// all users or (`forUser`) just for the current user. `name` is the
// product's identity, or, for an install made before identities, its main
// program's file name (its App Paths key then holds what the uninstall needs).
Status LoadUninstallStart(const std::string& name, bool forUser, UninstallInputs& inputs);

// A destination given on the command line or typed on the destination
// page: a complete path (drive or share) of a folder that may be the
// product's own, checked as the uninstall will check it before deleting it.
Status CheckDestination(const std::string& folder);
