// The uninstall procedure: undoes an install from what it registered under the
// product's App Paths key. Runs once, on the user-interface thread, when Next
// is clicked on the welcome page in uninstall mode. Built as the library
// setup_uninstall (app/CMakeLists.txt), which the program links.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "cmfunit/fileinuse.h"
#include "cmfunit/outcome.h"
#include "cmfunit/result.h"
#include "engine/installrecord.h"
#include "engine/registration.h"

// What start-up loaded from the command line and the App Paths key.
struct UninstallInputs {
    // Made in one place: the members' set-up is not repeated at every
    // place one is made.
    [[gnu::noinline]] UninstallInputs();

    std::string MainExeName;      // names the App Paths key and the run key
    std::string ProductName;      // Displayname
    std::string StartMenuFolder;  // Startpath, "\Maker\Product" below the programs folder
    std::string AppDataFolder;    // AppData, below the user's application-data folder
    std::string BaseFolder;       // Path: the installed folder, trailing "\" or not
    // An install just for one user, uninstalled with administrator rights:
    // only that user's places may change (app/userplaces.h).
    bool ConfinedToUser = false;
    // The uninstall entry, named by the product's identity; empty: named by
    // ProductName, as installs made before identities named it.
    std::string EntryKey;
    // The install record the uninstall entry names; without one (an install
    // made before records were kept) the uninstall goes by the values above.
    bool HasRecord = false;
    std::string RecordPath;
    std::vector<RecordEntry> Record;  // its lines, the Earlier ones unwrapped
};

// Reads the record named by the uninstall entry `inputs.EntryKey` into
// `inputs`. Fails, saying why, when the entry names a record that cannot be
// read or fails its check: then nothing may be removed.
Status LoadUninstallRecord(UninstallInputs& inputs);

// What the procedure needs of the main form, and who decides about files
// in use that cannot be deleted.
class UninstallView : public InUseQuestions {
public:
    virtual ~UninstallView() = default;
    // Go to the installing page, set installingtitle and installinglabel to
    // these texts and process the pending window messages once.
    virtual void ShowUninstalling(const std::string& title, const std::string& label) = 0;
    // Owner of the shell delete and of error boxes (the main window).
    virtual HWND OwnerWindow() = 0;
    // The modal error box (error icon, caption "Error", OK).
    virtual void ShowErrorBox(const std::string& text) = 0;
    // Go to the uninstall finish page, run the layout pass, disable back,
    // hide next, show finish, disable cancel.
    virtual void ShowUninstallFinished() = 0;
    // No window may appear, not even the shell's own error messages.
    virtual bool Silent() const { return false; }
};

inline constexpr char kMakerFolder[] = "Glenthorpe";

// Runs the whole procedure. Completed when everything was removed and the
// finish page is showing, RestartNeeded when files in use go when Windows
// restarts; Failed when the installed folder could not be deleted or was
// refused as unsafe, its message saying why for the user ("" when the folder
// merely stayed): then nothing outside it was touched, every registry entry
// stays and the wizard stays on the installing page. With a record,
// only what it lists goes: the installed folder whole when the install made
// it, else the files it wrote and then the folders it made, once empty.
Outcome RunUninstall(const UninstallInputs& inputs, UninstallView& view);

// The product's own uninstaller that the uninstall could not delete because
// it still runs (it started the uninstall from a copy of itself and waits
// for it); "" when none.
const std::string& UninstallerLeftBehind();

// The hidden command lines of the service step, in the order they run: for
// each registered slot, "net.exe stop" and then the service program with
// " /uninstall /silent". Reads the App Paths key of `inputs.MainExeName`.
// Fails with the message of a value that cannot be read.
Result<std::vector<std::string>> ServiceCommands(const UninstallInputs& inputs,
                                                 const std::string& systemPath);
