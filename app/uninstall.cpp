#include "app/uninstall.h"

#include <shellapi.h>

#include "app/foldersafety.h"
#include "app/userplaces.h"
#include "cmfunit/folders.h"
#include "cmfunit/insidefolder.h"
#include "cmfunit/names.h"
#include "cmfunit/registry.h"
#include "cmfunit/shell.h"
#include "cmfunit/text.h"
#include "engine/recordedchanges.h"

namespace {

std::string uninstallerLeft;

// A link planted since the install: neither it nor what it leads to goes.
const char kLinkLeft[] = " leads through a link elsewhere: it stays, and so does what it leads to.";

std::string AppPathsKey(const UninstallInputs& inputs) { return kAppPathsKey + inputs.MainExeName; }

std::string EntryKey(const UninstallInputs& inputs) {
    return inputs.EntryKey.empty() ? kUninstallKey + inputs.ProductName : inputs.EntryKey;
}

// A value of the App Paths key; a missing key or value reads as empty.
Result<std::string> ReadK(const UninstallInputs& inputs, const std::string& name) {
    return ReadProductString(AppPathsKey(inputs), name, "");
}

// For the steps after the folder deletion, which pass over what they cannot
// read: the value, or empty.
std::string ReadKOrEmpty(const UninstallInputs& inputs, const char* name) {
    return ReadProductText(AppPathsKey(inputs), name);
}

// The shell delete: the file or folder with everything in it, no progress
// window, no questions, not into the recycle bin; when silent, not even the
// shell's own error messages.
bool ShellDelete(const UninstallView& view, HWND owner, const std::string& path) {
    std::string from = path;
    from.push_back('\0');  // the string's own terminator makes the second NUL
    SHFILEOPSTRUCTA op{};
    op.hwnd = owner;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.pTo = nullptr;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | (view.Silent() ? FOF_NOERRORUI : 0);
    return SHFileOperationA(&op) == 0 && !op.fAnyOperationsAborted;
}

// True when `folder` is not there while its drive or share is: someone
// removed it by hand, and the uninstall may go on to the rest. A drive or
// share that cannot be reached does not count, its folder may still be there.
bool FolderAlreadyGone(const std::string& folder) {
    if (GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    std::string root;
    if (folder.rfind("\\\\", 0) == 0) {
        const std::size_t server = folder.find('\\', 2);
        const std::size_t share =
            server == std::string::npos ? server : folder.find('\\', server + 1);
        if (share == std::string::npos) return false;
        root = folder.substr(0, share + 1);
    } else {
        root = folder.substr(0, 3);  // "C:\"
    }
    return GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Opens the installed folder for the deletes below it (cmfunit/insidefolder.h):
// a folder that is itself a link stops the uninstall before anything is
// removed. True too when it is gone already.
Outcome OpenInstalled(InsideFolder& inside, const std::string& installed) {
    if (inside.Open(installed) || FolderAlreadyGone(installed)) return {};
    return {Ending::Failed, Concat({"The installation folder \"", installed,
                                    "\" is a link: nothing was removed."})};
}

// The view's answers about files in use, noting whether one waits for the
// restart.
class InUseNoted : public InUseQuestions {
public:
    explicit InUseNoted(UninstallView& view) : view_(view) {}
    bool CloseApplications(const std::string& programs) override {
        return view_.CloseApplications(programs);
    }
    InUseChoice AskFileInUse(const std::string& path) override { return view_.AskFileInUse(path); }
    void WaitsForRestart(const std::string& path) override {
        restartNeeded = true;
        view_.WaitsForRestart(path);
    }
    bool restartNeeded = false;

private:
    UninstallView& view_;
};

// The installed folder with everything in it, each item through a handle
// checked to lie inside it. A link found there goes itself where the system
// lets it, never what it leads to; where it stays, the view is told, and the
// rest of the uninstall goes on. Files in use go to the view (closed,
// retried, deleted when Windows restarts, or kept).
bool RemoveInstalledFolder(const InsideFolder& inside, const std::string& installed,
                           UninstallView& view, InUseQuestions& inUse) {
    std::vector<std::string> links;
    if (!inside.DeleteAll(links) && (!links.empty() || !DeleteFolderHeld(installed, inUse)))
        return false;
    for (const std::string& link : links) view.ShowErrorBox(Concat({link, kLinkLeft}));
    return true;
}

// The product's own keys of the current user, which the product writes as it
// runs: its Run entry and its settings key below Software.
void DeleteUserKeys(const std::string& mainExeName, const std::string& startPath) {
    DeleteKeyTree(HKEY_CURRENT_USER, kRunKey + mainExeName);
    // "\" alone would be the user's whole Software key.
    if (!startPath.empty() && IsDeletableUserSoftwareKey(startPath))
        DeleteKeyTree(HKEY_CURRENT_USER, "software" + startPath);
}

// The product's item below the user's application-data folder: only a file,
// a folder there holds the user's own data.
void DeleteAppDataItem(UninstallView& view, const std::string& appDataFolder) {
    const Result<std::string> appData = GetAppDataPath();
    if (appDataFolder.empty() || !appData.Ok()) return;
    const std::string item = PathIn(appData.Value(), appDataFolder);
    if (RealFileExists(item) && IsDeletableInside(item, appData.Value()))
        ShellDelete(view, view.OwnerWindow(), item);
}

// The folder that would go names a drive, a share or a system folder: the
// uninstall stops before anything is removed.
Outcome RefuseFolder(const char* which, const std::string& folder) {
    return {Ending::Failed, Concat({which, folder,
                                    "\" cannot be deleted safely: it is not a product's own "
                                    "folder. Nothing was removed."})};
}

// The installed folder, or a file in it, stays: the caller says so.
Outcome NotDeleted() { return {Ending::Failed, std::string()}; }

// The lines of `record` without those of the main program's App Paths key
// when that key is no longer the product's: two products with one main
// program share it, the later install owns it, and the uninstall of either
// removes it only while its default value names this install's program.
std::vector<RecordEntry> WithoutOthersAppPaths(const std::vector<RecordEntry>& record,
                                               const RecordEntry& product) {
    const std::string key = kAppPathsKey + product.Field(2);
    if (SamePath(ReadProductText(key, ""), PathIn(product.Field(3), product.Field(2))))
        return record;
    std::vector<RecordEntry> kept;
    for (const RecordEntry& e : record)
        if ((e.kind != RecordKind::Key && e.kind != RecordKind::Value) ||
            lstrcmpiA(e.Field(1).c_str(), key.c_str()) != 0)
            kept.push_back(e);
    return kept;
}

// Removes what the install record lists, last change first.
Outcome RemoveRecorded(const UninstallInputs& inputs, UninstallView& view, InUseNoted& inUse) {
    const RecordEntry none;
    const RecordEntry* product = &none;
    for (const RecordEntry& line : inputs.Record)
        if (line.kind == RecordKind::Product) product = &line;
    const std::vector<RecordEntry> entries = WithoutOthersAppPaths(inputs.Record, *product);
    const std::string installed = StripBackslash(product->Field(3));
    bool folderMade = false;
    for (const RecordEntry& e : entries)
        folderMade |= e.kind == RecordKind::Folder && SamePath(e.Field(0), installed);
    if (folderMade && !IsDeletableFolder(installed)) {
        return RefuseFolder("The installation folder \"", installed);
    }
    InsideFolder inside;
    if (Outcome opened = OpenInstalled(inside, installed); !opened.Succeeded()) return opened;
    if (IsOsVersion5OrLater())
        for (const RecordEntry& e : entries)
            if (e.kind == RecordKind::Service) {
                StopService(e.Field(0));
                UninstallService(e.Field(1));
            }
    // The folder the install made goes whole; in a folder that was there
    // before, only the files the install wrote. A file in use goes to the
    // view (closed, retried, deleted when Windows restarts, or kept).
    if (folderMade) {
        if (!RemoveInstalledFolder(inside, installed, view, inUse)) return NotDeleted();
    } else {
        // Only what lies inside the folder in fact: a recorded file reached
        // through a link planted since stays where the link leads.
        bool allGone = true;
        RestartManager holders;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->kind == RecordKind::File) {
                const std::string& path = it->Field(0);
                if (!inside.Holds(path)) {
                    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    if (DeleteFileA(path.c_str())) continue;
                } else {
                    const InsideFolder::Outcome outcome = inside.Delete(path);
                    if (outcome == InsideFolder::Outcome::Elsewhere)
                        view.ShowErrorBox(Concat({path, kLinkLeft}));
                    if (outcome != InsideFolder::Outcome::Failed) continue;
                }
                if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
                    !DeleteHeldFile(path, inUse, holders))
                    allGone = false;
            }
        if (!allGone)
            return {Ending::Failed, Concat({"Some files of ", inputs.ProductName,
                                            " cannot be deleted. Close the programs that use "
                                            "them and run the uninstall again."})};
    }
    UndoRecord(entries, true);
    // The maker's folder, when the last of its products has gone: where this
    // install's shortcuts went, and in the user's places, where installs
    // made before identities put them.
    for (const bool allUsers : {!InstallsForUser(), false})
        if (const Result<std::string> programs = GetProgramsPath(allUsers); programs.Ok())
            RemoveDirectoryA(PathIn(programs.Value(), kMakerFolder).c_str());
    DeleteAppDataItem(view, product->Field(5));
    DeleteUserKeys(product->Field(2), product->Field(4));
    SetFileAttributesA(inputs.RecordPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(inputs.RecordPath.c_str());
    // The uninstall leaves nothing behind, its uninstaller included, once
    // the program started from it has ended; only the one that installs
    // made before identities share stays.
    for (const RecordEntry& e : entries)
        if (e.kind == RecordKind::Uninstaller && !IsSharedUninstaller(e.Field(0))) {
            if (DeleteFileA(e.Field(0).c_str()))
                RemoveUninstallerFolder(e.Field(0));
            else
                uninstallerLeft = e.Field(0);
        }
    Sleep(100);
    view.ShowUninstallFinished();
    return inUse.restartNeeded ? Outcome(Ending::RestartNeeded, std::string()) : Outcome();
}

}  // namespace

const std::string& UninstallerLeftBehind() { return uninstallerLeft; }

UninstallInputs::UninstallInputs() = default;

Status LoadUninstallRecord(UninstallInputs& inputs) {
    const Result<std::string> path = ReadProductString(EntryKey(inputs), kInstallRecordValue, "");
    if (!path.Ok()) return Error{path.Message()};
    inputs.RecordPath = path.Value();
    inputs.HasRecord = !inputs.RecordPath.empty();
    if (!inputs.HasRecord) return {};
    Result<std::vector<RecordEntry>> record =
        ReadInstallRecord(inputs.RecordPath, FromLegacyRecord);
    if (!record.Ok())
        return Error{Concat({"The uninstall information of ", inputs.ProductName,
                             " cannot be trusted: ", record.Message(), ". Nothing was removed."})};
    inputs.Record = record.Take();
    for (RecordEntry& line : inputs.Record) Unwrap(line);
    if (!inputs.ConfinedToUser) return {};
    if (const std::string outside = FirstLineOutsideUser(inputs.Record, UserProfileFolder());
        !outside.empty())
        return Error{Concat({"The uninstall information of ", inputs.ProductName,
                             " reaches outside the user's own folders and keys (", outside,
                             "). Nothing was removed."})};
    return {};
}

Result<std::vector<std::string>> ServiceCommands(const UninstallInputs& inputs,
                                                 const std::string& systemPath) {
    std::vector<std::string> commands;
    for (int slot = 0; slot < kServiceSlots; ++slot) {
        const Result<std::string> file = ReadK(inputs, kServiceFileValue + IntToText(slot));
        if (!file.Ok()) return Error{file.Message()};
        if (file.Value().empty()) break;
        const Result<std::string> name = ReadK(inputs, kServiceNameValue + IntToText(slot));
        if (!name.Ok()) return Error{name.Message()};
        commands.push_back(Concat({AppendBackslash(systemPath), "net.exe stop ", name.Value()}));
        commands.push_back(Concat(
            {"\"", AppendBackslash(inputs.BaseFolder), file.Value(), "\" /uninstall /silent"}));
    }
    return commands;
}

Outcome RunUninstall(const UninstallInputs& inputs, UninstallView& view) {
    const std::string installed = StripBackslash(inputs.BaseFolder);
    // A registered value of the wrong type, before anything is removed.
    auto nothingRemoved = [](const std::string& message) {
        return Outcome(Ending::Failed, Concat({message, "\nNothing was removed."}));
    };
    InUseNoted inUse(view);
    // With a record, the name is the record's: the App Paths key may be
    // another product's now.
    const Result<std::string> displayName = inputs.HasRecord
                                                ? Result<std::string>(inputs.ProductName)
                                                : ReadK(inputs, kDisplayNameValue);
    if (!displayName.Ok()) return nothingRemoved(displayName.Message());
    view.ShowUninstalling("Performing Uninstall",
                          Concat({"Uninstalling ", displayName.Value(), "..."}));
    if (inputs.HasRecord) return RemoveRecorded(inputs, view, inUse);
    // Deleting the folder is decided before anything is touched: a Path
    // that names a drive, a share or a system folder stops the uninstall
    // here, with the services still running and every entry in place.
    if (!IsDeletableFolder(installed) ||
        (inputs.ConfinedToUser && !InUserPlaces(installed, UserProfileFolder()))) {
        return RefuseFolder("The registered installation folder \"", installed);
    }
    // The product's keys are named after these two; a name of nothing but
    // backslashes would make them the App Paths, Run or Uninstall key itself.
    if (!NamesSubkey(inputs.MainExeName) || !NamesSubkey(inputs.ProductName)) {
        return {Ending::Failed,
                "The registered names of this program do not name its own "
                "registry keys. Nothing was removed."};
    }
    // An install just for one user has no services.
    InsideFolder inside;
    if (Outcome opened = OpenInstalled(inside, installed); !opened.Succeeded()) return opened;
    std::vector<std::string> serviceCommands;
    if (IsOsVersion5OrLater() && !InstallsForUser()) {
        const Result<std::vector<std::string>> commands = ServiceCommands(inputs, GetSystemPath());
        if (!commands.Ok()) return nothingRemoved(commands.Message());
        serviceCommands = commands.Value();
    }

    // Stop before uninstall, while the service programs still exist.
    for (const std::string& command : serviceCommands) RunHidden(command);

    // Only with the folder gone does anything outside it go.
    if (!RemoveInstalledFolder(inside, installed, view, inUse)) return NotDeleted();

    // From here on every step ignores its own outcome: a removal that fails,
    // or a value of the wrong type, is passed over and the next step runs.
    const Result<std::string> programs = GetProgramsPath();
    if (!inputs.StartMenuFolder.empty() && programs.Ok()) {
        const std::string productMenu =
            PathIn(programs.Value(), StripBackslash(inputs.StartMenuFolder));
        // A Startpath of "\" or one that climbs out must never take the whole
        // programs folder (or anything beside it) with it.
        if (IsDeletableInside(productMenu, programs.Value()))
            ShellDelete(view, view.OwnerWindow(), productMenu);
        // Removes the maker's folder only once it is empty.
        RemoveDirectoryA(PathIn(programs.Value(), kMakerFolder).c_str());
    }
    DeleteAppDataItem(view, inputs.AppDataFolder);
    // The desktop link only as the install names it: a changed Desktop value
    // names some other file. No install writes fileassociations, so it is
    // never read: the class keys it would name are not the product's.
    const std::string linkName = Concat({CleanFileName(inputs.ProductName), ".lnk"});
    if (const Result<std::string> desktop = GetDesktopPath(); desktop.Ok()) {
        const std::string desktopLink = PathIn(desktop.Value(), linkName);
        if (SamePath(ReadKOrEmpty(inputs, kDesktopValue), desktopLink))
            DeleteFileA(desktopLink.c_str());
    }
    if (const Result<std::string> startMenu = GetStartMenuPath(); startMenu.Ok())
        DeleteFileA(PathIn(startMenu.Value(), linkName).c_str());
    const std::string startPath = ReadKOrEmpty(inputs, kStartPathValue);  // K goes next
    DeleteKeyTree(ProductRegistryRoot(), EntryKey(inputs));
    DeleteKeyTree(ProductRegistryRoot(), AppPathsKey(inputs));
    DeleteUserKeys(inputs.MainExeName, startPath);

    Sleep(100);
    view.ShowUninstallFinished();
    return inUse.restartNeeded ? Outcome(Ending::RestartNeeded, std::string()) : Outcome();
}
