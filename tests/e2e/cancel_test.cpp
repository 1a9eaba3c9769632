// Cancelling a running install: the engine is paused while the question is
// open; No lets the install run on to the finish page, Yes ends the program
// once the file being extracted is complete and everything the install
// changed is undone.
#include <gtest/gtest.h>

#include <string>

#include "engine/registration.h"
#include "app/controlids.h"
#include "tests/common/productplaces.h"
#include "tests/e2e/driver.h"

using namespace e2e;

namespace {

constexpr int kParts = 4;
constexpr std::size_t kPartSize = 24u << 20;  // incompressible, stored: a long install

InstallerPlan LongPlan(const std::string& tag) {
    InstallerPlan plan;
    plan.product.name = "Orvalent Long " + tag;
    plan.product.version = "1.0";
    plan.product.mainExe = "orvlong" + tag + ".exe";
    plan.product.defaultFolder = "\\Glenthorpe E2E\\Long " + tag;
    plan.store = true;
    for (int i = 1; i <= kParts; ++i) {
        ArchiveFile part;
        part.fileName = "part" + std::to_string(i) + ".bin";
        part.data = RandomBytes(kPartSize, static_cast<std::uint32_t>(i));
        plan.files.push_back(std::move(part));
    }
    ArchiveFile last;
    last.fileName = "zz-last.txt";
    last.data = BytesOf("the last file");
    plan.files.push_back(last);
    return plan;
}

// A long install under way; its folder (installer and destination) goes
// after the process has ended.
struct Running {
    explicit Running(const std::string& tag) : folder(tag) {}
    TempFolder folder;
    SetupProcess process;
    HWND form = nullptr;
    std::string dest;
    std::string offered;  // the destination page's folder before the test types its own
    HWND operator[](int id) const { return Control(form, id); }
};

// Starts the installer and takes it to the installing page, with the engine
// under way (the progress bar has moved).
::testing::AssertionResult StartLongInstall(const InstallerPlan& plan, Running& run) {
    const std::string exe = run.folder / "setup.exe";
    if (std::string problem = BuildInstallerFile(plan, exe); !problem.empty())
        return ::testing::AssertionFailure() << problem;
    if (!run.process.Start(exe, "")) return ::testing::AssertionFailure() << "cannot start";
    run.form = run.process.WaitForWizard();
    if (!run.form) return ::testing::AssertionFailure() << "no wizard";
    if (!Click(run[ids::next]) || !WaitUntil([&] { return IsShown(run[ids::destinationpage]); }))
        return ::testing::AssertionFailure() << "no destination page";
    run.offered = WindowText(run[ids::installpath]);
    run.dest = run.folder / "dest";
    SetWindowTextRemote(run[ids::installpath], run.dest);
    if (!Click(run[ids::next]) || !WaitUntil([&] { return IsShown(run[ids::installingpage]); }))
        return ::testing::AssertionFailure() << "no installing page";
    if (!WaitUntil([&] { return ProgressPosition(run[ids::installprogress]) > 0; }, kInstallWaitMs))
        return ::testing::AssertionFailure() << "the progress bar never moved";
    return ::testing::AssertionSuccess();
}

HWND AskToCancel(Running& run) {
    if (!Click(run[ids::cancel])) return nullptr;
    HWND box = run.process.WaitForMessageBox();
    if (box) {
        const MessageBoxInfo info = ReadMessageBox(box);
        EXPECT_EQ(info.caption, "Warning");
        EXPECT_EQ(info.text, "Are you sure you want to cancel this installation?");
    }
    return box;
}

}  // namespace

TEST(Cancel, AnsweredNoPausesThenRunsToFinish) {
    const InstallerPlan plan = LongPlan("No");
    Running run("cancel-no");
    ASSERT_TRUE(StartLongInstall(plan, run));
    SaveScreenshot(run.form, "5-installing");

    HWND box = AskToCancel(run);
    ASSERT_TRUE(box);
    // Paused while the question is open: the bar stands still.
    const int before = ProgressPosition(run[ids::installprogress]);
    Sleep(1000);
    EXPECT_EQ(ProgressPosition(run[ids::installprogress]), before);
    EXPECT_LT(before, 90);
    Answer(box, IDNO);

    ASSERT_TRUE(WaitUntil([&] { return IsShown(run[ids::finishpage]); }, kInstallWaitMs));
    for (const ArchiveFile& file : plan.files)
        EXPECT_EQ(FileSize(run.dest + "\\" + file.fileName),
                  static_cast<std::int64_t>(file.data.size()))
            << file.fileName;
    ASSERT_TRUE(Click(run[ids::finish]));
    DWORD code = 99;
    EXPECT_TRUE(run.process.WaitForExit(kWaitMs, &code));
    EXPECT_EQ(code, 0u) << "installed";
}

TEST(Cancel, AnsweredYesEndsAfterTheCurrentFile) {
    const InstallerPlan plan = LongPlan("Yes");
    Running run("cancel-yes");
    ASSERT_TRUE(StartLongInstall(plan, run));

    HWND box = AskToCancel(run);
    ASSERT_TRUE(box);
    Answer(box, IDYES);
    bool finishSeen = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (run.process.Running()) {
                finishSeen = finishSeen || IsShown(run[ids::finishpage]);
            }
            return !run.process.Running();
        },
        kInstallWaitMs));
    EXPECT_FALSE(finishSeen);
    EXPECT_FALSE(run.process.FindMessageBox());
    DWORD code = 99;
    EXPECT_TRUE(run.process.WaitForExit(kWaitMs, &code));
    EXPECT_EQ(code, 5u) << "cancelled during the install";

    // Everything the install wrote is gone again, and nothing was registered.
    EXPECT_FALSE(FileExists(run.dest)) << "rolled back";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey + plan.product.mainExe));
}

// The same with solid LZMA streams: the decoding thread stops with the
// install, and everything written is rolled back.
TEST(Cancel, SolidInstallAnsweredYesRollsBack) {
    InstallerPlan plan = LongPlan("Solid");
    plan.store = false;
    plan.lzma = true;
    Running run("cancel-solid");
    ASSERT_TRUE(StartLongInstall(plan, run));
    HWND box = AskToCancel(run);
    ASSERT_TRUE(box);
    Answer(box, IDYES);
    DWORD code = 99;
    EXPECT_TRUE(run.process.WaitForExit(kInstallWaitMs, &code));
    EXPECT_EQ(code, 5u) << "cancelled during the install";
    EXPECT_FALSE(FileExists(run.dest)) << "rolled back";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey + plan.product.mainExe));
}

// A cancel during an install over an earlier install of the same product
// puts the earlier one back, byte for byte, entry and all.
TEST(Cancel, OverAnEarlierInstallPutsItBack) {
    InstallerPlan earlier = LongPlan("Again");
    earlier.files = {FileOf("", "part1.bin", BytesOf("the earlier part 1")),
                     FileOf("", "zz-last.txt", BytesOf("the earlier last file"))};
    Running run("cancel-again");
    const std::string dest = run.folder / "dest";
    ASSERT_EQ(BuildInstallerFile(earlier, run.folder / "earlier.exe"), "");
    SetupProcess first;
    DWORD code = 99;
    ASSERT_TRUE(first.Start(run.folder / "earlier.exe", "/S /D=" + dest));
    ASSERT_TRUE(first.WaitForExit(kInstallWaitMs, &code));
    ASSERT_EQ(code, 0u);
    const std::string entry = ProductEntryKey(earlier.product);
    const std::string location = ReadMachineValue(entry, kInstallLocationValue);
    ASSERT_EQ(location, dest);
    const std::string record = ReadText(ReadMachineValue(entry, kInstallRecordValue));

    const InstallerPlan plan = LongPlan("Again");
    ASSERT_TRUE(StartLongInstall(plan, run));
    EXPECT_EQ(run.offered, dest) << "the installed folder is the destination offered";
    HWND box = AskToCancel(run);
    ASSERT_TRUE(box);
    Answer(box, IDYES);
    EXPECT_TRUE(run.process.WaitForExit(kInstallWaitMs, &code));
    EXPECT_EQ(code, 5u) << "cancelled during the install";

    EXPECT_EQ(ReadBytes(dest + "\\part1.bin"), earlier.files[0].data);
    EXPECT_EQ(ReadBytes(dest + "\\zz-last.txt"), earlier.files[1].data);
    for (int i = 2; i <= kParts; ++i)
        EXPECT_FALSE(FileExists(dest + "\\part" + std::to_string(i) + ".bin"));
    EXPECT_EQ(ReadMachineValue(entry, kInstallLocationValue), dest);
    EXPECT_EQ(ReadText(ReadMachineValue(entry, kInstallRecordValue)), record);

    SetupProcess removal;
    ASSERT_TRUE(removal.StartCommandLine(ReadMachineValue(entry, kQuietUninstallStringValue)));
    EXPECT_TRUE(removal.WaitForExit(kInstallWaitMs, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(FileExists(dest));
}
