// Reading the KVZ archive of an installer file: the header, the directory
// (found from the end of the archive) and the block chain of one file.
// The install engine and the inspector share this code.
#pragma once

#include <cstdint>
#include <vector>

#include "cmfunit/largefile.h"
#include "payload/decipher.h"
#include "payload/kvz.h"

// Exactly `count` bytes at `position`, in as many reads as it takes; false
// when the position cannot be sought or fewer bytes arrive.
bool ReadWholeAt(TLargeFile& file, void* buffer, std::uint32_t count, std::int64_t position);

// 856 bytes at archiveBase; false when fewer arrive.
bool ReadArchiveHeader(TLargeFile& image, std::int64_t archiveBase, TArchiveHeader& header);

// 8 bytes at archiveEnd - 8; false when fewer arrive.
bool ReadArchiveFooter(TLargeFile& image, std::int32_t archiveEnd, TArchiveFooter& footer);

// Reads footer.EntryCount entries backwards from the footer, giving them in
// directory order. A count of 0 or less is an empty directory. False when an
// entry cannot be read whole, or when the count is larger than the room
// between archiveOffset + 856 and the footer (nothing is read then); `entries`
// holds what was read before the failure.
bool ReadArchiveEntries(TLargeFile& image, std::int32_t archiveOffset, std::int32_t archiveEnd,
                        const TArchiveFooter& footer, std::vector<TArchiveEntry>& entries);

// How a file's block chain ended.
enum class ChainEnd {
    Complete,      // last block written, or the chain stopped at a short header / zero BitCount
    Unreachable,   // the file's first block could not be sought to
    CorruptBlock,  // a block header without "C", or a stored length above 65,536
    ReadFailure,   // a block's data could not be read whole
    SinkFailure,   // the sink refused the block's output
};

// Receives a file's bytes block by block.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // One block's output; false stops the walk with SinkFailure.
    virtual bool WriteBlock(const std::uint8_t* data, std::uint32_t length) = 0;
    // After every block that is not the file's last (progress, pause point).
    virtual void BlockDone() {}
};

// The two 65,537-byte buffers of a walk; exchanged by reference after each
// unpacked block, so `in` always holds the block being written.
struct BlockBuffers {
    std::uint8_t* in;
    std::uint8_t* out;
};

// Where the chains end and the directory begins, relative to the archive
// start: archiveEnd - 8 - entryCount * 856 - archiveOffset (no entries for a
// count of 0 or less).
std::int64_t ChainDataEnd(std::int32_t archiveOffset, std::int32_t archiveEnd,
                          std::int32_t entryCount);

// Walks the chain of `entry` from archiveBase + entry.DataOffset: reads each
// block, deciphers it when header.Enciphered == 1 (decipher must then be
// given), unpacks it when its Compressed == 1, and hands the output to `sink`.
// A last block stored raw whose output overshoots entry.FileSize by 1 to 7
// padding bytes is cut back to FileSize.
// A DataOffset that is negative, or at or past dataEnd (ChainDataEnd; -1 when
// unknown), is Unreachable without reading anything.
ChainEnd WalkChain(TLargeFile& image, std::int64_t archiveBase, const TArchiveHeader& header,
                   const TArchiveEntry& entry, const DecipherState* decipher, BlockBuffers& buffers,
                   BlockSink& sink, std::int64_t dataEnd = -1);
