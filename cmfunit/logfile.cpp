#include "cmfunit/logfile.h"

#include <vector>

namespace {

// The system code page's text as UTF-8.
std::string ToUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int wide =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0) return text;
    std::vector<wchar_t> buffer(static_cast<std::size_t>(wide));
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), buffer.data(), wide);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace

TLogFile::~TLogFile() {
    if (IsOpen()) {
        CloseHandle(file_);
        DeleteCriticalSection(&lock_);
    }
}

bool TLogFile::Open(const std::string& path) {
    if (IsOpen()) return false;
    // Others may read the log while it grows.
    file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsOpen()) return false;
    InitializeCriticalSection(&lock_);
    return true;
}

void TLogFile::Line(const std::string& text) {
    if (!IsOpen()) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char time[16];
    wsprintfA(time, "%02u:%02u:%02u ", now.wHour, now.wMinute, now.wSecond);
    const std::string line = time + ToUtf8(text) + "\r\n";
    EnterCriticalSection(&lock_);
    DWORD written = 0;
    // Unbuffered: the line is in the file once WriteFile returns.
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    LeaveCriticalSection(&lock_);
}

void LogLine(TLogFile* log, std::initializer_list<TextPart> parts) {
    if (log != nullptr) log->Line(Concat(parts));
}
