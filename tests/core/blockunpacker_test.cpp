// The block decoder against a plain bit-by-bit decoder written straight from
// the token rules, plus a table of the format's edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "payload/blockunpacker.h"
#include "payload/kvz.h"
#include "tests/core/unpack_oracle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
public:
    void Put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    void Literal(std::uint8_t v) { Put(1, 1), Put(v, 8); }
    void Copy(std::uint32_t distance, std::uint32_t count) {
        Put(0, 1), Put(distance - 1, 12), Put(count - 3, 6);
    }
    std::uint32_t Count() const { return count_; }
    const Bytes& Data() const { return bytes_; }

private:
    Bytes bytes_;
    std::uint32_t count_ = 0;
};

// "1 0100 0001 ..." -> bytes (spaces ignored), bit count in n.
Bytes FromBits(const std::string& bits, std::uint32_t& n) {
    BitWriter w;
    for (char c : bits)
        if (c == '0' || c == '1') w.Put(c == '1', 1);
    n = w.Count();
    return w.Data();
}

// Runs both decoders on exactly the bytes up to the one holding bit n, each
// into its own 65,537-byte heap buffer, so the sanitizer sees any stray read
// or write. Returns the decoder's output; expects the oracle's.
Bytes UnpackBoth(const Bytes& stream, std::uint32_t n) {
    const std::size_t needed = n / 8 + 1;
    auto in = std::make_unique<std::uint8_t[]>(needed);
    for (std::size_t i = 0; i < needed; ++i) in[i] = i < stream.size() ? stream[i] : 0;

    auto out = std::make_unique<std::uint8_t[]>(kBlockBufferSize);
    auto expected = std::make_unique<std::uint8_t[]>(kBlockBufferSize);
    std::memset(out.get(), 0xCC, kBlockBufferSize);
    std::memset(expected.get(), 0xCC, kBlockBufferSize);

    std::uint32_t size = n;
    tblockunpacker::Unpack(in.get(), out.get(), size);
    const std::uint32_t expectedSize = OracleUnpack(in.get(), expected.get(), n);

    EXPECT_EQ(size, expectedSize) << "n=" << n;
    const std::uint32_t shown =
        std::min<std::uint32_t>(std::max(size, expectedSize), kBlockBufferSize);
    if (std::memcmp(out.get(), expected.get(), shown) != 0) {
        std::uint32_t i = 0;
        while (out[i] == expected[i]) ++i;
        ADD_FAILURE() << "n=" << n << ": first difference at output byte " << i;
    }
    return Bytes(out.get(), out.get() + std::min(size, kBlockBufferSize));
}

struct EdgeCase {
    const char* what;
    std::string bits;
    int n;  // -1: all the bits given
    Bytes expected;
};

TEST(BlockUnpacker, EdgeCases) {
    const EdgeCase cases[] = {
        {"worked example",
         "1 01000001 1 01000010 0 000000000001 000001",
         -1,
         {0x41, 0x42, 0x41, 0x42, 0x41, 0x42}},
        {"padding after the last token is not decoded",
         "1 01000001 1 01000010 0 000000000001 000001 111111111111111111111111111",
         37,
         {0x41, 0x42, 0x41, 0x42, 0x41, 0x42}},
        {"n = 0 writes nothing", "1 01000001", 0, {}},
        {"a first copy produces nothing", "0 000000000000 000000 1 01111010", -1, {0x7A}},
        {"a copy reaching before the block start produces nothing",
         "1 00000001 1 00000010 0 000000000010 000000 1 00000011",
         -1,
         {1, 2, 3}},
        {"a copy reaching back exactly to the start",
         "1 00000001 1 00000010 0 000000000001 000000",
         -1,
         {1, 2, 1, 2, 1}},
        {"count 66 at distance 1 after one literal", "1 11100111 0 000000000000 111111", -1,
         Bytes(67, 0xE7)},
        {"a copy cut by the end drops only its flag bit",
         "1 01000001 0 1 01000010",
         -1,
         {0x41, 0x42}},
        {"zero bits after a dropped copy are dropped one by one",
         "1 01000001 0000 1 01000010",
         -1,
         {0x41, 0x42}},
        {"a literal cut by the end still takes its place, as zero",
         "1 01000001 1 0100",
         -1,
         {0x41, 0x00}},
        {"a lone flag bit 1 at the end is a zero byte", "1 01000001 1", -1, {0x41, 0x00}},
        // Fields are read when they end at bit n: the bit at n itself is read.
        {"a literal may end on bit n", "1 0100000 1", 8, {0x41}},
        {"a copy may end on bit n", "1 00001111 0 000000000000 00000 1", 27, {15, 15, 15, 15, 15}},
        {"a copy one bit short of that is dropped",
         "1 00001111 0 000000000000 0001 1",
         26,
         {15, 0}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t n = 0;
        const Bytes stream = FromBits(c.bits, n);
        if (c.n >= 0) n = static_cast<std::uint32_t>(c.n);
        EXPECT_EQ(UnpackBoth(stream, n), c.expected);
    }
}

TEST(BlockUnpacker, StopsPast65536Bytes) {
    struct Case {
        const char* what;
        int literals;
        int runs;   // copies of 66 at distance 1 after the literals
        int extra;  // literals after the runs
        std::uint32_t expectedSize;
    };
    // 1 + 992 * 66 = 65,473; 63 more bytes reach exactly 65,536.
    const Case cases[] = {
        {"exactly 65,536 literals", 65536, 0, 0, 65536},
        {"one literal more", 65537, 0, 0, 65537},
        {"many literals more", 65600, 0, 0, 65537},
        {"copies up to exactly 65,536", 1, 992, 63, 65536},
        {"a literal after exactly 65,536", 1, 992, 64, 65537},
        {"a copy across the stop", 1, 994, 0, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        for (int i = 0; i < c.literals; ++i) w.Literal(static_cast<std::uint8_t>(i * 7));
        for (int i = 0; i < c.runs; ++i) w.Copy(1, 66);
        for (int i = 0; i < c.extra; ++i) w.Literal(0x5A);
        const Bytes out = UnpackBoth(w.Data(), w.Count());
        EXPECT_EQ(out.size(), c.expectedSize);
    }
}

// Random token streams: literals, short and overlapping copies, far copies,
// copies before the start, decoded at their full length and at every bit
// count near the end, where the careful path takes over.
TEST(BlockUnpacker, MatchesOracleOnTokenStreams) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 40; ++round) {
        const double literalShare = std::uniform_real_distribution<>(0.0, 1.0)(rng);
        const int tokens = std::uniform_int_distribution<>(0, 5000)(rng);
        BitWriter w;
        std::uint32_t produced = 0;
        for (int t = 0; t < tokens; ++t) {
            if (std::bernoulli_distribution(literalShare)(rng)) {
                w.Literal(static_cast<std::uint8_t>(rng()));
                ++produced;
                continue;
            }
            std::uint32_t distance;
            switch (rng() % 4) {
            case 0:
                distance = 1 + rng() % 8;
                break;
            case 1:
                distance = 1 + rng() % 40;
                break;
            case 2:
                distance = 1 + rng() % 4096;
                break;
            default:
                distance = 1 + rng() % (produced + 2);
                break;
            }
            const std::uint32_t count = 3 + rng() % 64;
            w.Copy(distance, count);
            if (distance <= produced) produced += count;
        }
        UnpackBoth(w.Data(), w.Count());
        for (std::uint32_t cut = 1; cut <= 70 && cut <= w.Count(); ++cut)
            UnpackBoth(w.Data(), w.Count() - cut);
    }
}

TEST(BlockUnpacker, MatchesOracleOnRandomBits) {
    std::mt19937 rng(7);
    const std::uint32_t sizes[] = {1, 2, 7, 8, 9, 63, 64, 65, 100, 1000, 65536, 65537};
    for (std::uint32_t bytes : sizes) {
        for (int round = 0; round < 6; ++round) {
            Bytes stream(bytes);
            // Sparse, dense and even bits: mostly copies, mostly literals, mixed.
            const int bias = round % 3;
            for (auto& v : stream) {
                const std::uint8_t r = static_cast<std::uint8_t>(rng());
                v = bias == 0   ? r
                    : bias == 1 ? (r | static_cast<std::uint8_t>(rng()))
                                : (r & static_cast<std::uint8_t>(rng()));
            }
            const std::uint32_t full = bytes * 8 - (bytes == 65537 ? 8 : 0);
            UnpackBoth(stream, full);
            UnpackBoth(stream, full - 1);
            UnpackBoth(stream, static_cast<std::uint32_t>(rng() % (full + 1)));
        }
    }
}

TEST(BlockUnpacker, AllCopyAndAllLiteralStreamsAtFullSize) {
    // 524,288 bits: the largest stored block, read up to its 65,537th byte.
    const std::uint32_t n = 524288;
    Bytes zeros(65536, 0x00), ones(65536, 0xFF), alternating(65536, 0x55);
    const Bytes allCopies = UnpackBoth(zeros, n);  // every copy reaches before the start
    EXPECT_TRUE(allCopies.empty());
    EXPECT_EQ(UnpackBoth(ones, n).size(), 58255u);  // 58,254 whole literals, one cut short
    UnpackBoth(alternating, n);

    // A literal, then copies of 66 at distance 1 filling the buffer.
    BitWriter w;
    w.Literal(0x11);
    while (w.Count() + 19 <= n) w.Copy(1 + (w.Count() / 19) % 3, 66);
    const Bytes out = UnpackBoth(w.Data(), n);
    EXPECT_EQ(out.size(), 65536u);
}

TEST(BlockUnpacker, InstanceOwnsItsListsAndUnpackKeepsNoState) {
    auto unpacker = std::make_unique<tblockunpacker>();
    std::uint32_t n = 0;
    const Bytes example = FromBits("1 01000001 1 01000010 0 000000000001 000001", n);
    Bytes in = example;
    in.resize(in.size() + 8);
    Bytes first(kBlockBufferSize), second(kBlockBufferSize);
    std::uint32_t size = n;
    unpacker->Unpack(in.data(), first.data(), size);
    EXPECT_EQ(size, 6u);
    size = n;
    unpacker->Unpack(in.data(), second.data(), size);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(first, second);
    unpacker.reset();
}

}  // namespace
