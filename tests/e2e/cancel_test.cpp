// Cancelling a running install: the engine is paused while the question is
// open; No lets the install run on to the finish page, Yes ends the program
// once the file being extracted is complete.
#include <gtest/gtest.h>

#include <string>

#include "engine/registration.h"
#include "app/controlids.h"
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

    // Every file the engine began is whole; the files after it were never begun.
    int begun = 0;
    for (const ArchiveFile& file : plan.files) {
        const std::int64_t size = FileSize(run.dest + "\\" + file.fileName);
        if (size < 0) continue;
        ++begun;
        EXPECT_EQ(size, static_cast<std::int64_t>(file.data.size())) << file.fileName;
    }
    EXPECT_GE(begun, 1);
    EXPECT_FALSE(FileExists(run.dest + "\\zz-last.txt"));
    // Nothing was registered.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey + plan.product.mainExe));
}
