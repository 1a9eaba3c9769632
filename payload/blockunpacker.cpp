#include "payload/blockunpacker.h"

#include <cstring>

namespace {

// Output positions past this stop the decoder with what it has.
constexpr std::int64_t kOutputLimit = 65536;

// Room the fast loop needs behind the output position: three tokens of up to
// 66 bytes each, the last one copied in 16-byte chunks (up to 80 bytes).
constexpr std::int64_t kFastOutputRoom = 66 + 66 + 80;

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

// The k bits (k <= 32) starting at bit b, most significant first. Touches only
// the bytes b / 8 .. (b + k - 1) / 8.
inline std::uint32_t ReadBits(const std::uint8_t* in, std::int64_t b, int k) {
    const std::int64_t first = b >> 3;
    const std::int64_t last = (b + k - 1) >> 3;
    std::uint64_t v = 0;
    for (std::int64_t i = first; i <= last; ++i) v = (v << 8) | in[i];
    v >>= 7 - ((b + k - 1) & 7);
    return static_cast<std::uint32_t>(v & ((std::uint64_t{1} << k) - 1));
}

// Copies `count` bytes from `distance` bytes back, as if one byte at a time
// front to back. May write up to 15 bytes past the end of the copy when
// distance >= 8; the caller leaves that room.
inline void CopyMatch(std::uint8_t* d, std::uint32_t distance, std::uint32_t count) {
    const std::uint8_t* s = d - distance;
    if (distance >= 16) {
        // Every 16-byte source chunk ends at or before its destination.
        for (std::uint32_t k = 0; k < count; k += 16) std::memcpy(d + k, s + k, 16);
    } else if (distance >= 8) {
        for (std::uint32_t k = 0; k < count; k += 8) std::memcpy(d + k, s + k, 8);
    } else if (distance == 1) {
        std::memset(d, s[0], count);
    } else {
        // Overlapping: later bytes read what this copy has just written.
        for (std::uint32_t k = 0; k < count; ++k) d[k] = s[k];
    }
}

}  // namespace

struct tblockunpacker::Node {
    std::uint32_t Key[2];
    Node* Next;
    std::uint32_t Value;
};

struct tblockunpacker::Lists {
    Node* Heads[65536];
    std::uint32_t Words[4097];
};

tblockunpacker::tblockunpacker() : lists_(new Lists()) {}

tblockunpacker::~tblockunpacker() {
    for (Node* head : lists_->Heads) {
        while (head) {
            Node* next = head->Next;
            delete head;
            head = next;
        }
    }
    delete lists_;
}

void tblockunpacker::Unpack(const std::uint8_t* input, std::uint8_t* output, std::uint32_t& size) {
    // Positions are kept 64-bit so that no bit count can wrap them.
    const std::int64_t n = size;
    std::int64_t b = 0;
    std::int64_t o = 0;

    // Fast loop. Preconditions, checked before every group of three tokens:
    //  - b + 64 <= n: the 8 bytes loaded at b / 8 all lie before the byte that
    //    holds bit n, and the loaded word has at least 57 valid bits after the
    //    shift, enough for three tokens of at most 19 bits, each of which then
    //    ends before bit n (so none is cut short);
    //  - o + kFastOutputRoom <= 65,537: three tokens, including the chunked
    //    over-write of a copy, stay inside the output buffer and cannot pass
    //    the 65,536-byte stop.
    while (b + 64 <= n && o + kFastOutputRoom <= kOutputLimit + 1) {
        std::uint64_t w = LoadBigEndian64(input + (b >> 3)) << (b & 7);
        for (int t = 0; t < 3; ++t) {
            if (w >> 63) {
                output[o++] = static_cast<std::uint8_t>(w >> 55);
                w <<= 9;
                b += 9;
            } else {
                const std::uint32_t distance = static_cast<std::uint32_t>((w >> 51) & 0xFFF) + 1;
                const std::uint32_t count = static_cast<std::uint32_t>((w >> 45) & 0x3F) + 3;
                w <<= 19;
                b += 19;
                if (distance <= o) {
                    CopyMatch(output + o, distance, count);
                    o += count;
                }
            }
        }
    }

    // Careful loop for the last bits and the last output bytes: every field is
    // checked against n before it is read, and the output against the stop.
    while (b < n) {
        const std::uint32_t flag = ReadBits(input, b, 1);
        ++b;
        if (flag) {
            // A literal cut short by the end of the bits still takes its place.
            output[o] = b + 7 <= n ? static_cast<std::uint8_t>(ReadBits(input, b, 8)) : 0;
            b += 8;
            ++o;
            if (o > kOutputLimit) {
                size = static_cast<std::uint32_t>(o);
                return;
            }
        } else {
            if (b + 17 > n) continue;  // only the flag bit is consumed
            const std::uint32_t distance = ReadBits(input, b, 12) + 1;
            b += 12;
            const std::uint32_t count = ReadBits(input, b, 6) + 3;
            b += 6;
            if (distance > o) continue;
            for (std::uint32_t k = 0; k < count; ++k) {
                output[o] = output[o - distance];
                ++o;
                if (o > kOutputLimit) {
                    size = static_cast<std::uint32_t>(kOutputLimit);
                    return;
                }
            }
        }
    }
    size = static_cast<std::uint32_t>(o);
}
