// Faults of the machine during a real install: each ends with the general
// error message, undoes everything the install changed before it, and ends
// the program.
//
// The full-disk cases need a small drive to fill: install_faults.sh lends
// one (a 2 MiB file system mapped as a Wine drive) and names it in
// ORV_FULL_DRIVE, and runs the uninstaller-copy case once more with the
// uninstaller's place in the Windows folder on that drive, nearly full
// (ORV_FULL_UNINSTALLER); without them those cases are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "engine/registration.h"
#include "tests/common/productplaces.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/installrun.h"

using namespace e2e;

namespace {

using Bytes = std::vector<std::uint8_t>;

// first.txt, then the file the fault hits.
InstallerPlan FaultPlan(ArchiveFile second) {
    InstallerPlan plan;
    plan.product.name = "Orvalent Faults";
    plan.product.version = "1.0";
    plan.product.mainExe = "orvfaults.exe";
    plan.product.defaultFolder = "\\Glenthorpe E2E\\Faults";
    plan.store = true;
    plan.files = {FileOf("", "first.txt", BytesOf("written before the fault\r\n")),
                  std::move(second)};
    return plan;
}

void ExpectFailedInstall(const InstallRun& run) {
    EXPECT_TRUE(run.wizardShown);
    EXPECT_TRUE(run.boxShown);
    EXPECT_EQ(run.boxCaption, "Error");
    EXPECT_EQ(run.boxText, kInstallFailed);
    EXPECT_FALSE(run.finishPage);
    EXPECT_FALSE(run.stuck);
    EXPECT_TRUE(run.ended) << "no hang";
    EXPECT_EQ(run.exitCode, 4u) << "the install failed: an orderly end, not a crash";
}

}  // namespace

// What is in the way is left as it was; what the install wrote before it goes.
// (A file held open by another program is no fault: the wizard asks about it.)
TEST(InstallFaults, SomethingInTheWay) {
    const Bytes blocker = BytesOf("not the installer's");
    struct Case {
        const char* what;
        ArchiveFile second;
        const char* inTheWay;  // below the destination; "" is the destination itself
    };
    const Case cases[] = {
        {"a file where a folder is needed", FileOf("\\data", "second.txt", BytesOf("new text")),
         "data"},
        {"a file where the destination is needed", FileOf("", "second.txt", BytesOf("new text")),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder root("fault");
        const std::string exe = root / "setup.exe";
        const InstallerPlan plan = FaultPlan(c.second);
        ASSERT_EQ(BuildInstallerFile(plan, exe), "");
        const std::string dest = root / "dest";
        std::string blocking = dest;
        if (*c.inTheWay) {
            ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
            blocking = dest + "\\" + c.inTheWay;
        }
        ASSERT_TRUE(WriteBytes(blocking, blocker));

        const InstallRun run = RunInstaller(exe, dest, kInstallWaitMs);
        ExpectFailedInstall(run);
        EXPECT_EQ(ReadBytes(blocking), blocker);
        EXPECT_FALSE(FileExists(dest + "\\first.txt")) << "rolled back";
    }
}

// The destination's drive fills up in the middle of a file, over an earlier
// install of the same product and on a clean drive: the earlier install is
// back as it was, byte for byte, or nothing is left.
TEST(InstallFaults, DiskFull) {
    const char* drive = std::getenv("ORV_FULL_DRIVE");
    if (!drive || !*drive) GTEST_SKIP() << "no small drive lent (run through install_faults.sh)";
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier install" : "on a clean drive");
        const TempFolder root("full");
        const std::string dest =
            std::string(drive) + "orv-full-" + std::to_string(GetCurrentProcessId());
        const std::string uninstallKey = ProductEntryKey(FaultPlan({}).product);
        if (earlier) {
            const InstallerPlan small = FaultPlan(FileOf("", "big.bin", RandomBytes(300000, 5)));
            ASSERT_EQ(BuildInstallerFile(small, root / "small.exe"), "");
            const InstallRun first = RunInstaller(root / "small.exe", dest, kInstallWaitMs);
            ASSERT_TRUE(first.finishPage);
        }
        const Bytes firstBefore = ReadBytes(dest + "\\first.txt");
        const Bytes bigBefore = ReadBytes(dest + "\\big.bin");
        const std::string entryBefore = ReadMachineValue(uninstallKey, kInstallLocationValue);

        // Incompressible and stored: 4 MiB cannot fit a 2 MiB drive.
        InstallerPlan plan = FaultPlan(FileOf("", "big.bin", RandomBytes(4u << 20, 11)));
        plan.files[0].data = BytesOf("changed before the fault\r\n");
        const std::string exe = root / "setup.exe";
        ASSERT_EQ(BuildInstallerFile(plan, exe), "");
        const InstallRun run = RunInstaller(exe, dest, kInstallWaitMs);
        ExpectFailedInstall(run);
        EXPECT_EQ(ReadBytes(dest + "\\first.txt"), firstBefore);
        EXPECT_EQ(ReadBytes(dest + "\\big.bin"), bigBefore);
        EXPECT_EQ(ReadMachineValue(uninstallKey, kInstallLocationValue), entryBefore);
        if (earlier) {
            EXPECT_FALSE(firstBefore.empty());
            ASSERT_FALSE(entryBefore.empty());
            SetupProcess removal;
            DWORD code = 99;
            ASSERT_TRUE(removal.StartCommandLine(
                ReadMachineValue(uninstallKey, kQuietUninstallStringValue)));
            EXPECT_TRUE(removal.WaitForExit(kInstallWaitMs, &code));
            EXPECT_EQ(code, 0u);
        }
        EXPECT_FALSE(FileExists(dest)) << "nothing left";
    }
}

// The drive of the uninstaller's folder fills up while it is copied:
// no truncated uninstaller is left, and the install fails like the other
// failures of that stage, undoing what it changed.
TEST(InstallFaults, UninstallerCopyOnAFullDisk) {
    if (!std::getenv("ORV_FULL_UNINSTALLER"))
        GTEST_SKIP() << "the uninstaller's place is not on a full drive (install_faults.sh)";
    const TempFolder root("fullcopy");
    const std::string exe = root / "setup.exe";
    const InstallerPlan plan = FaultPlan(FileOf("", "second.txt", BytesOf("fits")));
    ASSERT_EQ(BuildInstallerFile(plan, exe), "");
    const std::string dest = root / "dest";

    const InstallRun run = RunInstaller(exe, dest, kInstallWaitMs);
    ExpectFailedInstall(run);
    ASSERT_EQ(IdOf(plan.product), "OrvalentFaults");  // as install_faults.sh links it
    EXPECT_FALSE(FileExists(UninstallerOf(plan.product)));
    EXPECT_FALSE(FileExists(dest)) << "rolled back";
    EXPECT_TRUE(
        ReadMachineValue(std::string(kAppPathsKey) + plan.product.mainExe, kPathValue).empty());

    // Whatever a failed rollback left; other tests share this machine.
    const std::string appPaths = std::string(kAppPathsKey) + plan.product.mainExe;
    if (const std::string desktopLink = ReadMachineValue(appPaths, kDesktopValue);
        !desktopLink.empty())
        DeleteFileA(desktopLink.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, appPaths.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductEntryKey(plan.product).c_str());
}
