// The block decoder against the plain oracle on arbitrary streams. The first
// three bytes choose the bit count; the rest is the stream, held in a buffer
// that ends exactly at the byte holding that bit, so any read past it, or any
// write past the 65,537-byte output, is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "payload/blockunpacker.h"
#include "payload/kvz.h"
#include "tests/core/unpack_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint32_t choice = data[0] | data[1] << 8 | data[2] << 16;
    data += 3;
    size -= 3;
    if (size > kMaxStoredLength + 1) size = kMaxStoredLength + 1;

    // n / 8 + 1 bytes must be readable: n below 8 * size.
    const std::uint32_t n = size ? choice % static_cast<std::uint32_t>(8 * size) : 0;
    const std::size_t readable = n / 8 + 1;
    // An empty stream still has its one (zero) byte holding bit 0.
    std::vector<std::uint8_t> in(readable, 0);
    std::memcpy(in.data(), data, std::min(readable, size));

    auto out = std::make_unique<std::uint8_t[]>(kBlockBufferSize);
    auto expected = std::make_unique<std::uint8_t[]>(kBlockBufferSize);
    std::uint32_t got = n;
    tblockunpacker::Unpack(in.data(), out.get(), got);
    const std::uint32_t want = OracleUnpack(in.data(), expected.get(), n);
    if (got != want) std::abort();
    if (std::memcmp(out.get(), expected.get(), std::min<std::uint32_t>(got, kBlockBufferSize)) != 0)
        std::abort();
    return 0;
}
