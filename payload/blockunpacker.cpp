#include "payload/blockunpacker.h"

#include <cstring>

namespace {

// Output positions past this stop the decoder with what it has.
constexpr std::int64_t kOutputLimit = 65536;

// Room the fast loops need behind the output position: three tokens of up to
// 66 bytes each, the last one copied in 16-byte chunks (up to 80 bytes). A
// run of literals and a copy need less: 8 + 80 bytes.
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

inline void Copy8(std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, 8); }
inline void Copy16(std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, 16); }

// Copies `count` (3..66) bytes from `distance` bytes back, as if one byte at a
// time front to back. Writes in whole chunks, up to 15 bytes past the end of
// the copy; the caller leaves that room. Short copies are the common case, so
// the first chunk is written before any loop is entered.
inline void CopyMatch(std::uint8_t* d, std::uint32_t distance, std::uint32_t count) {
    const std::uint8_t* s = d - distance;
    if (distance >= 16) {
        // Every 16-byte source chunk ends at or before its destination.
        Copy16(d, s);
        for (std::uint32_t k = 16; k < count; k += 16) Copy16(d + k, s + k);
    } else if (distance >= 8) {
        Copy8(d, s);
        Copy8(d + 8, s + 8);
        for (std::uint32_t k = 16; k < count; k += 8) Copy8(d + k, s + k);
    } else {
        // Overlapping: the copy repeats the last `distance` bytes. The first
        // eight are made one by one; after that a whole multiple of the
        // period that is at least 8 back holds the same bytes, so 8-byte
        // chunks from there do not overlap what they write.
        for (std::uint32_t k = 0; k < 8; ++k) d[k] = s[k];
        static constexpr std::uint8_t kPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        const std::uint8_t* p = d - kPeriod[distance];
        for (std::uint32_t k = 8; k < count; k += 8) Copy8(d + k, p + k);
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

    // Two fast loops. Preconditions, checked before every group of tokens
    // (three tokens, or up to four literals and a copy, or five literals):
    //  - b + 64 <= n: the 8 bytes loaded at b / 8 all lie before the byte that
    //    holds bit n, and the loaded word has at least 57 valid bits after the
    //    shift, enough for any such group, each token of which then ends
    //    before bit n (so none is cut short);
    //  - o + kFastOutputRoom <= 65,537: the group, including the chunked
    //    over-writes, stays inside the output buffer and cannot pass the
    //    65,536-byte stop.
    // First 4,096 bytes: a copy may reach back before the output's start, and
    // is then skipped.
    while (b + 64 <= n && o < 4096 && o + kFastOutputRoom <= kOutputLimit + 1) {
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

    // From here every copy's source lies in the output, so no copy is
    // skipped. Literals and copies follow each other without a pattern a
    // branch predictor could learn, so the loop does not branch on a token's
    // kind: each round takes the run of literals at the front of the word
    // (found from the flag bits, up to five), stores five candidate bytes,
    // keeps as many as the run is long, then takes the copy behind the run.
    // Most copies are at most 32 bytes long from at least 16 back: two
    // 16-byte moves, the rest of the chunks being over-written later.
    constexpr std::uint64_t kLiteralFlags = (std::uint64_t{1} << 63) | (std::uint64_t{1} << 54) |
                                            (std::uint64_t{1} << 45) | (std::uint64_t{1} << 36) |
                                            (std::uint64_t{1} << 27);
    while (b + 64 <= n && o + kFastOutputRoom <= kOutputLimit + 1) {
        std::uint64_t w = LoadBigEndian64(input + (b >> 3)) << (b & 7);
        std::uint8_t* d = output + o;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::uint64_t bytes = 0;
        for (int i = 0; i < 5; ++i) bytes |= ((w >> (55 - 9 * i)) & 0xFF) << (8 * i);
        std::memcpy(d, &bytes, 8);
#else
        for (int i = 0; i < 5; ++i) d[i] = static_cast<std::uint8_t>(w >> (55 - 9 * i));
#endif
        // The first flag bit that is clear lies 9 * run bits down; the bit
        // after the fifth literal stands in when all five are set. The bit
        // position, on which the next round waits, takes that distance
        // directly: no division on its way.
        const int skip = __builtin_clzll((~w & kLiteralFlags) | (std::uint64_t{1} << 18));
        if (skip >= 45) {
            o += 5;
            b += 45;
            continue;
        }
        // A run of at most four: 36 + 19 bits, inside the word's 57.
        const int run = skip / 9;
        o += run;
        b += skip + 19;
        w <<= skip;
        const std::uint32_t distance = static_cast<std::uint32_t>((w >> 51) & 0xFFF) + 1;
        const std::uint32_t count = static_cast<std::uint32_t>((w >> 45) & 0x3F) + 3;
        d += run;
        if (__builtin_expect(distance >= 16 && count <= 32, 1)) {
            Copy16(d, d - distance);
            Copy16(d + 16, d + 16 - distance);
        } else {
            CopyMatch(d, distance, count);
        }
        o += count;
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
