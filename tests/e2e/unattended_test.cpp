// Installs and uninstalls with nobody at the screen: the switches of
// setup.exe and of its uninstaller, their exit codes and logs, and the entry
// in the list of installed programs, run against the real programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/controlids.h"
#include "cmfunit/folders.h"
#include "engine/registration.h"
#include "tests/common/productplaces.h"
#include "tests/common/registrykeys.h"
#include "tests/common/tempfolder.h"
#include "tests/e2e/driver.h"
#include "tests/e2e/machinestate.h"
#include "tests/e2e/installrun.h"

namespace {

using namespace e2e;

// Builds installers from small plans, runs them from whole command lines and compares exit codes,
// log text, files and registry values with what the plan asks for. Plan describes the product,
// BuildInstallerFile turns it into setup.exe, RunCommand runs that and watches for windows, and
// the checks derive folders and key names from the same plan. QuietUninstall removes the product
// through its registered command, so it has to come before Clean, which deletes the registry entry
// holding that command. Where a box must be answered, the tests drive SetupProcess directly.
constexpr DWORD kRunWaitMs = 180000;  // services take up to 20 s a slot

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

std::string WindowsFolder() {
    char buffer[MAX_PATH] = {};
    GetWindowsDirectoryA(buffer, MAX_PATH);
    return buffer;
}

std::string ProgramFiles() { return GetProgramFilesPath().Value(); }

// A product with files in two folders, shortcuts and, when asked, a service.
InstallerPlan Plan(const std::string& tag, bool withService = false) {
    // The tag goes into the product name, the main program and both folders, so different tags
    // share no key or product folder. The order of the files matters to the tests: the main
    // program is listed before anything below \data, and table.bin at index 2 follows notes.txt,
    // the file that the tests block.
    InstallerPlan plan;
    ProductDescription& d = plan.product;
    d.name = "Orvalent Quiet " + tag;
    d.version = "2.5 beta";
    d.mainExe = "orvquiet" + tag + ".exe";
    d.defaultFolder = "\\Glenthorpe E2E\\Quiet " + tag;
    d.startMenuFolder = "\\Glenthorpe E2E\\Quiet " + tag;
    plan.files.push_back(FileOf("", d.mainExe, ReadBytes(DemoProgramPath())));
    plan.files.push_back(FileOf("\\data", "notes.txt", BytesOf("notes\r\n")));
    plan.files.push_back(FileOf("\\data", "table.bin", RandomBytes(70000, 3)));
    d.shortcuts = {{"Notes", "data\\notes.txt"}};
    if (withService) {
        // The test service's name is its file name without ".exe".
        const std::string service = "OrvQuietSvc" + tag + Pid();
        plan.files.push_back(FileOf("", service + ".exe", ReadBytes(TESTSERVICE_EXE_PATH)));
        d.services = {{service, service + ".exe"}};
    }
    plan.hasLicence = true;  // accepted by whoever runs a silent install
    plan.licence = "Terms.";
    return plan;
}

// defaultFolder begins with a backslash, so plain concatenation is enough: with Program Files at
// C:\Program Files, tag T1 gives C:\Program Files\Glenthorpe E2E\Quiet T1.
std::string DefaultFolder(const InstallerPlan& plan) {
    return ProgramFiles() + plan.product.defaultFolder;
}

// Every file below `folder`, relative path -> content.
std::map<std::string, std::vector<std::uint8_t>> FilesBelow(const std::string& folder,
                                                            const std::string& relative = "") {
    // Keys are relative to the top folder and begin with a backslash, such as \data\notes.txt.
    // Folders add no entry of their own, so an empty one does not show in a comparison.
    std::map<std::string, std::vector<std::uint8_t>> files;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + relative + "\\*").c_str(), &data);
    // A missing folder gives the same empty map as an empty one, so two equal results prove
    // nothing unless one of them is also known to hold files.
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = relative + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (auto& [below, bytes] : FilesBelow(folder, path)) files[below] = std::move(bytes);
        } else {
            files[path] = ReadBytes(folder + path);
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return files;
}

// A process started from a whole command line, as a script or a package
// manager starts it, watched for visible top-level windows of its own
// throughout the run.
struct CommandRun {
    bool started = false;
    bool ended = false;
    // Starts at a value that no test expects, so a program that never started cannot pass for one
    // that ended with 0.
    DWORD exitCode = 0xFFFFFFFF;
    bool windowSeen = false;
};

// param points to the process id on the way in and carries the answer out: 0 means that a visible
// window of that process turned up, and FALSE then ends the enumeration. Windows of child
// processes do not count, as their owner has another id.
BOOL CALLBACK FindVisibleOf(HWND window, LPARAM param) {
    auto* pid = reinterpret_cast<DWORD*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == *pid && IsWindowVisible(window)) {
        *pid = 0;  // found
        return FALSE;
    }
    return TRUE;
}

// Looks for a window, waits up to 50 ms for the end, and repeats; 180000 / 50 gives at most 3600
// rounds. The look comes before the wait, so even a very short run is checked once. windowSeen
// stays true once set. If the start fails, the result says neither started nor ended.
CommandRun RunCommand(const std::string& commandLine) {
    CommandRun run;
    SetupProcess process;
    if (!process.StartCommandLine(commandLine)) return run;
    run.started = true;
    for (DWORD waited = 0; waited < kRunWaitMs && !run.ended; waited += 50) {
        // A fresh copy in each round, because the callback overwrites it to report a find.
        DWORD pid = process.Id();
        EnumWindows(FindVisibleOf, reinterpret_cast<LPARAM>(&pid));
        if (pid == 0) run.windowSeen = true;
        run.ended = process.WaitForExit(50, &run.exitCode);
    }
    return run;  // a process still running is killed here
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Runs the product's QuietUninstallString exactly as it stands in the registry.
CommandRun QuietUninstall(const InstallerPlan& plan) {
    const std::string command =
        ReadMachineValue(ProductEntryKey(plan.product), kQuietUninstallStringValue);
    EXPECT_FALSE(command.empty()) << "no QuietUninstallString";
    if (command.empty()) return {};
    return RunCommand(command);
}

void ExpectRemoved(const InstallerPlan& plan, const std::string& folder) {
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << folder;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductEntryKey(plan.product)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey + plan.product.mainExe));
}

// Removes what a row may have left, whatever happened.
void Clean(const InstallerPlan& plan) {
    const std::string appPaths = kAppPathsKey + plan.product.mainExe;
    if (const std::string desktop = ReadMachineValue(appPaths, kDesktopValue); !desktop.empty())
        DeleteFileA(desktop.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, appPaths.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductEntryKey(plan.product).c_str());
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

enum class Kind { Good, Damaged, Bare };
struct Row {
    const char* what;
    Kind kind;
    std::string arguments;  // after the program; {log} is filled in
    std::string dest;       // where the files must go; "" for the default folder
    DWORD exitCode;
    bool installed;       // the files and the entry are there
    bool windowsAllowed;  // /passive shows its progress
    std::vector<std::string> logLines;
};

// Runs each row's command line against an installer of its own (products
// named `tag` and the row's number) and checks its outcome, log and files;
// what was installed is removed by its registered quiet command line.
void RunRows(const std::vector<Row>& rows, const std::string& root, const std::string& tag,
             const std::string& blocked = "");

}  // namespace

// One table of command lines against the real setup.exe.
TEST(Unattended, CommandLines) {
    const TempFolder temp("quiet");
    const std::string root = temp.Path() + "\\";
    const std::string blocked = root + "blocked";  // its "data" is a file
    const std::string spaced = "C:\\Orv Quiet " + Pid() + "\\Some Where\\Product Files";
    const std::vector<Row> rows = {
        {"silent",
         Kind::Good,
         "/S /LOG={log}",
         "",
         0,
         true,
         false,
         {"command line: /S /LOG=", "product Orvalent Quiet", "file ", "registry HKLM\\",
          "shortcut ", "outcome: done, exit code 0"}},
        {"silent, a destination with blanks, unquoted",
         Kind::Good,
         "/LOG={log} /s /D=" + spaced,
         spaced,
         0,
         true,
         false,
         {"destination " + spaced}},
        {"quiet, a quoted destination",
         Kind::Good,
         "/quiet /LOG={log} /D=\"" + spaced + "\"",
         spaced,
         0,
         true,
         false,
         {"destination " + spaced}},
        {"passive",
         Kind::Good,
         "/passive /LOG={log}",
         "",
         0,
         true,
         true,
         {"outcome: done, exit code 0"}},
        {"silent, a damaged installer",
         Kind::Damaged,
         "/S /LOG={log}",
         "",
         1,
         false,
         false,
         {"error: ", "exit code 1"}},
        {"silent, the bare program",
         Kind::Bare,
         "/S /LOG={log}",
         "",
         1,
         false,
         false,
         {"error: No install files attached!", "exit code 1"}},
        {"silent, a folder that cannot be made",
         Kind::Good,
         "/S /LOG={log} /D=" + blocked,
         blocked,
         4,
         false,
         false,
         {"error: \\data\\notes.txt could not be extracted", "rolled back",
          "error: An error occurred during the installation process.", "exit code 4"}},
        {"an unknown switch",
         Kind::Good,
         "/S /LOG={log} /bogus",
         "",
         1,
         false,
         false,
         {"error: Unknown switch: /bogus", "exit code 1"}},
        {"a destination that is not a whole path",
         Kind::Good,
         "/S /LOG={log} /D=Program\\X",
         "",
         1,
         false,
         false,
         {"not a complete path", "exit code 1"}},
        {"the Windows folder as destination",
         Kind::Good,
         "/S /LOG={log} /D=" + WindowsFolder(),
         "",
         1,
         false,
         false,
         {"cannot be used", "exit code 1"}},
    };
    RunRows(rows, root, "T", blocked);
    RemoveDirectoryA(spaced.c_str());
    RemoveDirectoryA(("C:\\Orv Quiet " + Pid() + "\\Some Where").c_str());
    RemoveDirectoryA(("C:\\Orv Quiet " + Pid()).c_str());
}

// The switches deployment tools send to other installers (Inno Setup's) are
// understood, and a line they spoil never waits on a box.
TEST(Unattended, DeploymentToolSwitches) {
    const TempFolder temp("deploy");
    const std::string root = temp.Path() + "\\";
    const std::string dest = root + "Deployed Here\\Product";
    const std::vector<Row> rows = {
        {"very silent, no boxes, no restart, a folder",
         Kind::Good,
         "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /LOG={log} /DIR=" + dest,
         dest,
         0,
         true,
         false,
         {"destination " + dest, "outcome: done, exit code 0"}},
        {"very silent and an unknown switch",
         Kind::Good,
         "/VERYSILENT /NOSUCH /LOG={log}",
         "",
         1,
         false,
         false,
         {"error: Unknown switch: /NOSUCH", "exit code 1"}},
        {"the folder not last, the silent switch behind it",
         Kind::Good,
         "/LOG={log} /DIR=" + dest + " /VERYSILENT",
         "",
         1,
         false,
         false,
         {"error: The folder of /DIR= holds the switch /VERYSILENT", "exit code 1"}},
    };
    RunRows(rows, root, "D");
}

namespace {

void RunRows(const std::vector<Row>& rows, const std::string& root, const std::string& tag,
             const std::string& blocked) {
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const InstallerPlan plan = Plan(tag + std::to_string(++n));
        const std::string exe = root + "setup" + tag + std::to_string(n) + ".exe";
        if (row.kind == Kind::Bare) {
            ASSERT_TRUE(CopyFileA(SetupImagePath().c_str(), exe.c_str(), FALSE));
        } else {
            ASSERT_EQ(BuildInstallerFile(plan, exe), "");
            if (row.kind == Kind::Damaged) {
                // A directory said to hold more entries than the archive has room for.
                std::vector<std::uint8_t> bytes = ReadBytes(exe);
                std::int32_t archiveEnd = 0;
                std::memcpy(&archiveEnd, &bytes[bytes.size() - 7796 + 0x1B64], 4);
                const std::int32_t count = 0x7FFFFFFF;
                std::memcpy(&bytes[static_cast<std::size_t>(archiveEnd) - 4], &count, 4);
                ASSERT_TRUE(WriteBytes(exe, bytes));
            }
        }
        if (!blocked.empty() && row.dest == blocked) {
            ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr));
            ASSERT_TRUE(WriteBytes(blocked + "\\data", BytesOf("in the way")));
        }
        const std::string log = root + "log" + tag + std::to_string(n) + ".txt";
        std::string arguments = row.arguments;
        arguments.replace(arguments.find("{log}"), 5, log);

        const CommandRun run = RunCommand(Quoted(exe) + " " + arguments);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, row.exitCode);
        if (!row.windowsAllowed) {
            EXPECT_FALSE(run.windowSeen) << "a window appeared";
        }
        const std::string text = ReadText(log);
        for (const std::string& line : row.logLines) {
            EXPECT_TRUE(Contains(text, line)) << line;
        }
        EXPECT_TRUE(Contains(text, "command line: ")) << text;

        const std::string dest = row.dest.empty() ? DefaultFolder(plan) : row.dest;
        if (row.installed) {
            for (const ArchiveFile& file : plan.files)
                EXPECT_EQ(ReadBytes(dest + file.relativeFolder + "\\" + file.fileName), file.data)
                    << file.fileName;
            const CommandRun removal = QuietUninstall(plan);
            EXPECT_TRUE(removal.ended);
            EXPECT_EQ(removal.exitCode, 0u);
            EXPECT_FALSE(removal.windowSeen) << "the uninstaller showed a window";
            ExpectRemoved(plan, dest);
        } else if (row.exitCode == 4) {
            // What was written before the failure is undone.
            EXPECT_FALSE(FileExists(dest + "\\" + plan.product.mainExe));
        } else {
            EXPECT_EQ(GetFileAttributesA(DefaultFolder(plan).c_str()), INVALID_FILE_ATTRIBUTES);
        }
        Clean(plan);
    }
}

}  // namespace

// A silent install leaves exactly what the wizard leaves: the same files,
// registry values, services and shortcuts.
TEST(Unattended, SilentInstallsWhatTheWizardInstalls) {
    const InstallerPlan plan = Plan("Same", true);
    const TempFolder temp("same");
    const std::string root = temp.Path() + "\\";
    const std::string exe = root + "setup.exe";
    ASSERT_EQ(BuildInstallerFile(plan, exe), "");
    const std::string folder = DefaultFolder(plan);
    const std::string appPaths = kAppPathsKey + plan.product.mainExe;
    const std::string uninstallKey = ProductEntryKey(plan.product);
    const std::string service = plan.product.services[0].name;

    struct Snapshot {
        std::map<std::string, std::vector<std::uint8_t>> files;
        std::map<std::string, std::string> appPaths, uninstall;
        std::map<std::string, std::vector<std::uint8_t>> menu;
        std::vector<std::uint8_t> desktopLink;
    };
    auto take = [&] {
        Snapshot s;
        s.files = FilesBelow(folder);
        s.appPaths = ValuesOf(appPaths);
        s.uninstall = ValuesOf(uninstallKey);
        s.menu = FilesBelow(GetProgramsPath(true).Value() + plan.product.startMenuFolder);
        s.desktopLink = ReadBytes(s.appPaths[kDesktopValue]);
        return s;
    };

    const InstallRun wizard = RunInstaller(exe, folder, kRunWaitMs);
    ASSERT_TRUE(wizard.finishPage);
    EXPECT_EQ(wizard.exitCode, 0u);
    const Snapshot interactive = take();
    const CommandRun removal = QuietUninstall(plan);
    ASSERT_EQ(removal.exitCode, 0u);
    ExpectRemoved(plan, folder);

    const CommandRun silent = RunCommand(Quoted(exe) + " /S");
    ASSERT_TRUE(silent.ended);
    EXPECT_EQ(silent.exitCode, 0u);
    EXPECT_FALSE(silent.windowSeen);
    const Snapshot quiet = take();
    EXPECT_EQ(quiet.files, interactive.files);
    EXPECT_EQ(quiet.appPaths, interactive.appPaths);
    EXPECT_EQ(quiet.uninstall, interactive.uninstall);
    EXPECT_EQ(quiet.menu.size(), interactive.menu.size());
    EXPECT_FALSE(quiet.desktopLink.empty());
    EXPECT_FALSE(quiet.files.empty());

    // The service runs as after the wizard.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE handle = OpenServiceA(manager, service.c_str(), SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    EXPECT_TRUE(handle && QueryServiceStatus(handle, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    if (handle) CloseServiceHandle(handle);
    CloseServiceHandle(manager);

    EXPECT_EQ(QuietUninstall(plan).exitCode, 0u);
    ExpectRemoved(plan, folder);
    Clean(plan);
}

// The entry in the list of installed programs, read back, and Wine's own
// list showing the product.
TEST(Unattended, UninstallEntryIsComplete) {
    InstallerPlan plan = Plan("Entry");
    plan.product.publisher = "Glenthorpe Software";
    plan.product.url = "https://glenthorpe.example/quiet";
    const TempFolder temp("entry");
    const std::string root = temp.Path() + "\\";
    const std::string exe = root + "setup.exe";
    ASSERT_EQ(BuildInstallerFile(plan, exe), "");
    ASSERT_EQ(RunCommand(Quoted(exe) + " /S").exitCode, 0u);

    const std::string folder = DefaultFolder(plan);
    const std::map<std::string, std::string> v = ValuesOf(ProductEntryKey(plan.product));
    // The product's own uninstaller, named by its identity, made from the
    // publisher and the name.
    ASSERT_EQ(IdOf(plan.product), "GlenthorpeSoftware.OrvalentQuietEntry");
    const std::string uninstall =
        Quoted(UninstallerOf(plan.product)) + " -ui GlenthorpeSoftware.OrvalentQuietEntry";
    auto at = [&](const char* name) { return v.count(name) ? v.at(name) : "(missing)"; };
    EXPECT_EQ(at(kUninstallDisplayNameValue), plan.product.name);
    EXPECT_EQ(at(kUninstallStringValue), uninstall);
    EXPECT_EQ(at(kQuietUninstallStringValue), uninstall + " /S");
    EXPECT_EQ(at(kDisplayVersionValue), "2.5 beta");
    EXPECT_EQ(at(kPublisherValue), "Glenthorpe Software");
    EXPECT_EQ(at(kUrlInfoAboutValue), "https://glenthorpe.example/quiet");
    EXPECT_EQ(at(kInstallLocationValue), folder);
    EXPECT_EQ(at(kDisplayIconValue), folder + "\\" + plan.product.mainExe);
    std::size_t bytes = 0;
    for (const ArchiveFile& file : plan.files) bytes += file.data.size();
    EXPECT_EQ(at(kEstimatedSizeValue), "#" + std::to_string((bytes + 1023) / 1024));
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    EXPECT_EQ(at(kInstallDateValue), date);
    EXPECT_EQ(at(kNoModifyValue), "#1");
    EXPECT_EQ(at(kNoRepairValue), "#1");
    EXPECT_EQ(at(kInstallRecordValue), RecordOf(plan.product));

    // Wine's list of installed programs.
    const std::string list = root + "list.txt";
    const CommandRun wineList =
        RunCommand("cmd.exe /c uninstaller.exe --list > " + Quoted(list) + " 2>&1");
    EXPECT_TRUE(wineList.ended);
    EXPECT_TRUE(Contains(ReadText(list), plan.product.name)) << ReadText(list);

    EXPECT_EQ(QuietUninstall(plan).exitCode, 0u);
    ExpectRemoved(plan, folder);
    EXPECT_TRUE(ValuesOf(ProductEntryKey(plan.product)).empty()) << "nothing of the entry left";
    Clean(plan);
}

// A file of the installed folder held open during a silent uninstall: it
// is deleted when Windows restarts, with its folders, and everything else
// goes now; the exit code 3010 and the log say that a restart is needed.
TEST(Unattended, UninstallLeavesAFileInUseToTheRestart) {
    PendingRenamesKept renames;
    const InstallerPlan plan = Plan("Held");
    const TempFolder temp("held");
    const std::string root = temp.Path() + "\\";
    const std::string exe = root + "setup.exe";
    ASSERT_EQ(BuildInstallerFile(plan, exe), "");
    ASSERT_EQ(RunCommand(Quoted(exe) + " /S").exitCode, 0u);
    const std::string folder = DefaultFolder(plan);
    const std::string held = folder + "\\data\\notes.txt";
    const std::string log = root + "uninstall.txt";

    HANDLE file = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string command =
        ReadMachineValue(ProductEntryKey(plan.product), kQuietUninstallStringValue);
    const CommandRun run = RunCommand(command + " /LOG=" + Quoted(log));
    CloseHandle(file);
    EXPECT_EQ(run.exitCode, 3010u);
    EXPECT_FALSE(run.windowSeen);
    const std::string text = ReadText(log);
    EXPECT_TRUE(Contains(text, held + " is in use: deleted when Windows restarts")) << text;
    EXPECT_TRUE(Contains(text, "exit code 3010")) << text;

    EXPECT_TRUE(FileExists(held));
    EXPECT_FALSE(FileExists(folder + "\\" + plan.product.mainExe));
    EXPECT_FALSE(FileExists(folder + "\\data\\table.bin"));
    // The copy that ran the uninstall registers itself for deletion as it
    // ends, beside these; the list is read until it holds all three.
    const std::vector<std::string> waiting = {held, folder + "\\data", folder};
    std::vector<std::string> pending;
    WaitUntil(
        [&] {
            pending = PendingFileRenames();
            return std::all_of(waiting.begin(), waiting.end(), [&](const std::string& path) {
                return HasPendingRename(pending, path, "");
            });
        },
        10000);
    std::string listed;
    for (const std::string& entry : pending) listed += "[" + entry + "] ";
    for (const std::string& path : waiting)
        EXPECT_TRUE(HasPendingRename(pending, path, "")) << path << "; pending: " << listed;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductEntryKey(plan.product)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey + plan.product.mainExe));
    // What the restart would have done.
    RemoveTree(folder);
    Clean(plan);
}

// A file of the product held open during an install without questions: its
// new content goes beside it and replaces it when Windows restarts; the rest
// is installed and registered, and the exit code is 3010. The folder held
// files before, which only the log mentions.
TEST(Unattended, InstallReplacesAFileInUseAtTheRestart) {
    for (const char* mode : {"/S", "/passive"}) {
        SCOPED_TRACE(mode);
        PendingRenamesKept renames;
        // Both rounds use the same product, so the uninstall and Clean at the end of a round are
        // needed before the other mode starts.
        const InstallerPlan plan = Plan("InUse");
        const TempFolder temp("inuse");
        const std::string exe = temp / "setup.exe";
        const std::string log = temp / "install.txt";
        ASSERT_EQ(BuildInstallerFile(plan, exe), "");
        const std::string dest = temp / "dest";
        const std::string held = dest + "\\data\\notes.txt";
        ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((dest + "\\data").c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(held, BytesOf("old notes")));
        HANDLE file = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const CommandRun run =
            RunCommand(Quoted(exe) + " " + mode + " /LOG=" + Quoted(log) + " /D=" + dest);
        CloseHandle(file);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 3010u);
        const std::string text = ReadText(log);
        EXPECT_TRUE(Contains(
            text, "the folder " + dest + " already exists and holds files; installing into it"))
            << text;
        EXPECT_TRUE(Contains(text, held + " is in use: replaced when Windows restarts")) << text;
        EXPECT_TRUE(Contains(
            text, "outcome: done; Windows must be restarted to complete it, exit code 3010"))
            << text;

        // Until the restart the old text stays under the real name, with the new text beside it
        // and a queued rename from the second to the first.
        EXPECT_EQ(ReadText(held), "old notes");
        EXPECT_EQ(ReadText(held + ".new"), "notes\r\n");
        EXPECT_TRUE(HasPendingRename(PendingFileRenames(), held + ".new", held));
        // table.bin is listed after notes.txt, so its content shows that the install did not stop
        // at the held file.
        EXPECT_EQ(ReadBytes(dest + "\\data\\table.bin"), plan.files[2].data) << "after the file";
        EXPECT_EQ(ReadMachineValue(kAppPathsKey + plan.product.mainExe, kPathValue), dest);
        EXPECT_EQ(QuietUninstall(plan).exitCode, 0u) << "with the file free again";
        Clean(plan);
    }
}

// The usage box, an uninstall with nothing registered, and a cancel before
// the install began, each with its exit code.
TEST(Unattended, UsageNothingToRemoveAndEarlyCancel) {
    const InstallerPlan plan = Plan("Usage");
    const TempFolder temp("usage");
    const std::string root = temp.Path() + "\\";
    const std::string exe = root + "setup.exe";
    ASSERT_EQ(BuildInstallerFile(plan, exe), "");
    {
        SetupProcess process;
        ASSERT_TRUE(process.Start(exe, "/?"));
        HWND box = process.WaitForMessageBox();
        ASSERT_TRUE(box);
        const MessageBoxInfo info = ReadMessageBox(box);
        EXPECT_EQ(info.caption, "Orvalent");
        EXPECT_TRUE(Contains(info.text, "/S")) << info.text;
        EXPECT_TRUE(Contains(info.text, "/D=")) << info.text;
        Answer(box, IDOK);
        // 99 is none of the expected codes, so a code that was never filled in cannot pass.
        DWORD code = 99;
        EXPECT_TRUE(process.WaitForExit(kWaitMs, &code));
        EXPECT_EQ(code, 0u);
    }
    {
        // With /S the failure has to show in the exit code, without an error box.
        const CommandRun run = RunCommand(Quoted(exe) + " -ui NeverInstalled" + Pid() + ".exe /S");
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_FALSE(run.windowSeen);
    }
    {
        SetupProcess process;
        ASSERT_TRUE(process.Start(exe, ""));
        HWND wizard = process.WaitForWizard();
        ASSERT_TRUE(wizard);
        // Cancel is pressed on the first page, so nothing is installed yet; that gives 2, distinct
        // from 1 for a start that failed and 4 for an install rolled back.
        ASSERT_TRUE(Click(Control(wizard, ids::cancel)));
        HWND question = process.WaitForMessageBox();
        ASSERT_TRUE(question);
        Answer(question, IDYES);
        DWORD code = 99;
        EXPECT_TRUE(process.WaitForExit(kWaitMs, &code));
        EXPECT_EQ(code, 2u) << "cancelled before the install began";
    }
}
