// Whole uninstalls: products installed by real installers are removed by the
// uninstaller started the way Windows starts it, from the registered
// UninstallString, and driven through its wizard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/controlids.h"
#include "app/uninstall.h"
#include "cmfunit/folders.h"
#include "cmfunit/text.h"
#include "tests/common/productplaces.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/machinestate.h"

namespace {

using namespace e2e;

constexpr DWORD kUninstallWaitMs = 120000;  // services take up to 20 s a slot

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

// True for files and folders alike, since GetFileAttributesA reports on both. The helper answers a
// yes or no question and adds no test failure itself, so callers can use it to assert presence as
// well as absence.
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Names of the direct entries only, without "." and "..", in whatever order the file system
// returns them. A folder that cannot be searched gives an empty list, the same result as an empty
// folder.
std::vector<std::string> FolderContent(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((AppendBackslash(folder) + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// Returns void because ASSERT_EQ leaves a function by a plain return. A failed key creation is
// recorded against the test, but the caller carries on with its next statement.
void SetUserValue(const std::string& key, const std::string& name, const std::string& data) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The length counts the terminating zero, as REG_SZ data requires: "blue" is written as 5
    // bytes. An empty `name` sets the default value of the key, which is how AddUserKeys writes
    // the run key.
    RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(h);
}

// ------------------------------------------------------------ the uninstaller process

// Cancels an uninstall that stayed on its installing page.
void CancelUninstall(SetupProcess& p, HWND wizard) {
    // Cancel does not end the process by itself: it raises a question, and only Yes lets the
    // process exit. Callers must have closed any earlier message box first, so that the box found
    // here is this question.
    ASSERT_TRUE(Click(Control(wizard, ids::cancel)));
    HWND question = p.WaitForMessageBox();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(ReadMessageBox(question).text, "Are you sure you want to cancel this uninstall?");
    Answer(question, IDYES);
    EXPECT_TRUE(p.WaitForExit());
}

// ------------------------------------------------------------ products

struct Product {
    InstallerPlan plan;
    // Filled by MakeProduct only for a product with services. Otherwise it stays empty, and the
    // service loops of the checks run zero times.
    std::vector<std::string> serviceNames;

    // The default folder starts with a backslash and AppendBackslash already supplies one, so the
    // copy starts at character 2, counted from 1: "\Glenthorpe\H6 Beta 12" contributes
    // "Glenthorpe\H6 Beta 12". Install compares this path with the one the wizard proposes, so the
    // later checks look where the files really went.
    std::string Folder() const {
        return AppendBackslash(GetProgramFilesPath().Value()) +
               CharsFrom(plan.product.defaultFolder, 2);
    }
    std::string MenuFolder() const {
        return AppendBackslash(GetProgramsPath(true).Value()) +
               StripBackslash(plan.product.startMenuFolder);
    }
    // This link is looked for directly in the Start menu folder, while MenuFolder lies below its
    // Programs folder. The two are therefore separate places, and each needs its own check after
    // an uninstall.
    std::string MenuLink() const {
        return AppendBackslash(GetStartMenuPath(true).Value()) + CleanFileName(plan.product.name) +
               ".lnk";
    }
    std::string DesktopLink() const {
        return AppendBackslash(GetDesktopPath(true).Value()) + CleanFileName(plan.product.name) +
               ".lnk";
    }
    std::string AppPaths() const { return kAppPathsKey + plan.product.mainExe; }
    std::string UninstallKey() const { return ProductEntryKey(plan.product); }
    std::string RunKey() const { return kRunKey + plan.product.mainExe; }
    // The start menu folder brings its own leading backslash, so "software" needs none: the result
    // is "software\Glenthorpe\H6 Beta 12". Registry key names ignore case, so the small "s" makes
    // no difference.
    std::string UserKey() const { return "software" + plan.product.startMenuFolder; }
    // Read from the registry at each call, not remembered from the install. The checks use an
    // empty result as the sign that no uninstaller is registered.
    std::string UninstallString() const {
        return ReadMachineValue(UninstallKey(), kUninstallStringValue);
    }
};

std::vector<std::uint8_t> ServiceProgram() {
    std::vector<std::uint8_t> bytes = ReadBytes(TESTSERVICE_EXE_PATH);
    // EXPECT is used because the ASSERT macros cannot be used in a function that returns a value.
    // The file's path in the message shows which program could not be read.
    EXPECT_FALSE(bytes.empty()) << TESTSERVICE_EXE_PATH;
    return bytes;
}

// `name` doubles as the folder name below Glenthorpe; `mainExe` may hold blanks.
Product MakeProduct(const std::string& name, const std::string& mainExe, bool withServices) {
    Product p;
    ProductDescription& d = p.plan.product;
    d.name = name;
    d.version = "1.0";
    d.mainExe = mainExe;
    d.defaultFolder = "\\Glenthorpe\\" + name;
    d.startMenuFolder = "\\Glenthorpe\\" + name;
    p.plan.files.push_back(FileOf("", mainExe, ReadBytes(DemoProgramPath())));
    p.plan.files.push_back(FileOf("", "readme.txt", BytesOf("Read me.\r\n")));
    p.plan.files.push_back(FileOf("\\data", "table.bin", RandomBytes(5000, 7)));
    // The second shortcut carries an argument after the program name, so the product covers both a
    // plain target and one with a command line.
    d.shortcuts = {{"Read Me", "readme.txt"}, {"Tool Mode", mainExe + " -tool"}};
    if (withServices) {
        // The test service's name is its file name without ".exe".
        const std::string a = "H6SvcA" + Pid(), b = "H6SvcB" + Pid();
        p.plan.files.push_back(FileOf("", a + ".exe", ServiceProgram()));
        p.plan.files.push_back(FileOf("\\bin", b + ".exe", ServiceProgram()));
        // The second service's program lies in a subfolder, so its path here must match the "\bin"
        // folder its file was added under. The paths are relative to the installed folder and have
        // no leading backslash.
        d.services = {{a, a + ".exe"}, {b, "bin\\" + b + ".exe"}};
        p.serviceNames = {a, b};
        // The licence adds a page to the install wizard, which Install clicks through only when
        // this flag is set. Products with services thus take the longer route through the wizard
        // and the others the shorter one.
        p.plan.hasLicence = true;
        p.plan.licence = "You may remove this product at any time.";
    }
    return p;
}

// Clicks through the install wizard to its end.
void Install(const Product& p) {
    const TempFolder folder("h6");
    const std::string installer = folder / "setup.exe";
    ASSERT_EQ(BuildInstallerFile(p.plan, installer), "");
    // Declared after the temporary folder, so it is destroyed before it. When an ASSERT leaves the
    // function early, the setup process is dealt with before the folder holding its program.
    SetupProcess setup;
    ASSERT_TRUE(setup.Start(installer, ""));
    HWND w = setup.WaitForWizard();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Click(Control(w, ids::next)));
    if (p.plan.hasLicence) {
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(w, ids::agree)); }));
        ASSERT_TRUE(Click(Control(w, ids::agree)));
        // Next stays disabled on the licence page until the agreement has taken effect. Without
        // this wait the following click could arrive too early.
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(Control(w, ids::next)); }));
        ASSERT_TRUE(Click(Control(w, ids::next)));
    }
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(w, ids::installpath)); }));
    EXPECT_EQ(WindowText(Control(w, ids::installpath)), p.Folder());
    ASSERT_TRUE(Click(Control(w, ids::next)));
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(w, ids::finish)); }, kInstallWaitMs));
    HWND launch = Control(w, ids::launch);
    // A ticked launch box is cleared, and the change awaited, before Finish is pressed. Otherwise
    // the product's program could be started, and Windows does not delete the file of a running
    // program, which would disturb the uninstall that follows.
    if (IsChecked(launch)) {
        ASSERT_TRUE(Click(launch));
        ASSERT_TRUE(WaitUntil([&] { return !IsChecked(launch); }));
    }
    ASSERT_TRUE(Click(Control(w, ids::finish)));
    ASSERT_TRUE(setup.WaitForExit());
    ASSERT_TRUE(Exists(p.Folder() + "\\" + p.plan.product.mainExe));
}

// Starts the registered UninstallString, checks the welcome page, presses Next
// and, when it reaches the finish page, Finish.
void UninstallToTheEnd(const Product& p) {
    const std::string command = p.UninstallString();
    ASSERT_NE(command, "");
    // The uninstaller works from a copy of itself, which shows the wizard.
    SetupProcess original, un;
    ASSERT_TRUE(original.StartCommandLine(command)) << command;
    // Has to follow the start of `original`, whose child it looks for. From here on the wizard is
    // driven through `un`, while `original` is kept only to see that it ends too.
    ASSERT_TRUE(un.AttachToChildOf(original));
    HWND w = un.WaitForWizard();
    ASSERT_NE(w, nullptr) << command;
    EXPECT_EQ(WindowText(Control(w, ids::welcometitle)),
              "Welcome to the " + p.plan.product.name + " Uninstaller!");
    ASSERT_TRUE(Click(Control(w, ids::next)));
    ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(w, ids::finish)); }, kUninstallWaitMs));
    EXPECT_EQ(WindowText(Control(w, ids::uninstallfinishlabel)),
              p.plan.product.name + " was successfully removed from your computer.");
    EXPECT_FALSE(IsEnabled(Control(w, ids::cancel)));
    ASSERT_TRUE(Click(Control(w, ids::finish)));
    // Both processes must have ended before the caller looks at the disk and the registry, since
    // work done while they exit could still change what is found there.
    EXPECT_TRUE(un.WaitForExit());
    EXPECT_TRUE(original.WaitForExit());
}

// Takes one sample from each place an install writes to: a file in a subfolder, the menu folder,
// both single links and the two registry keys. The current user's keys are left out, because
// AddUserKeys makes them and not the install.
void ExpectInstalled(const Product& p) {
    EXPECT_TRUE(Exists(p.Folder() + "\\data\\table.bin"));
    EXPECT_TRUE(Exists(p.MenuFolder() + "\\Read Me.lnk"));
    EXPECT_TRUE(Exists(p.MenuLink()));
    EXPECT_TRUE(Exists(p.DesktopLink()));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, p.AppPaths()));
    EXPECT_NE(p.UninstallString(), "");
}

void ExpectRemoved(const Product& p) {
    EXPECT_FALSE(Exists(p.Folder()));
    EXPECT_FALSE(Exists(p.MenuFolder()));
    EXPECT_FALSE(Exists(p.MenuLink()));
    EXPECT_FALSE(Exists(p.DesktopLink()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.AppPaths()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, p.RunKey()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, p.UserKey()));
    // Zero cannot be mistaken for a stopped service, because the Windows service states start at 1
    // (SERVICE_STOPPED). It is the expected answer for a service that no longer exists.
    for (const std::string& service : p.serviceNames)
        EXPECT_EQ(ServiceState(service), 0u) << service;
}

// What the product itself would leave for the current user.
void AddUserKeys(const Product& p) {
    SetUserValue(p.RunKey(), "", "x");
    // The value is put one level below the product's key, and creating it creates that key as
    // well. Removing the product's key then means removing a key that has a subkey, which
    // RegDeleteKey alone refuses to do.
    SetUserValue(p.UserKey() + "\\Settings", "Colour", "blue");
}

// Where the products' shortcuts go (for all users), or an install made
// before that went to the user's own places.
std::string MakerFolder(bool allUsers = true) {
    return AppendBackslash(GetProgramsPath(allUsers).Value()) + "Glenthorpe";
}

// ------------------------------------------------------------ tests

TEST(UninstallE2E, RemovesOneProductWholeAndLeavesTheOtherAlone) {
    const Product alpha = MakeProduct("H6 Alpha " + Pid(), "Alpha Main " + Pid() + ".exe", true);
    const Product beta = MakeProduct("H6 Beta " + Pid(), "beta" + Pid() + ".exe", false);
    // Both products are installed before either is removed, so they share the maker's folder in
    // the Start menu while the first uninstall runs.
    Install(alpha);
    Install(beta);
    ExpectInstalled(alpha);
    ExpectInstalled(beta);
    for (const std::string& service : alpha.serviceNames)
        EXPECT_EQ(ServiceState(service), static_cast<DWORD>(SERVICE_RUNNING)) << service;
    AddUserKeys(alpha);
    AddUserKeys(beta);

    // A main executable name with a blank reaches uninstall mode whole.
    UninstallToTheEnd(alpha);
    ExpectRemoved(alpha);
    ExpectInstalled(beta);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, beta.RunKey()));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, beta.UserKey()));
    EXPECT_TRUE(Exists(MakerFolder())) << "it still holds the other product";

    const std::vector<std::string> makersContent = FolderContent(MakerFolder());
    // The prefix "\Glenthorpe\" is 12 characters long, so the copy from character 13 leaves just
    // the product's own folder name, such as "H6 Beta 12". This must be worked out before beta is
    // removed: if the folder holds anything else, it has to survive the second uninstall.
    const bool betaAlone =
        makersContent == std::vector<std::string>{CharsFrom(beta.plan.product.startMenuFolder, 13)};
    UninstallToTheEnd(beta);
    ExpectRemoved(beta);
    EXPECT_EQ(Exists(MakerFolder()), !betaAlone)
        << "the maker's folder goes once it holds nothing else";
}

// A file of the installed folder held open: the uninstall asks Retry, Ignore
// or Abort. Abort keeps everything (the entry too) for a later uninstall;
// Ignore removes everything else now, the file and its folders when Windows
// restarts, and the finish page and the exit code 3010 say so.
TEST(UninstallE2E, AFileInUseIsAskedAbout) {
    const Product gamma = MakeProduct("H6 Gamma " + Pid(), "gamma" + Pid() + ".exe", false);
    Install(gamma);
    AddUserKeys(gamma);
    const std::string held = gamma.Folder() + "\\data\\table.bin";
    const std::string question = "The file " + held +
                                 " is in use by another program and cannot be deleted.\n\n"
                                 "Close that program and choose Retry, choose Ignore to have the "
                                 "file deleted when Windows restarts, or Abort to stop the "
                                 "uninstall.";
    // One install serves both rounds, so the order matters: Abort must leave the product complete
    // for the Ignore round, which then removes it.
    for (int answer : {IDABORT, IDIGNORE}) {
        SCOPED_TRACE(answer == IDABORT ? "Abort" : "Ignore");
        PendingRenamesKept renames;
        // Sharing allows reading and writing but not deletion, so other programs can still open
        // the file while any attempt to delete it fails with a sharing violation.
        HANDLE h = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SetupProcess original, un;
        ASSERT_TRUE(original.StartCommandLine(gamma.UninstallString()));
        ASSERT_TRUE(un.AttachToChildOf(original));
        HWND w = un.WaitForWizard();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(Click(Control(w, ids::next)));
        HWND box = un.WaitForMessageBox(kUninstallWaitMs);
        ASSERT_NE(box, nullptr);
        const MessageBoxInfo info = ReadMessageBox(box);
        EXPECT_EQ(info.caption, "Warning");
        EXPECT_EQ(info.text, question);
        Answer(box, answer);
        if (answer == IDABORT) {
            // The wizard is examined only once the box is gone, so the title read next belongs to
            // the page the uninstall stays on after Abort.
            ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
            EXPECT_EQ(WindowText(Control(w, ids::installingtitle)), "Performing Uninstall");
            CancelUninstall(un, w);
            CloseHandle(h);
            ExpectInstalled(gamma);
            EXPECT_TRUE(Exists(held));
            EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, gamma.RunKey()));
            EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, gamma.UserKey()));
            // An empty target stands for deletion at the restart. Abort must not have queued the
            // file, or the product that was kept would lose it later.
            EXPECT_FALSE(HasPendingRename(PendingFileRenames(), held, ""));
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return IsShown(Control(w, ids::finish)); }, kUninstallWaitMs));
        EXPECT_EQ(WindowText(Control(w, ids::uninstallfinishlabel)),
                  gamma.plan.product.name +
                      " was successfully removed from your computer. Windows must be restarted "
                      "to complete the uninstall.");
        ASSERT_TRUE(Click(Control(w, ids::finish)));
        DWORD code = 0;
        EXPECT_TRUE(un.WaitForExit(kWaitMs, &code));
        EXPECT_EQ(code, 3010u);
        CloseHandle(h);
        EXPECT_TRUE(Exists(held));
        EXPECT_FALSE(Exists(gamma.Folder() + "\\readme.txt"));
        const std::vector<std::string> pending = PendingFileRenames();
        // The two folders must be queued along with the file, because neither can be removed now
        // while the file is still inside.
        for (const std::string& path : {held, gamma.Folder() + "\\data", gamma.Folder()})
            EXPECT_TRUE(HasPendingRename(pending, path, "")) << path;
        // What the restart would have done; then nothing of the product is left.
        RemoveTree(gamma.Folder());
        ExpectRemoved(gamma);
    }
}

TEST(UninstallE2E, RefusesAProtectedFolderAndRemovesNothing) {
    const std::string exe = "h6fake" + Pid() + ".exe";
    const std::string appPaths = kAppPathsKey + exe;
    const std::string startPath = "\\Glenthorpe\\H6 Fake " + Pid();
    const std::string menuFolder =
        AppendBackslash(GetProgramsPath().Value()) + StripBackslash(startPath);
    // CreateDirectoryA makes only the last level of a path, so the maker's folder has to come
    // first. The menu folder really exists so that its survival can show that nothing was removed.
    CreateDirectoryA(MakerFolder(false).c_str(), nullptr);
    CreateDirectoryA(menuFolder.c_str(), nullptr);
    const char* profile = std::getenv("USERPROFILE");
    // Must come before the array below, because a std::string cannot be built from a null pointer.
    ASSERT_NE(profile, nullptr);
    const std::string refused[] = {
        GetWindowsPath(), GetSystemPath(),           GetProgramFilesPath().Value(),
        profile,          GetProgramsPath().Value(), "C:\\"};
    for (const std::string& path : refused) {
        SCOPED_TRACE("Path: " + path);
        // Only the App Paths key is written, with no uninstall entry, and the executable's name
        // after -ui leads the uninstaller to it. The values are set anew in each round, so every
        // refused folder starts from the same state.
        ASSERT_TRUE(SetMachineValue(appPaths, kPathValue, path));
        ASSERT_TRUE(SetMachineValue(appPaths, kDisplayNameValue, "H6 Fake"));
        ASSERT_TRUE(SetMachineValue(appPaths, kStartPathValue, startPath));
        // The bare program image is the uninstaller.
        SetupProcess un;
        // The wizard belongs to the started process itself here, so there is no child to attach to
        // as in the tests that run an installed product's uninstaller.
        ASSERT_TRUE(un.Start(SetupImagePath(), "-ui " + exe));
        HWND w = un.WaitForWizard();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(Click(Control(w, ids::next)));
        HWND box = un.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        const MessageBoxInfo info = ReadMessageBox(box);
        EXPECT_EQ(info.caption, "Error");
        EXPECT_NE(info.text.find("\"" + StripBackslash(path) + "\""), std::string::npos)
            << info.text;
        EXPECT_NE(info.text.find("Nothing was removed."), std::string::npos) << info.text;
        Answer(box, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
        EXPECT_FALSE(IsShown(Control(w, ids::finish)));
        CancelUninstall(un, w);
        EXPECT_TRUE(Exists(AppendBackslash(path)));
        // The registration has to survive as well as the folder: a refusal that still deleted the
        // key would leave the product without its entry.
        EXPECT_EQ(ReadMachineValue(appPaths, kPathValue), path);
        EXPECT_TRUE(Exists(menuFolder));
    }
    // The inner folder goes first, because RemoveDirectoryA deletes only empty folders. For the
    // same reason the maker's folder stays if something else is in it.
    RemoveDirectoryA(menuFolder.c_str());
    RemoveDirectoryA(MakerFolder(false).c_str());
    HKEY parent = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
                      0, KEY_ALL_ACCESS, &parent) == ERROR_SUCCESS) {
        // Deletes only the key named after this run's made-up executable, through its parent, so
        // the other programs' App Paths entries are untouched.
        RegDeleteKeyA(parent, exe.c_str());
        RegCloseKey(parent);
    }
}

}  // namespace
