// Program entry of setup.exe (and of its uninstaller copy orvui.exe).
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/choosedir.h"
#include "app/elevation.h"
#include "app/mainunit.h"
#include "app/outcome.h"
#include "app/unattended.h"
#include "app/uninstall.h"
#include "app/uninstallcopy.h"
#include "cmfunit/largefile.h"
#include "cmfunit/systemcall.h"
#include "cmfunit/text.h"
#include "cmfunit/unicode.h"
#include "engine/recordedchanges.h"
#include "engine/registration.h"
#include "ui/dialogs.h"
#include "ui/form.h"

namespace {

// Installers are started from download folders, where a planted DLL of a
// system name would otherwise be loaded: from now on only the system folder
// is searched. SetDefaultDllDirectories is missing on older systems.
void RestrictDllSearch() {
    const auto setDefault =
        LookUpSystemCall<BOOL(WINAPI*)(DWORD)>("kernel32.dll", "SetDefaultDllDirectories");
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}

// Asked wide: in a folder the code page cannot name, the path says so in
// U+ numbers where the "A" call would give "?".
std::string ProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD got =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got < buffer.size()) {
            std::string path;
            ConvertText(CP_UTF8, GetACP(), WideToUtf8(buffer.data(), static_cast<int>(got)), path);
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The start of the log: when, how started, and what.
void LogStart(TLogFile* log, const std::string& masked) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[32];
    wsprintfA(date, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
    LogLine(log, {"Orvalent setup started on ", date});
    LogLine(log, {"program ", ProgramPath()});
    LogLine(log, {"command line: ", masked});
}

int Finish(TLogFile* log, int exitCode) {
    LogLine(log, {"files opened for reading: ", IntToText(LargeOpenCount())});
    LogLine(log, {"outcome: ", OutcomeText(exitCode), ", exit code ", IntToText(exitCode)});
    return exitCode;
}

// An uninstaller an install left in its product's own folder.
bool IsOwnUninstaller(const std::string& path) {
    const std::size_t name = path.rfind('\\');
    return name != std::string::npos && lstrcmpiA(path.c_str() + name + 1, kUninstallerName) == 0 &&
           !IsSharedUninstaller(path);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    BindLargeFileCalls();
    ui::Application.Initialize();
    ui::Application.SetTitle("Orvalent");

    // The whole command line is checked before anything is done with it: a
    // line that is not understood replaces no file with a log.
    std::string arguments = RawArguments();
    CommandLine line = InCodePage(ParseCommandLine(arguments));
    WipeText(arguments);
    WipeSystemCommandLine();
    // Only the uninstaller's own copy may say it is one (app/uninstallcopy.h).
    if (!line.original.empty() && !StartedByOriginal(line.original)) {
        line.original.clear();
        if (line.error.empty()) line.error = "Unknown switch: /ORIGINAL=";
    }
    // The uninstaller in its product's own folder runs from a copy, so that
    // it can be removed too (app/uninstallcopy.h); for all users, the run
    // with administrator rights makes the copy. The one in the Windows
    // folder, which installs made before identities share, stays, and so
    // does a setup.exe started with -ui.
    if (line.uninstall && line.original.empty() && line.error.empty() &&
        (line.scope == ScopeSwitch::CurrentUser ||
         (IsElevated() && IsOwnUninstaller(ProgramPath()))))
        if (const int code = RunUninstallCopy(ProgramPath(), line.masked); code >= 0) return code;
    TLogFile logFile;
    const bool logOpened = line.logFile.empty() || logFile.Open(line.logFile, line.error.empty());
    TLogFile* log = logFile.IsOpen() ? &logFile : nullptr;
    LogStart(log, line.masked);
    const bool interactive = line.mode == RunMode::Interactive;
    if (!interactive) ReportFatalTo(log);

    // A switch that is not understood is never passed over.
    std::string problem = line.error;
    if (problem.empty() && !logOpened)
        problem = Concat({"The log file ", line.logFile, " cannot be written."});
    if (!problem.empty()) {
        LogLine(log, {"error: ", problem});
        if (interactive) ui::ShowMessageBox(problem, ui::MessageKind::Error);
        return Finish(log, kExitCannotBegin);
    }
    if (line.showUsage) {
        if (line.mode != RunMode::Silent)
            ui::ShowMessageBox(kUsageText, ui::MessageKind::Information);
        return Finish(log, kExitInstalled);
    }
    const std::string programPath = ProgramPath();
    // The uninstall of an install for all users needs administrator rights.
    if (line.uninstall && line.scope != ScopeSwitch::CurrentUser && !IsElevated())
        return Finish(log,
                      RunElevated(programPath, ElevatedArguments(line, "", ""), log, interactive));
    int exitCode = 0;
    if (line.mode == RunMode::Silent) {
        exitCode = line.uninstall ? RunSilentUninstall(line, log)
                                  : RunSilentInstall(programPath, line, log);
    } else {
        Tmainform form(programPath, line, log);
        WipeText(line.password);
        Tdir chooser(form.Handle());
        dir = &chooser;
        ui::Application.Run();
        form.StopEngine();
        dir = nullptr;
        exitCode = form.ExitCode;
    }
    Finish(log, exitCode);
    if (!line.original.empty())
        FinishUninstallCopy(line.original, exitCode, UninstallerLeftBehind(), programPath);
    return exitCode;
}
