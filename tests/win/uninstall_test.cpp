// The uninstall procedure against a product laid out the way an install
// leaves it: files, Start-menu folder and shortcuts, registry entries.
#include "app/uninstall.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cmfunit/folders.h"
#include "cmfunit/shell.h"
#include "cmfunit/text.h"
#include "tests/common/registrykeys.h"
#include "tests/common/tempfolder.h"

namespace {

// ------------------------------------------------------------ small helpers

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

// Asks for attributes alone, so a folder counts as well as a file; a failed query of whatever kind
// reads as "not there".
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Replaces a file that already exists. ASSERT_NE needs a void function and returns from this
// helper alone: the caller carries on after a failed write, with the failure recorded.
void WriteFileText(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

void MakeFolders(const std::string& path) {
    // Starts behind the drive's "C:\" and creates a folder at each further backslash and at the
    // end of the path: for "C:\a\b" it makes "C:\a" at i = 4 and "C:\a\b" at i = 6. Results are
    // ignored, since a parent that already exists makes CreateDirectoryA fail harmlessly. The path
    // must start with a drive letter and must not be relative.
    for (std::size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
}

// Creates the key with its missing parents, so callers may name a deep key at once. An empty name
// writes the key's default value.
void SetValue(HKEY root, const std::string& key, const std::string& name, const std::string& data) {
    HKEY h = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        ERROR_SUCCESS)
        << key;
    // The size of a REG_SZ value includes its terminating zero, hence size() + 1.
    RegSetValueExA(h, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(h);
}

// Returns a marker text in place of an error, so an EXPECT_EQ on a missing entry fails with a
// readable reason and "no key", "no value" and an empty value stay distinct. Data that does not
// fit in 1023 bytes also comes back as "<no value>".
std::string Value(HKEY root, const std::string& key, const std::string& name) {
    char buffer[1024] = {};
    // One byte of the zeroed buffer is held back, so the text ends in a zero even if the stored
    // data has none.
    DWORD size = sizeof buffer - 1;
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    LONG r =
        RegQueryValueExA(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

// RegDeleteKeyA refuses a key that still has subkeys, so the children are deleted first, by
// recursion. A key that cannot be opened, as when it does not exist, is passed over, which lets
// the clean-up call this for keys the uninstall has already removed.
void DeleteTree(HKEY root, const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
    char name[512];
    for (;;) {
        // RegEnumKeyExA overwrites size with the length of the name found, so it is set afresh for
        // each call. The index stays 0 because deleting a subkey moves the next one into its
        // place.
        DWORD size = sizeof name;
        if (RegEnumKeyExA(h, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DeleteTree(h, name);
    }
    // Closed before the deletion, because a deleted key lingers until its last open handle is
    // closed.
    RegCloseKey(h);
    RegDeleteKeyA(root, key.c_str());
}

std::string TempRoot() {
    char buffer[MAX_PATH];
    GetTempPathA(sizeof buffer, buffer);
    return AppendBackslash(buffer) + "h6uninstall-" + Pid();
}

// ------------------------------------------------------------ the stand-in form

struct FakeView : UninstallView {
    // The page and error-box calls in the order they came. A question about a file in use is not
    // entered here but in inUseAsked, so a run stopped by Abort shows just "uninstalling".
    std::vector<std::string> calls;
    std::string title, label;
    std::vector<std::string> errors;
    // Run from inside the matching page call, so a test can look at files and registry as they
    // stand at that moment and not merely after the procedure has returned.
    std::function<void()> whenUninstalling, whenFinished;

    void ShowUninstalling(const std::string& t, const std::string& l) override {
        calls.push_back("uninstalling");
        title = t;
        label = l;
        if (whenUninstalling) whenUninstalling();
    }
    HWND OwnerWindow() override { return nullptr; }
    void ShowErrorBox(const std::string& text) override {
        calls.push_back("error");
        errors.push_back(text);
    }
    void ShowUninstallFinished() override {
        calls.push_back("finished");
        if (whenFinished) whenFinished();
    }
    // A file in use: the answer given, and the files asked about.
    InUseChoice inUse = InUseChoice::Abort;
    std::vector<std::string> inUseAsked;
    InUseChoice AskFileInUse(const std::string& path) override {
        inUseAsked.push_back(path);
        return inUse;
    }
};

// The procedure as the program runs it: the message of a failure shown in
// the error box once it has ended. True when it removed everything.
bool Uninstalled(const UninstallInputs& inputs, FakeView& view) {
    // A run can fail without a message, as it does after Abort; the error box is then left out and
    // the false result is the one sign of failure.
    const Outcome ended = RunUninstall(inputs, view);
    if (!ended.Message().empty()) view.ShowErrorBox(ended.Message());
    return ended.Succeeded();
}

// ------------------------------------------------------------ an installed product

// Everything an install leaves behind, under
// names of this test process so parallel runs do not meet.
struct InstalledProduct {
    // The initialisers below build on one another, and members are initialised in the order of
    // declaration: root must stay before folder, and exe, product, startPath and appData before
    // the keys and paths made from them.
    std::string root = TempRoot();
    std::string folder = root + "\\Glenthorpe\\Product";
    std::string exe = "h6prod" + Pid() + ".exe";
    // ':' and '?' cannot be in a file name but can be in a key name.
    std::string product = "H6 Test: Product?";
    // Starts with a backslash because it is appended directly to "software" for the user's key:
    // with process id 42 that key is "software\Glenthorpe\H6 Test Product 42". The same text names
    // the folder below the Start menu's programs folder.
    std::string startPath = "\\Glenthorpe\\H6 Test Product " + Pid();
    std::string appData = "h6-" + Pid() + ".dat";

    std::string appPaths = std::string(kAppPathsKey) + exe;
    std::string uninstallKey = std::string(kUninstallKey) + product;
    std::string runKey = std::string(kRunKey) + exe;
    std::string userKey = "software" + startPath;
    std::string makerFolder = AppendBackslash(GetProgramsPath().Value()) + "Glenthorpe";
    std::string menuFolder = AppendBackslash(GetProgramsPath().Value()) + StripBackslash(startPath);
    std::string desktopLink = AppendBackslash(GetDesktopPath().Value()) + "H6 Test Product.lnk";
    std::string menuLink = AppendBackslash(GetStartMenuPath().Value()) + "H6 Test Product.lnk";
    std::string appDataItem = AppendBackslash(GetAppDataPath().Value()) + appData;

    InstalledProduct() {
        // Clears what an earlier run with the same process id may have left, so the layout starts
        // from a known state.
        RemoveTree(root);
        MakeFolders(folder + "\\data");
        WriteFileText(folder + "\\" + exe, "MZ");
        WriteFileText(folder + "\\data\\table.bin", "1234");
        MakeFolders(menuFolder);
        WriteFileText(menuFolder + "\\" + "H6 Test Product.lnk", "link");
        WriteFileText(desktopLink, "link");
        WriteFileText(menuLink, "link");
        WriteFileText(appDataItem, "state");

        // The empty name makes this the key's default value, the full path of the main program.
        SetValue(HKEY_LOCAL_MACHINE, appPaths, "", AppendBackslash(folder) + exe);
        SetValue(HKEY_LOCAL_MACHINE, appPaths, kPathValue, folder);
        SetValue(HKEY_LOCAL_MACHINE, appPaths, kDisplayNameValue, product);
        SetValue(HKEY_LOCAL_MACHINE, appPaths, kStartPathValue, startPath);
        SetValue(HKEY_LOCAL_MACHINE, appPaths, kDesktopValue, desktopLink);
        SetValue(HKEY_LOCAL_MACHINE, appPaths, kAppDataValue, appData);
        SetValue(HKEY_LOCAL_MACHINE, uninstallKey, kUninstallDisplayNameValue, product);
        SetValue(HKEY_LOCAL_MACHINE, uninstallKey, kUninstallStringValue,
                 std::string(kUninstallerName) + " -ui " + exe);
        SetValue(HKEY_CURRENT_USER, runKey, "", "x");
        // Written to a subkey, so the user's key has a child and goes away only if the uninstall
        // deletes the whole tree below it.
        SetValue(HKEY_CURRENT_USER, userKey + "\\Settings", "Colour", "blue");
    }

    // Runs after successful and refused uninstalls alike, so it tries every item whether or not it
    // is still there and checks no result.
    ~InstalledProduct() {
        RemoveTree(root);
        RemoveTree(menuFolder);
        // Comes after the product's own menu folder has gone, since RemoveDirectoryA takes only an
        // empty folder; a maker's folder with something else in it stays.
        RemoveDirectoryA(makerFolder.c_str());
        DeleteFileA(desktopLink.c_str());
        DeleteFileA(menuLink.c_str());
        // RemoveTree and not DeleteFileA, because one test puts a folder in the place of this
        // file.
        RemoveTree(appDataItem);
        DeleteTree(HKEY_LOCAL_MACHINE, appPaths);
        DeleteTree(HKEY_LOCAL_MACHINE, uninstallKey);
        DeleteTree(HKEY_CURRENT_USER, runKey);
        DeleteTree(HKEY_CURRENT_USER, userKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, "software\\Glenthorpe");  // only once empty
    }

    // What start-up reads back.
    UninstallInputs Inputs() const {
        // Apart from the program's name, the inputs are read from the registry at the time of the
        // call, so a test must change registry values before it calls this. A missing value would
        // arrive as the marker text from Value.
        UninstallInputs in;
        in.MainExeName = exe;
        in.ProductName = Value(HKEY_LOCAL_MACHINE, appPaths, kDisplayNameValue);
        in.BaseFolder = Value(HKEY_LOCAL_MACHINE, appPaths, kPathValue);
        in.StartMenuFolder = Value(HKEY_LOCAL_MACHINE, appPaths, kStartPathValue);
        in.AppDataFolder = Value(HKEY_LOCAL_MACHINE, appPaths, kAppDataValue);
        return in;
    }

    // Nothing outside the folder and no registry entry has been touched.
    void ExpectAllButFolderInPlace() const {
        // Says nothing about the installed folder itself; the tests check that separately. Path
        // and Startpath are compared with the values the constructor wrote, so a test that changed
        // either must put it back before calling this.
        EXPECT_TRUE(Exists(menuFolder));
        EXPECT_TRUE(Exists(desktopLink));
        EXPECT_TRUE(Exists(menuLink));
        EXPECT_TRUE(Exists(appDataItem));
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, appPaths, kPathValue), folder);
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, appPaths, kStartPathValue), startPath);
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, uninstallKey, kUninstallDisplayNameValue), product);
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, runKey));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, userKey));
    }

    void ExpectAllGone() const {
        EXPECT_FALSE(Exists(folder));
        EXPECT_FALSE(Exists(menuFolder));
        EXPECT_FALSE(Exists(desktopLink));
        EXPECT_FALSE(Exists(menuLink));
        EXPECT_FALSE(Exists(appDataItem));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, appPaths));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, runKey));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, userKey));
    }
};

// The maker's folder is shared by the maker's products; these tests want it
// to hold exactly what they put there.
void EmptyMakerFolder(const InstalledProduct& p) {
    // This takes the product's own menu folder along, so the folder and its link are laid out
    // again for the uninstall to find.
    RemoveTree(p.makerFolder);
    MakeFolders(p.menuFolder);
    WriteFileText(p.menuFolder + "\\H6 Test Product.lnk", "link");
}

// ------------------------------------------------------------ the whole road

class UninstallRemoves : public ::testing::TestWithParam<bool> {};

TEST_P(UninstallRemoves, EverythingAndEndsOnTheFinishPage) {
    InstalledProduct p;
    EmptyMakerFolder(p);
    // With a trailing backslash on Path the same folder goes.
    if (GetParam()) SetValue(HKEY_LOCAL_MACHINE, p.appPaths, kPathValue, p.folder + "\\");
    FakeView view;
    view.whenUninstalling = [&] { EXPECT_TRUE(Exists(p.folder)) << "page shown before the work"; };
    // Checked when the finish page appears, which proves that the removal comes before the page;
    // the same check after the run shows that nothing has been written back.
    view.whenFinished = [&] { p.ExpectAllGone(); };

    EXPECT_TRUE(Uninstalled(p.Inputs(), view));

    EXPECT_EQ(view.calls, (std::vector<std::string>{"uninstalling", "finished"}));
    EXPECT_EQ(view.title, "Performing Uninstall");
    EXPECT_EQ(view.label, "Uninstalling H6 Test: Product?...");
    p.ExpectAllGone();
    EXPECT_FALSE(Exists(p.makerFolder)) << "the product's menu folder was its only content";
    EXPECT_TRUE(Exists(p.root + "\\Glenthorpe")) << "only the installed folder itself goes";
}

INSTANTIATE_TEST_SUITE_P(PathWithAndWithoutBackslash, UninstallRemoves, ::testing::Bool());

// The file in use is asked about, and Abort keeps everything else.
TEST(Uninstall, AFileInUseStopsItBeforeAnythingElseAndALaterRunSucceeds) {
    InstalledProduct p;
    const std::string held = p.folder + "\\data\\table.bin";
    // Reading and writing are shared but deleting is not, so for as long as this handle is open,
    // an attempt to delete the file fails with a sharing violation.
    HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    FakeView first;
    EXPECT_FALSE(Uninstalled(p.Inputs(), first));
    // Must be closed before the second run, which is expected to delete this very file.
    CloseHandle(h);

    EXPECT_EQ(first.calls, (std::vector<std::string>{"uninstalling"}));
    EXPECT_EQ(first.inUseAsked, (std::vector<std::string>{held}));
    EXPECT_TRUE(first.errors.empty()) << "no message of its own";
    EXPECT_TRUE(Exists(held));
    p.ExpectAllButFolderInPlace();

    // A later run reads everything it needs again.
    FakeView second;
    EXPECT_TRUE(Uninstalled(p.Inputs(), second));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"uninstalling", "finished"}));
    p.ExpectAllGone();
}

TEST(Uninstall, AFolderRemovedByHandStillLetsTheRestGo) {
    // Otherwise such a product could never leave the list of installed programs.
    InstalledProduct p;
    // Only the folder is missing; menu, links and registry entries are still in place, and the run
    // must succeed and remove them.
    RemoveTree(p.folder);
    FakeView view;
    EXPECT_TRUE(Uninstalled(p.Inputs(), view));
    p.ExpectAllGone();

    // A drive that is not there is no proof the folder is gone.
    InstalledProduct q;
    // The second product has the same names as the first, as both come from one process id. That
    // works because the run above has already removed the first one's items.
    UninstallInputs in = q.Inputs();
    // Looks from Y: down to E: for a letter with no drive behind it. If all are taken, BaseFolder
    // keeps the real folder, and the assertion below ends the test before an uninstall could
    // delete it.
    for (char drive = 'Y'; drive > 'D'; --drive) {
        const std::string root = std::string(1, drive) + ":\\";
        if (GetDriveTypeA(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
        in.BaseFolder = root + "Glenthorpe\\Product";
        break;
    }
    ASSERT_NE(in.BaseFolder, q.folder) << "no free drive letter";
    FakeView missingDrive;
    EXPECT_FALSE(Uninstalled(in, missingDrive));
    q.ExpectAllButFolderInPlace();
}

TEST(Uninstall, RefusesAFolderItMustNotDeleteAndRemovesNothing) {
    InstalledProduct p;
    char profile[MAX_PATH] = {};
    GetEnvironmentVariableA("USERPROFILE", profile, sizeof profile);
    // Covers the system's folders, folders shared with other programs, the user's profile, the
    // roots of a drive and of a network share, a relative path, a path that climbs by "..", a
    // wildcard and an empty path. The Program Files entry carries a trailing backslash, so that
    // spelling must be refused as well.
    const std::string refused[] = {
        GetWindowsPath(),
        GetSystemPath(),
        AppendBackslash(GetProgramFilesPath().Value()),
        GetProgramsPath().Value(),
        GetDesktopPath().Value(),
        GetAppDataPath().Value(),
        profile,
        "C:\\",
        "C:",
        "\\\\server\\share",
        "Glenthorpe\\Product",
        p.folder + "\\..",
        p.root + "\\*",
        "",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE("Path: " + path);
        SetValue(HKEY_LOCAL_MACHINE, p.appPaths, kPathValue, path);
        UninstallInputs in = p.Inputs();
        in.BaseFolder = path;  // an empty Path would stop start-up already
        FakeView view;
        EXPECT_FALSE(Uninstalled(in, view));
        EXPECT_EQ(view.calls, (std::vector<std::string>{"uninstalling", "error"}));
        // An assertion, not an expectation, because errors[0] is read next.
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_NE(view.errors[0].find("\"" + StripBackslash(path) + "\""), std::string::npos)
            << view.errors[0];
        EXPECT_NE(view.errors[0].find("Nothing was removed."), std::string::npos) << view.errors[0];
        EXPECT_TRUE(Exists(p.folder + "\\data\\table.bin"));
        EXPECT_TRUE(Exists(GetWindowsPath()));
        // The refused path must still be in the registry, which shows that the key was neither
        // deleted nor rewritten.
        EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, p.appPaths, kPathValue), path);
        // Puts the real folder back first, as the check below compares Path with it; the next
        // round also starts from this state.
        SetValue(HKEY_LOCAL_MACHINE, p.appPaths, kPathValue, p.folder);
        p.ExpectAllButFolderInPlace();
    }
}

TEST(Uninstall, RefusesNamesThatWouldMakeItDeleteSharedKeys) {
    InstalledProduct p;
    // The product's keys are a fixed prefix with the name appended, so a lone backslash as name
    // would point at the prefix key shared by all programs instead of one product's entry. Each
    // pair spoils one name and keeps the other valid, so both are shown to be checked.
    for (const auto& [exe, product] :
         {std::pair<std::string, std::string>{"\\", p.product}, {p.exe, "\\"}}) {
        UninstallInputs in = p.Inputs();
        in.MainExeName = exe;
        in.ProductName = product;
        FakeView view;
        EXPECT_FALSE(Uninstalled(in, view));
        EXPECT_EQ(view.calls, (std::vector<std::string>{"uninstalling", "error"}));
        EXPECT_TRUE(Exists(p.folder));
        p.ExpectAllButFolderInPlace();
    }
}

// Stores a REG_DWORD where the procedure expects text. The key is opened and not created, so it
// must exist already; the tests depend on the type and not on the number.
void SetNumber(const std::string& key, const char* name) {
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    const DWORD number = 7;
    RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(h);
}

// The two blocks give each product its own lifetime: the first is cleaned up by its destructor
// before the second is laid out under the same names.
TEST(Uninstall, AValueOfTheWrongTypeStopsItOnlyBeforeTheDeletion) {
    {
        // Read before anything is removed: the error is shown, nothing goes.
        InstalledProduct p;
        SetNumber(p.appPaths, "service0");
        FakeView view;
        EXPECT_FALSE(Uninstalled(p.Inputs(), view));
        EXPECT_EQ(view.calls, (std::vector<std::string>{"uninstalling", "error"}));
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_NE(view.errors[0].find("service0"), std::string::npos) << view.errors[0];
        EXPECT_NE(view.errors[0].find("Nothing was removed."), std::string::npos) << view.errors[0];
        EXPECT_TRUE(Exists(p.folder));
        p.ExpectAllButFolderInPlace();
    }
    {
        // Read after the folder is gone: only that step is passed over.
        InstalledProduct p;
        SetNumber(p.appPaths, "desktop");
        FakeView view;
        EXPECT_TRUE(Uninstalled(p.Inputs(), view));
        EXPECT_TRUE(Exists(p.desktopLink));
        // The link was left because its path could not be read. It is deleted by hand here, as
        // ExpectAllGone also requires the desktop link to be missing.
        DeleteFileA(p.desktopLink.c_str());
        p.ExpectAllGone();
    }
}

TEST(Uninstall, MakersFolderStaysWhileItHoldsAnotherProduct) {
    InstalledProduct p;
    EmptyMakerFolder(p);
    // A second folder beside the product's own, so the maker's folder is not empty once the
    // product's menu folder is gone.
    const std::string other = p.makerFolder + "\\Other Product";
    MakeFolders(other);

    FakeView view;
    EXPECT_TRUE(Uninstalled(p.Inputs(), view));
    EXPECT_FALSE(Exists(p.menuFolder));
    EXPECT_TRUE(Exists(other));
    // Removed before the fixture is destroyed, whose RemoveDirectoryA on the maker's folder would
    // otherwise fail and leave it behind.
    RemoveTree(other);
}

TEST(Uninstall, StartpathThatIsNoProductFolderTouchesNeitherMenuNorUserSoftware) {
    // "\" would be the programs folder and the user's whole Software key;
    // "\Microsoft" a key the system keeps.
    for (const std::string startPath : {"\\", "\\..", "\\Microsoft"}) {
        SCOPED_TRACE("Startpath: " + startPath);
        InstalledProduct p;
        // A neighbour of the menu folder, with a matching key under the user's Software below: if
        // "\" were taken at its word, the whole programs folder and the whole Software key would
        // be deleted and these two with them.
        const std::string besideMenu =
            AppendBackslash(GetProgramsPath().Value()) + "H6 Sentinel " + Pid();
        MakeFolders(besideMenu);
        SetValue(HKEY_CURRENT_USER, "Software\\H6 Sentinel " + Pid(), "", "x");
        SetValue(HKEY_LOCAL_MACHINE, p.appPaths, kStartPathValue, startPath);

        FakeView view;
        // An unusable Startpath does not fail the run: the menu and user-key steps are passed
        // over, and the product's other entries still go, as the check on the App Paths key shows.
        EXPECT_TRUE(Uninstalled(p.Inputs(), view));
        EXPECT_TRUE(Exists(besideMenu));
        EXPECT_TRUE(Exists(GetProgramsPath().Value()));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\H6 Sentinel " + Pid()));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Microsoft"));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.appPaths));
        RemoveTree(besideMenu);
        DeleteTree(HKEY_CURRENT_USER, "Software\\H6 Sentinel " + Pid());
    }
}

TEST(Uninstall, AppDataItemIsRemovedOnlyWhenItIsAFile) {
    InstalledProduct p;
    // Swaps the file for a folder of the same name holding a user's file. The uninstall must leave
    // it and still succeed.
    DeleteFileA(p.appDataItem.c_str());
    MakeFolders(p.appDataItem);
    WriteFileText(p.appDataItem + "\\user.cfg", "mine");

    FakeView view;
    EXPECT_TRUE(Uninstalled(p.Inputs(), view));
    EXPECT_TRUE(Exists(p.appDataItem + "\\user.cfg"));
    EXPECT_FALSE(Exists(p.folder));
}

// No install writes fileassociations or names any file but its own link in
// Desktop: values planted or changed there delete nothing of anyone else's.
TEST(Uninstall, PlantedValuesDeleteNothingElse) {
    InstalledProduct p;
    const std::string extension = ".h6" + Pid();
    const std::string fileClass = "h6file." + Pid();
    // The usual shape of a file association: the extension's default value names a class, and the
    // class holds the open command. Both must survive although the product's key lists the
    // extension.
    SetValue(HKEY_CLASSES_ROOT, extension, "", fileClass);
    SetValue(HKEY_CLASSES_ROOT, fileClass + "\\shell\\open\\command", "", "x.exe \"%1\"");
    SetValue(HKEY_LOCAL_MACHINE, p.appPaths, kFileAssociationsValue, extension);
    // Lies on the desktop, where the product's own link would be, so being in the right folder is
    // not enough for a file to be deleted.
    const std::string bystander =
        AppendBackslash(GetDesktopPath().Value()) + "h6-" + Pid() + ".txt";
    WriteFileText(bystander, "the user's");
    SetValue(HKEY_LOCAL_MACHINE, p.appPaths, kDesktopValue, bystander);

    FakeView view;
    EXPECT_TRUE(Uninstalled(p.Inputs(), view));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, extension));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, fileClass + "\\shell\\open\\command"));
    EXPECT_TRUE(Exists(bystander));
    EXPECT_TRUE(Exists(p.desktopLink)) << "the value no longer names the product's link";
    EXPECT_FALSE(Exists(p.folder));
    // The fixture knows nothing of these class keys or of the extra file, so the test removes them
    // itself.
    DeleteTree(HKEY_CLASSES_ROOT, extension);
    DeleteTree(HKEY_CLASSES_ROOT, fileClass);
    DeleteFileA(bystander.c_str());
    DeleteFileA(p.desktopLink.c_str());
}

// ------------------------------------------------------------ services

TEST(ServiceCommands, StopThenUninstallPerSlotUpToTheFirstEmptySlot) {
    InstalledProduct p;
    SetValue(HKEY_LOCAL_MACHINE, p.appPaths, "service0", "svc a.exe");
    SetValue(HKEY_LOCAL_MACHINE, p.appPaths, "servicenames0", "Svc A");
    SetValue(HKEY_LOCAL_MACHINE, p.appPaths, "service1", "bin\\b.exe");
    SetValue(HKEY_LOCAL_MACHINE, p.appPaths, "servicenames1", "SvcB");
    // Slot 2 has a service name but no program, which ends the list; slot 3 is complete enough to
    // be noticed if the search went on past the gap.
    SetValue(HKEY_LOCAL_MACHINE, p.appPaths, "servicenames2", "SvcC");  // no service2
    SetValue(HKEY_LOCAL_MACHINE, p.appPaths, "service3", "d.exe");
    UninstallInputs in = p.Inputs();
    // Ends in a backslash, yet the expected commands have a single one before "svc a.exe". The
    // commands are only built as text and not run here, so the folder need not exist.
    in.BaseFolder = "C:\\Apps\\Product\\";

    EXPECT_EQ(ServiceCommands(in, "C:\\Windows\\system32").Value(),
              (std::vector<std::string>{
                  "C:\\Windows\\system32\\net.exe stop Svc A",
                  "\"C:\\Apps\\Product\\svc a.exe\" /uninstall /silent",
                  "C:\\Windows\\system32\\net.exe stop SvcB",
                  "\"C:\\Apps\\Product\\bin\\b.exe\" /uninstall /silent",
              }));

    // With the product's key gone the result is an empty list and not a failure.
    DeleteTree(HKEY_LOCAL_MACHINE, p.appPaths);
    EXPECT_TRUE(ServiceCommands(in, "C:\\Windows\\system32").Value().empty());
}

std::string OwnFolder() {
    char buffer[MAX_PATH];
    GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string s = buffer;
    return s.substr(0, s.find_last_of('\\'));
}

// Turns the log into one line by dropping each CR and making each LF a space:
// "install\r\nrunning\r\n" becomes "install running ", which is why the expected text ends in a
// space. At most the first 4096 bytes are read.
std::string ReadLog(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<no log>";
    char buffer[4096];
    DWORD n = 0;
    ReadFile(h, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(h);
    std::string s(buffer, n);
    std::string out;
    for (char c : s)
        if (c != '\r') out += c == '\n' ? ' ' : c;
    return out;
}

TEST(Uninstall, StopsAndUninstallsEachRunningService) {
    const std::string program = OwnFolder() + "\\testservice.exe";
    if (!Exists(program)) GTEST_SKIP() << "testservice.exe is not built";
    InstalledProduct p;
    // The service programs live beside the installed folder, so their logs
    // outlive its deletion.
    const std::string bin = p.root + "\\svcbin";
    MakeFolders(bin);
    const std::string names[] = {"H6SvcA" + Pid(), "H6SvcB" + Pid()};
    // The test service takes its name from its file name, so two copies give two separate
    // services. Each is registered before net.exe can start it, and both are running when the
    // uninstall begins.
    for (int slot = 0; slot < 2; ++slot) {
        const std::string copy = bin + "\\" + names[slot] + ".exe";
        ASSERT_TRUE(CopyFileA(program.c_str(), copy.c_str(), FALSE));
        ASSERT_TRUE(RunHidden("\"" + copy + "\" /install /silent"));
        ASSERT_TRUE(RunHidden(AppendBackslash(GetSystemPath()) + "net.exe start " + names[slot]));
        // The program is given relative to the installed folder: from root\Glenthorpe\Product,
        // "..\..\svcbin" leads up to root and down into svcbin.
        SetValue(HKEY_LOCAL_MACHINE, p.appPaths, "service" + std::to_string(slot),
                 "..\\..\\svcbin\\" + names[slot] + ".exe");
        SetValue(HKEY_LOCAL_MACHINE, p.appPaths, "servicenames" + std::to_string(slot),
                 names[slot]);
    }

    FakeView view;
    EXPECT_TRUE(Uninstalled(p.Inputs(), view));
    for (const std::string& name : names) {
        // The first two words come from the set-up above, the last two from the uninstall. Their
        // order proves that the service was stopped before its program was run to unregister it.
        EXPECT_EQ(ReadLog(bin + "\\" + name + ".exe.log"), "install running stop uninstall ")
            << name;
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = OpenServiceA(manager, name.c_str(), SERVICE_QUERY_STATUS);
        // DeleteService only marks an entry, which disappears once the service has stopped and its
        // handles are closed; failing to open it therefore shows that the removal is complete.
        EXPECT_EQ(service, nullptr) << name << " is still registered";
        if (service) CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }
}

}  // namespace
