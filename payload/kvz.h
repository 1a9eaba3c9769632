// The records of the KVZ archive container, exactly as stored (little-endian).
//
// Archive layout, positions relative to the archive start:
//   TArchiveHeader (856) | chains of blocks, file 1 .. N | TArchiveEntry x N | TArchiveFooter (8)
// A block is a TBlockHeader followed by ceil(BitCount / 64) * 8 bytes of data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload/shorttext.h"

inline constexpr char kKvzMagic[4] = {'K', 'V', 'Z', '1'};
inline constexpr std::uint8_t kBlockCheckByte = 'C';
inline constexpr std::uint32_t kBlockSize = 65536;        // file bytes per block
inline constexpr std::uint32_t kBlockBufferSize = 65537;  // room for one unpack overrun
inline constexpr std::uint32_t kMaxStoredLength = 65536;

#pragma pack(push, 1)
struct TArchiveHeader {
    char Magic[4];
    std::uint8_t Reserved1[2];  // 2, 0
    std::uint8_t Enciphered;    // set only when it equals 1
    std::uint8_t Reserved2[257];
    std::uint8_t Reserved3[8];
    std::uint8_t CompressionEnabled;  // set only when it equals 1
    std::uint8_t Reserved4[7];
    double Created;  // OLE Automation date, not read
    std::uint8_t Reserved5[568];
};

struct TArchiveEntry {
    std::uint32_t ChainSeed[2];  // decipher chaining start, word 0 = left
    TShortText<256> FileName;
    TShortText<256> RelativeFolder;  // "" or "\sub\folder"
    std::int64_t FileSize;
    TShortText<256> AbsoluteFolder;  // used only without a destination folder
    std::int64_t StoredSize;
    std::uint8_t Reserved1;
    std::uint8_t Attributes;  // low byte of the Windows file attributes
    std::uint8_t Reserved2[6];
    double FileTime;          // OLE Automation date, not applied
    std::int64_t DataOffset;  // first block header, from the archive start
    std::uint8_t Reserved3[40];
};

struct TArchiveFooter {
    char Magic[4];
    std::int32_t EntryCount;
};

struct TBlockHeader {
    std::uint8_t CheckByte;   // 'C'
    std::uint8_t Compressed;  // set only when it equals 1
    std::uint8_t Reserved1[2];
    std::uint32_t BitCount;  // meaningful bits of the data
    std::uint8_t LastBlock;  // set only when it equals 1
    std::uint8_t Reserved2[3];
};
#pragma pack(pop)

inline constexpr std::size_t kArchiveHeaderSize = 856;
inline constexpr std::size_t kArchiveEntrySize = 856;
inline constexpr std::size_t kArchiveFooterSize = 8;
inline constexpr std::size_t kBlockHeaderSize = 12;

static_assert(sizeof(TArchiveHeader) == kArchiveHeaderSize);
static_assert(offsetof(TArchiveHeader, Enciphered) == 6);
static_assert(offsetof(TArchiveHeader, CompressionEnabled) == 272);
static_assert(offsetof(TArchiveHeader, Created) == 280);
static_assert(offsetof(TArchiveHeader, Reserved5) == 288);

static_assert(sizeof(TArchiveEntry) == kArchiveEntrySize);
static_assert(offsetof(TArchiveEntry, FileName) == 8);
static_assert(offsetof(TArchiveEntry, RelativeFolder) == 264);
static_assert(offsetof(TArchiveEntry, FileSize) == 520);
static_assert(offsetof(TArchiveEntry, AbsoluteFolder) == 528);
static_assert(offsetof(TArchiveEntry, StoredSize) == 784);
static_assert(offsetof(TArchiveEntry, Attributes) == 793);
static_assert(offsetof(TArchiveEntry, FileTime) == 800);
static_assert(offsetof(TArchiveEntry, DataOffset) == 808);
static_assert(offsetof(TArchiveEntry, Reserved3) == 816);

static_assert(sizeof(TArchiveFooter) == kArchiveFooterSize);
static_assert(offsetof(TArchiveFooter, EntryCount) == 4);

static_assert(sizeof(TBlockHeader) == kBlockHeaderSize);
static_assert(offsetof(TBlockHeader, BitCount) == 4);
static_assert(offsetof(TBlockHeader, LastBlock) == 8);

// What a block's data are: the one place its Compressed byte is read. In a
// classic archive the byte is a flag, set only when it equals 1; in a solid
// one (see solidarchive.h) every block is a piece of an LZMA stream, and
// any other kind there is damage.
enum class BlockKind : std::uint8_t { Stored, Packed, Lzma, Invalid };
inline constexpr std::uint8_t kCompressedLzma = 2;

inline BlockKind KindOf(const TBlockHeader& block, bool solid) {
    switch (block.Compressed) {
    case 1:
        return solid ? BlockKind::Invalid : BlockKind::Packed;
    case kCompressedLzma:
        return solid ? BlockKind::Lzma : BlockKind::Stored;
    default:
        return solid ? BlockKind::Invalid : BlockKind::Stored;
    }
}

// Stored data length of a block: the bit count rounded up to 8-byte units.
constexpr std::uint64_t StoredLength(std::uint32_t bitCount) {
    return (static_cast<std::uint64_t>(bitCount) + 63) / 64 * 8;
}
