#include "tools/archivewriter.h"

#include <algorithm>
#include <cstring>

#include "payload/keyschedule.h"
#include "payload/solidarchive.h"
#include "tools/chainencoder.h"
#include "tools/lzmaencoder.h"

TArchiveHeader MakeArchiveHeader(bool enciphered, bool compressionEnabled, double created) {
    TArchiveHeader header;
    // Zeroed first, so that bytes not set below are the same in each build and equal inputs give
    // equal archives.
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.Magic, kKvzMagic, sizeof header.Magic);
    header.Reserved1[0] = 2;
    header.Reserved1[1] = 0;
    header.Enciphered = enciphered ? 1 : 0;
    header.CompressionEnabled = compressionEnabled ? 1 : 0;
    header.Created = created;
    return header;
}

ArchiveWriter::ArchiveWriter(ByteSink& sink, const ArchiveOptions& options)
    : sink_(sink),
      options_(options),
      start_(sink.Position()),
      queue_(options.threads, options.solid ? 1 : 4) {
    if (!options.password.empty()) {
        cipher_ = std::make_unique<DecipherState>(MakeDecipherState(options.password));
    }
}

ArchiveWriter::~ArchiveWriter() = default;

bool ArchiveWriter::WriteHeader() {
    return sink_.WriteRecord(
        MakeArchiveHeader(cipher_ != nullptr, options_.solid || !options_.store, options_.created));
}

bool ArchiveWriter::BeginFile(const ArchiveFileInfo& info, std::int64_t fileSize) {
    TArchiveEntry entry;
    std::memset(&entry, 0, sizeof entry);
    DeriveChainSeed(info.relativeFolder, info.fileName, entry.ChainSeed);
    entry.FileName.Set(info.fileName);
    entry.RelativeFolder.Set(info.relativeFolder);
    entry.AbsoluteFolder.Set(info.absoluteFolder);
    entry.FileSize = fileSize;
    entry.Attributes = info.attributes;
    entry.FileTime = info.fileTime;
    fileSize_ = fileSize;
    fileWritten_ = 0;
    piece_.clear();
    if (options_.solid) {
        if (!streams_.empty() && streams_.back().offset < 0 &&
            streams_.back().size >= options_.solidStreamTarget && !SubmitStream(false))
            return false;
        if (streams_.empty() || streams_.back().offset >= 0) {
            StreamRecord record;
            record.offset = -1;  // until it reaches the sink
            record.seed[0] = entry.ChainSeed[0];
            record.seed[1] = entry.ChainSeed[1];
            record.firstEntry = directory_.size();
            streams_.push_back(record);
        }
        entry.ChainSeed[0] = streams_.back().seed[0];
        entry.ChainSeed[1] = streams_.back().seed[1];
        ++streams_.back().fileCount;
        streams_.back().size += static_cast<std::uint64_t>(fileSize);
        directory_.push_back(entry);
        return true;
    }
    directory_.push_back(entry);  // DataOffset and StoredSize follow its blocks
    if (fileSize > 0) return true;
    auto job = std::make_unique<EncodeJob>();
    job->entry = directory_.size() - 1;
    return Queue(std::move(job), false);
}

bool ArchiveWriter::WriteData(const std::uint8_t* data, std::size_t length) {
    if (options_.solid) {
        stream_.insert(stream_.end(), data, data + length);
        fileWritten_ += static_cast<std::int64_t>(length);
        return true;
    }
    // Blocks are cut at every 65,536 bytes of the file, however the data come.
    while (length > 0) {
        const std::size_t take = std::min<std::size_t>(length, kBlockSize - piece_.size());
        fileWritten_ += static_cast<std::int64_t>(take);
        const bool blockDone = piece_.size() + take == kBlockSize || fileWritten_ == fileSize_;
        if (piece_.empty() && blockDone) {
            // A whole block at hand: encoded where it lies.
            if (!WritePiece(data, take)) return false;
        } else {
            piece_.insert(piece_.end(), data, data + take);
            if (blockDone) {
                if (!WritePiece(piece_.data(), piece_.size())) return false;
                piece_.clear();
            }
        }
        data += take;
        length -= take;
    }
    return true;
}

bool ArchiveWriter::WritePiece(const std::uint8_t* data, std::size_t length) {
    const TArchiveEntry& entry = directory_.back();
    auto job = std::make_unique<EncodeJob>();
    // Copied, since the caller may reuse its buffer while a worker still encodes the piece.
    job->piece.assign(data, data + length);
    job->last = fileWritten_ >= fileSize_;
    job->chain.store = options_.store;
    job->chain.cipher = cipher_.get();
    job->chain.chainSeed[0] = entry.ChainSeed[0];
    job->chain.chainSeed[1] = entry.ChainSeed[1];
    job->entry = directory_.size() - 1;
    return Queue(std::move(job), false);
}

bool ArchiveWriter::SubmitStream(bool drain) {
    auto job = std::make_unique<EncodeJob>();
    job->solid = true;
    job->stream = streams_.size() - 1;
    job->entry = streams_.back().firstEntry;
    job->piece = std::move(stream_);
    stream_.clear();
    job->chain.cipher = cipher_.get();
    job->chain.chainSeed[0] = streams_.back().seed[0];
    job->chain.chainSeed[1] = streams_.back().seed[1];
    streams_.back().offset = 0;  // submitted: the next file begins a new stream
    return Queue(std::move(job), drain);
}

bool ArchiveWriter::Queue(std::unique_ptr<EncodeJob> job, bool drain) {
    if (job) queue_.Add(std::move(job));
    // With one thread the queue has room for one job, so each job is encoded and written here at
    // once.
    while (const std::unique_ptr<EncodeJob> done = queue_.Next(drain)) {
        if (!Deliver(*done)) return false;
    }
    return true;
}

bool ArchiveWriter::Deliver(const EncodeJob& job) {
    if (job.solid) {
        StreamRecord& record = streams_[job.stream];
        record.offset = sink_.Position() - start_;
        for (std::size_t i = 0; i < record.fileCount; ++i) {
            directory_[record.firstEntry + i].DataOffset = record.offset;
            directory_[record.firstEntry + i].StoredSize = 0;
        }
        directory_[record.firstEntry].StoredSize = job.stored;
        properties_ = LzmaPropertiesByte(job.properties);
        dictionary_ = std::max(dictionary_, job.properties.dictionarySize);
    }
    TArchiveEntry& entry = directory_[job.entry];
    if (!job.solid && job.entry != delivering_) {
        entry.DataOffset = sink_.Position() - start_;
        delivering_ = job.entry;
    }
    if (!job.solid) entry.StoredSize += job.stored;
    bytesEncoded_ += job.piece.size();
    // Two lanes of FNV-1a over the blocks as stored.
    for (const std::uint8_t byte : job.blocks) {
        digest_[0] = (digest_[0] ^ byte) * 0x100000001B3u;
        digest_[1] = (digest_[1] ^ byte) * 0x9E3779B97F4A7C15u;
    }
    return sink_.Write(job.blocks.data(), job.blocks.size());
}

PasswordSalt ArchiveWriter::Salt() const {
    PasswordSalt salt;
    // Low byte first: salt[9] is bits 8 to 15 of digest_[1].
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<std::uint8_t>(digest_[i / 8] >> (i % 8 * 8));
    return salt;
}

bool ArchiveWriter::Finish() {
    if (options_.solid && !streams_.empty() && streams_.back().offset < 0 && !SubmitStream(false))
        return false;
    if (!Queue(nullptr, true)) return false;
    if (options_.solid) return WriteSolidDirectory();
    for (const TArchiveEntry& entry : directory_) {
        if (!sink_.WriteRecord(entry)) return false;
    }
    TArchiveFooter footer;
    std::memcpy(footer.Magic, kKvzMagic, sizeof footer.Magic);
    footer.EntryCount = static_cast<std::int32_t>(directory_.size());
    return sink_.WriteRecord(footer);
}

bool ArchiveWriter::WriteSolidDirectory() {
    std::vector<std::uint8_t> d;
    const auto number = [&d](std::uint64_t value, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            d.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto text = [&d](const auto& slot) {
        d.push_back(slot.length);
        d.insert(d.end(), slot.chars, slot.chars + slot.length);
    };
    number(streams_.empty() ? LzmaPropertiesByte(LzmaProperties{}) : properties_, 1);
    number(dictionary_, 4);
    number(streams_.size(), 4);
    for (const StreamRecord& s : streams_) {
        number(static_cast<std::uint64_t>(s.offset), 8);
        number(s.seed[0], 4);
        number(s.seed[1], 4);
        number(s.fileCount, 4);
        number(s.size, 8);
    }
    for (const TArchiveEntry& e : directory_) {
        number(static_cast<std::uint64_t>(e.FileSize), 8);
        number(e.Attributes, 1);
        std::uint64_t time;
        std::memcpy(&time, &e.FileTime, sizeof time);
        number(time, 8);
        text(e.RelativeFolder);
        text(e.FileName);
        text(e.AbsoluteFolder);
    }
    const LzmaStream stream = CompressLzma(d.data(), d.size());
    solidDirectory_.offset = sink_.Position() - start_;
    solidDirectory_.size = static_cast<std::uint32_t>(d.size());
    solidDirectory_.properties = LzmaPropertiesByte(stream.properties);
    std::vector<std::uint8_t> blocks;
    ChainOptions plain;  // the directory is not enciphered
    EncodeStreamBlocks(blocks, stream.bytes.data(), stream.bytes.size(), plain);
    if (!sink_.Write(blocks.data(), blocks.size())) return false;
    TArchiveFooter footer;
    std::memcpy(footer.Magic, kKvzMagic, sizeof footer.Magic);
    footer.EntryCount = 0;  // the directory is the stream above
    return sink_.WriteRecord(footer);
}

std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveFile>& files,
                                       const ArchiveOptions& options,
                                       std::vector<TArchiveEntry>* entries, PasswordSalt* salt,
                                       ArchiveWriter::SolidDirectory* solid) {
    // Memory does not refuse bytes, so the writer's results need no look.
    MemorySink sink;
    ArchiveWriter writer(sink, options);
    writer.WriteHeader();
    for (const ArchiveFile& file : files) {
        writer.BeginFile(file, static_cast<std::int64_t>(file.data.size()));
        writer.WriteData(file.data.data(), file.data.size());
    }
    writer.Finish();
    if (entries != nullptr) *entries = writer.Directory();
    if (salt != nullptr) *salt = writer.Salt();
    if (solid != nullptr) *solid = writer.Solid();
    return std::move(sink.bytes);
}
