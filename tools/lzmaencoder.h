// Compressing one solid stream as raw LZMA for the builder: with liblzma
// where the build has it (the best ratio), otherwise with a small greedy
// encoder of our own (the Windows builds of the tools, which the tests
// under Wine use). Either writes a stream without an end marker that
// LzmaDecoder and liblzma decode alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "payload/lzmadecoder.h"
#include "tools/chainencoder.h"

struct LzmaStream {
    LzmaProperties properties;
    std::vector<std::uint8_t> bytes;
};

// The dictionary a stream of `size` bytes needs: its size, at least 4 KiB,
// at most 64 MiB.
std::uint32_t LzmaDictionaryFor(std::uint64_t size);

// `data` compressed with the dictionary LzmaDictionaryFor(size).
LzmaStream CompressLzma(const std::uint8_t* data, std::size_t size);

// The small encoder alone (greedy, hash chains): for the tests, which hold
// both encoders to the decoder.
std::vector<std::uint8_t> EncodeLzmaGreedy(const std::uint8_t* data, std::size_t size,
                                           const LzmaProperties& properties);

// Whether this build compresses with liblzma.
bool LzmaFromLibrary();

// A stream of LZMA data as a chain of blocks of kind Lzma, 65,536 bytes of
// it a block (BitCount 8 times the bytes, the last 8-byte unit padded with
// zeros), enciphered when asked, the last block marked.
void EncodeStreamBlocks(std::vector<std::uint8_t>& out, const std::uint8_t* data,
                        std::size_t length, const ChainOptions& options);
