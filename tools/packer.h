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

// length at most 65,536. Incompressible input grows by up to 1/8 (9 bits a
// byte), past the 65,536 stored bytes a block may hold: the caller keeps the
// raw bytes instead whenever the packed data are not smaller. An empty input
// gives an empty stream (bitCount 0), which a chain reads as its end.
PackedBlock PackBlock(const std::uint8_t* input, std::size_t length);
