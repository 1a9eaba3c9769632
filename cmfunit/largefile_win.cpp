// TLargeFile over Win32 file handles. The 64-bit size and seek calls are taken
// from kernel32.dll when it has them; without them the 32-bit calls serve,
// limited to positions below 2 GiB.
#include "cmfunit/largefile.h"
#include "cmfunit/systemcall.h"

#include <windows.h>

namespace {

using GetFileSizeExCall = BOOL(WINAPI*)(HANDLE, PLARGE_INTEGER);
using SetFilePointerExCall = BOOL(WINAPI*)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);

struct LargeFileCalls {
    GetFileSizeExCall getFileSizeEx = nullptr;
    SetFilePointerExCall setFilePointerEx = nullptr;
};

LargeFileCalls LookUpCalls() {
    LargeFileCalls calls;
    calls.getFileSizeEx = LookUpSystemCall<GetFileSizeExCall>("kernel32.dll", "GetFileSizeEx");
    calls.setFilePointerEx =
        LookUpSystemCall<SetFilePointerExCall>("kernel32.dll", "SetFilePointerEx");
    return calls;
}

// Bound while the program starts, so a caller that never binds still gets the
// 64-bit calls; BindLargeFileCalls repeats the lookup.
LargeFileCalls g_calls = LookUpCalls();

HANDLE Handle(const TLargeFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

bool IsOpen(const TLargeFile& file) { return file.state != TLargeFileState::Closed; }

// A name CreateFileA would cut (too long, or an embedded NUL) is refused
// rather than opened under the shorter name.
bool IsUsableName(const std::string& name) {
    return name.size() <= kMaxLargeFileName && name.find('\0') == std::string::npos;
}

bool Open(TLargeFile& file, const std::string& name, DWORD access, DWORD disposition,
          TLargeFileState state) {
    file.name = name;
    file.handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    file.state = TLargeFileState::Closed;
    if (!IsUsableName(name)) return false;
    HANDLE h = CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    file.handle = reinterpret_cast<std::intptr_t>(h);
    file.state = state;
    return true;
}

}  // namespace

void BindLargeFileCalls() { g_calls = LookUpCalls(); }

void BindLargeFileCallsTo(void* getFileSizeEx, void* setFilePointerEx) {
    g_calls.getFileSizeEx = reinterpret_cast<GetFileSizeExCall>(getFileSizeEx);
    g_calls.setFilePointerEx = reinterpret_cast<SetFilePointerExCall>(setFilePointerEx);
}

namespace {
unsigned g_openCount = 0;
}  // namespace

unsigned LargeOpenCount() { return g_openCount; }

bool LargeOpenRead(TLargeFile& file, const std::string& name) {
    ++g_openCount;
    return Open(file, name, GENERIC_READ, OPEN_EXISTING, TLargeFileState::OpenRead);
}

bool LargeCreate(TLargeFile& file, const std::string& name) {
    return Open(file, name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                TLargeFileState::OpenReadWrite);
}

bool LargeCreateNew(TLargeFile& file, const std::string& name) {
    return Open(file, name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                TLargeFileState::OpenReadWrite);
}

std::int64_t LargeSize(const TLargeFile& file) {
    if (!IsOpen(file)) return 0;
    if (g_calls.getFileSizeEx != nullptr) {
        LARGE_INTEGER size;
        if (!g_calls.getFileSizeEx(Handle(file), &size)) return 0;
        return size.QuadPart;
    }
    // Without a high part, 0xFFFFFFFF is a failure only when an error is set.
    SetLastError(NO_ERROR);
    const DWORD size = GetFileSize(Handle(file), nullptr);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return static_cast<std::int32_t>(size);
}

std::int64_t LargePosition(const TLargeFile& file) {
    if (!IsOpen(file)) return -1;
    if (g_calls.setFilePointerEx != nullptr) {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        LARGE_INTEGER at;
        if (!g_calls.setFilePointerEx(Handle(file), zero, &at, FILE_CURRENT)) return -1;
        return at.QuadPart;
    }
    const DWORD at = SetFilePointer(Handle(file), 0, nullptr, FILE_CURRENT);
    if (at == INVALID_SET_FILE_POINTER) return -1;
    return static_cast<std::int32_t>(at);
}

bool LargeSeek(TLargeFile& file, std::int64_t position) {
    if (!IsOpen(file)) return false;
    if (g_calls.setFilePointerEx != nullptr) {
        LARGE_INTEGER to;
        to.QuadPart = position;
        return g_calls.setFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN) != FALSE;
    }
    // The 32-bit call reaches 0 .. 2^31-1 only; refuse the rest before it runs,
    // so the position stays where it was.
    if (position < 0 || position > INT32_MAX) return false;
    return SetFilePointer(Handle(file), static_cast<LONG>(position), nullptr, FILE_BEGIN) !=
           INVALID_SET_FILE_POINTER;
}

std::uint32_t LargeRead(TLargeFile& file, void* buffer, std::uint32_t& count) {
    DWORD got = 0;
    if (!IsOpen(file) || !ReadFile(Handle(file), buffer, count, &got, nullptr)) got = 0;
    count = got;
    return got;
}

std::uint32_t LargeReadAt(TLargeFile& file, void* buffer, std::uint32_t& count,
                          std::int64_t position) {
    LargeSeek(file, position);  // a failed seek shows in the count read
    return LargeRead(file, buffer, count);
}

bool LargeWrite(TLargeFile& file, const void* buffer, std::int32_t count) {
    // A negative count would become a huge unsigned one and read past the buffer.
    if (!IsOpen(file) || count < 0) return false;
    DWORD put = 0;
    if (!WriteFile(Handle(file), buffer, static_cast<DWORD>(count), &put, nullptr)) return false;
    return put == static_cast<DWORD>(count);
}

void LargeClose(TLargeFile& file) {
    if (IsOpen(file)) CloseHandle(Handle(file));
    file.handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
    file.state = TLargeFileState::Closed;
}
