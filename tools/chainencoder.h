// Encoding one file's data as a chain of blocks: packed where that makes a
// block smaller, stored raw otherwise, enciphered when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/decipher.h"
#include "payload/kvz.h"
#include "tools/packer.h"

// Appends one block: its TBlockHeader ('C', the flags, bitCount) and `length`
// bytes of data zero-padded to StoredLength(bitCount). `length` may be less
// than the stored length (padding) but not more.
void AppendBlock(std::vector<std::uint8_t>& out, bool compressed, std::uint32_t bitCount, bool last,
                 const std::uint8_t* data, std::size_t length);

// The packed form of `length` bytes made of literals only (9 bits a byte),
// padded to whole 8-byte units. Needs no packer; length <= 58,254 keeps it
// inside one block.
PackedBlock LiteralBlock(const std::uint8_t* data, std::size_t length);

struct ChainOptions {
    bool store = false;                     // no packing (the tail rule below still holds)
    const DecipherState* cipher = nullptr;  // encipher every block, chained from chainSeed
    std::uint32_t chainSeed[2] = {0, 0};
};

// One file's chain of blocks. The file is cut into 65,536-byte blocks; each is
// packed when that makes it smaller, stored raw otherwise. A chain never ends
// on a raw block whose length is not a multiple of 8 (its padding would be
// extracted too): such a tail is packed, or split into a raw part and a small
// packed part. An empty file is one header with BitCount 0 and LastBlock set.
// storedSize, when given, receives the sum of the blocks' stored lengths.
// One piece of a file (1 to 65,536 bytes; `last` for the file's last) as one
// or two blocks, appended to `out`; storedSize grows by their stored lengths.
void EncodePiece(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t length,
                 bool last, const ChainOptions& options, std::int64_t& storedSize);

// The chain of an empty file: one header with BitCount 0 and LastBlock set.
void EncodeEmpty(std::vector<std::uint8_t>& out);

std::vector<std::uint8_t> EncodeChain(const std::uint8_t* data, std::size_t length,
                                      const ChainOptions& options,
                                      std::int64_t* storedSize = nullptr);

// The ChainSeed of a file, derived from its folder and name, so that the same
// inputs always give the same installer.
void DeriveChainSeed(const std::string& relativeFolder, const std::string& fileName,
                     std::uint32_t seed[2]);
