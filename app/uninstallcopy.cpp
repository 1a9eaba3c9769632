#include "app/uninstallcopy.h"

#include <windows.h>

#include <cstdlib>

#include "cmfunit/text.h"
#include "cmfunit/unicode.h"
#include "engine/recordedchanges.h"

// RtlGenRandom: advapi32 exports it under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace {

constexpr ULONG kSecretBytes = 16;

std::string Hex(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

std::string RandomHex(unsigned char* bytes, ULONG count) {
    return SystemFunction036(bytes, count) ? Hex(bytes, count) : std::string();
}

std::string HandleText(HANDLE h) {
    // Handles are numbers that fit 32 bits, also in a 64-bit process.
    return IntToText(static_cast<std::int64_t>(reinterpret_cast<UINT_PTR>(h)));
}

// The four values of /ORIGINAL=REPLY:PROCESS:SECRETPIPE:SECRET.
struct Original {
    HANDLE reply = nullptr, process = nullptr, secretPipe = nullptr;
    std::string secret;
};

Original Parse(const std::string& value) {
    Original parsed;
    HANDLE* handles[] = {&parsed.reply, &parsed.process, &parsed.secretPipe};
    const char* at = value.c_str();
    for (HANDLE* h : handles) {
        char* end = nullptr;
        *h = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(strtoul(at, &end, 10)));
        if (*end != ':') return Original{};
        at = end + 1;
    }
    parsed.secret = at;
    return parsed;
}

// A private folder of random name in the temporary folder, made by this
// call and no other: a folder that exists already is never used.
std::string MakePrivateFolder() {
    char temp[kPathTextSize];
    const DWORD length = GetTempPathA(kPathTextSize, temp);
    if (length == 0 || length >= kPathTextSize) return {};
    for (int attempt = 0; attempt < 4; ++attempt) {
        unsigned char bytes[kSecretBytes];
        const std::string name = RandomHex(bytes, sizeof bytes);
        if (name.empty()) return {};
        const std::string folder = Concat({temp, "orvui-", name});
        if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

}  // namespace

int RunUninstallCopy(const std::string& programPath, const std::string& arguments) {
    const std::string folder = MakePrivateFolder();
    if (folder.empty()) return -1;
    const std::string copy = Concat({folder, "\\orvui.exe"});
    if (!CopyFileA(programPath.c_str(), copy.c_str(), TRUE)) {
        RemoveDirectoryA(folder.c_str());
        return -1;
    }

    // The copy inherits the reply pipe's writing end, a handle to this
    // process and the reading end of a pipe that holds the secret, which
    // it finds there before it takes /ORIGINAL= as its own.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr, self = nullptr;
    HANDLE secretReader = nullptr, secretWriter = nullptr;
    unsigned char secret[kSecretBytes];
    const std::string secretText = RandomHex(secret, sizeof secret);
    PROCESS_INFORMATION started{};
    bool running = false;
    DWORD written = 0;
    if (!secretText.empty() && CreatePipe(&reader, &writer, &inherited, 0) &&
        SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0) &&
        CreatePipe(&secretReader, &secretWriter, &inherited, 0) &&
        SetHandleInformation(secretWriter, HANDLE_FLAG_INHERIT, 0) &&
        WriteFile(secretWriter, secret, sizeof secret, &written, nullptr) &&
        written == sizeof secret &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                        SYNCHRONIZE, TRUE, 0)) {
        // Any length: a line the system refuses starts nothing.
        std::string line =
            Concat({"\"", copy, "\" ", arguments, " /ORIGINAL=", HandleText(writer), ":",
                    HandleText(self), ":", HandleText(secretReader), ":", secretText});
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        running = CreateProcessA(copy.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &started) != FALSE;
    }
    // Only the copy holds the writing end now: should it end without
    // writing, the read below ends too.
    for (HANDLE h : {writer, self, secretReader, secretWriter})
        if (h) CloseHandle(h);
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
        RemoveDirectoryA(folder.c_str());
    }
    if (reader) CloseHandle(reader);
    return static_cast<int>(code);
}

bool StartedByOriginal(const std::string& original) {
    const Original parsed = Parse(original);
    if (parsed.secretPipe == nullptr || parsed.secret.size() != 2 * kSecretBytes) return false;
    // Peeked, not read: a pipe that holds less would keep a read waiting,
    // and what is not a pipe cannot be peeked at.
    unsigned char found[kSecretBytes];
    DWORD got = 0, available = 0;
    if (!PeekNamedPipe(parsed.secretPipe, found, sizeof found, &got, &available, nullptr) ||
        got != sizeof found)
        return false;
    const bool same = Hex(found, sizeof found) == parsed.secret;
    CloseHandle(parsed.secretPipe);
    return same;
}

void FinishUninstallCopy(const std::string& original, int exitCode, const std::string& leftover,
                         const std::string& programPath) {
    const Original parsed = Parse(original);
    const DWORD code = static_cast<DWORD>(exitCode);
    DWORD written = 0;
    WriteFile(parsed.reply, &code, sizeof code, &written, nullptr);
    CloseHandle(parsed.reply);
    if (!leftover.empty() && WaitForSingleObject(parsed.process, 30000) == WAIT_OBJECT_0) {
        if (DeleteFileA(leftover.c_str())) RemoveUninstallerFolder(leftover);
    }
    CloseHandle(parsed.process);
    // This file, then its private folder, once empty.
    MoveFileExA(programPath.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    const std::size_t cut = programPath.rfind('\\');
    if (cut != std::string::npos)
        MoveFileExA(programPath.substr(0, cut).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
