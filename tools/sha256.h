// SHA-256, for the hash a package manager checks a downloaded installer by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void Update(const std::uint8_t* data, std::size_t size);
    std::array<std::uint8_t, 32> Finish();

private:
    void Compress(const std::uint8_t* block);

    std::uint32_t state_[8];
    std::uint8_t block_[64];
    std::size_t blockUsed_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The digest as 64 upper-case hexadecimal digits.
std::string HexDigest(const std::array<std::uint8_t, 32>& digest);
