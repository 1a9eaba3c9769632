#include "payload/solidarchive.h"

#include <cstring>
#include <new>

#include "payload/extension.h"
#include "payload/installerfile.h"

namespace {

// Reads the directory's little-endian fields front to back; any read past
// the end marks it bad.
class FieldReader {
public:
    explicit FieldReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t Number(unsigned size) {
        std::uint64_t value = 0;
        if (bytes_.size() - at_ < size) {
            bad_ = true;
            return 0;
        }
        for (unsigned i = 0; i < size; ++i) value |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += size;
        return value;
    }
    template <std::size_t N>
    void Text(TShortText<N>& text) {
        const auto length = static_cast<std::size_t>(Number(1));
        if (bad_ || bytes_.size() - at_ < length) {
            bad_ = true;
            return;
        }
        std::memset(&text, 0, sizeof text);
        text.length = static_cast<std::uint8_t>(length);
        std::memcpy(text.chars, bytes_.data() + at_, length);
        at_ += length;
    }
    bool AtEnd() const { return !bad_ && at_ == bytes_.size(); }
    bool Bad() const { return bad_; }
    std::size_t Left() const { return bytes_.size() - at_; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

// The smallest a directory's file entry can be: size, attributes, time and
// three text lengths.
constexpr std::size_t kLeastEntry = 8 + 1 + 8 + 3;
constexpr std::size_t kStreamRecord = 8 + 8 + 4 + 8;

}  // namespace

StreamBlocks::StreamBlocks(TLargeFile& image, std::int64_t archiveBase, std::int64_t dataEnd,
                           const DecipherState* decipher)
    : image_(image),
      base_(archiveBase),
      dataEnd_(dataEnd),
      decipher_(decipher),
      buffer_(new (std::nothrow) std::uint8_t[kBlockBufferSize]) {}

bool StreamBlocks::Begin(std::int64_t dataOffset, const std::uint32_t seed[2]) {
    ended_ = false;
    fault_ = ChainEnd::Complete;
    seed_[0] = seed[0];
    seed_[1] = seed[1];
    if (!buffer_ || dataOffset < static_cast<std::int64_t>(kArchiveHeaderSize) ||
        dataOffset >= dataEnd_ || base_ < 0 || !LargeSeek(image_, base_ + dataOffset)) {
        fault_ = ChainEnd::Unreachable;
        ended_ = true;
        return false;
    }
    return true;
}

bool StreamBlocks::Next(const std::uint8_t*& data, std::uint32_t& length) {
    if (ended_) return false;
    TBlockHeader block;
    std::uint32_t got = kBlockHeaderSize;
    // A stream ends only with its last block; a short header or a zero bit
    // count before it is damage, as are blocks reaching into the directory.
    if (LargePosition(image_) - base_ + std::int64_t{kBlockHeaderSize} > dataEnd_ ||
        !LargeRead(image_, &block, got) || got != kBlockHeaderSize ||
        block.CheckByte != kBlockCheckByte || KindOf(block, true) != BlockKind::Lzma ||
        block.BitCount == 0 || block.BitCount % 8 != 0 ||
        StoredLength(block.BitCount) > kMaxStoredLength) {
        fault_ = ChainEnd::CorruptBlock;
        ended_ = true;
        return false;
    }
    const auto stored = static_cast<std::uint32_t>(StoredLength(block.BitCount));
    if (LargePosition(image_) - base_ + std::int64_t{stored} > dataEnd_ ||
        !ReadWholeAt(image_, buffer_.get(), stored, LargePosition(image_))) {
        fault_ = ChainEnd::ReadFailure;
        ended_ = true;
        return false;
    }
    if (decipher_) DecipherChained(*decipher_, buffer_.get(), stored, seed_);
    ended_ = block.LastBlock == 1;
    data = buffer_.get();
    length = block.BitCount / 8;
    return true;
}

bool DecodeWholeStream(StreamBlocks& blocks, const LzmaProperties& properties, std::uint64_t size,
                       std::vector<std::uint8_t>& out) {
    out.clear();
    if (size > kMaxSolidDirectory) return false;
    out.resize(static_cast<std::size_t>(size > 0 ? size : 1));
    LzmaDecoder decoder;
    if (!decoder.Start(properties, out.data(), static_cast<std::uint32_t>(out.size()), size,
                       blocks))
        return false;
    const LzmaStatus status = decoder.Decode(static_cast<std::uint32_t>(out.size()));
    out.resize(static_cast<std::size_t>(size));
    return status == LzmaStatus::Finished && decoder.InputUsed() && blocks.Ended();
}

bool ParseSolidDirectory(const std::vector<std::uint8_t>& bytes, std::int64_t dataEnd,
                         SolidLayout& layout, std::vector<TArchiveEntry>& entries) {
    FieldReader r(bytes);
    layout = SolidLayout{};
    entries.clear();
    const auto propertiesByte = static_cast<std::uint8_t>(r.Number(1));
    const auto dictionary = static_cast<std::uint32_t>(r.Number(4));
    if (!ParseLzmaProperties(propertiesByte, dictionary, layout.properties)) return false;
    const std::uint64_t streamCount = r.Number(4);
    if (r.Bad() || streamCount > r.Left() / kStreamRecord) return false;
    layout.streams.resize(static_cast<std::size_t>(streamCount));
    std::int64_t previous = static_cast<std::int64_t>(kArchiveHeaderSize) - 1;
    std::uint64_t fileTotal = 0;
    for (SolidStream& s : layout.streams) {
        s.dataOffset = static_cast<std::int64_t>(r.Number(8));
        s.seed[0] = static_cast<std::uint32_t>(r.Number(4));
        s.seed[1] = static_cast<std::uint32_t>(r.Number(4));
        s.fileCount = static_cast<std::uint32_t>(r.Number(4));
        s.size = r.Number(8);
        if (s.dataOffset <= previous || s.dataOffset >= dataEnd || s.fileCount == 0) return false;
        previous = s.dataOffset;
        s.firstEntry = static_cast<std::uint32_t>(fileTotal);
        fileTotal += s.fileCount;
    }
    if (r.Bad() || fileTotal > r.Left() / kLeastEntry) return false;
    entries.resize(static_cast<std::size_t>(fileTotal));
    std::size_t index = 0;
    for (const SolidStream& s : layout.streams) {
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0; i < s.fileCount; ++i, ++index) {
            TArchiveEntry& e = entries[index];
            std::memset(&e, 0, sizeof e);
            const std::uint64_t size = r.Number(8);
            e.Attributes = static_cast<std::uint8_t>(r.Number(1));
            const std::uint64_t time = r.Number(8);
            std::memcpy(&e.FileTime, &time, sizeof time);
            r.Text(e.RelativeFolder);
            r.Text(e.FileName);
            r.Text(e.AbsoluteFolder);
            if (size > static_cast<std::uint64_t>(INT64_MAX) || sum + size < sum) return false;
            e.FileSize = static_cast<std::int64_t>(size);
            e.DataOffset = s.dataOffset;
            e.ChainSeed[0] = s.seed[0];
            e.ChainSeed[1] = s.seed[1];
            sum += size;
        }
        if (sum != s.size) return false;
    }
    layout.present = r.AtEnd();
    return layout.present;
}

ChainEnd CopyFromChunks(ChunkSource& source, std::size_t stream, std::uint64_t size,
                        ChunkRest& pending, BlockSink& sink) {
    while (size > 0) {
        if (pending.length == 0 && !source.NextChunk(stream, pending.data, pending.length))
            return source.Fault();
        const std::uint32_t take =
            pending.length < size ? pending.length : static_cast<std::uint32_t>(size);
        if (!sink.WriteBlock(pending.data, take)) return ChainEnd::SinkFailure;
        pending.data += take;
        pending.length -= take;
        size -= take;
        if (size > 0) sink.BlockDone();
    }
    return ChainEnd::Complete;
}

SolidDecoder::SolidDecoder(TLargeFile& image, std::int64_t archiveBase, std::int64_t dataEnd,
                           const SolidLayout& layout, const DecipherState* decipher)
    : layout_(layout), blocks_(image, archiveBase, dataEnd, decipher) {
    // The window: the dictionary (or the largest stream, when that is
    // smaller) and two chunks, so that the chunk being written is never
    // the one being decoded, nor one the dictionary reaches into.
    std::uint64_t most = 0;
    for (const SolidStream& s : layout.streams) most = s.size > most ? s.size : most;
    if (most > layout.properties.dictionarySize) most = layout.properties.dictionarySize;
    // No builder makes a larger one; a stream that reaches further back is
    // refused as damaged.
    if (most > kMaxSolidDictionary) most = kMaxSolidDictionary;
    const std::uint64_t size =
        (most + kSolidChunk - 1) / kSolidChunk * kSolidChunk + 2 * kSolidChunk;
    windowSize_ = static_cast<std::uint32_t>(size);
    window_.reset(new (std::nothrow) std::uint8_t[windowSize_]);
}

SolidDecoder::~SolidDecoder() = default;

bool SolidDecoder::NextChunk(std::size_t stream, const std::uint8_t*& data, std::uint32_t& length) {
    if (stream != current_) {
        current_ = stream;
        finished_ = false;
        fault_ = ChainEnd::CorruptBlock;
        if (!window_ || stream >= layout_.streams.size()) return false;
        const SolidStream& s = layout_.streams[stream];
        if (!blocks_.Begin(s.dataOffset, s.seed)) {
            fault_ = blocks_.Fault();
            finished_ = true;
            return false;
        }
        if (!decoder_.Start(layout_.properties, window_.get(), windowSize_, s.size, blocks_)) {
            if (blocks_.Fault() != ChainEnd::Complete) fault_ = blocks_.Fault();
            finished_ = true;
            return false;
        }
        fault_ = ChainEnd::Complete;
    }
    if (finished_) {
        if (fault_ == ChainEnd::Complete) fault_ = ChainEnd::CorruptBlock;  // read past its end
        return false;
    }
    chunkStart_ = decoder_.Position() == windowSize_ ? 0 : decoder_.Position();
    const LzmaStatus status = decoder_.Decode(chunkStart_ + kSolidChunk);
    length = decoder_.Position() - chunkStart_;
    data = window_.get() + chunkStart_;
    if (status == LzmaStatus::Damaged ||
        (status == LzmaStatus::Finished && (!decoder_.InputUsed() || !blocks_.Ended()))) {
        finished_ = true;
        fault_ = blocks_.Fault() != ChainEnd::Complete ? blocks_.Fault() : ChainEnd::CorruptBlock;
        return false;
    }
    if (status == LzmaStatus::Finished) finished_ = true;
    return length > 0;
}

std::size_t StreamOf(const SolidLayout& layout, std::size_t index) {
    std::size_t low = 0, high = layout.streams.size();
    // The last stream whose first entry is at or before `index`.
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        if (layout.streams[middle].firstEntry <= index)
            low = middle;
        else
            high = middle;
    }
    return low;
}

ChainEnd SolidCursor::Read(std::size_t index, BlockSink& sink) {
    if (index >= entries_.size() || layout_.streams.empty()) return ChainEnd::Unreachable;
    const std::size_t stream = StreamOf(layout_, index);
    if (index != next_) {
        source_.Restart(stream);
        rest_ = ChunkRest{};
        // The stream's files before this one are decoded and dropped.
        struct Nothing : BlockSink {
            bool WriteBlock(const std::uint8_t*, std::uint32_t) override { return true; }
        } nothing;
        for (std::size_t i = layout_.streams[stream].firstEntry; i < index; ++i) {
            const ChainEnd end = CopyFromChunks(
                source_, stream, static_cast<std::uint64_t>(entries_[i].FileSize), rest_, nothing);
            if (end != ChainEnd::Complete) return end;
        }
    }
    next_ = SIZE_MAX;
    const ChainEnd end = CopyFromChunks(
        source_, stream, static_cast<std::uint64_t>(entries_[index].FileSize), rest_, sink);
    if (end == ChainEnd::Complete) next_ = index + 1;
    return end;
}

ArchiveFileReader::ArchiveFileReader(InstallerFile& installer, const DecipherState* decipher)
    : in_(installer), decipher_(decipher) {}

ArchiveFileReader::~ArchiveFileReader() = default;

ChainEnd ArchiveFileReader::Read(std::size_t index, BlockSink& sink) {
    if (index >= in_.entries.size()) return ChainEnd::Unreachable;
    const bool enciphered = in_.header.Enciphered == 1;
    if (enciphered && decipher_ == nullptr) return ChainEnd::CorruptBlock;
    if (!in_.solid.present) {
        if (!a_) {
            a_.reset(new std::uint8_t[kBlockBufferSize]);
            b_.reset(new std::uint8_t[kBlockBufferSize]);
        }
        BlockBuffers buffers{a_.get(), b_.get()};
        return WalkChain(in_.file, in_.settings.ArchiveOffset, in_.header, in_.entries[index],
                         decipher_, buffers, sink, in_.dataEnd);
    }
    if (!solid_) {
        solid_ = std::make_unique<SolidDecoder>(in_.file, in_.settings.ArchiveOffset, in_.dataEnd,
                                                in_.solid, enciphered ? decipher_ : nullptr);
        cursor_ = std::make_unique<SolidCursor>(in_.solid, in_.entries, *solid_);
    }
    return cursor_->Read(index, sink);
}
