#include "app/elevation.h"

#include <windows.h>
#include <shellapi.h>

#include "app/outcome.h"
#include "cmfunit/text.h"
#include "cmfunit/unicode.h"
#include "ui/dialogs.h"

bool IsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // Before Vista the question has no answer, and no second run would have more rights.
    const bool known =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
    CloseHandle(token);
    return !known || elevation.TokenIsElevated != 0;
}

std::string ElevatedArguments(const CommandLine& line, const std::string& password,
                              const char* extra) {
    // The password first, whole and quoted, so that a /D= stays last; a
    // quote in it is written twice, as the command line reads it back.
    std::string quoted;
    for (const char c : password) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    const bool withPassword = !password.empty();
    std::string arguments = Concat({extra, withPassword ? " \"/PASSWORD=" : "", quoted,
                                    withPassword ? "\" " : " ", AnsiToUtf8(line.withoutPassword)});
    WipeText(quoted);
    return arguments;
}

int RunElevated(const std::string& programPath, const std::string& arguments, TLogFile* log,
                bool interactive) {
    LogLine(log, "starting again with administrator rights");
    if (log) log->Close();
    // Wide: a password or folder the system's code page cannot hold still
    // reaches the other run whole.
    const std::vector<wchar_t> file = TextToWide(programPath);
    std::vector<wchar_t> parameters = Utf8ToWide(arguments);
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    run.lpVerb = L"runas";
    run.lpFile = file.data();
    run.lpParameters = parameters.data();
    run.nShow = SW_SHOWNORMAL;
    DWORD code = kExitCannotBegin;
    const bool started = ShellExecuteExW(&run) && run.hProcess != nullptr;
    WipeText(parameters);
    if (started) {
        WaitForSingleObject(run.hProcess, INFINITE);
        GetExitCodeProcess(run.hProcess, &code);
        CloseHandle(run.hProcess);
    }
    if (!started) {
        // The log is this run's again: what it says is why it ended.
        if (log) log->Open(log->Path());
        const char refused[] = "Administrator rights are needed, and they were not given.";
        LogLine(log, Concat({"error: ", refused}));
        if (interactive) ui::ShowMessageBox(refused, ui::MessageKind::Error);
    }
    return static_cast<int>(code);
}
