/*
 * Writes an output file under a temporary name and renames it once it is complete, so a failed
 * build leaves no half-written file under the real name. A write error sticks in the stream's
 * state, so later calls report it too.
 */
#include "tools/bytesink.h"

#include <filesystem>
#include <system_error>

#include "tools/failure.h"

namespace fs = std::filesystem;

FileSink::FileSink(const std::string& path) : final_(path), temp_(path + ".part") {
    stream_.open(fs::path(temp_), std::ios::binary | std::ios::trunc);
}

FileSink::~FileSink() {
    if (!committed_) {
        stream_.close();
        std::error_code ec;
        fs::remove(fs::path(temp_), ec);
    }
}

bool FileSink::Put(const std::uint8_t* data, std::size_t length) {
    stream_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    return static_cast<bool>(stream_);
}

bool FileSink::Flush() {
    stream_.flush();
    return static_cast<bool>(stream_);
}

bool FileSink::Patch(std::int64_t position, const std::uint8_t* data, std::size_t length) {
    // Position() does not change, as this bypasses Write, and the put position goes back to where
    // it was for the next Put.
    const std::streampos end = stream_.tellp();
    stream_.seekp(position);
    stream_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    stream_.seekp(end);
    return static_cast<bool>(stream_);
}

bool FileSink::Commit(std::string& error) {
    stream_.close();
    // Closing flushes the buffer, so an error in the last writes may show only now.
    if (!stream_) return Fail(error, "cannot write " + temp_);
    std::error_code ec;
#ifdef _WIN32
    // The rename does not replace an existing file there.
    fs::remove(fs::path(final_), ec);
#endif
    fs::rename(fs::path(temp_), fs::path(final_), ec);
    if (ec) return Fail(error, "cannot rename " + temp_ + " to " + final_ + ": " + ec.message());
    committed_ = true;
    return true;
}
