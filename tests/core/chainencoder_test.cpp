// Chains of blocks as the builder encodes them: every chain extracts exactly,
// never ends on a padded raw block, and packs only what gets smaller.
#include "tools/chainencoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "payload/archive.h"
#include "tests/core/archive_fixtures.h"
#include "tools/archivewriter.h"
#include "payload/keyschedule.h"

namespace {

// One block as found in a chain: its header, and the number of data bytes that follow it. The
// header gives that length only in bits, so it is worked out once here and kept beside it.
struct ChainBlock {
    TBlockHeader header;
    std::size_t stored;
};

// Steps from header to header without unpacking anything, so the tests can look at flags and
// lengths that extraction hides.
std::vector<ChainBlock> BlocksOf(const Bytes& chain) {
    std::vector<ChainBlock> blocks;
    // A whole header must fit before it is copied. An empty chain therefore gives no blocks, and a
    // remainder shorter than a header is ignored.
    for (std::size_t at = 0; at + kBlockHeaderSize <= chain.size();) {
        ChainBlock b;
        // Headers start wherever the previous block's data ended, so they are copied out instead
        // of being read in place through a cast pointer.
        std::memcpy(&b.header, chain.data() + at, sizeof b.header);
        b.stored = static_cast<std::size_t>(StoredLength(b.header.BitCount));
        blocks.push_back(b);
        at += kBlockHeaderSize + b.stored;
    }
    return blocks;
}

// Walks a chain with an unknown file size, so the reader cannot mend anything:
// the output is exactly what the blocks say.
class CollectSink : public BlockSink {
public:
    bool WriteBlock(const std::uint8_t* data, std::uint32_t length) override {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    Bytes bytes;
};

// Puts the chain into an archive file on disk and reads it back with WalkChain, starting right
// behind the archive header. A null state means a chain that was not enciphered; the header built
// for the walk says the same.
Bytes Extract(const Bytes& chain, const DecipherState* state, const std::uint32_t seed[2]) {
    TempDir dir;
    WriteBytes(dir.Path() / "chain", ArchiveWithChain(chain));
    TLargeFile f;
    EXPECT_TRUE(LargeOpenRead(f, dir / "chain"));
    TArchiveEntry entry{};
    entry.DataOffset = kArchiveHeaderSize;
    entry.FileSize = -1;
    entry.ChainSeed[0] = seed[0];
    entry.ChainSeed[1] = seed[1];
    // BlockBuffers takes only pointers, so both vectors must live until WalkChain returns.
    Bytes a(kBlockBufferSize), b(kBlockBufferSize);
    BlockBuffers buffers{a.data(), b.data()};
    CollectSink sink;
    const ChainEnd end =
        WalkChain(f, 0, MakeArchiveHeader(state != nullptr, true, 0), entry, state, buffers, sink);
    LargeClose(f);
    EXPECT_EQ(end, ChainEnd::Complete);
    return sink.bytes;
}

TEST(EncodeChain, ExtractsExactlyAndNeverEndsOnAPaddedRawBlock) {
    const DecipherState state = MakeDecipherState("chain");
    const std::uint32_t seed[2] = {0xDEADBEEF, 0x12345678};
    // Lengths on both sides of the two limits that matter: the 8-byte unit (7, 8) and the
    // 65536-byte block (65535, 65536, 65537). 65536 + 1001 ends on a short tail that is no
    // multiple of 8, and 3 * 65536 ends on a full block.
    const std::size_t sizes[] = {0,        1, 7, 8, 1001, 58254, 65535, 65536, 65537, 65536 + 1001,
                                 3 * 65536};
    for (const bool random : {true, false}) {
        for (const std::size_t size : sizes) {
            const Bytes data =
                random ? RandomBytes(size, static_cast<unsigned>(size)) : TextBytes(size);
            for (const int mode : {0, 1, 2}) {  // packed, stored, packed + enciphered
                SCOPED_TRACE(std::string(random ? "random " : "text ") + std::to_string(size) +
                             " mode " + std::to_string(mode));
                ChainOptions options;
                options.store = mode == 1;
                options.cipher = mode == 2 ? &state : nullptr;
                options.chainSeed[0] = seed[0];
                options.chainSeed[1] = seed[1];
                // The -1 cannot equal a sum of lengths, so an encoder that leaves the count unset
                // fails below.
                std::int64_t stored = -1;
                const Bytes chain = EncodeChain(data.data(), data.size(), options, &stored);

                const std::vector<ChainBlock> blocks = BlocksOf(chain);
                // Size 0 must give a block too, since the end of a chain is marked in a header.
                // The call to back() below also depends on this.
                ASSERT_FALSE(blocks.empty());
                std::int64_t sum = 0;
                for (std::size_t i = 0; i < blocks.size(); ++i) {
                    EXPECT_EQ(blocks[i].header.CheckByte, 'C');
                    EXPECT_EQ(blocks[i].header.LastBlock, i + 1 == blocks.size() ? 1 : 0);
                    EXPECT_LE(blocks[i].stored, kMaxStoredLength);
                    sum += static_cast<std::int64_t>(blocks[i].stored);
                }
                // The count covers the blocks' data only; the headers are not part of it.
                EXPECT_EQ(stored, sum);
                const TBlockHeader& last = blocks.back().header;
                // A raw last block must consist of whole 8-byte units. A raw tail of 1001 bytes
                // would be 8008 bits, 8 more than 125 units, so it has to be packed, even in the
                // stored mode.
                if (last.Compressed != 1) {
                    EXPECT_EQ(last.BitCount % 64, 0u);
                }

                EXPECT_EQ(Extract(chain, options.cipher, seed), data);
            }
        }
    }
}

TEST(EncodeChain, PacksOnlyWhatGetsSmaller) {
    // Exactly two full blocks, so there is no odd tail that would have to be packed whatever the
    // options say.
    const Bytes text = TextBytes(2 * 65536);
    const Bytes noise = RandomBytes(2 * 65536, 9);
    ChainOptions pack, store;
    store.store = true;
    const auto compressed = [](const Bytes& chain) {
        std::vector<int> flags;
        // Gives one flag per block, so the comparisons check the number of blocks as well as how
        // each was written.
        for (const ChainBlock& b : BlocksOf(chain)) flags.push_back(b.header.Compressed);
        return flags;
    };
    EXPECT_EQ(compressed(EncodeChain(text.data(), text.size(), pack)), (std::vector<int>{1, 1}));
    EXPECT_EQ(compressed(EncodeChain(noise.data(), noise.size(), pack)), (std::vector<int>{0, 0}));
    EXPECT_EQ(compressed(EncodeChain(text.data(), text.size(), store)), (std::vector<int>{0, 0}));
}

}  // namespace
