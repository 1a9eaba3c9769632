// The install engine's second stage, for real: the uninstaller copy in the
// product's own folder, the App Paths and uninstall values read back from the
// registry, real services started through net.exe, and the shortcuts read
// back through IShellLinkA.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/registration.h"
#include "cmfunit/folders.h"
#include "cmfunit/text.h"
#include "tests/common/productplaces.h"
#include "tests/common/registrykeys.h"
#include "tests/win/enginetestkit.h"

namespace {

using namespace enginetest;

// Installs small products with the real engine and reads back what its second stage leaves in the
// Windows folder, the registry, the service manager and the shell's folders. Each test describes a
// product through the fixture, packs a few files with it, installs them and compares the traces
// with values worked out from the same description. These places are shared by the whole machine,
// so the fixture remembers each product and clears its registration after the test. Services are
// removed by the service test itself, through ServiceManager.
const std::string kAppPaths = kAppPathsKey;
const std::string kUninstall = kUninstallKey;

ArchiveFile File(const std::string& name, Bytes data, const std::string& folder = "") {
    ArchiveFile file;
    file.fileName = name;
    file.relativeFolder = folder;
    file.data = std::move(data);
    return file;
}

// Products are cleaned from `cleanup_` in the order they were added, also when a test ends early
// on a failed assertion.
class EngineRegisterTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& product : cleanup_) CleanRegistration(product);
    }
    // Runs a whole install of `files` for `product` into `dest`.
    RunResult Install(FakeHost& host, const Installer& installer, const std::string& dest) {
        const std::string image = work_ / ("setup" + std::to_string(runs_++) + ".exe");
        EXPECT_TRUE(installer.WriteTo(image));
        return RunEngine(host, image, dest);
    }
    // Puts a copy of the product on the cleanup list at once. Changes made to the returned product
    // later are not in that copy, so a test that adds shortcuts to clean up has to add the product
    // again.
    ProductDescription Product(const std::string& name, const std::string& mainExe,
                               const std::string& startMenuFolder) {
        ProductDescription product = TestProduct(name, mainExe);
        product.startMenuFolder = startMenuFolder;
        product.appDataFolder = "Orv Tests\\" + mainExe;
        cleanup_.push_back(product);
        return product;
    }

    TempFolder work_{"register"};
    std::vector<ProductDescription> cleanup_;
    int runs_ = 0;
};

TEST_F(EngineRegisterTest, UninstallerIsTheProgramImageCopiedInChunks) {
    const ProductDescription product = Product("Orv Copy Test", "orvcopy.exe", "\\Orv Tests Copy");
    for (const std::size_t imageSize :
         {std::size_t{1000}, std::size_t{2 * 65536}, std::size_t{4 * 65536 + 1}}) {
        SCOPED_TRACE(imageSize);
        RemoveTree(UninstallerOf(product));
        const Bytes stub = NoiseBytes(imageSize, static_cast<std::uint32_t>(imageSize));
        const Installer installer =
            MakeInstaller({File("orvcopy.exe", PatternBytes(640, 1))}, {}, product, stub);
        FakeHost host(installer.settings);
        EXPECT_FALSE(Install(host, installer, work_ / ("dest" + std::to_string(runs_))).failed);
        EXPECT_EQ(host.doneCalls, 1);
        Bytes copy;
        ASSERT_TRUE(ReadFileBytes(UninstallerOf(product), copy));
        EXPECT_EQ(copy.size(), stub.size());
        EXPECT_TRUE(copy == stub);
    }
}

TEST_F(EngineRegisterTest, ImageShorterThanItsArchiveOffsetLeavesNoUninstaller) {
    const ProductDescription product =
        Product("Orv Short Test", "orvshort.exe", "\\Orv Tests Short");
    RemoveTree(UninstallerOf(product));
    const Installer installer = MakeInstaller({}, {}, product, NoiseBytes(3000, 2));
    // The file's own record opens the archive, but the host's settings, which
    // the copy follows, claim a longer image.
    FakeHost host(installer.settings);
    host.settings_.ArchiveOffset = static_cast<std::int32_t>(installer.bytes.size()) + 5000;
    const RunResult result = Install(host, installer, work_ / "dest");
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(host.doneCalls, 1);
    EXPECT_EQ(host.progress, (std::vector<int>{90, 95, 100}));
    EXPECT_FALSE(FileExists(UninstallerOf(product)));
    // The registration still names it.
    std::string value;
    EXPECT_TRUE(ReadMachineSz(ProductEntryKey(product), kUninstallStringValue, value));
}

TEST_F(EngineRegisterTest, AppPathsAndUninstallValuesReadBack) {
    struct Case {
        const char* name;
        const char* mainExe;
    };
    // The uninstall command line names the product by its identity, which
    // holds no blank, whatever the main program is called.
    const Case cases[] = {
        {" Orv: Reg Test?", "orvreg.exe"},
        {"Orv Reg Blank", "Orv Reg App.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductDescription product = Product(c.name, c.mainExe, "\\Orv Tests Reg\\Nested");
        const Installer installer = MakeInstaller({File(c.mainExe, PatternBytes(800, 3))}, {},
                                                  product, NoiseBytes(2048, 3));
        FakeHost host(installer.settings);
        const std::string dest =
            work_ / ("dest" + std::to_string(runs_) + "\\");  // trailing backslash
        ASSERT_FALSE(Install(host, installer, dest).failed);
        ASSERT_EQ(host.doneCalls, 1);

        const std::string appKey = kAppPaths + c.mainExe;
        const std::string desktopLink =
            AppendBackslash(GetDesktopPath(true).Value()) + CleanFileName(c.name) + ".lnk";
        const std::pair<const char*, std::string> appValues[] = {
            {"", dest + c.mainExe},  // exactly one backslash before the name
            {kPathValue, dest},      // kept as handed over
            {kDisplayNameValue, c.name},  {kStartPathValue, "\\Orv Tests Reg\\Nested"},
            {kDesktopValue, desktopLink}, {kAppDataValue, product.appDataFolder},
        };
        for (const auto& [name, expected] : appValues) {
            std::string value;
            EXPECT_TRUE(ReadMachineSz(appKey, name, value)) << "'" << name << "'";
            EXPECT_EQ(value, expected) << "'" << name << "'";
        }
        EXPECT_FALSE(MachineValueExists(appKey, "service0"));
        EXPECT_FALSE(MachineValueExists(appKey, "servicenames0"));

        std::string value;
        const std::string entry = ProductEntryKey(product);
        EXPECT_TRUE(ReadMachineSz(entry, kUninstallDisplayNameValue, value));
        EXPECT_EQ(value, c.name);
        EXPECT_TRUE(ReadMachineSz(entry, kUninstallStringValue, value));
        EXPECT_EQ(value, QuoteIfBlank(UninstallerOf(product)) + " -ui " + IdOf(product));
        EXPECT_TRUE(ReadMachineSz(entry, kInstallRecordValue, value));
        EXPECT_EQ(value, RecordOf(product));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall + c.name));

        LinkInfo link;
        const std::string uninstallLink =
            AppendBackslash(StripBackslash(GetProgramsPath(true).Value()) +
                            "\\Orv Tests Reg\\Nested") +
            CleanFileName("Uninstall " + TrimBlanks(c.name)) + ".lnk";
        ASSERT_TRUE(ReadShortcut(uninstallLink, link)) << uninstallLink;
        EXPECT_EQ(link.arguments, "-ui " + IdOf(product));
        EXPECT_TRUE(FileExists(desktopLink));
        CleanRegistration(product);
    }
}

TEST_F(EngineRegisterTest, AllFiveKindsOfShortcutReadBack) {
    ProductDescription product =
        Product(" Orv: Link Test?", "orvlink.exe", "\\Orv Tests Link\\Nested");
    product.shortcuts = {
        {"Viewer", "viewer.exe -tray"},  // split at the first "-", the blank stays with the target
        {" Read me ", "readme.txt"},     // no "-": no arguments
        {"Tool: one", "my-tool.exe"},    // a hyphen in the name splits it all the same
        {"Guide", "docs\\guide.txt"},   {"Five", "five.exe -a -b"}, {"Six", "six.exe"},
    };
    cleanup_.push_back(product);
    const std::vector<ArchiveFile> files = {
        File("orvlink.exe", PatternBytes(100, 4)),
        File("viewer.exe", PatternBytes(100, 5)),
        File("readme.txt", PatternBytes(100, 6)),
        File("my-tool.exe", PatternBytes(100, 7)),
        File("guide.txt", PatternBytes(100, 8), "\\docs"),
        File("five.exe", PatternBytes(100, 9)),
        File("six.exe", PatternBytes(100, 10)),
    };
    const Installer installer = MakeInstaller(files, {}, product, NoiseBytes(2048, 4));
    FakeHost host(installer.settings);
    const std::string dest = work_ / "dest\\";
    ASSERT_FALSE(Install(host, installer, dest).failed);
    ASSERT_EQ(host.doneCalls, 1);

    const std::string folder =
        AppendBackslash(StripBackslash(GetProgramsPath(true).Value()) + "\\Orv Tests Link\\Nested");
    const std::string working = StripBackslash(dest);
    struct Expected {
        std::string link;
        LinkInfo info;
    };
    const Expected expected[] = {
        {folder + " Orv Link Test.lnk", {dest + "orvlink.exe", "", "Orv: Link Test?", working}},
        {AppendBackslash(GetStartMenuPath(true).Value()) + " Orv Link Test.lnk",
         {dest + "orvlink.exe", "", "Orv: Link Test?", working}},
        // The engine hands "viewer.exe " over; the shell drops a path's trailing
        // blank, as Windows path rules do, so the link points to viewer.exe.
        {folder + "Viewer.lnk", {dest + "viewer.exe", "-tray", "Viewer", working}},
        {folder + " Read me .lnk", {dest + "readme.txt", "", "Read me", working}},
        {folder + "Tool one.lnk", {dest + "my", "-tool.exe", "Tool: one", working}},
        {folder + "Guide.lnk", {dest + "docs\\guide.txt", "", "Guide", working}},
        {folder + "Five.lnk", {dest + "five.exe", "-a -b", "Five", working}},
        {folder + "Six.lnk", {dest + "six.exe", "", "Six", working}},
        {folder + "Uninstall Orv Link Test.lnk",
         {UninstallerOf(product), "-ui " + IdOf(product), "Uninstall Orv: Link Test?",
          UninstallerFolderOf(product)}},
        {AppendBackslash(GetDesktopPath(true).Value()) + " Orv Link Test.lnk",
         {dest + "orvlink.exe", "", "Orv: Link Test?", working}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.link);
        LinkInfo got;
        ASSERT_TRUE(ReadShortcut(e.link, got));
        EXPECT_EQ(got.target, e.info.target);
        EXPECT_EQ(got.arguments, e.info.arguments);
        EXPECT_EQ(got.description, e.info.description);
        EXPECT_EQ(got.workingFolder, e.info.workingFolder);
    }
    // Six slots, six extra shortcuts: with shortcuts 1 and 4, eight links.
    int count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*.lnk").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do ++count;
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_EQ(count, 8);
}

TEST_F(EngineRegisterTest, RegistryWriteThatFailsEndsTheStageWithFailed) {
    // A non-volatile key cannot be made below a volatile one: every App Paths
    // write of this product fails.
    ProductDescription product = Product("Orv Fail Test", "orvfail.exe\\inner", "\\Orv Tests Fail");
    cleanup_.push_back(TestProduct("Orv Fail Parent", "orvfail.exe"));  // the volatile parent
    HKEY parent;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kAppPaths + "orvfail.exe").c_str(), 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &parent, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(parent);
    const Installer installer = MakeInstaller({File("orvfail.exe", PatternBytes(100, 12))}, {},
                                              product, NoiseBytes(2048, 6));
    FakeHost host(installer.settings);
    const RunResult result = Install(host, installer, work_ / "dest");

    EXPECT_TRUE(result.failed);
    EXPECT_EQ(host.doneCalls, 1);
    EXPECT_TRUE(host.failedAtDone);
    EXPECT_EQ(host.progress, (std::vector<int>{90, 95, 100}));
    // The steps after the failed writes ran, and were undone with the rest.
    std::string value;
    EXPECT_FALSE(ReadMachineSz(ProductEntryKey(product), kUninstallDisplayNameValue, value));
    EXPECT_FALSE(FileExists(AppendBackslash(GetDesktopPath(true).Value()) + "Orv Fail Test.lnk"));
    EXPECT_FALSE(FileExists(UninstallerFolderOf(product)));
    EXPECT_FALSE(FileExists(work_ / "dest"));
}

// --- services ---------------------------------------------------------------

struct ServiceManager {
    // Null when the manager cannot be opened, for instance without administrator rights. The test
    // checks this before it uses the other methods.
    SC_HANDLE handle = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ~ServiceManager() {
        if (handle) CloseServiceHandle(handle);
    }
    // The state the manager reports once a pending start or stop has settled;
    // 0 when the service does not exist.
    DWORD SettledState(const std::string& name) {
        SC_HANDLE service = OpenServiceA(handle, name.c_str(), SERVICE_QUERY_STATUS);
        if (!service) return 0;
        SERVICE_STATUS status{};
        for (int i = 0; i < 200; ++i) {  // guard only; a start settles at once
            // If the query fails, the last state read is returned, or 0 when there was none. After
            // 200 rounds of 50 ms, ten seconds in all, a state still pending is returned as it is
            // and does not match SERVICE_RUNNING.
            if (!QueryServiceStatus(service, &status)) break;
            if (status.dwCurrentState != SERVICE_START_PENDING &&
                status.dwCurrentState != SERVICE_STOP_PENDING)
                break;
            Sleep(50);
        }
        CloseServiceHandle(service);
        return status.dwCurrentState;
    }
    void StopAndDelete(const std::string& name) {
        SC_HANDLE service = OpenServiceA(handle, name.c_str(), SERVICE_ALL_ACCESS);
        if (!service) return;
        SERVICE_STATUS status{};
        // The result is not looked at because the service may already be stopped. Waiting for the
        // stop to settle comes before the deletion: Windows only marks a running service for
        // deletion, and its name would stay taken until it ends.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        SettledState(name);
        DeleteService(service);
        CloseServiceHandle(service);
    }
};

// Two copies of one helper program are installed as services, the second with blanks in its name
// and its path and in a subfolder, so that missing quotes show up as a service that does not
// start.
TEST_F(EngineRegisterTest, ServicesAreInstalledAndStartedThroughNetExe) {
    Bytes serviceProgram;
    ASSERT_TRUE(ReadFileBytes(ExeFolder() + "\\testservice.exe", serviceProgram));
    ProductDescription product = Product("Orv Service Test", "orvsvc.exe", "\\Orv Tests Service");
    product.services = {{"OrvSvcA", "OrvSvcA.exe"}, {"Orv Svc B", "bin\\Orv Svc B.exe"}};
    const std::vector<ArchiveFile> files = {
        File("orvsvc.exe", PatternBytes(100, 11)),
        File("OrvSvcA.exe", serviceProgram),
        File("Orv Svc B.exe", serviceProgram, "\\bin"),
    };
    const Installer installer = MakeInstaller(files, {}, product, NoiseBytes(2048, 5));
    ServiceManager manager;
    ASSERT_NE(manager.handle, nullptr);
    // Clears away services left by an earlier run that broke off, since an existing name would get
    // in the way of the install. A name that does not exist is passed over.
    for (const auto& service : product.services) manager.StopAndDelete(service.name);

    FakeHost host(installer.settings);
    const std::string dest = work_ / "dest";
    const RunResult result = Install(host, installer, dest);
    // The states are read before the services are removed, and the removal comes before the first
    // check on the results, so that a failed check does not leave services running. Stopping them
    // also frees their program files for the removal of the temporary folder.
    const DWORD stateA = manager.SettledState("OrvSvcA");
    const DWORD stateB = manager.SettledState("Orv Svc B");
    for (const auto& service : product.services) manager.StopAndDelete(service.name);

    EXPECT_FALSE(result.failed);
    EXPECT_EQ(host.doneCalls, 1);
    EXPECT_EQ(stateA, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(stateB, static_cast<DWORD>(SERVICE_RUNNING)) << "a name with a blank";
    for (const char* log : {"\\OrvSvcA.exe.log", "\\bin\\Orv Svc B.exe.log"}) {
        Bytes text;
        ASSERT_TRUE(ReadFileBytes(dest + log, text)) << log;
        // Asks whether the log begins with these two lines: rfind from position 0 can match at the
        // very start and nowhere else. What the program logs after them, such as on being stopped,
        // does not matter.
        EXPECT_EQ(std::string(text.begin(), text.end()).rfind("install\r\nrunning\r\n", 0), 0u)
            << log << ": " << std::string(text.begin(), text.end());
    }
    const std::string appKey = kAppPaths + "orvsvc.exe";
    // The program is recorded by its path below the destination, as the product describes it, and
    // the name stands beside it under the same number.
    const std::pair<const char*, const char*> values[] = {
        {"service0", "OrvSvcA.exe"},
        {"servicenames0", "OrvSvcA"},
        {"service1", "bin\\Orv Svc B.exe"},
        {"servicenames1", "Orv Svc B"},
    };
    for (const auto& [name, expected] : values) {
        std::string value;
        EXPECT_TRUE(ReadMachineSz(appKey, name, value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    // Two services take the numbers 0 and 1, so number 2 must be missing.
    EXPECT_FALSE(MachineValueExists(appKey, "service2"));
    EXPECT_FALSE(MachineValueExists(appKey, "servicenames2"));
}

}  // namespace
