#include "app/uninstallcopy.h"

#include <windows.h>

#include "cmfunit/text.h"
#include "engine/recordedchanges.h"

namespace {

// The handles are numbers that fit 32 bits, also in a 64-bit process.
std::string HandleText(HANDLE handle) {
    return IntToText(static_cast<std::int64_t>(reinterpret_cast<UINT_PTR>(handle)));
}

// The number at `text[at]`, `at` moved past it and one separator.
HANDLE HandleAt(const std::string& text, std::size_t& at) {
    UINT_PTR value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10 + static_cast<UINT_PTR>(text[at] - '0');
    ++at;
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

int RunUninstallCopy(const std::string& programPath, const std::string& arguments) {
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) return -1;
    const std::string copy =
        Concat({temp, "orvui-", IntToText(static_cast<std::int64_t>(GetCurrentProcessId())), ".exe"});
    if (!CopyFileA(programPath.c_str(), copy.c_str(), FALSE)) return -1;

    // The copy inherits the pipe's writing end and a handle to this process.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr, self = nullptr;
    PROCESS_INFORMATION started{};
    bool running = false;
    if (CreatePipe(&reader, &writer, &inherited, 0) &&
        SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0) &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                        SYNCHRONIZE, TRUE, 0)) {
        std::string line = Concat({"\"", copy, "\" ", arguments, " /ORIGINAL=", HandleText(writer),
                                   ":", HandleText(self)});
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        running = CreateProcessA(copy.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &started) != FALSE;
    }
    // Only the copy holds the writing end now: should it end without
    // writing, the read below ends too.
    if (writer) CloseHandle(writer);
    if (self) CloseHandle(self);
    DWORD code = static_cast<DWORD>(-1);
    if (running) {
        DWORD got = 0;
        if (!ReadFile(reader, &code, sizeof code, &got, nullptr) || got != sizeof code) {
            WaitForSingleObject(started.hProcess, INFINITE);
            GetExitCodeProcess(started.hProcess, &code);
        }
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
    } else {
        DeleteFileA(copy.c_str());
    }
    if (reader) CloseHandle(reader);
    return static_cast<int>(code);
}

void FinishUninstallCopy(const std::string& original, int exitCode, const std::string& leftover,
                         const std::string& programPath) {
    std::size_t at = 0;
    const HANDLE reply = HandleAt(original, at);
    const HANDLE process = HandleAt(original, at);
    const DWORD code = static_cast<DWORD>(exitCode);
    DWORD written = 0;
    WriteFile(reply, &code, sizeof code, &written, nullptr);
    CloseHandle(reply);
    if (!leftover.empty() && WaitForSingleObject(process, 30000) == WAIT_OBJECT_0) {
        SetFileAttributesA(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileA(leftover.c_str())) RemoveUninstallerFolder(leftover);
    }
    CloseHandle(process);
    MoveFileExA(programPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
