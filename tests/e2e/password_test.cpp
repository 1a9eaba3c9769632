// Password-protected installers, run for real: the password page of the
// wizard, /PASSWORD= with /S and /passive, and installers that store no
// check, each with the right and wrong passwords.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/controlids.h"
#include "engine/registration.h"
#include "tests/common/productplaces.h"
#include "tests/common/registrykeys.h"
#include "tests/common/tempfolder.h"
#include "tests/e2e/driver.h"

namespace {

using namespace e2e;

// The wrong passwords in the table are near misses of this one: other case ("open sesame 42"), its
// beginning ("Open sesame") and a word out of it ("sesame").
constexpr char kRight[] = "Open sesame 42";
constexpr char kWrongPassword[] = "The password is not correct.";
constexpr char kInstallError[] = "An error occurred during the installation process.";

// The tag goes into the product name, the main program and the default folder, so the registry
// keys of one row cannot be those of another. The caller still sets how the files are stored,
// whether a check is stored and the licence.
InstallerPlan Plan(const std::string& tag) {
    InstallerPlan plan;
    ProductDescription& d = plan.product;
    d.name = "Orvalent Locked " + tag;
    d.version = "3.1";
    d.mainExe = "orvlocked" + tag + ".exe";
    d.defaultFolder = "\\Glenthorpe E2E\\Locked " + tag;
    plan.files = {FileOf("", d.mainExe, ReadBytes(DemoProgramPath())),
                  FileOf("\\data", "notes.txt", BytesOf("notes\r\n")),
                  FileOf("\\data", "table.bin", RandomBytes(70000, 5))};
    plan.password = kRight;
    return plan;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// GetFocus answers just for the calling thread's own input queue, and the wizard runs in another
// process, so its window thread is asked instead. If that fails the zeroed struct gives nullptr,
// which equals no control.
HWND FocusOf(HWND form) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info);
    return info.hwndFocus;
}

// The product's files at `dest`, byte for byte.
void ExpectInstalled(const InstallerPlan& plan, const std::string& dest) {
    // The relative folder brings its own leading backslash or is empty: "" gives dest\notes.txt,
    // "\data" gives dest\data\notes.txt.
    for (const ArchiveFile& file : plan.files)
        EXPECT_EQ(ReadBytes(dest + file.relativeFolder + "\\" + file.fileName), file.data)
            << file.fileName;
}

// Removes the product as a package manager would (the uninstaller asks for
// no password), then whatever a failed row may have left.
void Remove(const InstallerPlan& plan, const std::string& dest, bool installed) {
    const std::string uninstallKey = ProductEntryKey(plan.product);
    if (installed) {
        const std::string quiet = ReadMachineValue(uninstallKey, kQuietUninstallStringValue);
        EXPECT_EQ(RunToEnd(quiet), 0u) << quiet;
        EXPECT_FALSE(Exists(dest)) << "removed by the uninstaller";
    }
    const std::string appPaths = kAppPathsKey + plan.product.mainExe;
    if (const std::string desktop = ReadMachineValue(appPaths, kDesktopValue); !desktop.empty())
        DeleteFileA(desktop.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, appPaths.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, uninstallKey.c_str());
    RemoveTree(dest);
}

// Through the wizard: the password page after the licence (or the welcome
// page), each of `typed` tried on it in turn ("": what the page holds).
struct WizardRun {
    // The starting values mean "not reached": a negative time was not measured, and an exit code
    // of 0xFFFFFFFF matches no row of the table, so a run that returns early fails there.
    bool reachedPage = false;
    std::string boxText;         // the box the install ended with, if any
    bool finished = false;       // the finish page was reached and left
    double passwordMs = -1;      // from Next on the password page to the destination page
    double installStartMs = -1;  // from Next on the destination page to the installing page
    DWORD exitCode = 0xFFFFFFFF;
};

// Plays the user: it starts the installer, walks page by page to the end and records what it saw.
// All entries of `typed` but the last must be refused with a box; the last must lead on to the
// destination page. That page says nothing about the password being right when the installer
// stores no check. Failed expectations are reported here, and an early return leaves the rest of
// the WizardRun at its starting values.
WizardRun DriveWizard(const std::string& exe, const InstallerPlan& plan,
                      const std::vector<std::string>& typed, const std::string& dest,
                      const std::string& arguments, const std::string& screenshots) {
    WizardRun run;
    SetupProcess process;
    if (!process.Start(exe, arguments)) return run;
    HWND form = process.WaitForWizard();
    if (!form) return run;
    const auto control = [&](int id) { return Control(form, id); };
    const auto shown = [&](int id) { return IsShown(control(id)); };
    const auto waitPage = [&](int id) { return WaitUntil([&] { return shown(id); }); };
    // Fetched once and used for the whole run, also after going back and forth between pages.
    HWND edit = control(ids::password), next = control(ids::next), back = control(ids::back);

    // Leaves the welcome page.
    Click(next);
    if (plan.hasLicence) {
        EXPECT_TRUE(waitPage(ids::licensepage));
        Click(control(ids::agree));
        Click(next);
    }
    run.reachedPage = waitPage(ids::passwordpage);
    if (!run.reachedPage) return run;
    EXPECT_TRUE(IsEnabled(back));
    {
        // The label as high as its wrapped text, the edit box below it.
        HWND label = control(ids::passwordlabel);
        // Both rectangles are relative to the control's own parent, so comparing label and edit
        // box needs the two to share one.
        const RECT text = BoundsIn(label, GetParent(label)), box = BoundsIn(edit, GetParent(edit));
        EXPECT_EQ(text.bottom - text.top,
                  WrappedTextHeight(WindowText(label), text.right - text.left, false));
        EXPECT_EQ(box.top, text.bottom + 8);
    }
    // In this function `arguments` is either empty or holds /PASSWORD=, which decides whether the
    // page starts out blank with Next disabled or filled with Next enabled.
    if (arguments.empty()) {
        EXPECT_FALSE(IsEnabled(next)) << "Next waits for a password";
        if (!screenshots.empty()) SaveScreenshotTo(form, screenshots, "password-empty");
    } else {
        EXPECT_TRUE(IsEnabled(next)) << "/PASSWORD= filled the page";
    }
    // The focus moves in the other process some time after the page shows, so it is polled instead
    // of read once.
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(form) == edit; })) << "focused";

    // Back and forth: the page comes again after the licence or welcome page.
    Click(back);
    EXPECT_TRUE(waitPage(plan.hasLicence ? ids::licensepage : ids::welcomepage));
    Click(next);
    EXPECT_TRUE(waitPage(ids::passwordpage));

    // With {"open sesame 42", "Open sesame", kRight} the first two passes take the box branch and
    // the third goes on to the destination page.
    for (std::size_t i = 0; i < typed.size(); ++i) {
        // An empty entry leaves the edit box alone, so the password that /PASSWORD= put there is
        // the one tried.
        if (!typed[i].empty()) SetWindowTextRemote(edit, typed[i]);
        // Next is enabled by the wizard in answer to the new text, so clicking before that could
        // be lost.
        EXPECT_TRUE(WaitUntil([&] { return IsEnabled(next); }));
        if (i + 1 == typed.size() && !screenshots.empty())
            SaveScreenshotTo(form, screenshots, "password-filled");
        // Taken before the click, so the time covers the whole check of the password.
        const auto clicked = std::chrono::steady_clock::now();
        Click(next);
        if (i + 1 < typed.size()) {
            // A wrong one: the box, then the same page, emptied, for another try.
            HWND box = process.WaitForMessageBox();
            EXPECT_TRUE(box);
            if (!box) return run;
            EXPECT_EQ(ReadMessageBox(box).text, kWrongPassword);
            Answer(box, IDOK);
            // The box must be gone before the page is looked at; otherwise the next round could
            // find this box again and take it for a new refusal.
            EXPECT_TRUE(WaitUntil([&] { return !process.FindMessageBox(); }));
            EXPECT_TRUE(shown(ids::passwordpage));
            EXPECT_TRUE(WaitUntil([&] { return WindowText(edit).empty(); })) << "cleared";
            EXPECT_FALSE(IsEnabled(next));
            EXPECT_TRUE(WaitUntil([&] { return FocusOf(form) == edit; })) << "focused";
            continue;
        }
        EXPECT_TRUE(waitPage(ids::destinationpage));
        run.passwordMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked)
                .count();
    }
    // Reached without the destination page when the last password was not taken. The expectation
    // above has already failed, and there is no install to follow.
    if (!shown(ids::destinationpage)) return run;
    SetWindowTextRemote(control(ids::installpath), dest);
    const auto started = std::chrono::steady_clock::now();
    Click(next);
    HWND box = nullptr;
    // One wait watches for both endings, a message box or the finish page, and on the way notes
    // when the installing page is first seen. The test for a negative time keeps later polls from
    // moving that moment.
    WaitUntil(
        [&] {
            if (run.installStartMs < 0 && shown(ids::installingpage))
                run.installStartMs = std::chrono::duration<double, std::milli>(
                                         std::chrono::steady_clock::now() - started)
                                         .count();
            return (box = process.FindMessageBox()) != nullptr || shown(ids::finishpage);
        },
        kInstallWaitMs);
    // A box here is the install failing. With no check stored, a wrong password passes the
    // password page and shows up at this point.
    if (box) {
        run.boxText = ReadMessageBox(box).text;
        Answer(box, IDOK);
    } else if (shown(ids::finishpage)) {
        // Unticked so that Finish does not open the installed program or the readme, which could
        // keep files in use while Remove runs.
        for (int id : {ids::launch, ids::readme})
            if (IsChecked(control(id))) Click(control(id));
        run.finished = Click(control(ids::finish));
    }
    process.WaitForExit(kWaitMs, &run.exitCode);
    return run;
}

}  // namespace

// One table: how each installer, run each way with each password, ends.
TEST(Password, RightAndWrongPasswords) {
    struct Row {
        const char* what;
        bool store;
        bool checked;  // the installer stores a password check
        bool licence;
        // Interactive: the passwords typed on the page, the last one taken.
        std::vector<std::string> typed;
        // Otherwise the switches ({log} and {dest} are filled in).
        std::string arguments;
        DWORD exitCode;
        bool installed;
        std::vector<std::string> logLines;
        bool lzma = false;  // solid LZMA streams
    };
    const std::string log = " /LOG={log} /D={dest}";
    const std::vector<Row> rows = {
        {"the right password, packed", false, true, true, {kRight}, "", 0, true, {}},
        {"a wrong password, then the right one, stored",
         true,
         true,
         false,
         {"open sesame 42", "Open sesame", kRight},
         "",
         0,
         true,
         {}},
        {"/PASSWORD= fills the page",
         false,
         true,
         false,
         {""},
         "/PASSWORD=\"" + std::string(kRight) + "\"",
         0,
         true,
         {}},
        {"/S, the right password",
         false,
         true,
         false,
         {},
         "/S /PASSWORD=\"" + std::string(kRight) + "\"" + log,
         0,
         true,
         {"command line: /S /PASSWORD=***** /LOG=", "outcome: done, exit code 0"}},
        {"/S, a wrong password",
         false,
         true,
         false,
         {},
         "/S /PASSWORD=sesame" + log,
         1,
         false,
         {"command line: /S /PASSWORD=***** /LOG=", "error: The password is not correct.",
          "exit code 1"}},
        {"/S without a password",
         true,
         true,
         false,
         {},
         "/S" + log,
         1,
         false,
         {"error: This installer is protected by a password", "exit code 1"}},
        {"/passive, a wrong password",
         false,
         true,
         false,
         {},
         "/passive /PASSWORD=sesame" + log,
         1,
         false,
         {"error: The password is not correct.", "exit code 1"}},
        {"no check stored: the right password, packed",
         false,
         false,
         false,
         {kRight},
         "",
         0,
         true,
         {}},
        {"no check stored: a wrong password, packed",
         false,
         false,
         true,
         {"sesame"},
         "",
         1,
         false,
         {}},
        {"no check stored: /S, the right password, stored",
         true,
         false,
         false,
         {},
         "/S /PASSWORD=\"" + std::string(kRight) + "\"" + log,
         0,
         true,
         {"outcome: done, exit code 0"}},
        {"no check stored: /S, a wrong password, stored",
         true,
         false,
         false,
         {},
         "/S /PASSWORD=sesame" + log,
         1,
         false,
         {"error: the password does not decipher the archive", kInstallError, "exit code 1"}},
        {"lzma: /S, the right password",
         false,
         true,
         false,
         {},
         "/S /PASSWORD=\"" + std::string(kRight) + "\"" + log,
         0,
         true,
         {"outcome: done, exit code 0"},
         true},
        {"lzma: a wrong password, then the right one",
         false,
         true,
         false,
         {"Open sesame", kRight},
         "",
         0,
         true,
         {},
         true},
        {"lzma: /S, a wrong password",
         false,
         true,
         false,
         {},
         "/S /PASSWORD=sesame" + log,
         1,
         false,
         {"error: The password is not correct.", "exit code 1"},
         true},
        {"lzma, no check stored: /S, the right password",
         false,
         false,
         false,
         {},
         "/S /PASSWORD=\"" + std::string(kRight) + "\"" + log,
         0,
         true,
         {"outcome: done, exit code 0"},
         true},
        {"lzma, no check stored: /S, a wrong password",
         false,
         false,
         false,
         {},
         "/S /PASSWORD=sesame" + log,
         1,
         false,
         {kInstallError, "exit code 1"},
         true},
    };
    const TempFolder temp("locked");
    const char* screenshots = std::getenv("ORV_SCREENSHOTS");
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        InstallerPlan plan = Plan("P" + std::to_string(++n));
        plan.store = row.store;
        plan.lzma = row.lzma;
        plan.passwordChecked = row.checked;
        plan.hasLicence = row.licence;
        plan.licence = "Terms.";
        const std::string exe = temp / ("setup" + std::to_string(n) + ".exe");
        const std::string dest = temp / ("dest" + std::to_string(n));
        const std::string logFile = temp / ("log" + std::to_string(n) + ".txt");
        ASSERT_EQ(BuildInstallerFile(plan, exe), "");

        DWORD exitCode = 0xFFFFFFFF;
        std::string arguments = row.arguments;
        if (const auto at = arguments.find("{log}"); at != std::string::npos)
            arguments.replace(at, 5, logFile);
        if (const auto at = arguments.find("{dest}"); at != std::string::npos)
            arguments.replace(at, 6, dest);
        if (!row.typed.empty()) {
            const WizardRun run = DriveWizard(
                exe, plan, row.typed, dest, arguments,
                n == 1 && screenshots != nullptr ? std::string(screenshots) : std::string());
            EXPECT_TRUE(run.reachedPage);
            exitCode = run.exitCode;
            EXPECT_EQ(run.finished, row.installed);
            if (!row.installed) {
                EXPECT_EQ(run.boxText, kInstallError);
            }
            if (run.passwordMs >= 0)
                std::printf(
                    "[ %s ] Next on the password page to the destination page: %.0f ms; "
                    "Next on the destination page to the installing page: %.0f ms\n",
                    row.what, run.passwordMs, run.installStartMs);
        } else {
            exitCode = RunToEnd("\"" + exe + "\" " + arguments);
        }
        EXPECT_EQ(exitCode, row.exitCode);
        const std::string text = ReadText(logFile);
        for (const std::string& line : row.logLines) EXPECT_TRUE(Contains(text, line)) << line;
        EXPECT_FALSE(Contains(text, kRight)) << "the log shows the password";
        EXPECT_FALSE(Contains(text, "sesame")) << "the log shows the password";
        if (row.installed) {
            ExpectInstalled(plan, dest);
        } else {
            EXPECT_FALSE(Exists(dest)) << "nothing written";
        }
        Remove(plan, dest, row.installed);
    }
}
