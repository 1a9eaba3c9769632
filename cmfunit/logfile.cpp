#include "cmfunit/logfile.h"

#include "cmfunit/unicode.h"

TLogFile::~TLogFile() { Close(); }

void TLogFile::Close() {
    if (!IsOpen()) return;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    DeleteCriticalSection(&lock_);
}

bool TLogFile::Open(const std::string& path, bool replace) {
    if (IsOpen()) return false;
    // Others may read the log while it grows.
    file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsOpen()) return false;
    path_ = path;
    InitializeCriticalSection(&lock_);
    return true;
}

void TLogFile::Line(const std::string& text) {
    if (!IsOpen()) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char time[16];
    wsprintfA(time, "%02u:%02u:%02u ", now.wHour, now.wMinute, now.wSecond);
    const std::string line = time + AnsiToUtf8(text) + "\r\n";
    EnterCriticalSection(&lock_);
    DWORD written = 0;
    // Unbuffered: the line is in the file once WriteFile returns.
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    LeaveCriticalSection(&lock_);
}

void EndLogInside(TLogFile* log, const std::string& folder) {
    if (log == nullptr || !log->IsOpen() || folder.empty()) return;
    char full[kPathTextSize], base[kPathTextSize];
    if (GetFullPathNameA(log->Path().c_str(), kPathTextSize, full, nullptr) == 0 ||
        GetFullPathNameA(folder.c_str(), kPathTextSize, base, nullptr) == 0)
        return;
    std::string prefix = base;
    if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
    const std::string path = full;
    if (path.size() <= prefix.size() ||
        !SameText(std::string_view(path).substr(0, prefix.size()), prefix))
        return;
    log->Line("the log ends here: it lies in the folder that is being removed");
    log->Close();
}

void LogLine(TLogFile* log, std::initializer_list<TextPart> parts) {
    if (log != nullptr) log->Line(Concat(parts));
}
