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
