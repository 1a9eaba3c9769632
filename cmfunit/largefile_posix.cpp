// TLargeFile over POSIX file descriptors, for the host tools and tests. Same
// results as the Windows backend's 64-bit path.
#include "cmfunit/largefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Fd(const TLargeFile& file) { return static_cast<int>(file.handle); }

bool IsOpen(const TLargeFile& file) { return file.state != TLargeFileState::Closed; }

// A name the system would silently cut (too long, or an embedded NUL) is
// refused rather than opened under the shorter name.
bool IsUsableName(const std::string& name) {
    return name.size() <= kMaxLargeFileName && name.find('\0') == std::string::npos;
}

bool Open(TLargeFile& file, const std::string& name, int flags, TLargeFileState state) {
    file.name = name;
    file.handle = -1;
    file.state = TLargeFileState::Closed;
    if (!IsUsableName(name)) return false;
    int fd;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Only plain files; a folder opens for reading on POSIX but not on Windows.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    file.handle = fd;
    file.state = state;
    return true;
}

}  // namespace

void BindLargeFileCalls() {}

void BindLargeFileCallsTo(void*, void*) {}

namespace {
unsigned g_openCount = 0;
}  // namespace

unsigned LargeOpenCount() { return g_openCount; }

bool LargeOpenRead(TLargeFile& file, const std::string& name) {
    ++g_openCount;
    return Open(file, name, O_RDONLY, TLargeFileState::OpenRead);
}

bool LargeCreate(TLargeFile& file, const std::string& name) {
    return Open(file, name, O_RDWR | O_CREAT | O_TRUNC, TLargeFileState::OpenReadWrite);
}

bool LargeCreateNew(TLargeFile& file, const std::string& name) {
    // O_EXCL refuses a symbolic link too, even one that leads nowhere.
    return Open(file, name, O_RDWR | O_CREAT | O_EXCL, TLargeFileState::OpenReadWrite);
}

std::int64_t LargeSize(const TLargeFile& file) {
    if (!IsOpen(file)) return 0;
    struct stat st;
    if (::fstat(Fd(file), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t LargePosition(const TLargeFile& file) {
    if (!IsOpen(file)) return -1;
    const off_t at = ::lseek(Fd(file), 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

bool LargeSeek(TLargeFile& file, std::int64_t position) {
    if (!IsOpen(file) || position < 0) return false;
    return ::lseek(Fd(file), static_cast<off_t>(position), SEEK_SET) >= 0;
}

std::uint32_t LargeRead(TLargeFile& file, void* buffer, std::uint32_t& count) {
    if (!IsOpen(file)) {
        count = 0;
        return 0;
    }
    ssize_t got;
    do {
        got = ::read(Fd(file), buffer, count);
    } while (got < 0 && errno == EINTR);
    count = got < 0 ? 0 : static_cast<std::uint32_t>(got);
    return count;
}

std::uint32_t LargeReadAt(TLargeFile& file, void* buffer, std::uint32_t& count,
                          std::int64_t position) {
    LargeSeek(file, position);  // a failed seek shows in the count read
    return LargeRead(file, buffer, count);
}

bool LargeWrite(TLargeFile& file, const void* buffer, std::int32_t count) {
    if (!IsOpen(file) || count < 0) return false;
    ssize_t put;
    do {
        put = ::write(Fd(file), buffer, static_cast<std::size_t>(count));
    } while (put < 0 && errno == EINTR);
    return put == count;
}

void LargeClose(TLargeFile& file) {
    if (IsOpen(file) && file.handle >= 0) ::close(Fd(file));
    file.handle = -1;
    file.state = TLargeFileState::Closed;
}
