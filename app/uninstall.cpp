#include "app/uninstall.h"

#include "cmfunit/linkcheck.h"

#include <shellapi.h>

#include "app/foldersafety.h"
#include "cmfunit/folders.h"
#include "cmfunit/names.h"
#include "cmfunit/registry.h"
#include "cmfunit/shell.h"
#include "cmfunit/text.h"

namespace {

std::string AppPathsKey(const UninstallInputs& inputs) { return kAppPathsKey + inputs.MainExeName; }

// A value of the App Paths key; a missing key or value reads as empty.
Result<std::string> ReadK(const UninstallInputs& inputs, const std::string& name) {
    return ReadMachineString(AppPathsKey(inputs), name, "");
}

// For the steps after the folder deletion, which pass over what they cannot
// read: the value, or empty.
std::string ReadKOrEmpty(const UninstallInputs& inputs, const std::string& name) {
    return ReadK(inputs, name).ValueOr("");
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

std::vector<FolderEntry> ListOf(const std::string& folder) {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do entries.push_back({data.cFileName, data.dwFileAttributes});
    while (FindNextFileA(find, &data));
    FindClose(find);
    return entries;
}

void RemoveLinksBelow(const std::string& folder) {
    for (const std::string& link : LinksBelow(StripBackslash(folder), ListOf)) {
        const DWORD attributes = GetFileAttributesA(link.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            RemoveDirectoryA(link.c_str());
        } else {
            DeleteFileA(link.c_str());
        }
    }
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

Result<std::vector<std::string>> ServiceCommands(const UninstallInputs& inputs,
                                                 const std::string& systemPath) {
    std::vector<std::string> commands;
    for (int slot = 0; slot < kServiceSlots; ++slot) {
        const Result<std::string> file = ReadK(inputs, kServiceFileValue + IntToText(slot));
        if (!file.Ok()) return Error{file.Message()};
        if (file.Value().empty()) break;
        const Result<std::string> name = ReadK(inputs, kServiceNameValue + IntToText(slot));
        if (!name.Ok()) return Error{name.Message()};
        commands.push_back(AppendBackslash(systemPath) + "net.exe stop " + name.Value());
        commands.push_back("\"" + AppendBackslash(inputs.BaseFolder) + file.Value() +
                           "\" /uninstall /silent");
    }
    return commands;
}

bool RunUninstall(const UninstallInputs& inputs, UninstallView& view) {
    const std::string installed = StripBackslash(inputs.BaseFolder);
    // A registered value of the wrong type, before anything is removed.
    auto nothingRemoved = [&view](const std::string& message) {
        view.ShowErrorBox(message + "\nNothing was removed.");
        return false;
    };
    const Result<std::string> displayName = ReadK(inputs, kDisplayNameValue);
    if (!displayName.Ok()) return nothingRemoved(displayName.Message());
    view.ShowUninstalling("Performing Uninstall", "Uninstalling " + displayName.Value() + "...");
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
    std::vector<std::string> serviceCommands;
    if (IsOsVersion5OrLater()) {
        const Result<std::vector<std::string>> commands = ServiceCommands(inputs, GetSystemPath());
        if (!commands.Ok()) return nothingRemoved(commands.Message());
        serviceCommands = commands.Value();
    }

    // Stop before uninstall, while the service programs still exist.
    for (const std::string& command : serviceCommands) RunHidden(command);

    // Only with the folder gone does anything outside it go. Links inside it
    // go first, themselves: the delete must not reach what they point to.
    RemoveLinksBelow(installed);
    if (!ShellDelete(view, view.OwnerWindow(), installed) && !FolderAlreadyGone(installed))
        return false;

    // From here on every step ignores its own outcome: a removal that fails,
    // or a value of the wrong type, is passed over and the next step runs.
    const Result<std::string> programs = GetProgramsPath();
    if (!inputs.StartMenuFolder.empty() && programs.Ok()) {
        const std::string productMenu =
            AppendBackslash(programs.Value()) + StripBackslash(inputs.StartMenuFolder);
        // A Startpath of "\" or one that climbs out must never take the whole
        // programs folder (or anything beside it) with it.
        if (IsDeletableInside(productMenu, programs.Value()))
            ShellDelete(view, view.OwnerWindow(), productMenu);
        // Removes the maker's folder only once it is empty.
        RemoveDirectoryA((AppendBackslash(programs.Value()) + kMakerFolder).c_str());
    }
    const Result<std::string> appData = GetAppDataPath();
    if (!inputs.AppDataFolder.empty() && appData.Ok()) {
        const std::string item = AppendBackslash(appData.Value()) + inputs.AppDataFolder;
        // Only a file: a folder there holds the user's own data.
        if (RealFileExists(item) && IsDeletableInside(item, appData.Value()))
            ShellDelete(view, view.OwnerWindow(), item);
    }
    if (const std::string desktopLink = ReadKOrEmpty(inputs, kDesktopValue); !desktopLink.empty())
        DeleteFileA(desktopLink.c_str());
    if (const Result<std::string> startMenu = GetStartMenuPath(); startMenu.Ok())
        DeleteFileA(
            (AppendBackslash(startMenu.Value()) + CleanFileName(inputs.ProductName) + ".lnk")
                .c_str());
    if (const std::string extension = ReadKOrEmpty(inputs, kFileAssociationsValue);
        !extension.empty()) {
        const std::string fileClass = ReadClassesString(extension, "", "").ValueOr("");
        if (!fileClass.empty()) DeleteKeyTree(HKEY_CLASSES_ROOT, fileClass);
        DeleteKeyTree(HKEY_CLASSES_ROOT, extension);
    }
    const std::string startPath = ReadKOrEmpty(inputs, kStartPathValue);  // K goes next
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey + inputs.ProductName);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, AppPathsKey(inputs));
    DeleteKeyTree(HKEY_CURRENT_USER, kRunKey + inputs.MainExeName);
    // "\" alone would be the user's whole Software key.
    if (!startPath.empty() && IsDeletableUserSoftwareKey(startPath))
        DeleteKeyTree(HKEY_CURRENT_USER, "software" + startPath);

    Sleep(100);
    view.ShowUninstallFinished();
    return true;
}
