// Packs one block (at most 65,536 bytes) into the bit stream tblockunpacker
// reads, with an optimal parse: the smallest stream this format allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PackedBlock {
    std::vector<std::uint8_t> data;  // padded with zero bits to whole 8-byte units
    std::uint32_t bitCount = 0;      // meaningful bits
};

PackedBlock PackBlock(const std::uint8_t* input, std::size_t length);
