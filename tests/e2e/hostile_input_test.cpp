// Crafted command lines, installers and file-system states against the real
// setup.exe, without a window (/S): each row says what must come of it (the
// exit code, the files left, what the log says and must not say), and every
// crafted installer is judged by `kvzdump test` as setup.exe judged it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/registration.h"
#include "tests/common/productplaces.h"
#include "tests/common/registrykeys.h"
#include "tests/common/tempfolder.h"
#include "tests/e2e/driver.h"
#include "tools/archivedump.h"

namespace {

using namespace e2e;
using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kRunWaitMs = 120000;
constexpr DWORD kBoxWaitMs = 20000;  // a run that shows a box is over once seen

const char kText[] = "Orvalent hostile input: these bytes must arrive unchanged.\r\n";

std::string Pid() { return std::to_string(GetCurrentProcessId()); }

InstallerPlan Plan(const std::string& tag, const std::string& password = "") {
    InstallerPlan plan;
    ProductDescription& d = plan.product;
    d.name = "Orvalent Hostile " + tag + " " + Pid();
    d.version = "1.0";
    d.mainExe = "orvhostile.exe";
    d.defaultFolder = "\\Glenthorpe E2E\\Hostile " + tag + " " + Pid();
    std::string text;
    for (int i = 0; i < 40; ++i) text += kText;
    plan.files = {FileOf("", "notes.txt", BytesOf(text)),
                  FileOf("\\data", "table.bin", RandomBytes(3000, 11))};
    plan.store = true;  // the text stands in the file as it is installed
    plan.password = password;
    return plan;
}

// A process started from a whole UTF-16 command line, as Explorer or a
// script starts it; whether it ever showed a window of its own.
struct CommandRun {
    bool ended = false;
    DWORD exitCode = 0xFFFFFFFF;
    bool windowSeen = false;
};

BOOL CALLBACK FindVisibleOf(HWND window, LPARAM param) {
    auto* pid = reinterpret_cast<DWORD*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == *pid && IsWindowVisible(window)) {
        *pid = 0;
        return FALSE;
    }
    return TRUE;
}

CommandRun RunWide(std::wstring commandLine) {
    CommandRun run;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return run;
    for (DWORD waited = 0; waited < kRunWaitMs && !run.ended; waited += 50) {
        DWORD pid = process.dwProcessId;
        EnumWindows(FindVisibleOf, reinterpret_cast<LPARAM>(&pid));
        if (pid == 0) run.windowSeen = true;
        if (run.windowSeen && waited > kBoxWaitMs) break;
        run.ended = WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0;
    }
    if (run.ended) {
        GetExitCodeProcess(process.hProcess, &run.exitCode);
    } else {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    return wide;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::size_t RecordField(const Bytes& installer, std::size_t field) {
    return installer.size() - kSettingsSize + field;
}

std::size_t ExtensionField(const Bytes& installer, std::size_t field) {
    return RecordField(installer, offsetof(TInstallSettings, Reserved5) + field);
}

// A byte of the installed text changed, where the text lies in the archive.
void FlipText(Bytes& installer) {
    const std::string text = kText;
    const auto at = std::search(installer.begin(), installer.end(), text.begin(), text.end());
    ASSERT_NE(at, installer.end());
    *(at + 3) ^= 0x20;
}

void Clean(const InstallerPlan& plan) {
    const std::string appPaths = kAppPathsKey + plan.product.mainExe;
    if (const std::string desktop = ReadMachineValue(appPaths, kDesktopValue); !desktop.empty())
        DeleteFileA(desktop.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, appPaths.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductEntryKey(plan.product).c_str());
}

std::string ProgramFiles() {
    char buffer[MAX_PATH] = {};
    DWORD size = sizeof buffer;
    RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                 "ProgramFilesDir", RRF_RT_REG_SZ, nullptr, buffer, &size);
    return buffer;
}

}  // namespace

// Each fault as a row; each row failed before its mend.
TEST(HostileInput, CraftedInputsEndToEnd) {
    const TempFolder temp("hostile");
    const std::string root = temp.Path() + "\\";
    // A file the log switch must not empty when the line is refused.
    const std::string precious = root + "precious.ini";
    const std::string preciousText = "[keep]\r\nthis=stays\r\n";

    struct Row {
        const char* what;
        std::string password;               // the installer's, UTF-8; "" for none
        std::function<void(Bytes&)> craft;  // changes the built installer, or nullptr
        std::string arguments;              // UTF-8; {log} and {dest} are filled in
        DWORD exitCode;
        bool installed;  // the files are there, unchanged
        std::vector<std::string> logHas, logHasNot;
    };
    const std::string dest = "C:\\Orv Hostile " + Pid() + "\\Product";
    const std::vector<Row> rows = {
        // Integrity before trust: ArchiveEnd sizes the licence, so it is
        // checked before anything it sizes is read.
        {"ArchiveEnd damaged",
         "",
         [](Bytes& b) {
             const std::int32_t archiveEnd = 9;
             std::memcpy(&b[RecordField(b, offsetof(TInstallSettings, ArchiveEnd))], &archiveEnd,
                         4);
         },
         "/S /LOG={log}",
         1,
         false,
         {"error: The installer is damaged. Please download it again.", "exit code 1"},
         {"product "}},
        // The extension's tag, version and checksum kind: changed with a
        // byte of the files, they must not pass as another builder's
        // installer that stores no checksum.
        {"tag cleared, a file byte changed",
         "",
         [](Bytes& b) {
             FlipText(b);
             std::memset(&b[ExtensionField(b, 0)], 0, 4);
         },
         "/S /LOG={log}",
         1,
         false,
         {"error: The installer is damaged.", "exit code 1"},
         {}},
        {"version unknown, a file byte changed",
         "",
         [](Bytes& b) {
             FlipText(b);
             b[ExtensionField(b, offsetof(TInstallExtension, Version))] = 7;
         },
         "/S /LOG={log}",
         1,
         false,
         {"error: The installer is damaged.", "exit code 1"},
         {}},
        {"checksum kind cleared, a file byte changed",
         "",
         [](Bytes& b) {
             FlipText(b);
             b[ExtensionField(b, offsetof(TInstallExtension, ChecksumKind))] = 0;
         },
         "/S /LOG={log}",
         1,
         false,
         {"error: The installer is damaged.", "exit code 1"},
         {}},
        // The log file: the line is checked before the file is touched.
        {"log switch on a file that exists, a bad switch after it",
         "",
         nullptr,
         "/S /LOG=" + precious + " /X",
         1,
         false,
         {},
         {}},
        // The password: /D= swallowed it; masked wherever it stands.
        {"/D= with the password after it",
         "hunter2",
         nullptr,
         "/S /LOG={log} /D=" + dest + " /PASSWORD=hunter2",
         1,
         false,
         {"/D= holds the switch /PASSWORD=", "/PASSWORD=*****", "exit code 1"},
         {"hunter2"}},
        {"the password first, the destination last",
         "hunter2",
         nullptr,
         "/S /PASSWORD=hunter2 /LOG={log} /D={dest}",
         0,
         true,
         {"/PASSWORD=*****", "files opened for reading: 1", "exit code 0"},
         {"hunter2"}},
        // Passwords beyond ASCII: in the code page, and outside it.
        {"a password in the code page",
         "Grüße",
         nullptr,
         "/S /LOG={log} /PASSWORD=Grüße /D={dest}",
         0,
         true,
         {"exit code 0"},
         {"Grüße"}},
        {"a password outside the code page",
         "Пароль 密码",
         nullptr,
         "/S /LOG={log} \"/PASSWORD=Пароль 密码\" /D={dest}",
         0,
         true,
         {"exit code 0"},
         {"密码"}},
        {"the same password, wrong",
         "Пароль 密码",
         nullptr,
         "/S /LOG={log} /PASSWORD=Пароль /D={dest}",
         1,
         false,
         {"The password is not correct.", "exit code 1"},
         {"Пароль"}},
        // Small ones.
        {"-ui without a name",
         "",
         nullptr,
         "-ui /S /LOG={log}",
         1,
         false,
         {"The switch -ui needs the installed program's name before /S.", "exit code 1"},
         {}},
        {"an unbalanced quote",
         "",
         nullptr,
         "/S /LOG={log} \"/D=C:\\Program Files\\X",
         1,
         false,
         {"a quote without its closing one", "exit code 1"},
         {"destination"}},
        {"a file named as a port with a superscript digit",
         "",
         [](Bytes& b) {
             // "table.bin" becomes "COM\xB9.bin" in the directory, sealed
             // again as a builder that wrote the name would.
             const std::string name = "table.bin";
             const auto at = std::search(b.begin(), b.end(), name.begin(), name.end());
             ASSERT_NE(at, b.end());
             const char device[] = "COM\xB9.bin";
             *(at - 1) = 8;  // the name's length byte
             std::copy(device, device + 8, at);
             SealInstaller(b);
         },
         "/S /LOG={log} /D={dest}",
         4,
         false,
         {"could not be extracted", "exit code 4"},
         {}},
    };

    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const InstallerPlan plan = Plan(std::to_string(++n), row.password);
        const std::string exe = root + "setup" + std::to_string(n) + ".exe";
        ASSERT_EQ(BuildInstallerFile(plan, exe), "");
        if (row.craft) {
            Bytes bytes = ReadBytes(exe);
            row.craft(bytes);
            ASSERT_TRUE(WriteBytes(exe, bytes));
        }
        ASSERT_TRUE(WriteBytes(precious, BytesOf(preciousText)));
        const std::string log = root + "log" + std::to_string(n) + ".txt";
        const std::string rowDest = dest + " " + std::to_string(n);
        std::string arguments = row.arguments;
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{log}", log}, {"{dest}", rowDest}})
            if (const auto at = arguments.find(key); at != std::string::npos)
                arguments.replace(at, key.size(), value);

        const CommandRun run = RunWide(L"\"" + Wide(exe) + L"\" " + Wide(arguments));
        EXPECT_TRUE(run.ended) << "still running (a box?)";
        EXPECT_EQ(run.exitCode, row.exitCode);
        EXPECT_FALSE(run.windowSeen) << "a window under /S";
        const std::string text = ReadText(log);
        for (const std::string& line : row.logHas) EXPECT_TRUE(Contains(text, line)) << line;
        for (const std::string& line : row.logHasNot) EXPECT_FALSE(Contains(text, line)) << line;
        EXPECT_EQ(ReadText(precious), preciousText) << "the log switch emptied a file";

        const std::string folder = Contains(arguments, "/D=" + rowDest)
                                       ? rowDest
                                       : ProgramFiles() + plan.product.defaultFolder;
        for (const ArchiveFile& file : plan.files) {
            const std::string path = folder + file.relativeFolder + "\\" + file.fileName;
            if (row.installed) {
                EXPECT_EQ(ReadBytes(path), file.data) << path;
            } else if (row.exitCode == 1) {
                EXPECT_FALSE(FileExists(path)) << path;
            }
        }
        EXPECT_FALSE(FileExists(dest + " /PASSWORD=hunter2")) << "the password as a folder";

        // The inspector judges the installer as setup.exe did.
        if (row.craft) {
            std::ostringstream out, err;
            const int tested = DumpTest(exe, row.password, out, err);
            EXPECT_EQ(tested == 0, row.exitCode == 0) << err.str();
        }
        if (row.installed) {
            const std::string quiet =
                ReadMachineValue(ProductEntryKey(plan.product), kQuietUninstallStringValue);
            EXPECT_EQ(RunWide(Wide(quiet)).exitCode, 0u);
        }
        Clean(plan);
        RemoveDirectoryA(rowDest.c_str());
    }
    RemoveDirectoryA(("C:\\Orv Hostile " + Pid()).c_str());
}

// The uninstaller's log inside the folder it removes: the log ends there,
// and the uninstall goes on to remove the folder and the entry.
TEST(HostileInput, UninstallLogInsideTheInstalledFolder) {
    const TempFolder temp("hostile-log");
    const InstallerPlan plan = Plan("log");
    const std::string exe = temp / "setup.exe";
    ASSERT_EQ(BuildInstallerFile(plan, exe), "");
    const std::string dest = "C:\\Orv Hostile Log " + Pid();
    const CommandRun installed = RunWide(Wide("\"" + exe + "\" /S /D=" + dest));
    ASSERT_EQ(installed.exitCode, 0u);

    const std::string quiet =
        ReadMachineValue(ProductEntryKey(plan.product), kQuietUninstallStringValue);
    ASSERT_FALSE(quiet.empty());
    const CommandRun removed = RunWide(Wide(quiet + " /LOG=" + dest + "\\data\\uninstall.log"));
    EXPECT_TRUE(removed.ended);
    EXPECT_EQ(removed.exitCode, 0u);
    EXPECT_EQ(GetFileAttributesA(dest.c_str()), INVALID_FILE_ATTRIBUTES) << dest;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductEntryKey(plan.product)));
    Clean(plan);
}
