// A plain bit-by-bit decoder of the block stream, every token rule as
// written and nothing clever: the reference the fast decoder is checked
// against, in the tests and in the fuzz target.
#pragma once

#include <cstdint>

// Reads only the bytes up to the one holding bit n; writes at most 65,537
// bytes of out. Returns the size the decoder must return.
inline std::uint32_t OracleUnpack(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    auto bit = [&](std::int64_t b) { return (in[b / 8] >> (7 - b % 8)) & 1; };
    auto field = [&](std::int64_t b, int k) {
        std::uint32_t v = 0;
        for (int i = 0; i < k; ++i) v = v << 1 | bit(b + i);
        return v;
    };
    std::int64_t b = 0, o = 0;
    while (b < n) {
        const int flag = bit(b);
        b += 1;
        if (flag == 1) {
            out[o] = b + 7 <= n ? static_cast<std::uint8_t>(field(b, 8)) : 0;
            b += 8;
            o += 1;
            if (o > 65536) return static_cast<std::uint32_t>(o);
        } else {
            if (b + 17 > n) continue;
            const std::int64_t distance = field(b, 12) + 1;
            b += 12;
            const std::int64_t count = field(b, 6) + 3;
            b += 6;
            if (distance > o) continue;
            for (std::int64_t k = 0; k < count; ++k) {
                out[o] = out[o - distance];
                o += 1;
                if (o > 65536) return 65536;
            }
        }
    }
    return static_cast<std::uint32_t>(o);
}
