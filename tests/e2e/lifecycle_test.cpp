// The product's life between its first install and its last uninstall, run
// against the real programs without a window (/S): the install record and
// the exact uninstall it allows, reinstalls, upgrades and refused
// downgrades, and values planted in the registry that must delete nothing.
// Each case looks at the files, the registry and the exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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
using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every file below `folder`, relative path -> content; the test service's
// own log, which it writes as it runs, left out.
Files FilesBelow(const std::string& folder, const std::string& relative = "") {
    Files files;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + relative + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = relative + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[path + "\\"] = {};
            for (auto& [below, bytes] : FilesBelow(folder, path)) files[below] = std::move(bytes);
        } else if (name.size() < 8 || name.substr(name.size() - 8) != ".exe.log") {
            files[path] = ReadBytes(folder + path);
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return files;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A product of a given version and files, with a shortcut and, when asked,
// a service; its name and folders carry `tag`.
struct Product {
    explicit Product(const std::string& tag, const std::string& version = "1.0",
                     bool withService = false)
        : folder("life-" + tag) {
        ProductDescription& d = plan.product;
        d.name = "Orvalent Life " + tag + " " + Pid();
        d.version = version;
        d.mainExe = "orvlife" + tag + Pid() + ".exe";
        d.defaultFolder = "\\Glenthorpe E2E\\Life " + tag + " " + Pid();
        d.startMenuFolder = "\\Glenthorpe E2E\\Life " + tag + " " + Pid();
        plan.files.push_back(FileOf("", d.mainExe, ReadBytes(DemoProgramPath())));
        plan.files.push_back(FileOf("\\data", "notes.txt", BytesOf("notes " + version + "\r\n")));
        d.shortcuts = {{"Notes", "data\\notes.txt"}};
        if (withService) {
            service = "OrvLifeSvc" + tag + Pid();
            plan.files.push_back(FileOf("", service + ".exe", ReadBytes(TESTSERVICE_EXE_PATH)));
            d.services = {{service, service + ".exe"}};
        }
    }
    // Builds this version's installer and runs it with `switches`; the exit code.
    DWORD Install(const std::string& switches) {
        const std::string exe = folder / ("setup-" + std::to_string(++builds) + ".exe");
        EXPECT_EQ(BuildInstallerFile(plan, exe), "");
        return RunToEnd(Quoted(exe) + " /S " + switches);
    }
    DWORD Uninstall() const {
        const std::string command = ReadMachineValue(EntryKey(), kQuietUninstallStringValue);
        EXPECT_FALSE(command.empty()) << "no QuietUninstallString";
        return command.empty() ? 0xFFFFFFFF : RunToEnd(command);
    }
    std::string EntryKey() const { return ProductEntryKey(plan.product); }
    std::string AppPaths() const { return kAppPathsKey + plan.product.mainExe; }
    std::string DesktopLink() const {
        return AppendBackslash(GetDesktopPath(true).Value()) + CleanFileName(plan.product.name) +
               ".lnk";
    }
    std::string MenuFolder() const {
        return StripBackslash(GetProgramsPath(true).Value()) + plan.product.startMenuFolder;
    }
    std::string RecordPath() const { return ReadMachineValue(EntryKey(), kInstallRecordValue); }
    // The entries of the list of installed programs that name this product.
    int Entries() const {
        int count = 0;
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &h) != ERROR_SUCCESS)
            return 0;
        char name[512];
        for (DWORD i = 0;; ++i) {
            DWORD length = sizeof name;
            if (RegEnumKeyExA(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            if (ReadMachineValue(kUninstallKey + std::string(name), kUninstallDisplayNameValue) ==
                plan.product.name)
                ++count;
        }
        RegCloseKey(h);
        return count;
    }
    // Whatever a case left, whatever happened.
    ~Product() {
        if (!ReadMachineValue(EntryKey(), kQuietUninstallStringValue).empty()) Uninstall();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, AppPaths().c_str());
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, EntryKey().c_str());
        DeleteFileA(DesktopLink().c_str());
    }

    TempFolder folder;
    InstallerPlan plan;
    std::string service;
    int builds = 0;
};

// What an install left on the machine, to compare before and after.
struct Machine {
    Files files, menu;
    std::map<std::string, std::string> appPaths, entry;
    Bytes desktopLink;
    DWORD service = 0;
    std::string record;
    bool operator==(const Machine&) const = default;
};

Machine Look(const Product& p, const std::string& dest) {
    Machine m;
    m.files = FilesBelow(dest);
    m.menu = FilesBelow(p.MenuFolder());
    m.appPaths = ValuesOf(p.AppPaths());
    m.entry = ValuesOf(p.EntryKey());
    m.desktopLink = ReadBytes(p.DesktopLink());
    if (!p.service.empty()) m.service = ServiceState(p.service);
    m.record = ReadText(p.RecordPath());
    return m;
}

void ExpectNothingLeft(const Product& p, const std::string& dest) {
    EXPECT_FALSE(Exists(dest)) << dest;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.EntryKey()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.AppPaths()));
    EXPECT_FALSE(Exists(p.DesktopLink()));
    EXPECT_FALSE(Exists(p.MenuFolder()));
    if (!p.service.empty()) {
        EXPECT_EQ(ServiceState(p.service), 0u);
    }
}

}  // namespace

// A folder that held the user's files before the install: the uninstall
// takes what the install wrote and the folders it made, and nothing else.
TEST(Lifecycle, UninstallLeavesWhatWasThereBefore) {
    Product p("user");
    const std::string dest = p.folder / "Shared Folder";
    const Bytes userFile = RandomBytes(5000, 7), nested = BytesOf("the user's own\r\n");
    ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dest + "\\mine").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(dest + "\\user.dat", userFile));
    ASSERT_TRUE(WriteBytes(dest + "\\mine\\letter.txt", nested));

    ASSERT_EQ(p.Install("/D=" + dest), 0u);
    EXPECT_EQ(ReadBytes(dest + "\\data\\notes.txt"), p.plan.files[1].data);
    EXPECT_TRUE(Exists(p.RecordPath()));
    ASSERT_EQ(p.Uninstall(), 0u);

    const Files left = FilesBelow(dest);
    const Files expected = {
        {"\\user.dat", userFile}, {"\\mine\\", {}}, {"\\mine\\letter.txt", nested}};
    EXPECT_EQ(left, expected) << "only the user's files, byte for byte";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.EntryKey()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, p.AppPaths()));
    EXPECT_FALSE(Exists(p.DesktopLink()));
    EXPECT_FALSE(Exists(p.MenuFolder()));
}

// Reinstall, upgrade and a refused downgrade, each leaving one entry; the
// product keeps its folder (the installed one is the default), and the last
// uninstall takes the folder the first install made.
TEST(Lifecycle, ReinstallUpgradeAndRefusedDowngrade) {
    Product p("upgrade", "1.0", true);
    p.plan.files.push_back(FileOf("\\old", "dropped.txt", BytesOf("only in 1.0")));
    p.plan.files.back().attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    p.plan.files.push_back(FileOf("", "fixed.txt", BytesOf("read-only")));
    p.plan.files.back().attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    const std::string dest = GetProgramFilesPath().Value() + p.plan.product.defaultFolder;
    const std::string elsewhere = p.folder / "not used";

    ASSERT_EQ(p.Install(""), 0u);
    EXPECT_EQ(ServiceState(p.service), static_cast<DWORD>(SERVICE_RUNNING));
    // The same installer again, over read-only files: the installed folder,
    // not the default or anything else, is where it goes.
    ASSERT_EQ(p.Install(""), 0u);
    EXPECT_EQ(ReadBytes(dest + "\\fixed.txt"), BytesOf("read-only"));
    EXPECT_TRUE(GetFileAttributesA((dest + "\\fixed.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(p.Entries(), 1);
    EXPECT_EQ(ServiceState(p.service), static_cast<DWORD>(SERVICE_RUNNING));

    // 2.0: a file dropped, a file added, a changed one.
    p.plan.product.version = "2.0";
    p.plan.files.erase(p.plan.files.begin() + 3);  // old\dropped.txt
    p.plan.files[1].data = BytesOf("notes 2.0\r\n");
    p.plan.files.push_back(FileOf("\\new", "added.txt", BytesOf("only in 2.0")));
    ASSERT_EQ(p.Install(""), 0u);
    EXPECT_FALSE(Exists(dest + "\\old\\dropped.txt"));
    EXPECT_FALSE(Exists(dest + "\\old")) << "its folder, now empty, goes with it";
    EXPECT_EQ(ReadBytes(dest + "\\new\\added.txt"), BytesOf("only in 2.0"));
    EXPECT_EQ(ReadBytes(dest + "\\data\\notes.txt"), BytesOf("notes 2.0\r\n"));
    EXPECT_EQ(ReadMachineValue(p.EntryKey(), kDisplayVersionValue), "2.0");
    EXPECT_EQ(p.Entries(), 1);
    EXPECT_EQ(ServiceState(p.service), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_FALSE(Exists(elsewhere));

    // 1.5 over 2.0: refused before anything changes, with and without /D=.
    const Machine before = Look(p, dest);
    p.plan.product.version = "1.5 beta";
    const TempFolder logs("life-logs");
    EXPECT_EQ(p.Install("/LOG=" + (logs / "old.txt")), 7u);
    EXPECT_NE(
        ReadText(logs / "old.txt")
            .find("A newer version (2.0) of " + p.plan.product.name + " is already installed."),
        std::string::npos);
    EXPECT_EQ(p.Install("/D=" + elsewhere), 7u);
    EXPECT_TRUE(Look(p, dest) == before) << "nothing changed";
    EXPECT_FALSE(Exists(elsewhere));
    EXPECT_EQ(p.Entries(), 1);

    ASSERT_EQ(p.Uninstall(), 0u);
    ExpectNothingLeft(p, dest);
}

// Values changed or planted in the registry after the install delete
// nothing the record does not list.
TEST(Lifecycle, PlantedValuesDeleteNothing) {
    Product p("planted");
    const std::string dest = p.folder / "dest";
    ASSERT_EQ(p.Install("/D=" + dest), 0u);
    const std::string bystander = p.folder / "bystander.txt";
    ASSERT_TRUE(WriteBytes(bystander, BytesOf("not the product's")));
    const std::string extension = ".orvlife" + Pid(), fileClass = "orvlifefile" + Pid();
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (fileClass + "\\shell").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, extension.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(fileClass.c_str()),
                   static_cast<DWORD>(fileClass.size() + 1));
    RegCloseKey(h);
    ASSERT_TRUE(SetMachineValue(p.AppPaths(), kDesktopValue, bystander));
    ASSERT_TRUE(SetMachineValue(p.AppPaths(), kFileAssociationsValue, extension));

    ASSERT_EQ(p.Uninstall(), 0u);
    EXPECT_EQ(ReadBytes(bystander), BytesOf("not the product's"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, extension));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, fileClass + "\\shell"));
    EXPECT_FALSE(Exists(p.DesktopLink())) << "the link the record lists goes";
    ExpectNothingLeft(p, dest);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, extension.c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, fileClass.c_str());
}

// A record changed after the install is not trusted: nothing is removed and
// the log says why.
TEST(Lifecycle, DamagedRecordRemovesNothing) {
    Product p("damaged");
    const std::string dest = p.folder / "dest";
    ASSERT_EQ(p.Install("/D=" + dest), 0u);
    const std::string record = p.RecordPath();
    Bytes bytes = ReadBytes(record);
    ASSERT_GT(bytes.size(), 100u);
    bytes[bytes.size() / 2] ^= 0x20;
    ASSERT_TRUE(WriteBytes(record, bytes));
    const Machine before = Look(p, dest);

    const std::string log = p.folder / "uninstall.txt";
    const std::string command = ReadMachineValue(p.EntryKey(), kQuietUninstallStringValue);
    EXPECT_EQ(RunToEnd(command + " /LOG=" + log), 1u);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("cannot be trusted: the install record is damaged"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Nothing was removed."), std::string::npos) << text;
    EXPECT_TRUE(Look(p, dest) == before) << "nothing removed";

    // Put right, the record lets the uninstall go on.
    bytes[bytes.size() / 2] ^= 0x20;
    ASSERT_TRUE(WriteBytes(record, bytes));
    ASSERT_EQ(p.Uninstall(), 0u);
    ExpectNothingLeft(p, dest);
}

// A failure part-way over an earlier install of the same product puts that
// install back exactly; from a clean machine it leaves nothing.
TEST(Lifecycle, FailureRollsBack) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier install" : "on a clean machine");
        Product p(earlier ? "rollover" : "rollclean", "1.0", true);
        const std::string dest = p.folder / "dest";
        if (earlier) {
            ASSERT_EQ(p.Install("/D=" + dest), 0u);
        } else {
            ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
        }
        // The next version needs a folder where a file of the user's stands.
        ASSERT_TRUE(WriteBytes(dest + "\\zblocked", BytesOf("in the way")));
        const Machine before = Look(p, dest);
        p.plan.product.version = "1.1";
        p.plan.files[1].data = BytesOf("changed notes\r\n");
        p.plan.files.push_back(FileOf("\\zblocked", "z.txt", BytesOf("cannot be made")));

        EXPECT_EQ(p.Install("/D=" + dest), 4u);
        const Machine after = Look(p, dest);
        EXPECT_EQ(after.files, before.files);
        EXPECT_EQ(after.menu, before.menu);
        EXPECT_EQ(after.appPaths, before.appPaths);
        EXPECT_EQ(after.entry, before.entry);
        EXPECT_EQ(after.desktopLink, before.desktopLink);
        EXPECT_EQ(after.service, before.service);
        EXPECT_EQ(after.record, before.record);
        if (!earlier) {
            // Only the test's own folder and file are left.
            EXPECT_EQ(FilesBelow(dest), (Files{{"\\zblocked", BytesOf("in the way")}}));
            DeleteFileA((dest + "\\zblocked").c_str());
            RemoveDirectoryA(dest.c_str());
            ExpectNothingLeft(p, dest);
            EXPECT_FALSE(Exists(p.RecordPath()));
        }
    }
}
