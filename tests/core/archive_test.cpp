// The archive reader: the directory found from the end, and the walk of one
// file's block chain with every way it can end.
#include "payload/archive.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tests/core/archive_fixtures.h"
#include "tools/archivewriter.h"
#include "tools/chainencoder.h"
#include "payload/keyschedule.h"

namespace {

constexpr std::int32_t kBase = 100;  // bytes of program image in front of the archive

// An installer-like file: kBase filler bytes, then the archive bytes.
class Image {
public:
    // With nothing after the archive, size is both the file length and the position where the
    // archive ends; the directory tests pass it as `end`.
    explicit Image(const Bytes& archive) {
        Bytes all(kBase, 'S');
        all.insert(all.end(), archive.begin(), archive.end());
        size = static_cast<std::int64_t>(all.size());
        WriteBytes(dir_.Path() / "image", all);
        EXPECT_TRUE(LargeOpenRead(file, dir_ / "image"));
    }
    // The destructor body runs before the members are destroyed, so the file is closed before dir_
    // deletes the folder that holds it.
    ~Image() { LargeClose(file); }
    TLargeFile file;
    std::int64_t size = 0;

private:
    TempDir dir_;
};

// Collects what a walk delivers. failOnWrite is the zero-based number of the write to refuse;
// writes starts at 0, so the default of -1 refuses none.
class RecordingSink : public BlockSink {
public:
    bool WriteBlock(const std::uint8_t* data, std::uint32_t length) override {
        // The count goes up even for a refused write, and a refused block leaves nothing in bytes.
        // With failOnWrite = 1, the write numbered 0 is kept and the next one is refused.
        if (writes++ == failOnWrite) return false;
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    // The expected counts in the tables below leave out the block marked last: two blocks give 1,
    // a single last block gives 0.
    void BlockDone() override { ++blocksDone; }
    Bytes bytes;
    int blocksDone = 0;
    int writes = 0;
    int failOnWrite = -1;
};

struct Walked {
    ChainEnd end;
    Bytes bytes;
    int blocksDone;
};

// Runs one walk with new buffers and a new sink, so no walk sees data left by an earlier one. A
// dataEnd of -1 stands for an end that is not known.
Walked Walk(Image& image, const TArchiveHeader& header, const TArchiveEntry& entry,
            const DecipherState* decipher = nullptr, std::int64_t dataEnd = -1,
            int failOnWrite = -1) {
    Bytes a(kBlockBufferSize), b(kBlockBufferSize);
    BlockBuffers buffers{a.data(), b.data()};
    RecordingSink sink;
    sink.failOnWrite = failOnWrite;
    const ChainEnd end =
        WalkChain(image.file, kBase, header, entry, decipher, buffers, sink, dataEnd);
    return {end, sink.bytes, sink.blocksDone};
}

// dataOffset counts from the start of the archive, not of the file: WalkChain is given kBase
// separately. Zeroing the rest also leaves ChainSeed at zero, which the enciphered test has to
// fill in itself.
TArchiveEntry EntryAt(std::int64_t dataOffset, std::int64_t fileSize) {
    TArchiveEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.DataOffset = dataOffset;
    entry.FileSize = fileSize;
    return entry;
}

// bits goes into the header without regard to the size of data, so a test can build a header that
// promises more than follows. The check byte is overwritten last because AppendBlock sets its own.
Bytes Block(char check, bool compressed, std::uint32_t bits, bool last, const Bytes& data) {
    Bytes out;
    AppendBlock(out, compressed, bits, last, data.data(), data.size());
    out[0] = static_cast<std::uint8_t>(check);
    return out;
}

// Block data is stored in units of 8 bytes. The texts passed here are 8 characters long, so their
// 64 bits fill one unit and no padding shows up in the expected output.
Bytes Raw(const std::string& text, bool last) {
    return Block('C', false, static_cast<std::uint32_t>(text.size() * 8), last,
                 Bytes(text.begin(), text.end()));
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const TArchiveHeader kPlainHeader = MakeArchiveHeader(false, false, kFixedOleDate);

// ------------------------------------------------------------ chain outcomes

struct ChainCase {
    const char* name;
    Bytes chain;
    ChainEnd end;
    Bytes output;
    int blocksDone;
};

TEST(WalkChain, EndsAsTheChainSays) {
    // The worked example of the bit stream: two literals and an overlapping copy.
    const Bytes example = {0xA0, 0xD0, 0x80, 0x02, 0x08, 0x00, 0x00, 0x00};
    // 524,289 bits is one more than 65,536 * 8 and rounds up to 8,193 units, or 65,544 bytes. All
    // of them are present after the 12-byte header, so a walk that tried to read them would not
    // fail for lack of data; the refusal has to come from the length.
    Bytes oversized(12 + 65544, 0);
    {
        const Bytes h = Block('C', false, 524289, true, {});
        std::copy(h.begin(), h.begin() + 12, oversized.begin());
    }
    const Bytes full = RandomBytes(65536, 1);
    // The header promises 128 bits, so 16 bytes, but only 10 remain after the resize and the file
    // ends there. None of the 10 may reach the sink.
    Bytes cut = Block('C', false, 128, true, Text("0123456789ABCDEF"));
    cut.resize(12 + 10);

    // The cases also fix the order of the checks. A header with BitCount 0 carries the check byte
    // 'Z' and still ends the chain as Complete, so the count is looked at before the check byte.
    // Five bytes of a header count as the end of the chain, whereas missing data behind a whole
    // header is a ReadFailure.
    const ChainCase cases[] = {
        {"one last block", Raw("ABCDEFGH", true), ChainEnd::Complete, Text("ABCDEFGH"), 0},
        {"two blocks", Join({Raw("ABCDEFGH", false), Raw("IJKLMNOP", true)}), ChainEnd::Complete,
         Text("ABCDEFGHIJKLMNOP"), 1},
        {"BitCount 0 ends it, other header bytes unread",
         Join({Raw("ABCDEFGH", false), Block('Z', true, 0, false, {})}), ChainEnd::Complete,
         Text("ABCDEFGH"), 1},
        {"a short header ends it", Join({Raw("ABCDEFGH", false), Bytes{'C', 0, 0, 0, 64}}),
         ChainEnd::Complete, Text("ABCDEFGH"), 1},
        {"check byte not C",
         Block('X', false, 64, true, Text("ABCDEFGH")),
         ChainEnd::CorruptBlock,
         {},
         0},
        {"check byte not C after a good block",
         Join({Raw("ABCDEFGH", false), Block('c', false, 64, true, Text("IJKLMNOP"))}),
         ChainEnd::CorruptBlock, Text("ABCDEFGH"), 1},
        {"stored length above 65,536 refused unread", oversized, ChainEnd::CorruptBlock, {}, 0},
        {"largest raw block", Block('C', false, 524288, true, full), ChainEnd::Complete, full, 0},
        {"data cut short", cut, ChainEnd::ReadFailure, {}, 0},
        {"compressed block, CompressionEnabled clear", Block('C', true, 37, true, example),
         ChainEnd::Complete, Text("ABABAB"), 0},
        {"compressed then raw", Join({Block('C', true, 37, false, example), Raw("12345678", true)}),
         ChainEnd::Complete, Text("ABABAB12345678"), 1},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(ArchiveWithChain(c.chain));
        // A FileSize of -1 is at least 9 bytes below the output of each raw last block here, too
        // far for the cut back to FileSize to play a part.
        const Walked w = Walk(image, kPlainHeader, EntryAt(kArchiveHeaderSize, -1));
        EXPECT_EQ(w.end, c.end);
        EXPECT_EQ(w.bytes, c.output);
        EXPECT_EQ(w.blocksDone, c.blocksDone);
    }
}

TEST(WalkChain, SinkRefusalStopsTheWalk) {
    Image image(ArchiveWithChain(Join({Raw("ABCDEFGH", false), Raw("IJKLMNOP", true)})));
    // Write 1 is the second block, so the first must already be in the sink and stay there when
    // the walk stops.
    const Walked w = Walk(image, kPlainHeader, EntryAt(kArchiveHeaderSize, 16), nullptr, -1, 1);
    EXPECT_EQ(w.end, ChainEnd::SinkFailure);
    EXPECT_EQ(w.bytes, Text("ABCDEFGH"));
}

TEST(WalkChain, DataOffsetOutsideTheChainsIsUnreachable) {
    const Bytes chain = Raw("ABCDEFGH", true);
    Image image(ArchiveWithChain(chain));
    // Counted from the archive start like DataOffset. There is no directory here, so the chains
    // end where the archive does.
    const std::int64_t dataEnd = static_cast<std::int64_t>(kArchiveHeaderSize + chain.size());
    // -kBase would be position 0 of the file, readable but in front of the archive. dataEnd itself
    // is the first offset outside, and adding kBase to LLONG_MAX would overflow 64 bits.
    for (std::int64_t offset : {std::int64_t{-1}, std::int64_t{-kBase}, dataEnd, dataEnd + 5000,
                                std::int64_t{LLONG_MAX}}) {
        SCOPED_TRACE(offset);
        const Walked w = Walk(image, kPlainHeader, EntryAt(offset, 8), nullptr, dataEnd);
        EXPECT_EQ(w.end, ChainEnd::Unreachable);
        EXPECT_TRUE(w.bytes.empty());
    }
    // Without a known end, an offset past any file is still unreachable.
    EXPECT_EQ(Walk(image, kPlainHeader, EntryAt(LLONG_MAX, 8)).end, ChainEnd::Unreachable);
    // The counterpart: with the same dataEnd, an offset inside the chains is read normally, so the
    // refusals above come from the offset.
    EXPECT_EQ(Walk(image, kPlainHeader, EntryAt(kArchiveHeaderSize, 8), nullptr, dataEnd).end,
              ChainEnd::Complete);
}

// A raw last block brings the padding of its last unit; FileSize cuts it back.
TEST(WalkChain, RawLastBlockIsCutBackToFileSize) {
    const Bytes data = RandomBytes(1001, 2);
    const Bytes big = RandomBytes(65536, 3);
    // 1,001 bytes are 8,008 bits, which take 126 units of 8 bytes: 1,008 bytes with 7 of padding.
    const Bytes oneBlock = Block('C', false, 8008, true, data);
    const Bytes twoBlocks = Join({Block('C', false, 524288, false, big), oneBlock});
    Bytes padded = data;
    padded.resize(1008, 0);
    Bytes twoPadded = Join({big, padded});

    // The cut depends on how far the whole output passes FileSize, and 8 or more is too far for
    // padding. 1,008 - 1,001 = 7 is cut, 1,008 - 1,000 = 8 is not. With two blocks the total is
    // 66,544: against 66,537 the excess is 7 and is cut, against 1,001 it is 65,543 and everything
    // stays.
    struct Case {
        const char* name;
        Bytes chain;
        std::int64_t fileSize;
        Bytes output;
    } const cases[] = {
        {"1,001 bytes", oneBlock, 1001, data},
        {"size says 1,008", oneBlock, 1008, padded},
        {"overshoot of 8 is no padding", oneBlock, 1000, padded},
        {"bogus size 0", oneBlock, 0, padded},
        {"second block", twoBlocks, 65536 + 1001, Join({big, data})},
        {"size counts the whole file", twoBlocks, 1001, twoPadded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(ArchiveWithChain(c.chain));
        const Walked w = Walk(image, kPlainHeader, EntryAt(kArchiveHeaderSize, c.fileSize));
        EXPECT_EQ(w.end, ChainEnd::Complete);
        EXPECT_EQ(w.bytes, c.output);
    }

    // A packed last block is never cut: its output is exact already.
    const PackedBlock packed = LiteralBlock(data.data(), 20);
    Image image(ArchiveWithChain(Block('C', true, packed.bitCount, true, packed.data)));
    // 17 is 3 below the 20 bytes produced, an excess that would be cut from a raw block.
    EXPECT_EQ(Walk(image, kPlainHeader, EntryAt(kArchiveHeaderSize, 17)).bytes.size(), 20u);
}

TEST(WalkChain, EncipheredChainsNeedTheTables) {
    const DecipherState state = MakeDecipherState("orvalent");
    // More than one block can hold, so the chain has at least two enciphered blocks.
    const Bytes data = TextBytes(70000);
    ChainOptions options;
    options.cipher = &state;
    options.chainSeed[0] = 0x01234567;
    options.chainSeed[1] = 0x89ABCDEF;
    const Bytes chain = EncodeChain(data.data(), data.size(), options);
    Image image(ArchiveWithChain(chain));
    TArchiveEntry entry = EntryAt(kArchiveHeaderSize, static_cast<std::int64_t>(data.size()));
    // The seed is not part of the chain: the entry must carry the same two words the encoder used.
    entry.ChainSeed[0] = options.chainSeed[0];
    entry.ChainSeed[1] = options.chainSeed[1];

    const TArchiveHeader enciphered = MakeArchiveHeader(true, true, kFixedOleDate);
    const Walked ok = Walk(image, enciphered, entry, &state);
    EXPECT_EQ(ok.end, ChainEnd::Complete);
    EXPECT_EQ(ok.bytes, data);

    // Without tables the walk must fail before any undeciphered bytes reach the sink.
    const Walked missing = Walk(image, enciphered, entry, nullptr);
    EXPECT_EQ(missing.end, ChainEnd::CorruptBlock);
    EXPECT_TRUE(missing.bytes.empty());

    TArchiveEntry otherSeed = entry;
    // One flipped bit is enough to spoil the output. Only the bytes are compared, because garbage
    // may end the walk in more than one way.
    otherSeed.ChainSeed[1] ^= 1;
    EXPECT_NE(Walk(image, enciphered, otherSeed, &state).bytes, data);

    // Only the value 1 means enciphered: a plain chain under Enciphered == 2 reads as it is.
    const Bytes plainChain = EncodeChain(data.data(), data.size(), ChainOptions{});
    Image plain(ArchiveWithChain(plainChain));
    TArchiveHeader two = kPlainHeader;
    two.Enciphered = 2;
    EXPECT_EQ(Walk(plain, two, entry, nullptr).bytes, data);
}

// ------------------------------------------------------------ directory

struct Directory {
    Bytes archive;
    std::vector<TArchiveEntry> written;
};

// Covers the root, one folder and a nested folder. c.txt gets no data, so an empty file has its
// place in the directory too.
Directory ThreeFiles() {
    std::vector<ArchiveFile> files(3);
    files[0].fileName = "a.txt";
    files[0].data = Text("first");
    files[1].fileName = "b.bin";
    files[1].relativeFolder = "\\sub";
    files[1].data = RandomBytes(3000, 4);
    files[2].fileName = "c.txt";
    files[2].relativeFolder = "\\sub\\deeper";
    Directory d;
    d.archive = BuildArchive(files, ArchiveOptions{}, &d.written);
    return d;
}

TEST(ReadArchive, DirectoryComesInFileOrder) {
    const Directory d = ThreeFiles();
    Image image(d.archive);
    const auto end = static_cast<std::int32_t>(image.size);

    TArchiveHeader header;
    ASSERT_TRUE(ReadArchiveHeader(image.file, kBase, header));
    EXPECT_EQ(std::memcmp(header.Magic, "KVZ1", 4), 0);
    TArchiveFooter footer;
    ASSERT_TRUE(ReadArchiveFooter(image.file, end, footer));
    EXPECT_EQ(footer.EntryCount, 3);
    std::vector<TArchiveEntry> entries;
    ASSERT_TRUE(ReadArchiveEntries(image.file, kBase, end, footer, entries));
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Compares whole 856-byte records, including the unused bytes behind the strings.
        EXPECT_EQ(std::memcmp(&entries[i], &d.written[i], sizeof(TArchiveEntry)), 0) << i;
    }
    EXPECT_EQ(entries[2].RelativeFolder.Get(), "\\sub\\deeper");
    // The entries and the 8-byte footer lie behind the chains: 8 + 3 * 856 = 2,576 bytes. The
    // result is relative to the archive start, so kBase is not in it.
    EXPECT_EQ(ChainDataEnd(kBase, end, 3),
              static_cast<std::int64_t>(d.archive.size()) - 8 - 3 * 856);
}

TEST(ReadArchive, DirectoryFailures) {
    const Directory d = ThreeFiles();
    Image image(d.archive);
    const auto end = static_cast<std::int32_t>(image.size);
    TArchiveFooter footer;
    std::vector<TArchiveEntry> entries;

    // A footer past the end of the file, or before its start.
    EXPECT_FALSE(ReadArchiveFooter(image.file, end + 4, footer));
    // The footer is the 8 bytes before `end`, so an end of 4 would put its start at -4.
    EXPECT_FALSE(ReadArchiveFooter(image.file, 4, footer));
    TArchiveHeader header;
    EXPECT_FALSE(ReadArchiveHeader(image.file, image.size - 100, header));
    EXPECT_FALSE(ReadArchiveHeader(image.file, -1, header));

    // Counts the archive cannot hold fail before anything is read.
    for (std::int32_t count : {10, 1000, INT32_MAX}) {
        SCOPED_TRACE(count);
        footer.EntryCount = count;
        EXPECT_FALSE(ReadArchiveEntries(image.file, kBase, end, footer, entries));
        EXPECT_TRUE(entries.empty());
    }

    // No entries at all.
    for (std::int32_t count : {0, -5, INT32_MIN}) {
        footer.EntryCount = count;
        EXPECT_TRUE(ReadArchiveEntries(image.file, kBase, end, footer, entries));
        EXPECT_TRUE(entries.empty());
    }

    // An archive offset stored wrongly makes room for entries in front of the
    // file: the last file is read, the next entry position is negative.
    footer.EntryCount = 3;
    // Entries are read from the last one back. The room seems to be 900 + 10,000 bytes, enough for
    // the 2,576 needed, so the count passes. The last entry starts at 900 - 8 - 856 = 36, the one
    // before it at 36 - 856 = -820, where reading stops with one entry in the list.
    const std::int32_t smallEnd = 8 + 856 + 36;
    EXPECT_FALSE(ReadArchiveEntries(image.file, -10000, smallEnd, footer, entries));
    ASSERT_EQ(entries.size(), 1u);
}

}  // namespace
