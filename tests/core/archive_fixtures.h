// Small helpers for the archive, builder and inspector tests: a temporary
// folder, whole-file reads and writes, and reproducible test data.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "payload/kvz.h"

using Bytes = std::vector<std::uint8_t>;

class TempDir {
public:
    TempDir() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("kvztest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Read-only files inside must not stop the clean-up.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Incompressible bytes, the same for the same seed.
inline Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Text-like bytes that pack well.
inline Bytes TextBytes(std::size_t n) {
    static const std::string words =
        "the quick brown fox jumps over the lazy dog while the loch lies still; ";
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(words[(i * 7 + i / 97) % words.size()]);
    return out;
}

// Archive bytes with `chain` where the first file's data belong, behind a
// zeroed header. Made at its final size and filled by one memcpy: growing an
// 856-byte vector by insert (or std::copy into it) makes GCC 12 at -O3 believe
// the copy runs past those 856 bytes.
inline Bytes ArchiveWithChain(const Bytes& chain) {
    Bytes archive(kArchiveHeaderSize + chain.size(), 0);
    if (!chain.empty())
        std::memcpy(archive.data() + kArchiveHeaderSize, chain.data(), chain.size());
    return archive;
}
