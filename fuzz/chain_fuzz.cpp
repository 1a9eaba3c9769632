// The chain walk with unpacking and deciphering on arbitrary chains. Input:
// one flag byte (bit 0: enciphered, bit 1: CompressionEnabled), 8 bytes of
// ChainSeed, 8 bytes of FileSize, then the chain itself at DataOffset 0.
// Each block's output must fit the 65,537-byte buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/checking_sink.h"
#include "fuzz/fuzz_image.h"
#include "payload/archive.h"
#include "payload/keyschedule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DecipherState state = MakeDecipherState("fuzz");
    if (size < 17) return 0;
    TArchiveHeader header{};
    header.Enciphered = data[0] & 1;
    header.CompressionEnabled = (data[0] >> 1) & 1;
    TArchiveEntry entry{};
    std::memcpy(entry.ChainSeed, data + 1, 8);
    std::memcpy(&entry.FileSize, data + 9, 8);
    entry.DataOffset = 0;
    FuzzImage image(data + 17, size - 17);

    std::vector<std::uint8_t> a(kBlockBufferSize), b(kBlockBufferSize);
    BlockBuffers buffers{a.data(), b.data()};
    CheckingSink sink;
    WalkChain(image.file, 0, header, entry, &state, buffers, sink);
    return 0;
}
