// The packer: its streams unpack to the input, stay inside the format's
// reach (4,096 back, 3 to 66 bytes), and are as short as any parse can be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "payload/blockunpacker.h"
#include "payload/kvz.h"
#include "tools/packer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fewest bits of any parse, trying every distance and every length at
// every position: no match finder and no assumption about which length wins.
std::uint32_t BruteForceBits(const Bytes& in) {
    const std::size_t n = in.size();
    std::vector<std::uint32_t> best(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
        std::uint32_t b = best[i + 1] + 9;
        for (std::size_t d = 1; d <= std::min<std::size_t>(i, 4096); ++d) {
            for (std::size_t len = 1;
                 len <= 66 && i + len <= n && in[i + len - 1] == in[i + len - 1 - d]; ++len)
                if (len >= 3) b = std::min(b, best[i + len] + 19);
        }
        best[i] = b;
    }
    return best[0];
}

Bytes Unpacked(const PackedBlock& packed) {
    EXPECT_EQ(packed.data.size() % 8, 0u);
    EXPECT_EQ(packed.data.size(), StoredLength(packed.bitCount));
    Bytes in(packed.data);
    in.resize(std::max<std::size_t>(in.size(), packed.bitCount / 8 + 1));
    Bytes out(kBlockBufferSize);
    std::uint32_t size = packed.bitCount;
    tblockunpacker::Unpack(in.data(), out.data(), size);
    out.resize(std::min<std::uint32_t>(size, kBlockBufferSize));
    return out;
}

Bytes RandomBytes(std::mt19937& rng, std::size_t n, int alphabet) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>('a' + rng() % alphabet);
    return b;
}

TEST(Packer, SmallBlocksAreOptimalAndRoundTrip) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        // Small alphabets make overlapping and competing matches common.
        const Bytes in = RandomBytes(rng, 1 + rng() % 300, 1 + round % 4);
        const PackedBlock packed = PackBlock(in.data(), in.size());
        ASSERT_EQ(Unpacked(packed), in) << "round " << round;
        ASSERT_EQ(packed.bitCount, BruteForceBits(in)) << "round " << round;
    }
}

TEST(Packer, WindowEdgesAreOptimalAndRoundTrip) {
    std::mt19937 rng(12);
    struct Case {
        const char* what;
        std::size_t gap;  // random bytes between the two copies of a phrase
    };
    // A 70-byte phrase repeated after a gap: 4,026 puts the repeat exactly
    // 4,096 back (usable), 4,027 just out of reach.
    const Case cases[] = {{"inside", 3000}, {"at the edge", 4026}, {"past the edge", 4027}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes phrase = RandomBytes(rng, 70, 256);
        Bytes in = phrase;
        const Bytes gap = RandomBytes(rng, c.gap, 256);
        in.insert(in.end(), gap.begin(), gap.end());
        in.insert(in.end(), phrase.begin(), phrase.end());
        const PackedBlock packed = PackBlock(in.data(), in.size());
        EXPECT_EQ(Unpacked(packed), in);
        EXPECT_EQ(packed.bitCount, BruteForceBits(in));
    }
}

TEST(Packer, RoundTripsFullBlocksOfManyKinds) {
    std::mt19937 rng(13);
    std::vector<std::pair<std::string, Bytes>> blocks;
    blocks.emplace_back("empty", Bytes{});
    blocks.emplace_back("one byte", Bytes{42});
    blocks.emplace_back("zeros", Bytes(65536, 0));
    blocks.emplace_back("random", RandomBytes(rng, 65536, 256));
    blocks.emplace_back("two letters", RandomBytes(rng, 65536, 2));
    Bytes text;
    const std::string words[] = {"install ", "the ", "product ", "folder\r\n", "setup ", "files "};
    while (text.size() < 65536) {
        const std::string& w = words[rng() % 6];
        text.insert(text.end(), w.begin(), w.end());
    }
    text.resize(65536);
    blocks.emplace_back("text", text);
    Bytes periodic(65536);
    for (std::size_t i = 0; i < periodic.size(); ++i)
        periodic[i] = static_cast<std::uint8_t>(i % 4097);
    blocks.emplace_back("period 4,097", periodic);

    for (const auto& [what, in] : blocks) {
        SCOPED_TRACE(what);
        const PackedBlock packed = PackBlock(in.data(), in.size());
        EXPECT_EQ(Unpacked(packed), in);
    }
}

TEST(Packer, LongRunsUseLongestCopies) {
    // One literal, then copies of 66 at distance 1: 9 + 19 * ceil(65,535 / 66).
    const Bytes zeros(65536, 0);
    const PackedBlock packed = PackBlock(zeros.data(), zeros.size());
    EXPECT_EQ(packed.bitCount, 9u + 19u * 993u);
    EXPECT_EQ(Unpacked(packed), zeros);
}

}  // namespace
