// Installs for all users and installs just for the current user, run
// without a window (/S) and removed with the uninstall command line they
// register. An install for the user writes its files below
// %LOCALAPPDATA%\Programs, its entries below HKEY_CURRENT_USER and its
// shortcuts into the user's own menus, and nothing for the whole machine:
// no key below HKEY_LOCAL_MACHINE's uninstall and App Paths keys and no file
// in the Windows folder, compared before and after. Its uninstall removes
// everything, its own uninstaller included.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "cmfunit/folders.h"
#include "cmfunit/text.h"
#include "engine/registration.h"
#include "tests/common/productplaces.h"
#include "tests/common/registrykeys.h"
#include "tests/common/tempfolder.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/machinestate.h"

namespace {

using namespace e2e;

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The program's file in a command line: quoted, or up to the first blank.
std::string ProgramOf(const std::string& commandLine) {
    if (!commandLine.empty() && commandLine[0] == '"')
        return commandLine.substr(1, commandLine.find('"', 1) - 1);
    return commandLine.substr(0, commandLine.find(' '));
}

// A product whose name, main program and folders carry `tag`, with a file
// in a subfolder, a shortcut and an item of application data.
struct Product {
    explicit Product(const std::string& tag, const std::string& scope) : folder("scope-" + tag) {
        ProductDescription& d = plan.product;
        d.name = "Orvalent Scope " + tag + " " + Pid();
        d.version = "1.0";
        d.scope = scope;
        d.mainExe = "orvscope" + tag + Pid() + ".exe";
        d.defaultFolder = "\\Glenthorpe E2E\\Scope " + tag + " " + Pid();
        d.startMenuFolder = "\\Glenthorpe E2E\\Scope " + tag + " " + Pid();
        plan.files.push_back(FileOf("", d.mainExe, ReadBytes(DemoProgramPath())));
        plan.files.push_back(FileOf("\\data", "notes.txt", BytesOf("notes\r\n")));
        d.shortcuts = {{"Notes", "data\\notes.txt"}};
        exe = folder / "setup.exe";
        EXPECT_EQ(BuildInstallerFile(plan, exe), "");
    }
    DWORD Install(const std::string& switches) const {
        return RunToEnd("\"" + exe + "\" /S " + switches);
    }
    // The values of its uninstall entry and App Paths key below `root`.
    std::map<std::string, std::string> Entry(HKEY root) const {
        return ValuesOf(ProductEntryKey(plan.product), root);
    }
    std::map<std::string, std::string> AppPaths(HKEY root) const {
        return ValuesOf(kAppPathsKey + plan.product.mainExe, root);
    }
    // The user's own places; `allUsers`: those every user sees.
    std::string MenuFolder(bool allUsers = false) const {
        return StripBackslash(GetProgramsPath(allUsers).Value()) + plan.product.startMenuFolder;
    }
    std::string DesktopLink(bool allUsers = false) const {
        return AppendBackslash(GetDesktopPath(allUsers).Value()) +
               CleanFileName(plan.product.name) + ".lnk";
    }

    TempFolder folder;
    InstallerPlan plan;
    std::string exe;
};

std::string UserPrograms() { return Environment("LOCALAPPDATA") + "\\Programs"; }
std::string MachinePrograms() { return GetProgramFilesPath().Value(); }

TEST(UserScope, InstallsForTheUserAloneAndRemovesEverything) {
    PendingRenamesKept pending;
    Product product("User", "user");
    const ProductDescription& d = product.plan.product;
    const std::string local = Environment("LOCALAPPDATA");
    ASSERT_FALSE(local.empty());
    const bool ourFolderWasThere = Exists(local + "\\Orvalent");
    const MachineWide before;

    ASSERT_EQ(product.Install(""), 0u);
    const std::string dest = UserPrograms() + d.defaultFolder;
    EXPECT_EQ(ReadBytes(dest + "\\" + d.mainExe), ReadBytes(DemoProgramPath()));
    EXPECT_EQ(ReadText(dest + "\\data\\notes.txt"), "notes\r\n");
    EXPECT_FALSE(Exists(MachinePrograms() + d.defaultFolder));

    auto entry = product.Entry(HKEY_CURRENT_USER);
    EXPECT_EQ(entry["DisplayName"], d.name);
    EXPECT_EQ(entry["InstallLocation"], dest);
    // The uninstaller in a folder of its own, named by the product's
    // identity; the command line names the scope.
    const std::string uninstaller = local + "\\Orvalent\\" + IdOf(d) + "\\orvui.exe";
    EXPECT_EQ(uninstaller, UninstallerOf(d, true));
    const std::string expected = QuoteIfBlank(uninstaller) + " -ui " + IdOf(d) + " /CURRENTUSER";
    EXPECT_EQ(entry["UninstallString"], expected);
    EXPECT_EQ(entry["QuietUninstallString"], expected + " /S");
    EXPECT_EQ(ReadBytes(uninstaller), ReadBytes(SetupImagePath()));
    EXPECT_EQ(entry["InstallRecord"],
              local + "\\Orvalent\\" + IdOf(d) + "\\orvui-" + IdOf(d) + ".rec");
    auto appPaths = product.AppPaths(HKEY_CURRENT_USER);
    EXPECT_EQ(appPaths[""], dest + "\\" + d.mainExe);
    EXPECT_EQ(appPaths["Path"], dest);

    // The user's own menus and desktop; the uninstall shortcut starts the
    // uninstaller of its own folder.
    EXPECT_TRUE(FileExists(product.MenuFolder() + "\\Notes.lnk"));
    EXPECT_TRUE(FileExists(product.MenuFolder() + "\\Uninstall " + d.name + ".lnk"));
    EXPECT_TRUE(FileExists(product.DesktopLink()));
    EXPECT_FALSE(Exists(product.MenuFolder(true)));
    EXPECT_FALSE(Exists(product.DesktopLink(true)));

    // Nothing for the whole machine.
    EXPECT_TRUE(product.Entry(HKEY_LOCAL_MACHINE).empty());
    EXPECT_TRUE(product.AppPaths(HKEY_LOCAL_MACHINE).empty());
    EXPECT_EQ(MachineWide(), before);

    // The registered command line, as the list of installed programs runs it.
    ASSERT_EQ(RunToEnd(entry["QuietUninstallString"]), 0u);
    EXPECT_FALSE(Exists(dest));
    EXPECT_TRUE(product.Entry(HKEY_CURRENT_USER).empty());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ProductEntryKey(d)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kAppPathsKey + d.mainExe));
    EXPECT_FALSE(Exists(product.MenuFolder()));
    EXPECT_FALSE(Exists(product.DesktopLink()));
    // The uninstaller went with its folder; the copy that did the work waits
    // in the temporary folder for the restart (it says so once the
    // uninstaller it started from has ended).
    EXPECT_FALSE(Exists(uninstaller));
    EXPECT_FALSE(Exists(local + "\\Orvalent\\" + IdOf(d)));
    EXPECT_EQ(Exists(local + "\\Orvalent"), ourFolderWasThere);
    EXPECT_TRUE(WaitUntil([] {
        bool copyPending = false;
        const std::vector<std::string> renames = PendingFileRenames();
        for (std::size_t i = 0; i + 1 < renames.size(); i += 2)
            copyPending |= renames[i].find("orvui-") != std::string::npos && renames[i + 1].empty();
        return copyPending;
    }));
    EXPECT_EQ(MachineWide(), before);
}

// A product for either scope, installed once for all users and once just
// for the user: two installs side by side, each removed on its own.
TEST(EitherScope, BothScopesSideBySideEachRemovedOnItsOwn) {
    PendingRenamesKept pending;
    Product product("Either", "either");
    const ProductDescription& d = product.plan.product;
    const std::string forMachine = MachinePrograms() + d.defaultFolder;
    const std::string forUser = UserPrograms() + d.defaultFolder;

    ASSERT_EQ(product.Install("/ALLUSERS"), 0u);
    EXPECT_TRUE(FileExists(forMachine + "\\" + d.mainExe));
    EXPECT_FALSE(Exists(forUser));
    EXPECT_EQ(product.Entry(HKEY_LOCAL_MACHINE)["InstallLocation"], forMachine);
    EXPECT_TRUE(product.Entry(HKEY_CURRENT_USER).empty());

    ASSERT_EQ(product.Install("/CURRENTUSER"), 0u);
    EXPECT_TRUE(FileExists(forUser + "\\" + d.mainExe));
    EXPECT_EQ(product.Entry(HKEY_CURRENT_USER)["InstallLocation"], forUser);
    EXPECT_EQ(product.Entry(HKEY_LOCAL_MACHINE)["InstallLocation"], forMachine);
    EXPECT_EQ(product.AppPaths(HKEY_LOCAL_MACHINE)["Path"], forMachine);
    EXPECT_EQ(product.AppPaths(HKEY_CURRENT_USER)["Path"], forUser);

    // The user's goes; the machine's stays whole.
    ASSERT_EQ(RunToEnd(product.Entry(HKEY_CURRENT_USER)["QuietUninstallString"]), 0u);
    EXPECT_FALSE(Exists(forUser));
    EXPECT_TRUE(product.Entry(HKEY_CURRENT_USER).empty());
    EXPECT_TRUE(FileExists(forMachine + "\\" + d.mainExe));
    EXPECT_EQ(ReadText(forMachine + "\\data\\notes.txt"), "notes\r\n");
    EXPECT_EQ(product.Entry(HKEY_LOCAL_MACHINE)["InstallLocation"], forMachine);
    EXPECT_EQ(product.AppPaths(HKEY_LOCAL_MACHINE)["Path"], forMachine);

    // The install for all users has its own uninstaller too, below Program
    // Files, and nothing in the Windows folder; it goes with the product.
    const std::string machineUninstall = product.Entry(HKEY_LOCAL_MACHINE)["QuietUninstallString"];
    EXPECT_EQ(ProgramOf(machineUninstall), UninstallerOf(d));
    EXPECT_EQ(ProgramOf(machineUninstall),
              MachinePrograms() + "\\Orvalent\\" + IdOf(d) + "\\orvui.exe");
    ASSERT_EQ(RunToEnd(machineUninstall), 0u);
    EXPECT_FALSE(Exists(forMachine));
    EXPECT_TRUE(product.Entry(HKEY_LOCAL_MACHINE).empty());
    EXPECT_FALSE(Exists(UninstallerFolderOf(d)));

    // Without a switch, /S installs for all users.
    ASSERT_EQ(product.Install(""), 0u);
    EXPECT_EQ(product.Entry(HKEY_LOCAL_MACHINE)["InstallLocation"], forMachine);
    EXPECT_TRUE(product.Entry(HKEY_CURRENT_USER).empty());
    ASSERT_EQ(RunToEnd(product.Entry(HKEY_LOCAL_MACHINE)["QuietUninstallString"]), 0u);
}

// A scope switch chooses only what the product allows; anything else ends
// the run before anything is written.
TEST(ScopeSwitches, RefusedWhereTheProductDoesNotAllowThem) {
    Product user("OnlyUser", "user");
    Product machine("OnlyMachine", "");
    Product either("Both", "either");
    const struct {
        const Product& product;
        const char* switches;
    } cases[] = {
        {user, "/ALLUSERS"},
        {machine, "/CURRENTUSER"},
        {either, "/ALLUSERS /CURRENTUSER"},
    };
    for (const auto& c : cases) {
        const ProductDescription& d = c.product.plan.product;
        SCOPED_TRACE(d.name + " " + c.switches);
        const std::string log = c.product.folder / "install.log";
        EXPECT_EQ(c.product.Install(std::string(c.switches) + " /LOG=" + log), 1u);
        EXPECT_FALSE(Exists(UserPrograms() + d.defaultFolder));
        EXPECT_FALSE(Exists(MachinePrograms() + d.defaultFolder));
        EXPECT_TRUE(c.product.Entry(HKEY_CURRENT_USER).empty());
        EXPECT_TRUE(c.product.Entry(HKEY_LOCAL_MACHINE).empty());
    }
    // The log says why.
    const std::string log = user.folder / "install.log";
    EXPECT_NE(ReadText(log).find("/ALLUSERS cannot be used with " + user.plan.product.name + "."),
              std::string::npos)
        << ReadText(log);
}

}  // namespace
