#include "cmfunit/logfile.h"

#include "cmfunit/insidefolder.h"
#include "cmfunit/unicode.h"

TLogFile::~TLogFile() { Close(); }

void TLogFile::Close() {
    if (!IsOpen()) return;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    DeleteCriticalSection(&lock_);
}

namespace {

// True when the open log `file`, named `path`, is that file itself: no link
// on the way to it, no second name (a hard link) that another file goes by.
bool IsOwnFile(HANDLE file, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || info.nNumberOfLinks != 1 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    const std::string real = FinalPathOf(file);
    if (real.empty()) return true;  // before Vista the system cannot say
    // The file is there now, so its long form is known.
    char full[kPathTextSize * 2], longForm[kPathTextSize * 2];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return false;
    n = GetLongPathNameA(full, longForm, sizeof longForm);
    return n > 0 && n < sizeof longForm && SameText(real, longForm);
}

}  // namespace

bool TLogFile::Open(const std::string& path, bool replace) {
    if (IsOpen()) return false;
    // Opened, not emptied, until it shows to be a file of its own: a link or
    // a hard link planted at the log's path would have another file
    // overwritten (by an administrator's run, a system file). Others may
    // read the log while it grows.
    file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        replace ? OPEN_ALWAYS : CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (!IsOpen()) return false;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!IsOwnFile(file_, path)) {
        // One this call made where the path leads goes again.
        const std::string made = existed ? std::string() : FinalPathOf(file_);
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        if (!made.empty()) DeleteFileA(made.c_str());
        return false;
    }
    if (existed) SetEndOfFile(file_);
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
    // Built before the lock is taken, so threads wait only for the write itself.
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
