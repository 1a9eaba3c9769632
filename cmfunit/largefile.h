// Byte files with 64-bit sizes and positions.
//
// Every operation reports failure through its result only; none throws or shows
// anything. On Windows the 64-bit size and seek calls are used when
// BindLargeFileCalls found them in kernel32.dll, the 32-bit calls otherwise.
// The host tools get the same interface over POSIX files.
#pragma once

#include <cstdint>
#include <string>

enum class TLargeFileState : std::uint8_t { Closed, OpenRead, OpenReadWrite };

struct TLargeFile {
    std::intptr_t handle = -1;  // HANDLE on Windows, file descriptor elsewhere
    TLargeFileState state = TLargeFileState::Closed;
    std::string name;  // at most 259 characters
};

// Names longer than this are refused by the open operations.
inline constexpr std::size_t kMaxLargeFileName = 259;

// Looks up GetFileSizeEx and SetFilePointerEx once, before any thread exists.
void BindLargeFileCalls();

// Binds the given entry points instead of looking them up; nullptr stands for
// an entry point the system does not offer (tests use it for the 32-bit path).
// Does nothing outside Windows.
void BindLargeFileCallsTo(void* getFileSizeEx, void* setFilePointerEx);

bool LargeOpenRead(TLargeFile& file, const std::string& name);
// How often LargeOpenRead was called in this process: the installer is read
// through one open, and the log's last lines say so.
unsigned LargeOpenCount();
bool LargeCreate(TLargeFile& file, const std::string& name);
// Creates the file only when nothing has the name yet (no file, folder or
// link): false otherwise, with the system's reason (on Windows,
// GetLastError() says ERROR_FILE_EXISTS for a name that is taken).
bool LargeCreateNew(TLargeFile& file, const std::string& name);
std::int64_t LargeSize(const TLargeFile& file);
std::int64_t LargePosition(const TLargeFile& file);
bool LargeSeek(TLargeFile& file, std::int64_t position);
std::uint32_t LargeRead(TLargeFile& file, void* buffer, std::uint32_t& count);
std::uint32_t LargeReadAt(TLargeFile& file, void* buffer, std::uint32_t& count,
                          std::int64_t position);
bool LargeWrite(TLargeFile& file, const void* buffer, std::int32_t count);
void LargeClose(TLargeFile& file);
