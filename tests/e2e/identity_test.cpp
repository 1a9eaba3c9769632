// One identity per product, run against the real programs without a window
// (/S): two products with the same main program side by side, each removed
// by its own registered command line; where the shortcuts of each scope go
// and which of them a product leaves out; and an install made before
// identities, as that program laid it out, removed as before or upgraded to
// the identity's places and then removed.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cmfunit/folders.h"
#include "cmfunit/text.h"
#include "engine/installrecord.h"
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

std::string WindowsFolder() {
    char buffer[MAX_PATH];
    return std::string(buffer, GetWindowsDirectoryA(buffer, MAX_PATH));
}

std::string ProgramFiles() { return GetProgramFilesPath().Value(); }

// A product named `name` whose main program is `mainExe`, with a data file
// and a shortcut of its own; `scope` as the product file says.
struct Product {
    Product(const std::string& name, const std::string& mainExe, const std::string& scope = "")
        : folder("identity-" + name.substr(0, name.find(' '))) {
        ProductDescription& d = plan.product;
        d.name = name + " " + Pid();
        d.version = "1.0";
        d.publisher = "Glenthorpe E2E";
        d.scope = scope;
        d.mainExe = mainExe;
        d.defaultFolder = "\\Glenthorpe E2E\\" + d.name;
        d.startMenuFolder = "\\Glenthorpe E2E\\" + d.name;
        plan.files.push_back(FileOf("", d.mainExe, ReadBytes(DemoProgramPath())));
        plan.files.push_back(FileOf("\\data", "notes.txt", BytesOf(name + "\r\n")));
        d.shortcuts = {{"Notes", "data\\notes.txt"}};
    }
    ~Product() {
        for (const bool forUser : {false, true}) {
            const HKEY root = forUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
            const std::string quiet =
                ValuesOf(ProductEntryKey(plan.product), root)[kQuietUninstallStringValue];
            if (!quiet.empty()) RunToEnd(quiet);
        }
    }
    DWORD Install(const std::string& switches = "") {
        const std::string exe = folder / ("setup-" + std::to_string(++builds) + ".exe");
        EXPECT_EQ(BuildInstallerFile(plan, exe), "");
        return RunToEnd("\"" + exe + "\" /S " + switches);
    }
    std::map<std::string, std::string> Entry(HKEY root = HKEY_LOCAL_MACHINE) const {
        return ValuesOf(ProductEntryKey(plan.product), root);
    }
    std::string Destination() const { return ProgramFiles() + plan.product.defaultFolder; }
    // The links an install for all users (or just for the user) makes, when
    // it makes them all.
    std::string Link(const Result<std::string>& place, const std::string& caption) const {
        return AppendBackslash(place.Value()) + CleanFileName(caption) + ".lnk";
    }
    std::string MenuFolder(bool allUsers = true) const {
        return StripBackslash(GetProgramsPath(allUsers).Value()) + plan.product.startMenuFolder;
    }
    std::vector<std::string> Links(bool allUsers = true) const {
        const std::string& name = plan.product.name;
        return {Link(GetDesktopPath(allUsers), name), Link(GetStartMenuPath(allUsers), name),
                MenuFolder(allUsers) + "\\" + name + ".lnk",
                MenuFolder(allUsers) + "\\Uninstall " + name + ".lnk",
                MenuFolder(allUsers) + "\\Notes.lnk"};
    }

    TempFolder folder;
    InstallerPlan plan;
    int builds = 0;
};

// Everything of one product that its install leaves: files, entry, record,
// uninstaller and shortcuts.
struct Installed {
    std::map<std::string, std::string> entry;
    std::vector<std::uint8_t> program, notes, uninstaller;
    std::string record;
    std::vector<bool> links;
    bool operator==(const Installed&) const = default;
};

Installed Look(const Product& p) {
    Installed seen;
    seen.entry = p.Entry();
    seen.program = ReadBytes(p.Destination() + "\\" + p.plan.product.mainExe);
    seen.notes = ReadBytes(p.Destination() + "\\data\\notes.txt");
    seen.uninstaller = ReadBytes(UninstallerOf(p.plan.product));
    seen.record = ReadText(RecordOf(p.plan.product));
    for (const std::string& link : p.Links()) seen.links.push_back(Exists(link));
    return seen;
}

void ExpectGone(const Product& p) {
    EXPECT_FALSE(Exists(p.Destination()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductEntryKey(p.plan.product)));
    EXPECT_FALSE(Exists(UninstallerFolderOf(p.plan.product)));
    for (const std::string& link : p.Links()) EXPECT_FALSE(Exists(link)) << link;
    EXPECT_FALSE(Exists(p.MenuFolder()));
}

// Two products of one main program: each its own entry, record and
// uninstaller, found by its identity; the App Paths key is the later
// install's, and goes with whichever uninstall finds it still its own.
// Either may go first; the other stays whole, and once both have gone
// nothing of either is left, nor an uninstaller in the Windows folder.
TEST(Identity, TwoProductsOfOneMainProgramSideBySide) {
    const std::string mainExe = "orvapp" + Pid() + ".exe";
    const std::string appPaths = kAppPathsKey + mainExe;
    const std::string shared = WindowsFolder() + "\\orvui.exe";
    const bool sharedWasThere = Exists(shared);
    for (const bool ownerFirst : {false, true}) {
        SCOPED_TRACE(ownerFirst ? "the App Paths owner removed first" : "the other first");
        Product alpha("Orvalent Alpha Notes", mainExe), beta("Orvalent Beta Paint", mainExe);
        ASSERT_NE(IdOf(alpha.plan.product), IdOf(beta.plan.product));
        ASSERT_EQ(alpha.Install(), 0u);
        ASSERT_EQ(beta.Install(), 0u);
        for (const Product* p : {&alpha, &beta}) {
            const ProductDescription& d = p->plan.product;
            auto entry = p->Entry();
            EXPECT_EQ(entry[kUninstallDisplayNameValue], d.name);
            EXPECT_EQ(entry[kInstallLocationValue], p->Destination());
            EXPECT_EQ(entry[kQuietUninstallStringValue],
                      "\"" + UninstallerOf(d) + "\" -ui " + IdOf(d) + " /S");
            EXPECT_EQ(entry[kInstallRecordValue], RecordOf(d));
            EXPECT_EQ(ReadBytes(UninstallerOf(d)), ReadBytes(SetupImagePath()));
            for (const std::string& link : p->Links()) EXPECT_TRUE(Exists(link)) << link;
        }
        EXPECT_EQ(ValuesOf(appPaths)[""], beta.Destination() + "\\" + mainExe);

        Product& first = ownerFirst ? beta : alpha;
        Product& second = ownerFirst ? alpha : beta;
        const Installed before = Look(second);
        ASSERT_EQ(RunToEnd(first.Entry()[kQuietUninstallStringValue]), 0u);
        ExpectGone(first);
        EXPECT_EQ(Look(second), before) << "the other product untouched";
        // The owner's uninstall took it; the other's left the owner's.
        EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, appPaths), !ownerFirst);

        ASSERT_EQ(RunToEnd(second.Entry()[kQuietUninstallStringValue]), 0u);
        ExpectGone(second);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, appPaths));
        EXPECT_EQ(Exists(shared), sharedWasThere);
    }
}

// An install for all users puts its shortcuts where every user sees them,
// an install just for the user into the user's own places; a product may
// leave any of the program's own shortcuts out.
TEST(Identity, ShortcutsGoWhereTheScopeSaysAndOnlyThoseTheProductWants) {
    const struct {
        const char* scope;
        const char* desktop;
        const char* startMenu;
        const char* main;
        const char* uninstall;
        std::vector<bool> made;  // desktop, Start-menu root, main, uninstall, Notes
    } cases[] = {
        {"", "", "", "", "", {true, true, true, true, true}},
        {"user", "", "", "", "", {true, true, true, true, true}},
        {"", "no", "", "", "", {false, true, true, true, true}},
        {"", "offer", "no", "no", "no", {true, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + c.desktop + c.startMenu + c.main + c.uninstall);
        const bool forUser = std::string(c.scope) == "user";
        Product p("Orvalent Places", "orvplaces" + Pid() + ".exe", c.scope);
        ProductDescription& d = p.plan.product;
        d.desktopShortcut = c.desktop;
        d.startMenuShortcut = c.startMenu;
        d.mainShortcut = c.main;
        d.uninstallShortcut = c.uninstall;
        ASSERT_EQ(p.Install(), 0u);
        const std::vector<std::string> mine = p.Links(!forUser), others = p.Links(forUser);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(Exists(mine[i]), c.made[i]) << mine[i];
            EXPECT_FALSE(Exists(others[i])) << others[i];
        }
        if (!forUser) {
            // The places every user sees, as Windows names them.
            const std::string all =
                Environment("ProgramData") + "\\Microsoft\\Windows\\Start Menu\\Programs";
            EXPECT_EQ(Exists(all + d.startMenuFolder + "\\Notes.lnk"), true) << all;
            EXPECT_EQ(Exists(Environment("PUBLIC") + "\\Desktop\\" + d.name + ".lnk"), c.made[0]);
        }
        const HKEY root = forUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        ASSERT_EQ(RunToEnd(p.Entry(root)[kQuietUninstallStringValue]), 0u);
        for (const std::string& link : mine) EXPECT_FALSE(Exists(link)) << link;
        EXPECT_FALSE(Exists(p.MenuFolder(!forUser)));
    }
}

// The account's own places pointed at a folder that does not exist, as for
// a service account without a profile (Wine runs nothing as SYSTEM): its
// environment and its shell folders, both the current and the deprecated
// values. The old ones come back at the end of the scope.
class AccountWithoutProfile {
public:
    explicit AccountWithoutProfile(const std::string& nowhere) {
        for (const char* name : {"USERPROFILE", "APPDATA", "LOCALAPPDATA", "HOMEPATH"}) {
            env_.push_back({name, Environment(name), !Environment(name).empty()});
            SetEnvironmentVariableA(name, (nowhere + "\\" + name).c_str());
        }
        for (const char* key : {kUserShellFolders, kShellFolders})
            for (const char* name :
                 {"Desktop", "Programs", "Start Menu", "AppData", "Local AppData", "Startup"}) {
                Saved saved{key, name, {}, 0, false};
                HKEY h = nullptr;
                if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) == ERROR_SUCCESS) {
                    DWORD size = 0;
                    if (RegQueryValueExA(h, name, nullptr, &saved.type, nullptr, &size) ==
                        ERROR_SUCCESS) {
                        saved.data.resize(size);
                        saved.had = RegQueryValueExA(h, name, nullptr, &saved.type,
                                                     saved.data.data(), &size) == ERROR_SUCCESS;
                    }
                    RegCloseKey(h);
                }
                saved_.push_back(saved);
                const std::string value = nowhere + "\\" + name;
                RegSetKeyValueA(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                                static_cast<DWORD>(value.size() + 1));
            }
    }
    ~AccountWithoutProfile() {
        for (const Env& e : env_)
            SetEnvironmentVariableA(e.name, e.had ? e.value.c_str() : nullptr);
        for (const Saved& saved : saved_) {
            if (saved.had) {
                RegSetKeyValueA(HKEY_CURRENT_USER, saved.key, saved.name, saved.type,
                                saved.data.data(), static_cast<DWORD>(saved.data.size()));
            } else {
                RegDeleteKeyValueA(HKEY_CURRENT_USER, saved.key, saved.name);
            }
        }
    }

private:
    static constexpr char kUserShellFolders[] =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr char kShellFolders[] =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    struct Env {
        const char* name;
        std::string value;
        bool had;
    };
    struct Saved {
        const char* key;
        const char* name;
        std::vector<BYTE> data;
        DWORD type;
        bool had;
    };
    std::vector<Env> env_;
    std::vector<Saved> saved_;
};

// An install for all users, and its uninstall, need nothing of the account
// that runs them: with its folders nowhere, both succeed, everything goes to
// the machine's places, and nothing is made where the account's would be.
TEST(Identity, AnInstallForAllUsersNeedsNoFolderOfTheAccount) {
    Product p("Orvalent Service Account", "orvsystem" + Pid() + ".exe");
    const std::string nowhere = "C:\\orv-no-profile-" + Pid();
    const std::vector<std::string> links = p.Links(true);
    std::map<std::string, std::string> entry;
    {
        const AccountWithoutProfile account(nowhere);
        ASSERT_EQ(p.Install(), 0u);
        entry = p.Entry();
        EXPECT_EQ(entry[kInstallRecordValue], RecordOf(p.plan.product));
        EXPECT_TRUE(Exists(UninstallerOf(p.plan.product)));
        EXPECT_TRUE(Exists(p.Destination() + "\\data\\notes.txt"));
        for (const std::string& link : links) EXPECT_TRUE(Exists(link)) << link;
        EXPECT_FALSE(Exists(nowhere));
        ASSERT_EQ(RunToEnd(entry[kQuietUninstallStringValue]), 0u);
        EXPECT_FALSE(Exists(nowhere));
    }
    ExpectGone(p);
}

// An install made before identities, laid out as that program laid it out:
// the shared uninstaller in the Windows folder, the record named by the main
// program beside it, the entry named by the product's name and its command
// line by the main program, the shortcut in the user's own places.
struct EarlierInstall {
    explicit EarlierInstall(const Product& p) : product(p.plan.product) {
        const ProductDescription& d = product;
        dest = p.Destination();
        record = WindowsFolder() + "\\orvui-" + d.mainExe + ".rec";
        uninstaller = WindowsFolder() + "\\orvui.exe";
        entry = kUninstallKey + d.name;
        appPaths = kAppPathsKey + d.mainExe;
        desktopLink = AppendBackslash(GetDesktopPath().Value()) + d.name + ".lnk";
        uninstallerWasThere = Exists(uninstaller);
        if (!uninstallerWasThere) {
            EXPECT_TRUE(WriteBytes(uninstaller, ReadBytes(SetupImagePath())));
        }
        EXPECT_TRUE(CreateDirectoryA((ProgramFiles() + "\\Glenthorpe E2E").c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
        EXPECT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
        EXPECT_TRUE(WriteBytes(dest + "\\" + d.mainExe, ReadBytes(DemoProgramPath())));
        EXPECT_TRUE(WriteBytes(desktopLink, BytesOf("a link")));
        const std::string command = uninstaller + " -ui " + d.mainExe;
        const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
            keys = {
                {appPaths,
                 {{"", dest + "\\" + d.mainExe},
                  {kPathValue, dest},
                  {kDisplayNameValue, d.name},
                  {kStartPathValue, ""},
                  {kDesktopValue, desktopLink},
                  {kAppDataValue, ""}}},
                {entry,
                 {{kUninstallDisplayNameValue, d.name},
                  {kUninstallStringValue, command},
                  {kQuietUninstallStringValue, command + " /S"},
                  {kDisplayVersionValue, "0.9"},
                  {kInstallLocationValue, dest},
                  {kInstallRecordValue, record}}},
            };
        InstallRecordWriter writer;
        EXPECT_TRUE(writer.Create(record));
        writer.Add(RecordKind::Product, {d.name, "0.9", d.mainExe, dest, "", ""});
        writer.Add(RecordKind::Folder, {dest});
        writer.Add(RecordKind::File, {dest + "\\" + d.mainExe, ""});
        writer.Add(RecordKind::Uninstaller, {uninstaller, ""});
        for (const auto& [key, values] : keys) {
            writer.Add(RecordKind::Key, {"HKLM", key});
            for (const auto& [name, data] : values) {
                writer.Add(RecordKind::Value, {"HKLM", key, name, ""});
                HKEY h = nullptr;
                EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &h, nullptr),
                          ERROR_SUCCESS);
                RegSetValueExA(h, name.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>(data.size() + 1));
                RegCloseKey(h);
            }
        }
        writer.Add(RecordKind::Shortcut, {desktopLink, ""});
        writer.Add(RecordKind::Done, {});
        writer.Close();
    }
    ~EarlierInstall() {
        if (!uninstallerWasThere) DeleteFileA(uninstaller.c_str());
        DeleteFileA(record.c_str());
        DeleteFileA(desktopLink.c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, entry.c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, appPaths.c_str());
    }

    const ProductDescription& product;
    std::string dest, record, uninstaller, entry, appPaths, desktopLink;
    bool uninstallerWasThere = false;
};

TEST(Identity, AnInstallMadeBeforeIdentitiesIsRemovedAsBefore) {
    Product p("Orvalent Earlier", "orvearlier" + Pid() + ".exe");
    const EarlierInstall earlier(p);
    ASSERT_EQ(RunToEnd(ValuesOf(earlier.entry)[kQuietUninstallStringValue]), 0u);
    EXPECT_FALSE(Exists(earlier.dest));
    EXPECT_FALSE(Exists(earlier.desktopLink));
    EXPECT_FALSE(Exists(earlier.record));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, earlier.entry));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, earlier.appPaths));
    // The shared uninstaller serves every other such install.
    EXPECT_TRUE(Exists(earlier.uninstaller));
}

// An upgrade over it finds it by its entry, installs into its folder and
// moves it to the identity's places: its entry, record and shortcut give
// way; the shared uninstaller stays for the others. The new version's
// uninstall then removes everything.
TEST(Identity, AnUpgradeMovesAnInstallMadeBeforeIdentitiesToItsPlaces) {
    Product p("Orvalent Upgraded", "orvupgraded" + Pid() + ".exe");
    const EarlierInstall earlier(p);
    ASSERT_EQ(p.Install(), 0u);
    const ProductDescription& d = p.plan.product;
    auto entry = p.Entry();
    EXPECT_EQ(entry[kDisplayVersionValue], "1.0");
    EXPECT_EQ(entry[kInstallLocationValue], earlier.dest);
    EXPECT_EQ(entry[kInstallRecordValue], RecordOf(d));
    EXPECT_EQ(ReadText(earlier.dest + "\\data\\notes.txt"), "Orvalent Upgraded\r\n");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, earlier.entry));
    EXPECT_FALSE(Exists(earlier.record));
    EXPECT_FALSE(Exists(earlier.desktopLink));
    for (const std::string& link : p.Links()) EXPECT_TRUE(Exists(link)) << link;
    EXPECT_TRUE(Exists(earlier.uninstaller));

    ASSERT_EQ(RunToEnd(entry[kQuietUninstallStringValue]), 0u);
    ExpectGone(p);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, earlier.appPaths));
    EXPECT_TRUE(Exists(earlier.uninstaller));
}

}  // namespace
