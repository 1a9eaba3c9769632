// Start-up: the mode chosen from the command line, and the failures that end
// the program before the wizard is usable.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/driver.h"

using namespace e2e;

namespace {

std::string CopyOfSetup(const TempFolder& folder, const std::string& name) {
    const std::string path = folder / name;
    return CopyFileA(SetupImagePath().c_str(), path.c_str(), FALSE) ? path : std::string();
}

InstallerPlan SmallPlan() {
    InstallerPlan plan;
    plan.product.name = "Orvalent Startup Check";
    plan.product.version = "1.0";
    plan.product.mainExe = "startup.exe";
    plan.product.defaultFolder = "\\Glenthorpe E2E\\Startup";
    ArchiveFile file;
    file.fileName = "startup.txt";
    file.data = BytesOf("x");
    plan.files = {file};
    return plan;
}

}  // namespace

// Failures that show one error box and end the program.
TEST(Startup, FailuresShowTheirErrorAndEnd) {
    struct Case {
        const char* what;
        bool installer;  // a built installer; else the bare program image
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"bare image", false, "", "No install files attached!"},
        {"bare image, switch in capitals (install mode)", false, "-UI orvdemo.exe",
         "No install files attached!"},
        {"bare image, an unknown switch", false, "/ui orvdemo.exe", "Unknown switch: /ui"},
        {"uninstall of a product never installed", false, "-ui NeverInstalled.exe",
         "Could not find uninstall information for this program."},
        {"uninstall without a name", true, "-ui",
         "Could not find uninstall information for this program."},
    };
    const TempFolder folder("startup");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string exe;
        if (c.installer) {
            exe = folder / ("installer" + std::to_string(++n) + ".exe");
            ASSERT_EQ(BuildInstallerFile(SmallPlan(), exe), "");
        } else {
            exe = CopyOfSetup(folder, "bare" + std::to_string(++n) + ".exe");
            ASSERT_FALSE(exe.empty());
        }
        SetupProcess process;
        ASSERT_TRUE(process.Start(exe, c.arguments));
        HWND box = process.WaitForMessageBox();
        ASSERT_TRUE(box);
        const MessageBoxInfo info = ReadMessageBox(box);
        EXPECT_EQ(info.caption, "Error");
        EXPECT_EQ(info.text, c.message);
        Answer(box, IDOK);
        DWORD code = 99;
        EXPECT_TRUE(process.WaitForExit(kWaitMs, &code));
        EXPECT_EQ(code, 1u) << "could not begin";
    }
}

// "-UI" is not "-ui": an installer started with it runs its install wizard.
TEST(Startup, SwitchInCapitalsRunsTheInstaller) {
    const TempFolder folder("capitals");
    const std::string exe = folder / "setup.exe";
    ASSERT_EQ(BuildInstallerFile(SmallPlan(), exe), "");
    SetupProcess process;
    ASSERT_TRUE(process.Start(exe, "-UI startup.exe"));
    EXPECT_TRUE(process.WaitForWindow("Orvalent Startup Check Installer - Orvalent"));
    EXPECT_EQ(process.FindMessageBox(), nullptr);
}

// A program file shorter than a settings record ends without a message. The
// running image is renamed (Windows allows that) and a short file takes its
// name before the program reads itself.
TEST(Startup, ShortProgramFileEndsSilently) {
    const TempFolder folder("short");
    const std::string exe = CopyOfSetup(folder, "short.exe");
    ASSERT_FALSE(exe.empty());
    SetupProcess process;
    ASSERT_TRUE(process.Start(exe, "", true));
    ASSERT_TRUE(MoveFileA(exe.c_str(), (folder / "moved.exe").c_str()));
    ASSERT_TRUE(WriteBytes(exe, std::vector<std::uint8_t>(7795, 'x')));
    process.Resume();
    bool boxSeen = false;
    const bool ended = WaitUntil([&] {
        boxSeen = boxSeen || process.FindMessageBox() != nullptr;
        return !process.Running();
    });
    EXPECT_TRUE(ended);
    EXPECT_FALSE(boxSeen);
    DWORD code = 99;
    EXPECT_TRUE(process.WaitForExit(kWaitMs, &code));
    EXPECT_EQ(code, 1u) << "could not begin: an orderly end, not a crash";
}
