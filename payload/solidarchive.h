// Solid archives (compression = lzma): the files' data form a few LZMA
// streams, each cut at file boundaries and holding its files back to back
// in directory order; the directory is one more stream, compact, named by
// the extension record, not enciphered (as the classic directory is not).
// Each stream is stored as a chain of blocks of kind
// Lzma (see BlockKind), so that it is enciphered block by block, chained
// from the stream's seed, as the files of a classic archive are.
//
// The compact directory, as decoded (little-endian):
//   u8 properties byte of the file streams, u32 their dictionary size,
//   u32 stream count, then per stream:
//     i64 DataOffset (its first block, from the archive start),
//     u32 seed[2], u32 file count, u64 the bytes it decodes to;
//   then per file, in directory order:
//     u64 FileSize, u8 Attributes, f64 FileTime,
//     RelativeFolder, FileName, AbsoluteFolder (each: u8 length, then the
//     characters).
// The file counts add up to the entries; each stream's size is the sum of
// its files' sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmfunit/largefile.h"
#include "payload/archive.h"
#include "payload/decipher.h"
#include "payload/kvz.h"
#include "payload/lzmadecoder.h"

struct InstallerFile;

struct SolidStream {
    std::int64_t dataOffset = 0;
    std::uint32_t seed[2] = {0, 0};
    std::uint32_t fileCount = 0;
    std::uint64_t size = 0;
    std::uint32_t firstEntry = 0;  // worked out on reading
};

struct SolidLayout {
    bool present = false;  // the archive is solid
    LzmaProperties properties;
    std::vector<SolidStream> streams;
};

// The seed of the directory stream's chained decipher step.
inline constexpr std::uint32_t kDirectorySeed[2] = {0x4B565A44, 0x44495252};
// The decoded directory's largest size the reader takes.
inline constexpr std::uint32_t kMaxSolidDirectory = 64u << 20;
// The largest dictionary the program makes room for.
inline constexpr std::uint32_t kMaxSolidDictionary = 64u << 20;
// Decoded bytes handed on at a time: the window is a whole number of them.
inline constexpr std::uint32_t kSolidChunk = 65536;

// Reads the blocks of one stream's chain as the decoder's input: each block
// must be of kind Lzma, whole, within the archive's data, and is deciphered
// when the archive is enciphered.
class StreamBlocks : public LzmaInput {
public:
    StreamBlocks(TLargeFile& image, std::int64_t archiveBase, std::int64_t dataEnd,
                 const DecipherState* decipher);
    // Positions the image at the stream's first block; false when it lies
    // outside the data.
    bool Begin(std::int64_t dataOffset, const std::uint32_t seed[2]);
    bool Next(const std::uint8_t*& data, std::uint32_t& length) override;
    // The stream's last block was handed out.
    bool Ended() const { return ended_; }
    // What stopped it, when it stopped before its last block.
    ChainEnd Fault() const { return fault_; }

private:
    TLargeFile& image_;
    std::int64_t base_, dataEnd_;
    const DecipherState* decipher_;
    std::uint32_t seed_[2] = {0, 0};
    std::unique_ptr<std::uint8_t[]> buffer_;
    bool ended_ = false;
    ChainEnd fault_ = ChainEnd::Complete;
};

// Decodes a whole stream of `size` bytes into `out` (the directory); false
// when it is damaged, cut short or followed by more blocks or bytes.
bool DecodeWholeStream(StreamBlocks& blocks, const LzmaProperties& properties, std::uint64_t size,
                       std::vector<std::uint8_t>& out);

// Parses a decoded directory into entries (ChainSeed and DataOffset those of
// the file's stream; StoredSize 0) and the stream table. False when it is not
// exactly as described above, or when a stream's offset does not lie in
// [856, dataEnd) after the one before.
bool ParseSolidDirectory(const std::vector<std::uint8_t>& bytes, std::int64_t dataEnd,
                         SolidLayout& layout, std::vector<TArchiveEntry>& entries);

// Where decoded bytes come from a chunk at a time: the solid reader itself,
// or the program's decoding thread.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // The next chunk of stream `stream` (at least one byte), valid until the
    // next call; the stream is begun with its first call. False when the
    // stream is damaged, cannot be read, or has nothing more.
    virtual bool NextChunk(std::size_t stream, const std::uint8_t*& data,
                           std::uint32_t& length) = 0;
    // Why the last NextChunk gave false.
    virtual ChainEnd Fault() const = 0;
    // Drops what was decoded: decoding begins afresh with `stream`.
    virtual void Restart(std::size_t stream) = 0;
};

// The stream that holds entry `index`.
std::size_t StreamOf(const SolidLayout& layout, std::size_t index);

// Hands `size` bytes of the current stream to `sink`, a chunk (or what is
// left of one) at a time; `pending` carries the rest of a chunk from one
// file to the next.
struct ChunkRest {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};
ChainEnd CopyFromChunks(ChunkSource& source, std::size_t stream, std::uint64_t size,
                        ChunkRest& pending, BlockSink& sink);

// Decodes the streams of a solid archive on the caller's thread, into a
// window of the dictionary's size (or the stream's, when smaller) and a few
// chunks more.
class SolidDecoder : public ChunkSource {
public:
    SolidDecoder(TLargeFile& image, std::int64_t archiveBase, std::int64_t dataEnd,
                 const SolidLayout& layout, const DecipherState* decipher);
    ~SolidDecoder() override;
    bool NextChunk(std::size_t stream, const std::uint8_t*& data, std::uint32_t& length) override;
    ChainEnd Fault() const override { return fault_; }
    void Restart(std::size_t) override { current_ = SIZE_MAX; }
    // The window's size in chunks.
    std::uint32_t Slots() const { return windowSize_ / kSolidChunk; }
    // The stream's last chunk was handed out.
    bool StreamDone() const { return finished_; }

private:
    const SolidLayout& layout_;
    StreamBlocks blocks_;
    LzmaDecoder decoder_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::uint32_t windowSize_ = 0;
    std::size_t current_ = SIZE_MAX;
    std::uint32_t chunkStart_ = 0;
    bool finished_ = false;
    ChainEnd fault_ = ChainEnd::Complete;
};

// Reads the files of a solid archive from a chunk source: files read in
// directory order are decoded once; a file out of order begins its stream
// again. The program and the inspector read solid files through it.
class SolidCursor {
public:
    SolidCursor(const SolidLayout& layout, const std::vector<TArchiveEntry>& entries,
                ChunkSource& source)
        : layout_(layout), entries_(entries), source_(source) {}
    ChainEnd Read(std::size_t index, BlockSink& sink);

private:
    const SolidLayout& layout_;
    const std::vector<TArchiveEntry>& entries_;
    ChunkSource& source_;
    std::size_t next_ = SIZE_MAX;  // the entry the source stands at
    ChunkRest rest_;
};

// Reads the files of an archive, classic or solid, one at a time: the
// inspector and the fuzz targets read through it. Solid files read in
// directory order are decoded once; a file out of order begins its
// stream again.
class ArchiveFileReader {
public:
    ArchiveFileReader(InstallerFile& installer, const DecipherState* decipher);
    ~ArchiveFileReader();
    ChainEnd Read(std::size_t index, BlockSink& sink);

private:
    InstallerFile& in_;
    const DecipherState* decipher_;
    std::unique_ptr<std::uint8_t[]> a_, b_;
    std::unique_ptr<SolidDecoder> solid_;
    std::unique_ptr<SolidCursor> cursor_;
};
