#include "payload/archive.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "payload/blockunpacker.h"

namespace {

// Positions of the footer and the entries are signed 32-bit values in the
// format: compute wide, then wrap to 32 bits on purpose.
std::int64_t Wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// LargeRead is one read call; keep reading until `count` bytes or nothing more.
std::uint32_t ReadFull(TLargeFile& file, void* buffer, std::uint32_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        std::uint32_t piece = count - done;
        if (LargeRead(file, bytes + done, piece) == 0 || piece == 0) break;
        done += piece;
    }
    return done;
}

}  // namespace

// LargeReadAt reads at the old position when its seek fails; a seek that
// fails here must mean "nothing read".
bool ReadWholeAt(TLargeFile& file, void* buffer, std::uint32_t count, std::int64_t position) {
    if (position < 0 || !LargeSeek(file, position)) return false;
    return ReadFull(file, buffer, count) == count;
}

bool ReadArchiveHeader(TLargeFile& image, std::int64_t archiveBase, TArchiveHeader& header) {
    return ReadWholeAt(image, &header, kArchiveHeaderSize, archiveBase);
}

bool ReadArchiveFooter(TLargeFile& image, std::int32_t archiveEnd, TArchiveFooter& footer) {
    return ReadWholeAt(image, &footer, kArchiveFooterSize,
                       Wrap32(std::int64_t{archiveEnd} - std::int64_t{kArchiveFooterSize}));
}

bool ReadArchiveEntries(TLargeFile& image, std::int32_t archiveOffset, std::int32_t archiveEnd,
                        const TArchiveFooter& footer, std::vector<TArchiveEntry>& entries) {
    entries.clear();
    const std::int32_t count = footer.EntryCount;
    if (count <= 0) return true;

    // Refuse a count the archive cannot hold before reading (or allocating) anything.
    const std::int64_t room = (std::int64_t{archiveEnd} - std::int64_t{kArchiveFooterSize}) -
                              (std::int64_t{archiveOffset} + std::int64_t{kArchiveHeaderSize});
    if (room < 0 || std::int64_t{count} * std::int64_t{kArchiveEntrySize} > room) return false;

    // Entry i (from 1) lies i * 856 bytes before the footer; the last file comes
    // first, so each is read into its place from the back. When one cannot be
    // read, the entries after it are what is left.
    entries.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int64_t position =
            Wrap32(std::int64_t{archiveEnd} - std::int64_t{kArchiveFooterSize} -
                   std::int64_t{i} * std::int64_t{kArchiveEntrySize});
        if (!ReadWholeAt(image, &entries[static_cast<std::size_t>(count - i)], kArchiveEntrySize,
                         position)) {
            entries.erase(entries.begin(), entries.begin() + (count - i + 1));
            return false;
        }
    }
    return true;
}

std::int64_t ChainDataEnd(std::int32_t archiveOffset, std::int32_t archiveEnd,
                          std::int32_t entryCount) {
    const std::int64_t entries = entryCount > 0 ? std::int64_t{entryCount} : 0;
    return std::int64_t{archiveEnd} - std::int64_t{kArchiveFooterSize} -
           entries * std::int64_t{kArchiveEntrySize} - std::int64_t{archiveOffset};
}

ChainEnd WalkChain(TLargeFile& image, std::int64_t archiveBase, const TArchiveHeader& header,
                   const TArchiveEntry& entry, const DecipherState* decipher, BlockBuffers& buffers,
                   BlockSink& sink, std::int64_t dataEnd) {
    const bool enciphered = header.Enciphered == 1;
    if (enciphered && decipher == nullptr) return ChainEnd::CorruptBlock;

    const std::int64_t offset = entry.DataOffset;
    if (offset < 0 || (dataEnd >= 0 && offset >= dataEnd)) return ChainEnd::Unreachable;
    if (archiveBase < 0 || offset > std::numeric_limits<std::int64_t>::max() - archiveBase) {
        return ChainEnd::Unreachable;
    }
    if (!LargeSeek(image, archiveBase + offset)) return ChainEnd::Unreachable;

    std::int64_t written = 0;
    for (;;) {
        TBlockHeader block;
        // A short header or a zero bit count ends the file normally.
        if (ReadFull(image, &block, kBlockHeaderSize) < kBlockHeaderSize) return ChainEnd::Complete;
        if (block.BitCount == 0) return ChainEnd::Complete;
        if (block.CheckByte != kBlockCheckByte) return ChainEnd::CorruptBlock;

        // Refused before reading: it would not fit the 65,537-byte buffers.
        const std::uint64_t stored = StoredLength(block.BitCount);
        if (stored > kMaxStoredLength) return ChainEnd::CorruptBlock;
        const auto storedLength = static_cast<std::uint32_t>(stored);
        if (ReadFull(image, buffers.in, storedLength) < storedLength) return ChainEnd::ReadFailure;
        // The unpacker may look at the byte just past a full block; keep it defined.
        buffers.in[storedLength] = 0;

        if (enciphered) DecipherChained(*decipher, buffers.in, storedLength, entry.ChainSeed);

        std::uint32_t length = storedLength;
        bool raw = true;
        switch (KindOf(block, false)) {
        case BlockKind::Stored:
            break;
        case BlockKind::Packed: {
            std::uint32_t size = block.BitCount;
            tblockunpacker::Unpack(buffers.in, buffers.out, size);
            std::swap(buffers.in, buffers.out);
            length = size;
            raw = false;
            break;
        }
        case BlockKind::Lzma:
        case BlockKind::Invalid:
            return ChainEnd::CorruptBlock;  // solid data are read by the solid reader
        }

        const bool last = block.LastBlock == 1;
        if (last && raw && entry.FileSize >= 0) {
            // A raw last block carries the padding of its last 8-byte unit;
            // the file's recorded size tells how much of it is real.
            const std::int64_t overshoot = written + std::int64_t{length} - entry.FileSize;
            if (overshoot >= 1 && overshoot <= 7 && overshoot <= std::int64_t{length}) {
                length -= static_cast<std::uint32_t>(overshoot);
            }
        }

        if (!sink.WriteBlock(buffers.in, length)) return ChainEnd::SinkFailure;
        written += length;
        if (last) return ChainEnd::Complete;
        sink.BlockDone();
    }
}
