/*
 * Streams files into a KVZ archive. BeginFile opens a directory entry, WriteData cuts the bytes
 * into blocks and queues copies of them for encoding, and Deliver writes the encoded blocks to the
 * sink while filling in the entry's position and size. The calls must come in the order
 * WriteHeader, then BeginFile and its data for each file, then Finish. The directory and the salt
 * are complete only after Finish.
 */
#include "tools/archivewriter.h"

#include <algorithm>
#include <cstring>

#include "payload/keyschedule.h"
#include "tools/chainencoder.h"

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

// Jobs hold a bare pointer to cipher_, which is declared before queue_ and so is destroyed only
// after the queue has joined its workers.
ArchiveWriter::ArchiveWriter(ByteSink& sink, const ArchiveOptions& options)
    : sink_(sink), options_(options), start_(sink.Position()), queue_(options.threads) {
    if (!options.password.empty()) {
        cipher_ = std::make_unique<DecipherState>(MakeDecipherState(options.password));
    }
}

ArchiveWriter::~ArchiveWriter() = default;

bool ArchiveWriter::WriteHeader() {
    return sink_.WriteRecord(
        MakeArchiveHeader(cipher_ != nullptr, !options_.store, options_.created));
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
    directory_.push_back(entry);  // DataOffset and StoredSize follow its blocks
    fileSize_ = fileSize;
    fileWritten_ = 0;
    piece_.clear();
    if (fileSize > 0) return true;
    // WriteData cuts no block from zero bytes, so an empty file queues its own job, whose empty
    // piece becomes a lone header.
    auto job = std::make_unique<EncodeJob>();
    job->entry = directory_.size() - 1;
    return Queue(std::move(job), false);
}

bool ArchiveWriter::WriteData(const std::uint8_t* data, std::size_t length) {
    // Blocks are cut at every 65,536 bytes of the file, however the data come.
    while (length > 0) {
        // Take a 100,000-byte file fed 40,000 bytes at a time: the second call takes 25,536 to
        // fill a block and buffers 14,464, and the last 20,000 reach fileSize_ and end the chain
        // with a block of 34,464. The data must add up to the size given to BeginFile, since a
        // short tail is cut only at that count.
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
    TArchiveEntry& entry = directory_[job.entry];
    // Blocks arrive in file order, so a change of entry marks its first block, and the sink's
    // position is then where its chain starts.
    if (job.entry != delivering_) {
        entry.DataOffset = sink_.Position() - start_;
        delivering_ = job.entry;
    }
    entry.StoredSize += job.stored;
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
    // The entries get their offsets and sizes from Deliver, so the queue is drained before the
    // directory is written.
    if (!Queue(nullptr, true)) return false;
    for (const TArchiveEntry& entry : directory_) {
        if (!sink_.WriteRecord(entry)) return false;
    }
    TArchiveFooter footer;
    std::memcpy(footer.Magic, kKvzMagic, sizeof footer.Magic);
    footer.EntryCount = static_cast<std::int32_t>(directory_.size());
    return sink_.WriteRecord(footer);
}

std::vector<std::uint8_t> BuildArchive(const std::vector<ArchiveFile>& files,
                                       const ArchiveOptions& options,
                                       std::vector<TArchiveEntry>* entries, PasswordSalt* salt) {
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
    return std::move(sink.bytes);
}
