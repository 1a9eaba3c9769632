#include "app/uninstall.h"

#include <shellapi.h>

#include <exception>

#include "app/foldersafety.h"
#include "cmfunit/folders.h"
#include "cmfunit/names.h"
#include "cmfunit/registry.h"
#include "cmfunit/shell.h"
#include "cmfunit/text.h"

namespace {

constexpr int kServiceSlotCount = 5;

std::string AppPathsKey(const UninstallInputs& inputs) { return kAppPathsKey + inputs.MainExeName; }

// A value of the App Paths key; missing key or value read as empty.
std::string ReadK(const UninstallInputs& inputs, const std::string& name) {
    return ReadMachineString(AppPathsKey(inputs), name, "");
}

// Runs one step after the folder deletion, passing over any error it raises.
template <typename Step>
void Quietly(Step step) {
    try {
        step();
    } catch (const std::exception&) {}
}

// The shell delete: the file or folder with everything in it, no progress
// window, no questions, not into the recycle bin.
bool ShellDelete(HWND owner, const std::string& path) {
    std::string from = path;
    from.push_back('\0');  // the string's own terminator makes the second NUL
    SHFILEOPSTRUCTA op{};
    op.hwnd = owner;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.pTo = nullptr;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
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

}  // namespace

std::vector<std::string> ServiceCommands(const UninstallInputs& inputs,
                                         const std::string& systemPath) {
    std::vector<std::string> commands;
    for (int slot = 0; slot < kServiceSlotCount; ++slot) {
        const std::string file = ReadK(inputs, "service" + IntToText(slot));
        if (file.empty()) break;
        const std::string name = ReadK(inputs, "servicenames" + IntToText(slot));
        commands.push_back(AppendBackslash(systemPath) + "net.exe stop " + name);
        commands.push_back("\"" + AppendBackslash(inputs.BaseFolder) + file +
                           "\" /uninstall /silent");
    }
    return commands;
}

bool RunUninstall(const UninstallInputs& inputs, UninstallView& view) {
    const std::string installed = StripBackslash(inputs.BaseFolder);
    std::vector<std::string> serviceCommands;
    try {
        view.ShowUninstalling("Performing Uninstall",
                              "Uninstalling " + ReadK(inputs, "displayname") + "...");
        // Deleting the folder is decided before anything is touched: a Path
        // that names a drive, a share or a system folder stops the uninstall
        // here, with the services still running and every entry in place.
        if (!IsDeletableFolder(installed)) {
            view.ShowErrorBox("The registered installation folder \"" + installed +
                              "\" cannot be deleted safely: it is not a product's own folder. "
                              "Nothing was removed.");
            return false;
        }
        // The product's keys are named after these two; a name of nothing but
        // backslashes would make them the App Paths, Run or Uninstall key itself.
        if (!NamesSubkey(inputs.MainExeName) || !NamesSubkey(inputs.ProductName)) {
            view.ShowErrorBox(
                "The registered names of this program do not name its own "
                "registry keys. Nothing was removed.");
            return false;
        }
        if (IsOsVersion5OrLater()) serviceCommands = ServiceCommands(inputs, GetSystemPath());
    } catch (const std::exception& e) {
        // A registered value of the wrong type: nothing has been removed yet.
        view.ShowErrorBox(std::string(e.what()) + "\nNothing was removed.");
        return false;
    }

    // Stop before uninstall, while the service programs still exist.
    for (const std::string& command : serviceCommands) RunHidden(command);

    // Only with the folder gone does anything outside it go.
    if (!ShellDelete(view.OwnerWindow(), installed) && !FolderAlreadyGone(installed)) return false;

    // From here on every step ignores its own outcome: a removal that fails,
    // or a value of the wrong type, is passed over and the next step runs.
    Quietly([&] {
        if (inputs.StartMenuFolder.empty()) return;
        const std::string programs = GetProgramsPath();
        const std::string productMenu =
            AppendBackslash(programs) + StripBackslash(inputs.StartMenuFolder);
        // A Startpath of "\" or one that climbs out must never take the whole
        // programs folder (or anything beside it) with it.
        if (IsDeletableInside(productMenu, programs)) ShellDelete(view.OwnerWindow(), productMenu);
        // Removes the maker's folder only once it is empty.
        RemoveDirectoryA((AppendBackslash(programs) + kMakerFolder).c_str());
    });
    Quietly([&] {
        if (inputs.AppDataFolder.empty()) return;
        const std::string appData = GetAppDataPath();
        const std::string item = AppendBackslash(appData) + inputs.AppDataFolder;
        // Only a file: a folder there holds the user's own data.
        if (RealFileExists(item) && IsDeletableInside(item, appData))
            ShellDelete(view.OwnerWindow(), item);
    });
    Quietly([&] {
        const std::string desktopLink = ReadK(inputs, "desktop");
        if (!desktopLink.empty()) DeleteFileA(desktopLink.c_str());
    });
    Quietly([&] {
        DeleteFileA(
            (AppendBackslash(GetStartMenuPath()) + CleanFileName(inputs.ProductName) + ".lnk")
                .c_str());
    });
    Quietly([&] {
        const std::string extension = ReadK(inputs, "fileassociations");
        if (extension.empty()) return;
        Quietly([&] {
            const std::string fileClass = ReadClassesString(extension, "", "");
            if (!fileClass.empty()) DeleteKeyTree(HKEY_CLASSES_ROOT, fileClass);
        });
        DeleteKeyTree(HKEY_CLASSES_ROOT, extension);
    });
    std::string startPath;
    Quietly([&] { startPath = ReadK(inputs, "Startpath"); });  // K goes next
    Quietly([&] { DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey + inputs.ProductName); });
    Quietly([&] { DeleteKeyTree(HKEY_LOCAL_MACHINE, AppPathsKey(inputs)); });
    Quietly([&] { DeleteKeyTree(HKEY_CURRENT_USER, kRunKey + inputs.MainExeName); });
    // "\" alone would be the user's whole Software key.
    Quietly([&] {
        if (!startPath.empty() && IsDeletableUserSoftwareKey(startPath))
            DeleteKeyTree(HKEY_CURRENT_USER, "software" + startPath);
    });

    Sleep(100);
    view.ShowUninstallFinished();
    return true;
}
