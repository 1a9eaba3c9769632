// An x64 product, installed with /S and removed with its registered quiet
// uninstall: its files go to the 64-bit Program Files and its App Paths key
// and uninstall entry to the 64-bit registry view (the uninstall entry never
// to the 32-bit one; App Paths is one key in both views), whether setup.exe
// runs as a 64-bit or a 32-bit program.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cmfunit/text.h"
#include "engine/registration.h"
#include "tests/common/productplaces.h"
#include "tests/common/tempfolder.h"
#include "tests/e2e/driver.h"

namespace {

using namespace e2e;

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

// A value of a key of HKEY_LOCAL_MACHINE in one registry view; "" when missing.
std::string ViewValue(REGSAM view, const std::string& key, const char* name) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS)
        return "";
    char data[1024] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    const bool read = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                       &size) == ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(h);
    return read ? std::string(data) : "";
}

bool ViewKeyExists(REGSAM view, const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

TEST(X64Product, InstallsAndUninstallsInThe64BitPlaces) {
    TempFolder folder("x64");
    InstallerPlan plan;
    ProductDescription& d = plan.product;
    d.name = "Orvalent X64 " + Pid();
    d.version = "1.0";
    d.mainExe = "orvx64" + Pid() + ".exe";
    d.defaultFolder = "\\Glenthorpe E2E\\X64 " + Pid();
    d.architecture = "x64";
    plan.files.push_back(FileOf("", d.mainExe, ReadBytes(DemoProgramPath())));
    plan.files.push_back(FileOf("\\data", "notes.txt", BytesOf("notes\r\n")));
    const std::string exe = folder / "setup.exe";
    ASSERT_EQ(BuildInstallerFile(plan, exe), "");

    const std::string programFiles64 = Environment("ProgramW6432");
    ASSERT_FALSE(programFiles64.empty()) << "not a 64-bit Windows";
    const std::string dest = programFiles64 + d.defaultFolder;
    const std::string entry = ProductEntryKey(d);
    const std::string appPaths = kAppPathsKey + d.mainExe;

    ASSERT_EQ(RunToEnd("\"" + exe + "\" /S"), 0u);
    EXPECT_TRUE(FileExists(dest + "\\" + d.mainExe)) << dest;
    EXPECT_EQ(ReadText(dest + "\\data\\notes.txt"), "notes\r\n");
    const std::string programFiles32 = Environment("ProgramFiles(x86)");
    if (!programFiles32.empty() && programFiles32 != programFiles64) {
        EXPECT_FALSE(FileExists(programFiles32 + d.defaultFolder));
    }

    EXPECT_EQ(ViewValue(KEY_WOW64_64KEY, entry, kInstallLocationValue), dest);
    EXPECT_EQ(ViewValue(KEY_WOW64_64KEY, appPaths, kPathValue), dest);
    EXPECT_EQ(ViewValue(KEY_WOW64_64KEY, appPaths, kArchitectureValue), "x64");
    EXPECT_EQ(ViewValue(KEY_WOW64_64KEY, entry, kArchitectureValue), "x64");
    EXPECT_FALSE(ViewKeyExists(KEY_WOW64_32KEY, entry));
    // Its own uninstaller, in the 64-bit Program Files too.
    const std::string uninstaller = programFiles64 + "\\Orvalent\\" + IdOf(d) + "\\orvui.exe";
    EXPECT_TRUE(FileExists(uninstaller)) << uninstaller;

    const std::string uninstall = ViewValue(KEY_WOW64_64KEY, entry, kQuietUninstallStringValue);
    ASSERT_FALSE(uninstall.empty());
    EXPECT_EQ(RunToEnd(uninstall), 0u);
    EXPECT_FALSE(ViewKeyExists(KEY_WOW64_64KEY, entry));
    EXPECT_FALSE(ViewKeyExists(KEY_WOW64_64KEY, appPaths));
    EXPECT_FALSE(FileExists(dest + "\\" + d.mainExe));
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(uninstaller); }));
}

}  // namespace
