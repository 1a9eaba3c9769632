// Shortcuts through the shell-link object, opening documents, the version
// test and hidden processes.
#include "cmfunit/shell.h"

#include "cmfunit/comref.h"

#include <vector>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace {

// COM for the calling thread, left again only when this call entered it: a
// thread already in another apartment kind must not lose its COM here.
struct ComScope {
    HRESULT entered = CoInitialize(nullptr);
    ComScope() = default;
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(entered)) CoUninitialize();
    }
};

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer.data(), n);
    return std::wstring(buffer.data());
}

std::string HexResult(HRESULT hr) {
    char text[16];
    wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace

Status MakeShortcut(const std::string& target, const std::string& arguments,
                    const std::string& description, const std::string& workingFolder,
                    const std::string& linkFile) {
    ComScope com;
    // Declared after the scope, so they are released before COM is left.
    ComRef<IUnknown> object;
    ComRef<IShellLinkA> link;
    ComRef<IPersistFile> file;

    const HRESULT hr =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                         IID_IUnknown, object.put_void());
    if (FAILED(hr)) {
        return Error{"the shell-link object cannot be created (" + HexResult(hr) + ")"};
    }
    if (FAILED(object->QueryInterface(IID_IShellLinkA, link.put_void())) || !link) {
        return Error{"the shell-link object does not offer IShellLinkA"};
    }
    if (FAILED(object->QueryInterface(IID_IPersistFile, file.put_void())) || !file) {
        return Error{"the shell-link object does not offer IPersistFile"};
    }

    // Failures from here on are the shell's to judge; no shortcut results.
    link->SetPath(target.c_str());
    link->SetArguments(arguments.c_str());
    link->SetDescription(description.c_str());
    link->SetWorkingDirectory(workingFolder.c_str());
    const std::wstring path = Wide(linkFile);
    file->Save(path.c_str(), TRUE);
    return {};
}

void ShellOpen(const std::string& file) {
    ShellExecuteA(nullptr, nullptr, file.c_str(), nullptr, nullptr, SW_SHOW);
}

bool IsOsVersion5OrLater() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return false;
    return info.dwMajorVersion >= 5;
}

#if defined(_WIN32) && !defined(_WIN64)
// The shipped 32-bit program hands CreateProcessA the classic 68-byte record.
static_assert(sizeof(STARTUPINFOA) == 68);
#endif

bool RunHidden(const std::string& commandLine, unsigned long timeoutMs, unsigned long* exitCode) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    std::string line = commandLine;  // CreateProcessA may write into it
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &process))
        return false;
    WaitForSingleObject(process.hProcess, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    if (exitCode != nullptr) *exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
