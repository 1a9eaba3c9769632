#include "app/uninstallcopy.h"

#include <windows.h>

#include <cstdlib>

#include "cmfunit/unicode.h"
#include "engine/recordedchanges.h"

int RunUninstallCopy(const std::string& programPath, const std::string& arguments) {
    char temp[kPathTextSize], copy[kPathTextSize + 32];
    const DWORD length = GetTempPathA(kPathTextSize, temp);
    if (length == 0 || length >= kPathTextSize) return -1;
    wsprintfA(copy, "%sorvui-%lu.exe", temp, GetCurrentProcessId());
    if (!CopyFileA(programPath.c_str(), copy, FALSE)) return -1;

    // The copy inherits the pipe's writing end and a handle to this process.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr, self = nullptr;
    PROCESS_INFORMATION started{};
    bool running = false;
    if (CreatePipe(&reader, &writer, &inherited, 0) &&
        SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0) &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                        SYNCHRONIZE, TRUE, 0)) {
        // The handles are numbers that fit 32 bits, also in a 64-bit process;
        // an uninstall's line is short, well within what wsprintfA writes.
        std::string line(arguments.size() + kPathTextSize + 64, '\0');
        wsprintfA(line.data(), "\"%s\" %s /ORIGINAL=%lu:%lu", copy, arguments.c_str(),
                  static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(writer)),
                  static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(self)));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        running = CreateProcessA(copy, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &started) != FALSE;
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
        DeleteFileA(copy);
    }
    if (reader) CloseHandle(reader);
    return static_cast<int>(code);
}

void FinishUninstallCopy(const std::string& original, int exitCode, const std::string& leftover,
                         const std::string& programPath) {
    char* end = nullptr;
    const auto reply =
        reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(strtoul(original.c_str(), &end, 10)));
    const auto process = reinterpret_cast<HANDLE>(
        static_cast<UINT_PTR>(strtoul(*end != '\0' ? end + 1 : end, nullptr, 10)));
    const DWORD code = static_cast<DWORD>(exitCode);
    DWORD written = 0;
    WriteFile(reply, &code, sizeof code, &written, nullptr);
    CloseHandle(reply);
    if (!leftover.empty() && WaitForSingleObject(process, 30000) == WAIT_OBJECT_0) {
        if (DeleteFileA(leftover.c_str())) RemoveUninstallerFolder(leftover);
    }
    CloseHandle(process);
    MoveFileExA(programPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
